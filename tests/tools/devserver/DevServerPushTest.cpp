// Pushes to an account: the devices its clients registered with "register_push" and did not take back with
// "deregister_push" get the payload, over the API and over HTTP (for trying the app by hand).
#include "DevServerFixture.h"

#include "devserver/PushService.h"

#include <httplib.h>

namespace {

using devtest::DevServerTest;

TEST_F(DevServerTest, PushesReachTheAccountsRegisteredDevicesOnly)
{
    // Two devices of the push network; the client sends their tokens as "<environment>::<Base64>".
    httplib::Client http("127.0.0.1", server.port());
    QStringList hex;
    for (int i = 0; i < 2; ++i) {
        const auto r = http.Post("/push/register", "types=7", "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        hex << QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("token").toString();
    }
    auto text = [](const QString& h) { return "prod::" + QString::fromLatin1(QByteArray::fromHex(h.toLatin1()).toBase64()); };
    client.send({action("register_push", {{"token", text(hex[0])}, {"guid", "g"}}),
                 action("register_push", {{"token", text(hex[1])}}), action("deregister_push", {{"token", text(hex[1])}}),
                 action("register_push", {{"token", "prod::%%%not-base64"}})});
    EXPECT_EQ(server.registeredPushTokens("alice"), QStringList({text(hex[0]), "prod::%%%not-base64"}));

    EXPECT_EQ(server.pushToAccount("alice", {{"i", 5}}), 1);
    const auto r = http.Post("/push/account?username=alice", R"({"i":"6"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"queued":1})");
    const auto bad = http.Post("/push/account?username=alice", "[1]", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(server.pushToAccount("nobody", {{"i", 5}}), 0);
    EXPECT_EQ(server.push().connectedCount(hex[0]), 0); // queued until the device connects
}

} // namespace
