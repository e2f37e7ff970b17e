// Push notifications through the loopback server's push service: a token, payloads over the long-lived
// connection, and the platform's error when no server can be reached.
#include "platform/services/PushNotifications.h"

#include "devserver/DevServer.h"
#include "devserver/PushService.h"
#include "support/Wait.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Registers for pushes with a service that runs inside the test process and follows the token, the
// errors and the payloads. PushNotifications is one shared object, so the fixture points its
// handlers at its own fields for each test and unregisters while those fields still exist. A test
// sets the service address before it registers, waits for the token and then for the server to
// count the connection, and only then sends. Everything arrives through the event loop, so the
// tests wait on the fields.
class PushNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PushNotifications& push = PushNotifications::shared();
        push.setTokenHandler([this](const QByteArray& t) { token = t; });
        push.setFailureHandler([this](const PushRegistrationError& e) { errors.append(e); });
        push.setPayloadHandler([this](const QVariantMap& p) { payloads.append(p); });
    }
    void TearDown() override { PushNotifications::shared().unregisterForRemoteNotifications(); }

    QByteArray token;
    QList<PushRegistrationError> errors;
    QList<QVariantMap> payloads;
};

TEST_F(PushNotificationsTest, APushSentThroughTheServerArrivesWithItsPayload)
{
    devserver::DevServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    PushNotifications& push = PushNotifications::shared();
    push.setServiceUrl(QUrl(server.baseUrl()));
    push.registerForRemoteNotificationTypes(RemoteNotificationTypeBadge | RemoteNotificationTypeSound |
                                            RemoteNotificationTypeAlert);
    // Waiting for either outcome lets a failed registration end the wait at once, not after ten
    // seconds.
    ASSERT_TRUE(test::waitUntil([&] { return !token.isEmpty() || !errors.isEmpty(); }, 10000));
    ASSERT_TRUE(errors.isEmpty());
    EXPECT_EQ(token.size(), 32);
    // Badge, sound and alert together make the mask 7, which the other calls pass as a plain
    // number.
    EXPECT_EQ(push.enabledRemoteNotificationTypes(), 7);
    const QString hex = QString::fromLatin1(token.toHex());
    // Holding a token does not yet mean that the long-lived connection is open; the server finds
    // the device by the token in hex, 64 characters for 32 bytes.
    ASSERT_TRUE(test::waitUntil([&] { return server.push().connectedCount(hex) == 1; }, 10000));

    // The two payloads differ in shape, a number with a nested map and then plain text, and must
    // arrive in the order sent.
    ASSERT_TRUE(server.push().send(hex, {{"i", 1234}, {"aps", QVariantMap{{"alert", "New item"}}}}));
    ASSERT_TRUE(server.push().send(hex, {{"i", "5678"}}));
    ASSERT_TRUE(test::waitUntil([&] { return payloads.size() == 2; }, 10000));
    EXPECT_EQ(payloads[0].value("i").toInt(), 1234);
    EXPECT_EQ(payloads[0].value("aps").toMap().value("alert").toString(), "New item");
    EXPECT_EQ(payloads[1].value("i").toString(), "5678");

    // Registering again keeps the device's token.
    const QByteArray first = token;
    // Emptied so that the wait below sees the new delivery and not the token from the first
    // registration.
    token.clear();
    push.registerForRemoteNotificationTypes(7);
    ASSERT_TRUE(test::waitUntil([&] { return !token.isEmpty(); }, 10000));
    EXPECT_EQ(token, first);
    // No device registered the token "00", so the send is refused. A known device that is merely
    // away gets its push accepted, as the next test shows.
    EXPECT_FALSE(server.push().send("00", {{"i", 1}}));
}

TEST_F(PushNotificationsTest, PushesWaitForTheDeviceToConnectAgain)
{
    devserver::DevServer server;
    ASSERT_TRUE(server.start());
    PushNotifications& push = PushNotifications::shared();
    push.setServiceUrl(QUrl(server.baseUrl()));
    push.registerForRemoteNotificationTypes(7);
    ASSERT_TRUE(test::waitUntil([&] { return !token.isEmpty(); }, 10000));
    const QString hex = QString::fromLatin1(token.toHex());
    ASSERT_TRUE(test::waitUntil([&] { return server.push().connectedCount(hex) == 1; }, 10000));
    // Read before the stop, because the client keeps the old address and can only find the server
    // again on the same port.
    const int port = server.port();
    server.stop(); // the long-lived connection ends; the device connects again when the server is back
    // The client must have noticed the loss first; otherwise the old connection could still count
    // as open when the push is sent.
    ASSERT_TRUE(test::waitUntil([&] { return !push.isConnected(); }, 10000));
    ASSERT_TRUE(server.start(port));
    // Sent without waiting for connectedCount, so the server has to accept a push for a device
    // that may not be back yet.
    ASSERT_TRUE(server.push().send(hex, {{"i", 42}}));
    // This wait also covers the time the client takes to connect again, hence 20 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return payloads.size() == 1; }, 20000));
    EXPECT_EQ(payloads[0].value("i").toInt(), 42);
}

// closedPort true gives an address where nobody listens; false gives no address at all. Both must
// end in the same error.
struct UnreachableCase {
    const char* name;
    bool closedPort;
};

class PushUnreachableTest : public PushNotificationsTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(PushUnreachableTest, RegistrationFailsWithThePlatformsError)
{
    PushNotifications& push = PushNotifications::shared();
    if (GetParam().closedPort) {
        QTcpServer probe; // a port that nobody listens on once the probe is gone
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        // Read before the close, since a server that no longer listens reports port 0. The system
        // picked a free port, so it does not clash with one in use.
        const quint16 port = probe.serverPort();
        probe.close();
        push.setServiceUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    } else {
        push.setServiceUrl(QUrl());
    }
    push.registerForRemoteNotificationTypes(7);
    EXPECT_TRUE(errors.isEmpty()); // never inside the call
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }, 10000));
    EXPECT_EQ(errors[0].code, -1009);
    EXPECT_EQ(errors[0].domain, "NSURLErrorDomain");
    EXPECT_TRUE(token.isEmpty());
    // Type 7 was asked for, but a failed registration must leave no type enabled.
    EXPECT_EQ(push.enabledRemoteNotificationTypes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Services, PushUnreachableTest,
                         ::testing::Values(UnreachableCase{"NoServiceSet", false}, UnreachableCase{"NobodyListens", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
