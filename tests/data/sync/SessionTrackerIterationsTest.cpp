// The session id's expiry, the tracker's quiet calls and the A/B-test assignments.
#include "SyncTestSupport.h"

#include "data/extras/NetworkActivity.h"
#include "data/sync/Iterations.h"
#include "data/sync/MGNSessionID.h"
#include "data/sync/STWTracker.h"

using namespace synctest;

namespace {

// The tests drive three small parts and watch their outside effects. Session ids are read under a
// clock that the fixture moves by hand, so twenty minutes pass without waiting. Tracker calls and
// A/B-test updates go to the test server, and the tests look at the parameters received, the
// stored defaults and whether the user saw anything.
class SessionIDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.setClock([this] { return now; });
    }
    // Declared before session, so it is destroyed after it: the clock set in SetUp reads this
    // member.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    MGNSessionID session;
};

TEST_F(SessionIDTest, RenewedByEveryReadAndNewAfterTwentyIdleMinutes)
{
    const QString first = session.sessionID();
    EXPECT_EQ(first, "1700000000");
    now = now.addSecs(1199);
    EXPECT_EQ(session.sessionID(), first);
    now = now.addSecs(1199); // each read moved the expiry ahead
    EXPECT_EQ(session.sessionID(), first);
    // The id still held 2398 seconds after the first read; now 1201 idle seconds exceed the limit
    // of 1200 and give 1700003599.
    now = now.addSecs(1201);
    EXPECT_EQ(session.sessionID(), QString::number(now.toSecsSinceEpoch()));
}

TEST_F(SessionIDTest, ExpireImmediatelyGivesANewIdOnTheNextRead)
{
    const QString first = session.sessionID();
    // The id is the clock's second count, so without this step the new id would equal the old one.
    now = now.addSecs(5);
    session.expireImmediately();
    EXPECT_NE(session.sessionID(), first);
    EXPECT_EQ(session.description(), QString::number(now.toSecsSinceEpoch()));
}

class TrackerTest : public ServerTest {};

TEST_F(TrackerTest, CampaignWhileOfflineSendsNothing)
{
    storeGuid();
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    EXPECT_EQ(STWTracker::trackCampaign(1, 2, 3, 4), nullptr);
    // Gives a request sent by mistake time to reach the server before the count is read.
    test::runEventsFor(50);
    EXPECT_EQ(server.requestCount("stat"), 0);
}

TEST_F(TrackerTest, CampaignGoesOutQuietlyWithItsNumbers)
{
    storeGuid();
    auto r = STWTracker::trackCampaign(7, 2, 430, -1);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return r->finished(); }));
    EXPECT_TRUE(r->success());
    EXPECT_TRUE(r->quiet());
    const auto sent = server.lastRequest("stat");
    // The four arguments go out in order as c, m, v and s; -1 is sent as it is, not left out.
    EXPECT_EQ(paramNames(sent).mid(0, 6), (QStringList{"c", "m", "v", "s", "consumer_key", "guid"}));
    EXPECT_EQ(sent.param("s"), "-1");
}

TEST_F(TrackerTest, ValuesAreEscapedAndFailuresStayQuiet)
{
    storeGuid();
    signIn();
    QStringList activity;
    setNetworkActivityIndicatorHandler([&](bool visible) {
        if (visible)
            activity << "shown";
    });
    auto value = STWTracker::trackValue(3, "a&b=c d");
    auto meta = STWTracker::trackMeta(4, "x=1&y");
    // Set before trackError() is called, so that this one call gets the 500 while the other two
    // succeed.
    server.failNext("error", 1, 500, "No logs today.");
    auto error = STWTracker::trackError("crash at 0x1 & more");
    ASSERT_TRUE(test::waitUntil([&] { return value->finished() && meta->finished() && error->finished(); }));
    // The handler refers to the local activity list, so it is removed before that goes out of
    // scope.
    setNetworkActivityIndicatorHandler(nullptr);
    EXPECT_TRUE(value->success());
    EXPECT_EQ(server.lastRequest("trackValue").param("value"), "a&b=c d");
    EXPECT_EQ(server.lastRequest("meta").param("v"), "x=1&y");
    EXPECT_FALSE(error->success());
    EXPECT_EQ(server.lastRequest("error").param("log"), "crash at 0x1 & more");
    EXPECT_TRUE(prompts->prompts().isEmpty());
    EXPECT_TRUE(activity.isEmpty());
}

class IterationsTest : public ServerTest {};

TEST_F(IterationsTest, UpdateStoresTheServersAssignments)
{
    storeGuid();
    signIn();
    server.setAbTests({{"listLayout", "b"}, {"signupCopy", "2"}});
    Iterations* iterations = Iterations::sharedIterations();
    iterations->update();
    ASSERT_TRUE(test::waitUntil([&] { return iterations->tests().value("listLayout") == "b"; }));
    EXPECT_EQ(getDefault("iterations").toMap().value("signupCopy"), "2");

    // A failed call keeps both copies.
    server.failNext("abt", 1, 500, "Later.");
    iterations->update();
    // The values must not change, so there is nothing in them to wait for: the test waits for the
    // second request, then gives its reply time to be handled.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("abt") == 2; }));
    test::runEventsFor(200);
    EXPECT_EQ(iterations->tests().value("listLayout"), "b");
    EXPECT_EQ(getDefault("iterations").toMap().value("signupCopy"), "2");

    // A successful reply without "tests" clears them.
    server.setAbTests({});
    iterations->update();
    ASSERT_TRUE(test::waitUntil([&] { return iterations->tests().isEmpty(); }));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("iterations"));
}

TEST_F(IterationsTest, ResetKeepsMemoryUntilTheNextSetAndBadStoredValuesLoadEmpty)
{
    Iterations* iterations = Iterations::sharedIterations();
    iterations->setTests({{"a", "1"}});
    // reset() removes the stored copy only; loadFromDisk() then replaces the copy in memory with
    // an empty one.
    iterations->reset();
    EXPECT_EQ(iterations->tests().value("a"), "1");
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("iterations"));
    iterations->loadFromDisk();
    EXPECT_TRUE(iterations->tests().isEmpty());

    setDefault("iterations", QStringLiteral("not a dictionary"));
    iterations->loadFromDisk();
    EXPECT_TRUE(iterations->tests().isEmpty());
}

} // namespace
