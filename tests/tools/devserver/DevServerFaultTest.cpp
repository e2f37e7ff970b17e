// Fault injection: failures with a status and message, bodies that are not JSON, connections closed without
// a reply (before or after the call was carried out), delays, and seeded random failures.
#include "DevServerFixture.h"

namespace devtest {
namespace {

QJsonArray oneAdd(const QString& url)
{
    return {QJsonObject{{"action", "add"}, {"url", url}}};
}

TEST_F(DevServerTest, FailNextFailsTheGivenNumberOfCalls)
{
    server.failNext("send", 2, 503, "Down for maintenance");
    for (int i = 0; i < 2; ++i) {
        const Reply r = client.send(oneAdd("https://example.com/a"));
        ASSERT_TRUE(r.connected);
        EXPECT_EQ(r.status, "503 Service Unavailable");
        EXPECT_EQ(r.error, "Down for maintenance");
    }
    EXPECT_TRUE(server.appliedActions("alice").isEmpty());  // a failed call changes nothing
    EXPECT_EQ(client.call("abt").status, "200 OK");           // other methods are not affected
    const Reply third = client.send(oneAdd("https://example.com/a"));
    EXPECT_EQ(third.status, "200 OK");
    EXPECT_EQ(server.appliedActions("alice").size(), 1);
}

TEST_F(DevServerTest, WildcardFaultHitsAnyMethod)
{
    server.failNext("*", 1, 500, "Boom");
    EXPECT_EQ(client.call("abt").status, "500 Internal Server Error");
    EXPECT_EQ(client.call("abt").status, "200 OK");
}

TEST_F(DevServerTest, MalformedNextAnswersABodyThatIsNotJson)
{
    server.malformedNext("send");
    const Reply r = client.send(oneAdd("https://example.com/a"));
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.status, "200 OK");
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_FALSE(r.isJson);
    EXPECT_TRUE(QJsonDocument::fromJson(r.body).isNull());
    EXPECT_EQ(server.appliedActions("alice").size(), 1);  // the call was carried out
    EXPECT_TRUE(client.send(oneAdd("https://example.com/b")).isJson);
}

TEST_F(DevServerTest, DropNextClosesTheConnectionWithoutAReply)
{
    server.dropNext("send");
    const Reply r = client.send(oneAdd("https://example.com/a"));
    EXPECT_FALSE(r.connected);
    EXPECT_TRUE(server.appliedActions("alice").isEmpty());
    EXPECT_EQ(server.requestCount("send"), 1);
    EXPECT_EQ(client.send(oneAdd("https://example.com/a")).status, "200 OK");
}

TEST_F(DevServerTest, DropNextCountsCalls)
{
    server.dropNext("abt", 2);
    EXPECT_FALSE(client.call("abt").connected);
    EXPECT_FALSE(client.call("abt").connected);
    EXPECT_EQ(client.call("abt").status, "200 OK");
}

TEST_F(DevServerTest, DropAfterProcessingLosesOnlyTheReply)
{
    server.dropNext("send", 1, devserver::DevServer::DropWhen::AfterProcessing);
    EXPECT_FALSE(client.send(oneAdd("https://example.com/a")).connected);
    ASSERT_EQ(server.appliedActions("alice").size(), 1);
    EXPECT_EQ(server.items("alice").size(), 1);
}

TEST_F(DevServerTest, DelayNextHoldsTheReply)
{
    // The delay is far longer than the patient call waits, so a second delayed reply would fail it; the
    // patient call waits long enough for a loaded machine.
    server.delayNext("abt", 60000);
    Client impatient = client;
    impatient.readTimeoutMs = 200;
    EXPECT_FALSE(impatient.call("abt").connected);
    Client patient = client;
    patient.readTimeoutMs = 20000;
    EXPECT_EQ(patient.call("abt").status, "200 OK");  // only the next call was delayed
}

TEST_F(DevServerTest, StopDoesNotWaitForADelayedReply)
{
    server.delayNext("abt", 60000);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        client.call("abt");
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("abt") == 1; }, 5000));
    QElapsedTimer timer;
    timer.start();
    server.stop();
    caller.join();
    EXPECT_TRUE(done);
    EXPECT_LT(timer.elapsed(), 10000);
}

// The outcome of each of `calls` calls under random failures.
QStringList outcomes(double rate, quint32 seed, int calls)
{
    devserver::DevServer s;
    if (!s.start())
        return {"not started"};
    Client c(s);
    c.token = s.addAccount("dora", "pw");
    s.setRandomFailures(rate, seed);
    QStringList list;
    for (int i = 0; i < calls; ++i) {
        const Reply r = c.call("abt");
        list << (!r.connected ? "dropped" : !r.isJson ? "malformed" : r.status);
    }
    return list;
}

TEST(DevServerRandomFailures, SameSeedGivesTheSameFailures)
{
    const QStringList first = outcomes(0.5, 42, 24);
    EXPECT_EQ(first, outcomes(0.5, 42, 24));
    EXPECT_TRUE(first.contains("200 OK"));
    EXPECT_GT(first.size() - first.count("200 OK"), 0);
    const QStringList always = outcomes(1.0, 7, 12);
    EXPECT_EQ(always.count("200 OK"), 0);
    EXPECT_EQ(outcomes(0.0, 7, 5).count("200 OK"), 5);
}

} // namespace
} // namespace devtest
