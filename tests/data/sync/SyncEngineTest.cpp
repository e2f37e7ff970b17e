// The sync engine and its database operations against the in-process product server: the first fetch in
// chunks (with a failing chunk and "Try Again"), sending queued actions, applying a get, a send during a get,
// and the engine's handling of replies that do not fit.
#include "SyncTestSupport.h"
#include "support/servers/LoopbackServer.h"
#include "data/list/ListTestSupport.h"

#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/list/ListDataOperation.h"
#include "data/list/ListServices.h"
#include "data/sync/Sync.h"
#include "data/sync/SyncGetProcessOperation.h"
#include "data/sync/SyncPrepOperation.h"
#include "data/sync/SyncSendResponseOperation.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Url.h"

#include <gmock/gmock.h>

#include <QSet>

#include <thread>

namespace {

using listtest::rows;
using listtest::value;

// Gives the id as text, so an id that came as a number and one that came as a string compare
// equal. An item without the key gives an empty string.
QString itemIdOf(const QVariant& item)
{
    return item.toMap().value("item_id").toString();
}

// Drives the process-wide engine against the server of the base class, with the local database
// behind it. Engine, user defaults, operation queue and list services all outlive a test, so SetUp
// puts them into a known state and TearDown waits for running work before it takes the server
// down. Tests use the helpers to queue local actions, change the list on the server and wait for
// the engine to come to rest.
class SyncEngineTest : public synctest::ServerTest {
protected:
    void SetUp() override
    {
        synctest::ServerTest::SetUp();
        services = std::make_shared<RecordingListServices>();
        ListServices::setShared(services);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // database that did not open. The argument is true here, against false in the upgrade
        // test, where the existing tables have to be kept.
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        ListDataOperation::resetUniqueIdCounter();
        engine = Sync::mainDelegate();
        engine->resetForTesting();
        // State of the first fetch and of earlier syncs would otherwise leak from test to test:
        // with "hasFetched" left over a first fetch would be skipped, and with "hasSynced" left
        // over the first get would carry no force flags.
        for (const char* key : {"hasFetched", "isFetching", "needsToStartFetching", "since", "hasSynced",
                                "hasSyncedForSharing", "fetchTotalChunks", "fetchChunksDone", "lastLoginRuleCheck"})
            UserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(key));
        // Indices 0 to 7 cover the chunks 0 to 3 that the tests use. A record left behind would
        // make a resumed fetch skip that chunk.
        for (int i = 0; i < 8; ++i)
            UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("chunkReceived_%1").arg(i));
        signIn();
        // Shared with the observer below, which holds its own reference instead of going through
        // the fixture, so the list lives as long as the observer does.
        sendResults = std::make_shared<QList<int>>();
        auto results = sendResults;
        // Appends 1 for a send that succeeded and 0 for one that failed, in the order they end.
        // Several tests compare the whole list, so an extra send shows as an extra entry.
        NotificationCenter::defaultCenter().addObserver(this, "sendDidFinish", nullptr, [results](const Notification& n) {
            results->append(n.userInfo.value("success").toInt());
        });
    }

    // Observers go first, so work that ends during the wait is no longer recorded. Removal by
    // "this" also covers the observers that single tests add under the same key. The wait is an
    // EXPECT, not an ASSERT, so the rest of the cleanup runs even when the engine does not come to
    // rest in time.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_TRUE(waitIdle());
        listtest::drainQueue();
        synctest::ServerTest::TearDown();
        ListServices::setShared(nullptr);
    }

    // The flags alone are not enough. After a cancelled send the engine already reports that it is
    // neither syncing nor sending while the reply is still due, and a reply that has arrived may
    // still have to be applied by the database queue. Both operation counts therefore have to be
    // zero too.
    bool idle() const
    {
        return !engine->syncing() && !engine->sending() && !engine->getting() && !engine->fetching()
               && engine->requests().operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
    }
    // Returns false when the engine is still busy after the given milliseconds. Tests that hold a
    // reply back for seconds pass a longer limit.
    bool waitIdle(int ms = 8000)
    {
        return test::waitUntil([this] { return idle(); }, ms);
    }

    // Signed in with the list already fetched: syncs go straight to send and get.
    void skipFirstFetch() { setDefault("hasFetched", true); }

    // Applies and queues an action locally, without scheduling a send.
    void commit(const ActionPtr& action)
    {
        auto op = std::make_shared<ListDataOperation>();
        op->arguments().insert("action", QVariant::fromValue(action));
        // Without this the commit would make the engine send by itself, as the send hook test
        // shows, and the tests that count send calls or queued rows would depend on timing.
        op->arguments().insert("delayed", true);
        // A fatal assertion leaves just this helper and not the calling test, though the test is
        // still marked as failed.
        ASSERT_TRUE(listtest::runAndWait(op));
    }
    // The URL also serves as the title, so a title that came from the server can later be told
    // from the local one.
    void commitAdd(const QString& url) { commit(Action::action("add", QVariantMap{{"url", url}, {"title", url}})); }

    // Another device of the same account changes the list on the server.
    void applyOnServer(const QVariantList& actions)
    {
        // Calls the server's "send" directly, past the engine and the local action queue. The
        // local list therefore learns of the change through the next get, as it would from another
        // device. The JSON is escaped because its own "&" or "=" would otherwise split the
        // parameter.
        synctest::ReplyRecorder reply;
        auto r = APIRequest::initWithMethod("send", true, "actions=" + percentEscape(jsonString(actions)), "sync", 0,
                                            reply.callback());
        APIRequestQueue::shared()->performAPIRequest(r);
        ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
        ASSERT_TRUE(reply.request()->success());
    }

    // False means the sync was refused at once or did not come to rest in time. True means that
    // the work ended, not that it succeeded: after a send that failed with 503 the result is still
    // true.
    bool runSync()
    {
        if (!engine->sync(false))
            return false;
        return waitIdle();
    }

    // Keyed by the server's id. Items the server has not answered for all have item_id 0 and would
    // overwrite each other in the map, so call this after a sync that gave them their ids.
    QMap<QString, QVariantMap> localItemsById()
    {
        QMap<QString, QVariantMap> items;
        for (const QVariantMap& row : rows("SELECT unique_id, item_id, resolved_id, status, favorite, title, url FROM items"))
            items.insert(row.value("item_id").toString(), row);
        return items;
    }

    // Answers 1 or 0 rather than a bool so tests can add up how many chunks are recorded. Chunk 0
    // is the first reply, and the later chunks count from 1.
    int chunkReceived(int chunk) const
    {
        return UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("chunkReceived_%1").arg(chunk)) ? 1 : 0;
    }

    // Points to the shared engine, which the fixture does not own and must not delete.
    Sync* engine = nullptr;
    std::shared_ptr<RecordingListServices> services;
    // One entry for each "sendDidFinish" seen since SetUp, oldest first.
    std::shared_ptr<QList<int>> sendResults;
};

// 250 items: a first chunk of 100 and three chunks of 50. One chunk fails after the other two were applied;
// "Try Again" fetches the first chunk again and then only the missing one.
TEST_F(SyncEngineTest, FirstFetchResumesOnlyTheMissingChunkAfterAFailure)
{
    // The numbers of this test: 250 items less a first chunk of 100 leave 150, which makes three
    // chunks of 50 at the offsets 100, 150 and 200.
    ASSERT_EQ(server.seedItems("alice", 250), 250);
    server.setFetchChunkSizes(100, 50);
    app->loggedIn(false);
    auto askFlags = std::make_shared<QList<bool>>();
    // The hook is static and would stay set for later tests, so it is cleared on the last line. It
    // holds its own reference to the list of flags.
    Sync::setShouldAskAboutDataBeforeDownloadingHook([askFlags](bool ask) { askFlags->append(ask); });

    // Hold the first reply on the server long enough to stop the request queue before the chunks start.
    server.delayNext("fetch", 400);
    ASSERT_TRUE(engine->fetch());
    EXPECT_TRUE(engine->fetching());
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("fetch") == 1; }));
    // The queue stops while the first reply is still held back. When that reply is handled, its
    // three chunk requests are queued but cannot start, so the count of 3 and the stored totals
    // can be read without a race.
    engine->requests().setSuspended(true);
    ASSERT_TRUE(test::waitUntil([&] { return engine->requests().operationCount() == 3; }));
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("fetchTotal"), 150);
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("fetchTotalChunks"), 3);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("needsToStartFetching"));
    EXPECT_EQ(app->statusBarDelegate(), static_cast<STWStatusBarDelegate*>(engine));
    EXPECT_EQ(engine->processedForStatusBar(), 100);
    EXPECT_EQ(engine->totalForStatusBar(), 150);
    EXPECT_EQ(*askFlags, QList<bool>{true}) << "a phone with a long list asks before cellular downloads";

    // The next chunk call to arrive fails, late enough for the two others to be applied first (generous: under
    // ThreadSanitizer on a loaded machine applying a chunk takes most of a second).
    server.delayNext("fetch", 3000);
    server.failNext("fetch", 1, 503, "The service is temporarily unavailable.");
    engine->requests().setSuspended(false);
    ASSERT_TRUE(test::waitUntil([&] { return app->errorPages().size() == 1; }));
    // The error page comes up as soon as one request fails, while the chunks that did arrive may
    // still be waiting to be written. The counts below hold once the database queue is empty.
    ASSERT_TRUE(test::waitUntil([&] { return DataOperationQueue::mainQueue()->operationCount() == 0; }));
    const auto page = app->errorPages().first();
    EXPECT_EQ(page.title, "Could Not Load List");
    EXPECT_EQ(page.button, "Try Again");
    EXPECT_FALSE(engine->fetching());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("hasFetched"));
    // Chunk 0 and two of the three later chunks: 100 + 2 × 50 gives the 200 rows checked below.
    EXPECT_EQ(chunkReceived(0) + chunkReceived(1) + chunkReceived(2) + chunkReceived(3), 3);
    // Which chunk gets the failure depends on the order in which the calls reach the server, so it
    // is worked out from the records instead of being assumed.
    int missing = 0;
    for (int chunk = 1; chunk <= 3; ++chunk)
        if (!chunkReceived(chunk))
            missing = chunk;
    ASSERT_NE(missing, 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "200");
    EXPECT_LE(engine->processedForStatusBar(), engine->totalForStatusBar());

    // Stands for the press of "Try Again". The page was copied above, so the callback stays valid
    // even if the app's list of pages changes during the call.
    page.callback();
    // Waits for the end of the fetch first and for rest second, since a regular sync starts after
    // the fetch and the checks below need both to be over.
    ASSERT_TRUE(test::waitUntil([] { return UserDefaults::standardUserDefaults().boolForKey("hasFetched"); }, 8000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(server.requestCount("fetch"), 6); // first chunk twice, each later chunk once
    const auto last = server.lastRequest("fetch");
    EXPECT_EQ(last.param("chunk"), QString::number(missing));
    // Each later chunk starts after the first 100 items: chunk 2 gives 100 + 50 × 1 = 150, and
    // chunk 3 gives 200.
    EXPECT_EQ(last.param("offset"), QString::number(100 + 50 * (missing - 1)));
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "250");
    // The first chunk was applied twice. Equal counts show that the second pass updated its 100
    // items instead of adding them again.
    EXPECT_EQ(value("SELECT COUNT(DISTINCT item_id) FROM items"), "250");
    EXPECT_EQ(chunkReceived(0) + chunkReceived(missing), 0) << "chunk records are removed at completion";
    // A regular sync followed the fetch and loaded the download queue.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("hasSynced"));
    EXPECT_GE(server.requestCount("get"), 1);
    EXPECT_GE(services->loadQueueCount(), 1);
    Sync::setShouldAskAboutDataBeforeDownloadingHook(nullptr);
}

// An interrupted first fetch (chunks 0 and 2 of three later chunks applied) resumes with only the missing
// chunks when it was marked as fetching; a list that fits the first chunk completes at once.
TEST_F(SyncEngineTest, InterruptedFirstFetchResumesWithTheMissingChunksOnly)
{
    ASSERT_EQ(server.seedItems("alice", 250), 250);
    server.setFetchChunkSizes(100, 50);
    app->loggedIn(false);
    // Defaults as a fetch cut short would leave them: total and sizes are known, and chunks 0 and
    // 2 are recorded as received. The database itself stays empty, so the rows counted afterwards
    // are just those the resumed fetch brought.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QVariant>>{
             {"isFetching", true}, {"chunkReceived_0", true}, {"chunkReceived_2", true}, {"firstChunkSize", 100},
             {"fetchChunkSize", 50}, {"fetchTotal", 150}, {"fetchTotalChunks", 3}, {"fetchStartTime", 0}})
        setDefault(QLatin1String(key), value);

    ASSERT_TRUE(engine->fetch());
    ASSERT_TRUE(test::waitUntil([] { return UserDefaults::standardUserDefaults().boolForKey("hasFetched"); }));
    // Read before the regular sync that follows has brought the rest of the list.
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "100") << "chunks 1 and 3, 50 items each";
    ASSERT_TRUE(waitIdle());
    // Two calls mean that the first chunk was not asked for again: the engine took the sizes and
    // the total from the defaults.
    EXPECT_EQ(server.requestCount("fetch"), 2);
    const auto last = server.lastRequest("fetch");
    const int chunk = last.param("chunk").toInt();
    // The two chunks may arrive in either order, so the last request can be for either one. Its
    // offset must fit its number: 100 for chunk 1, 200 for chunk 3.
    EXPECT_TRUE(chunk == 1 || chunk == 3) << chunk;
    EXPECT_EQ(last.param("offset").toInt(), 100 + 50 * (chunk - 1));
    // Asks for the key itself, because a value of false would also pass a bool check, and the
    // records have to be removed.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("isFetching"));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("chunkReceived_2"));
}

TEST_F(SyncEngineTest, ListThatFitsTheFirstChunkCompletesWithoutLaterChunks)
{
    // The limit case: 100 items fill the first chunk of 100 exactly and leave 0, so no later chunk
    // may be requested.
    ASSERT_EQ(server.seedItems("alice", 100), 100);
    server.setFetchChunkSizes(100, 50);
    app->loggedIn(false);
    auto askFlags = std::make_shared<QList<bool>>();
    Sync::setShouldAskAboutDataBeforeDownloadingHook([askFlags](bool ask) { askFlags->append(ask); });
    ASSERT_TRUE(engine->fetch());
    ASSERT_TRUE(test::waitUntil([] { return UserDefaults::standardUserDefaults().boolForKey("hasFetched"); }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(server.requestCount("fetch"), 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "100");
    // The question about downloads belongs to fetches that have later chunks, so here the hook
    // must not be called.
    EXPECT_TRUE(askFlags->isEmpty());
    EXPECT_TRUE(app->errorPages().isEmpty());
    Sync::setShouldAskAboutDataBeforeDownloadingHook(nullptr);
}

TEST_F(SyncEngineTest, CancelledSyncDropsTheGetAndRefreshesWithoutDownloads)
{
    skipFirstFetch();
    ASSERT_EQ(server.seedItems("alice", 3), 3);
    auto refreshed = std::make_shared<int>(0);
    NotificationCenter::defaultCenter().addObserver(this, "listNeedsRefresh", nullptr,
                                                    [refreshed](const Notification&) { ++*refreshed; });
    // Holds the reply back so that the cancel is sure to come while the get is on its way.
    server.delayNext("get", 300);
    ASSERT_TRUE(engine->sync(false));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("get") == 1; }));
    // Taken before the cancel, so the request can still be asked for its state after the engine
    // has finished with it.
    const APIRequestPtr running = engine->getRequest();
    engine->cancelSync();
    EXPECT_TRUE(running->cancelled());
    EXPECT_FALSE(engine->syncing());
    EXPECT_EQ(engine->syncWasCancelled(), 1);
    // Read straight after cancelSync() with no wait between: the refresh is posted during the
    // call, once. Loading the download queue, which a completed sync does, must not happen.
    EXPECT_EQ(*refreshed, 1);
    EXPECT_EQ(services->loadQueueCount(), 0);
    ASSERT_TRUE(waitIdle());
    test::runEventsFor(400); // the server's late reply, had it been delivered
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "0");
    // The cancelled get does not count as the first sync, so the next get is still treated as the
    // first one.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("hasSynced"));
}

// A call parked while the queued actions are being sent goes out after the send.
TEST_F(SyncEngineTest, CallsParkedDuringASendStartWhenItEnds)
{
    skipFirstFetch();
    commitAdd("https://example.org/parked");
    server.delayNext("send", 200);
    ASSERT_TRUE(engine->send());
    ASSERT_TRUE(engine->sending());
    synctest::ReplyRecorder reply;
    // Created but not started. The closure given to whenSendEnds() keeps the request alive until
    // the engine runs it.
    auto parked = APIRequest::initWithMethod("abt", true, QString(), QString(), 0, reply.callback());
    engine->whenSendEnds([parked] { parked->start(); });
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    // When the parked call's reply is in, the result of the send is already recorded, which proves
    // the order of the two.
    EXPECT_EQ(*sendResults, QList<int>{1}) << "the send ended first";
    // Leaves time for a second start to show up. Without the pause a repeated call could arrive
    // after the check.
    test::runEventsFor(200);
    EXPECT_EQ(reply.calls(), 1) << "a parked call goes once";
    EXPECT_TRUE(reply.request()->success());
}

TEST_F(SyncEngineTest, SendFromAnotherThreadRunsOnTheMainThreadAndAnswersSending)
{
    skipFirstFetch();
    commitAdd("https://example.org/from-a-thread");
    // -1 means that no answer has come yet. The value is atomic because the caller thread writes
    // it while the main thread polls it.
    std::atomic<int> answer{-1};
    std::thread caller([&answer] { answer = Sync::mainDelegate()->send() ? 1 : 0; });
    // The wait has to come before join(): the send runs on the main thread, and a main thread
    // blocked in join() could not carry it out.
    const bool answered = test::waitUntil([&answer] { return answer.load() != -1; });
    caller.join();
    // Asserted after join(), because leaving the test with a thread that is still joinable would
    // end the whole process.
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.load(), 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    EXPECT_EQ(server.requestCount("send"), 1);
}

TEST_F(SyncEngineTest, ShortUrlCallsTheServerWhenConnectedAndAnswersNothingOffline)
{
    synctest::ReplyRecorder reply;
    engine->getShortUrl(Url("https://example.org/a%20b?x=1&y=2"), "twitter", reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    ASSERT_TRUE(reply.request());
    EXPECT_TRUE(reply.request()->JSONResponse().value("shortUrl").toString().contains("/s/"));
    // The "&" of the page's own query must be escaped in the request. Otherwise the parameter
    // would end at "x=1" and "y=2" would become a parameter of its own. The "%20" arrives as a
    // space.
    EXPECT_EQ(server.lastRequest("shorten").param("url"), "https://example.org/a b?x=1&y=2");
    EXPECT_EQ(server.lastRequest("shorten").param("service"), "twitter");

    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    synctest::ReplyRecorder offline;
    engine->getShortUrl(Url("https://example.org/b"), "twitter", offline.callback());
    // No wait here: offline, the callback runs before getShortUrl() returns, and it gets a null
    // request. Callers have to check the request before they read a reply from it.
    EXPECT_EQ(offline.calls(), 1);
    EXPECT_FALSE(offline.request());
}

TEST_F(SyncEngineTest, QueuedActionsAreSentOldestFirstAndGetTheirServerIds)
{
    skipFirstFetch();
    // Served by the test server itself, so that the server can read the page and resolve a title
    // that differs from the URL the add was given.
    const QString pageUrl = server.addPage("/story", "<html><head><title>A story</title></head><body><p>" +
                                                          QByteArray("Words of the story. ").repeated(60) +
                                                          "</p></body></html>");
    commitAdd(pageUrl);
    commitAdd("https://example.org/second");
    const QString second = value("SELECT unique_id FROM items WHERE given_url = ?", {"https://example.org/second"});
    // Names the item by its local unique_id, since no server id exists yet. The server can place
    // the tag only if the add of the same item comes before it, which is why the order of the
    // queue matters.
    commit(Action::action("tags_add", second.toLongLong(), 0, QVariantMap{{"tags", QVariantList{"later"}}}, {}));
    ASSERT_EQ(listtest::queuedActions().size(), 3);

    ASSERT_TRUE(runSync());
    // The three actions go out in one send, so there is one result and not three.
    EXPECT_EQ(*sendResults, QList<int>{1});
    EXPECT_TRUE(listtest::queuedActions().isEmpty());

    const QVariantList applied = server.appliedActions("alice");
    ASSERT_EQ(applied.size(), 3);
    EXPECT_EQ(applied[0].toMap().value("action"), "add");
    EXPECT_EQ(applied[0].toMap().value("url"), pageUrl);
    EXPECT_EQ(applied[2].toMap().value("action"), "tags_add");

    const QVariantList onServer = server.items("alice");
    ASSERT_EQ(onServer.size(), 2);
    const auto local = localItemsById();
    // Looks up the server's ids in the local rows, which shows that the reply's ids were written
    // to the right items. A resolved_id other than 0 marks an item as resolved.
    for (const QVariant& item : onServer) {
        ASSERT_TRUE(local.contains(itemIdOf(item))) << itemIdOf(item).toStdString();
        EXPECT_NE(local.value(itemIdOf(item)).value("resolved_id").toString(), "0");
    }
    // The resolved title of the page the server read.
    EXPECT_EQ(value("SELECT title FROM items WHERE given_url = ?", {pageUrl}), "A story");
    EXPECT_EQ(value("SELECT tag FROM item_tags WHERE unique_id = ?", {second}), "later");
}

TEST_F(SyncEngineTest, GetRemovesShortUpdatesFullyUpdatesAndAddsItems)
{
    skipFirstFetch();
    ASSERT_EQ(server.seedItems("alice", 3), 3);
    ASSERT_TRUE(runSync());
    auto local = localItemsById();
    ASSERT_EQ(local.size(), 3);
    const QVariantList seeded = server.items("alice");
    const QString archived = itemIdOf(seeded[0]), favorited = itemIdOf(seeded[1]), resolved = itemIdOf(seeded[2]);
    const QString resolvedTitle = seeded[2].toMap().value("resolved_title").toString();

    // Locally the third item has not been resolved yet.
    listtest::execute("UPDATE items SET resolved_id = 0, title = 'stale' WHERE item_id = ?", {resolved});
    // One change for each way the get can treat an item: the archived one is removed, the
    // favorited one updated briefly, the tagged one updated in full, and the new one added. 3 - 1
    // + 1 leaves 3 rows, as checked below.
    applyOnServer({QVariantMap{{"action", "archive"}, {"item_id", archived}},
                   QVariantMap{{"action", "favorite"}, {"item_id", favorited}},
                   QVariantMap{{"action", "tags_add"}, {"item_id", resolved}, {"tags", QVariantList{"fresh"}}},
                   QVariantMap{{"action", "add"}, {"url", "https://example.net/new"}}});

    ASSERT_TRUE(runSync());
    local = localItemsById();
    EXPECT_FALSE(local.contains(archived));
    EXPECT_EQ(local.value(favorited).value("favorite").toString(), "1");
    EXPECT_EQ(local.value(resolved).value("resolved_id").toString(), resolved);
    EXPECT_EQ(local.value(resolved).value("title").toString(), resolvedTitle);
    EXPECT_EQ(value("SELECT tag FROM item_tags WHERE unique_id = ?", {local.value(resolved).value("unique_id")}),
              "fresh");
    EXPECT_EQ(local.size(), 3);
    bool added = false;
    // The new item's id is not known to the test, so it is looked for by its address.
    for (const QVariantMap& row : local)
        added = added || row.value("url").toString().contains("example.net/new");
    EXPECT_TRUE(added);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags WHERE tag = 'fresh'"), "1");
    // Nothing of the get went back to the server as an action of this device.
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
}

TEST_F(SyncEngineTest, SendDuringAGetCancelsItAndRunsSendThenGetAgain)
{
    skipFirstFetch();
    ASSERT_TRUE(runSync()); // first get done: later gets are plain
    const int getsBefore = server.requestCount("get");

    server.delayNext("get", 800);
    ASSERT_TRUE(engine->sync(false));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("get") == getsBefore + 1; }));
    // Keeps the first get at hand, because the engine starts another request after the cancel and
    // getRequest() would then no longer lead to this one.
    const APIRequestPtr slowGet = engine->getRequest();
    ASSERT_TRUE(slowGet);
    commitAdd("https://example.org/during-get");

    // The order under test: the running get is cancelled, the queued add is sent, and a new get
    // follows, so that the get that is applied already knows the new item.
    EXPECT_TRUE(engine->send());
    EXPECT_TRUE(slowGet->cancelled());
    EXPECT_TRUE(engine->sending());
    EXPECT_EQ(engine->syncWasCancelled(), 0) << "the restarted sync is not a cancelled one";
    ASSERT_TRUE(waitIdle());

    // The cancelled get had already reached the server and counts as one, the repeated get as the
    // second. A third would mean that the restart ran twice.
    EXPECT_EQ(server.requestCount("get"), getsBefore + 2);
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    ASSERT_EQ(server.items("alice").size(), 1);
    EXPECT_NE(value("SELECT item_id FROM items WHERE given_url = ?", {"https://example.org/during-get"}), "0");
}

TEST_F(SyncEngineTest, FailedSendKeepsEveryRowAndSkipsTheGet)
{
    skipFirstFetch();
    commitAdd("https://example.org/one");
    commitAdd("https://example.org/two");
    server.failNext("send", 1, 503, "Down for maintenance.");
    ASSERT_TRUE(runSync());
    // The sync as a whole came to rest, but the send inside it failed. Both rows stay queued and
    // no get follows, for a get comes after a successful send.
    EXPECT_EQ(*sendResults, QList<int>{0});
    EXPECT_EQ(listtest::queuedActions().size(), 2);
    EXPECT_EQ(server.requestCount("get"), 0);
    // A wish to get that stayed set after the failure would outlive this sync.
    EXPECT_FALSE(engine->waitingToGet());

    // The failure was set for one call, so the same two rows now go through without being queued
    // again.
    ASSERT_TRUE(runSync());
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    EXPECT_EQ(server.items("alice").size(), 2);
}

// A queued row that is not JSON is dropped without moving the other rows' ids: the right rows are deleted.
TEST_F(SyncEngineTest, UnreadableQueuedRowKeepsRowIdsPairedWithTheirActions)
{
    skipFirstFetch();
    commitAdd("https://example.org/first");
    // Lands between the two adds, say as row 2 between 1 and 3. The reply then holds two results,
    // which belong to rows 1 and 3. Pairing by plain count would take rows 1 and 2 and leave the
    // third action to be sent again.
    listtest::execute("INSERT INTO action_queue (action) VALUES ('{not json')");
    commitAdd("https://example.org/third");
    // A row added after the send was read must survive the send's reply.
    server.delayNext("send", 600);
    ASSERT_TRUE(engine->sync(false));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("send") == 1; }));
    // Runs at once, while the reply to the first send is held back. The row goes in by plain SQL,
    // past the operation that queues actions, and the highest rowid is that of the row just added.
    const QString lateRow = [&] {
        listtest::execute("INSERT INTO action_queue (action) VALUES (?)",
                          {jsonString(QVariantMap{{"action", "favorite"}, {"item_id", "999"}})});
        return value("SELECT MAX(rowid) FROM action_queue");
    }();
    ASSERT_TRUE(waitIdle());
    const auto sent = server.lastRequest("send");
    EXPECT_EQ(jsonValue(percentUnescapeOrSame(sent.param("actions")).toUtf8()).toList().size(), 1)
        << "the late row goes out in the repeat";
    // Three actions and no more: the first send carried the two adds, the repeat the favorite. A
    // fourth would mean that a row was sent twice.
    const QVariantList applied = server.appliedActions("alice");
    ASSERT_EQ(applied.size(), 3);
    EXPECT_EQ(applied[0].toMap().value("url"), "https://example.org/first");
    EXPECT_EQ(applied[1].toMap().value("url"), "https://example.org/third");
    EXPECT_EQ(applied[2].toMap().value("action"), "favorite");
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM action_queue WHERE rowid = ?", {lateRow}), "0");
}

TEST_F(SyncEngineTest, OfflineSyncAndSendAnswerNoAndShowTheOfflineNotice)
{
    skipFirstFetch();
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    // Of the two refused calls, sync(true) and send(false), one message results, so the notice is
    // not shown twice.
    EXPECT_FALSE(engine->sync(true));
    EXPECT_FALSE(engine->send(false));
    EXPECT_EQ(app->bannerMessages(), QStringList{"You must be connected to the Internet to sync"});
    EXPECT_FALSE(engine->syncing());
    EXPECT_EQ(server.requestCount("send") + server.requestCount("get"), 0);
}

// The parameters of the get: the force flags of the first gets after sign-in, then none.
TEST_F(SyncEngineTest, FirstGetsCarryTheForceFlags)
{
    skipFirstFetch();
    ASSERT_TRUE(runSync());
    const auto first = server.lastRequest("get");
    for (const char* flag : {"forcetaglist", "forcesettings", "forceemails", "forceaccount"})
        EXPECT_EQ(first.param(flag), "1") << flag;
    // A null parameter is one that was left out of the request altogether, not one sent empty.
    EXPECT_TRUE(first.param("forceshareupgrade").isNull());
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("hasSynced"));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().stringForKey("since").isEmpty());

    // Brings back the state in which sharing has not been synced although a normal sync has. The
    // next get then asks for the share upgrade alone and must not repeat the other force flags.
    setDefault("hasSyncedForSharing", false);
    ASSERT_TRUE(runSync());
    const auto second = server.lastRequest("get");
    EXPECT_TRUE(second.param("forcetaglist").isNull());
    EXPECT_EQ(second.param("forceshareupgrade"), "1");
    EXPECT_EQ(second.param("since"), UserDefaults::standardUserDefaults().stringForKey("since"));

    // The second get must have recorded that sharing is done, or the flag would go out again here.
    ASSERT_TRUE(runSync());
    const auto third = server.lastRequest("get");
    EXPECT_TRUE(third.param("forcesettings").isNull());
    EXPECT_TRUE(third.param("forceshareupgrade").isNull());
}

TEST_F(SyncEngineTest, CommittedActionsAreSentByTheEngineThroughTheSendHook)
{
    skipFirstFetch();
    auto op = std::make_shared<ListDataOperation>();
    // No "delayed" argument this time, so the commit itself has to lead to a send.
    op->arguments().insert("action", QVariant::fromValue(Action::action("add", QVariantMap{{"url", "https://example.org/hook"}})));
    ASSERT_TRUE(listtest::runAndWait(op));
    // The send is held back for a while after a commit to gather further actions, hence the long
    // limit.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("send") == 1; }, 20000));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    EXPECT_EQ(services->sendCount(), 0) << "the engine, not the recording default, took the send";

    // Services registered after the engine (the offline layer installs itself later) keep their own calls and
    // leave the sends to the engine: an action committed next is sent without waiting for a sync.
    auto later = std::make_shared<RecordingListServices>();
    // Replaces the services the engine found at its start. The call for item 7 must reach the new
    // object, while the request to send must still reach the engine.
    ListServices::setShared(later);
    ListServices::shared()->removeFolderForUniqueId(7);
    EXPECT_EQ(later->removedFolders(), QList<qint64>{7});
    auto next = std::make_shared<ListDataOperation>();
    next->arguments().insert("action", QVariant::fromValue(Action::action("add", QVariantMap{{"url", "https://example.org/later"}})));
    ASSERT_TRUE(listtest::runAndWait(next));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("send") == 2; }, 20000)) << "sent without a sync";
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    EXPECT_EQ(later->sendCount(), 0);
    // The hook sends the queue and stops there. A get belongs to a full sync.
    EXPECT_EQ(server.requestCount("get"), 0) << "no sync ran";
}

// Actions of one kind the server carried out for alice.
int appliedCount(const devserver::DevServer& server, const QString& action)
{
    int count = 0;
    for (const QVariant& applied : server.appliedActions("alice"))
        count += applied.toMap().value("action").toString() == action ? 1 : 0;
    return count;
}

// A late reply to a cancelled send, arriving after the sync was restarted, names only the rows its call
// carried: an action queued after the queue emptied (today it would get the same row id) is still sent, and
// the restarted sync does not send the rows that are on their way a second time.
TEST_F(SyncEngineTest, LateReplyOfACancelledSendNeverDeletesAnActionQueuedAfterIt)
{
    skipFirstFetch();
    ASSERT_EQ(server.seedItems("alice", 2), 2);
    ASSERT_TRUE(runSync());
    const auto items = rows("SELECT unique_id, item_id FROM items ORDER BY item_id");
    ASSERT_EQ(items.size(), 2);
    commit(Action::action("favorite", items[0].value("unique_id").toLongLong(), 0, {}, {}));

    // Has to outlast the cancel, the restarted sync and the commit of the archive, all of which
    // must happen before this reply arrives.
    server.delayNext("send", 2500);
    ASSERT_TRUE(engine->sync(false));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("send") == 1; }));
    engine->cancelSync();
    ASSERT_TRUE(engine->sync(false));
    // Waits on the flags and not on waitIdle(), which would also wait for the late reply and so
    // skip the very moment the test needs.
    ASSERT_TRUE(test::waitUntil([&] { return !engine->syncing() && !engine->sending(); }));
    // The debounce: the "archive" is queued while the first send is still on its way.
    commit(Action::action("archive", items[1].value("unique_id").toLongLong(), 0, {}, {}));
    ASSERT_TRUE(waitIdle(15000)) << "the late reply arrives";
    EXPECT_EQ(appliedCount(server, "favorite"), 1) << "the rows in flight were sent once";

    // Sends the archive if it is still queued. Had the late reply removed its row, nothing would
    // be left to send and the count below would be 0.
    ASSERT_TRUE(runSync());
    EXPECT_EQ(appliedCount(server, "archive"), 1) << "the archive reached the server";
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    for (const QVariant& item : server.items("alice")) {
        if (itemIdOf(item) == items[1].value("item_id").toString()) {
            EXPECT_EQ(item.toMap().value("status").toString(), "1") << "archived on the server";
        }
    }
}

// Cancelling the sync while its send is on its way, with no sync after it: the reply is still stored, so the
// rows leave the queue and the next sync does not send them again.
TEST_F(SyncEngineTest, ReplyOfASendCancelledWithoutARestartIsStored)
{
    skipFirstFetch();
    commitAdd("https://example.org/cancelled-send");
    server.delayNext("send", 600);
    ASSERT_TRUE(engine->sync(false));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("send") == 1; }));
    engine->cancelSync();
    // The engine gives up the send at once, although the request itself goes on and its reply will
    // still be stored.
    EXPECT_FALSE(engine->sending());
    // The late reply is stored on its own turn, after the request has ended: wait for the rows to leave.
    EXPECT_TRUE(test::waitUntil([] { return listtest::queuedActions().isEmpty(); }, 8000));
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(value("SELECT item_id FROM items WHERE given_url = ?", {"https://example.org/cancelled-send"}), "0")
        << "the server's id was stored";
    // A cancelled send posts no "sendDidFinish", so nothing that waits for the result of a send is
    // misled by the late reply.
    EXPECT_TRUE(sendResults->isEmpty()) << "the engine's state was left alone";

    ASSERT_TRUE(runSync());
    // Still the one call from before the cancel: with an empty queue the second sync goes on
    // without calling "send".
    EXPECT_EQ(server.requestCount("send"), 1);
    EXPECT_EQ(appliedCount(server, "add"), 1);
}

// A database written before row ids were unique for good: its action queue is upgraded in place at open, its
// rows and their ids kept, and an id is never handed out twice after that, even once the queue is empty.
TEST_F(SyncEngineTest, OldActionQueueIsUpgradedSoRowIdsAreNeverReused)
{
    listtest::execute("DROP TABLE action_queue");
    // In SQLite a plain table takes the highest rowid plus one, so an emptied table starts again
    // at 1. AUTOINCREMENT keeps the highest id ever used and counts on from there.
    listtest::execute("CREATE TABLE action_queue (action TEXT)");
    for (const char* action : {R"({"action":"favorite","item_id":"1"})", R"({"action":"archive","item_id":"2"})"})
        listtest::execute("INSERT INTO action_queue (action) VALUES (?)", {QString::fromLatin1(action)});
    // Leaves a single row with id 2. An upgrade that copied the rows without their ids would
    // number it 1, which the check below would catch.
    listtest::execute("DELETE FROM action_queue WHERE rowid = 1");
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(false));

    EXPECT_THAT(value("SELECT sql FROM sqlite_master WHERE name = 'action_queue'").toStdString(),
                ::testing::HasSubstr("AUTOINCREMENT"));
    const auto kept = rows("SELECT rowid AS row_id, action FROM action_queue");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].value("row_id").toString(), "2");
    EXPECT_EQ(listtest::queuedActions().value(0).value("action"), "archive");

    listtest::execute("DELETE FROM action_queue");
    commitAdd("https://example.org/after-upgrade");
    // The table was emptied after the upgrade, so an id of 3 shows that the upgrade also carried
    // over the highest id used, which was 2. Starting again would give 1.
    EXPECT_EQ(value("SELECT MIN(rowid) FROM action_queue"), "3");
}

// Replies scripted per method, for what the product server never answers.
class SyncScriptedReplyTest : public SyncEngineTest {
protected:
    // The base class signs in against the product server first. After that the API address is
    // moved to the scripted server, so the calls of the test itself get scripted replies. With
    // both sync flags set, the gets are plain ones without force flags.
    void SetUp() override
    {
        SyncEngineTest::SetUp();
        skipFirstFetch();
        setDefault("hasSynced", true);
        setDefault("hasSyncedForSharing", true);
        scripted.server().Post(R"(/v3/([A-Za-z/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            // The part of the path after "/v3/" is the method: a call to "/v3/send" is counted and
            // answered as "send".
            const QString method = QString::fromStdString(req.matches[1]);
            QByteArray body = "{\"status\":1}";
            {
                // This handler runs on a thread of the HTTP server while the test sets replies and
                // reads counts on its own. The block keeps the lock short, as the body has been
                // copied by its end.
                std::lock_guard lock(mutex);
                ++calls[method];
                if (replies.contains(method))
                    body = replies.value(method);
            }
            res.set_header("Status", "200 OK");
            res.set_content(body.toStdString(), "application/json");
        });
        ASSERT_TRUE(scripted.start());
        // The address is asked for after start(), when the server is listening.
        APIRequest::setServerURLs(scripted.baseUrl() + "/v3/", scripted.baseUrl() + "/v3beta/mobile");
    }
    // Stays in force for each later call of the method until it is replaced. A method without an
    // entry gets a plain status of 1.
    void reply(const QString& method, const QVariant& body)
    {
        std::lock_guard lock(mutex);
        replies.insert(method, writeJson(body));
    }
    int callCount(const QString& method)
    {
        std::lock_guard lock(mutex);
        return calls.value(method);
    }

    // Guards the two maps below, which the server's thread and the test share.
    std::mutex mutex;
    QMap<QString, QByteArray> replies;
    QMap<QString, int> calls;
    // Last, so that it is destroyed first: its thread runs the handler above, which uses the members before it.
    test::LoopbackServer scripted;
};

TEST_F(SyncScriptedReplyTest, ResultsOfDictionaryFalseAndTrueResolveTheAddAndDeleteEveryRow)
{
    commitAdd("https://example.org/given");
    commitAdd("https://example.org/refused");
    const QString uid = value("SELECT unique_id FROM items WHERE given_url = ?", {"https://example.org/given"});
    commit(Action::action("favorite", uid.toLongLong(), 0, {}, {}));
    // Results match the actions by position: the dictionary answers the first add, false the
    // refused add and true the favorite. A refusal is an answer too, so its row is deleted like
    // the others and the send still counts as a success.
    reply("send", QVariantMap{{"status", 1},
                              {"action_results",
                               QVariantList{QVariantMap{{"item_id", "4242"},
                                                        {"resolved_id", "4243"},
                                                        {"title", "The resolved title"},
                                                        {"resolved_url", "https://www.example.org/resolved"},
                                                        {"excerpt", "An excerpt."},
                                                        {"word_count", "321"}},
                                            false, true}}});
    ASSERT_TRUE(runSync());
    EXPECT_EQ(*sendResults, QList<int>{1});
    EXPECT_TRUE(listtest::queuedActions().isEmpty());
    const auto row = rows("SELECT item_id, resolved_id, title, url, domain, excerpt, word_count FROM items WHERE unique_id = ?",
                          {uid});
    ASSERT_EQ(row.size(), 1);
    // The two ids differ on purpose, so a mix-up of item_id and resolved_id would show.
    EXPECT_EQ(row[0].value("item_id"), "4242");
    EXPECT_EQ(row[0].value("resolved_id"), "4243");
    EXPECT_EQ(row[0].value("title"), "The resolved title");
    EXPECT_EQ(row[0].value("url"), "https://www.example.org/resolved");
    // Not part of the reply: the domain is the host of the resolved URL.
    EXPECT_EQ(row[0].value("domain"), "www.example.org");
    EXPECT_EQ(row[0].value("word_count"), "321");
    EXPECT_EQ(callCount("get"), 1);
}

TEST_F(SyncScriptedReplyTest, TwoResultsForThreeActionsDeleteNoRowAndReportFailure)
{
    for (int i = 0; i < 3; ++i)
        commitAdd(QStringLiteral("https://example.org/m%1").arg(i));
    // With two results for three actions there is no telling which action went unanswered. The
    // whole reply counts as failed although its status is 1: all three rows stay, no item gets an
    // id and no get follows.
    reply("send", QVariantMap{{"status", 1}, {"action_results", QVariantList{true, true}}});
    ASSERT_TRUE(runSync());
    EXPECT_EQ(*sendResults, QList<int>{0});
    EXPECT_EQ(listtest::queuedActions().size(), 3);
    EXPECT_EQ(value("SELECT COUNT(*) FROM items WHERE item_id != 0"), "0");
    EXPECT_EQ(callCount("get"), 0);
}

TEST_F(SyncScriptedReplyTest, GetWithStatusZeroAppliesNothingButRefreshesAndLoadsDownloads)
{
    auto refreshed = std::make_shared<int>(0);
    NotificationCenter::defaultCenter().addObserver(this, "listNeedsRefresh", nullptr,
                                                    [refreshed](const Notification&) { ++*refreshed; });
    setDefault("since", "77");
    // A reply with contents but status 0. Neither the item nor the new "since" may be stored. The
    // value stays 77, so the next get asks from the same point again and loses nothing.
    reply("get", QVariantMap{{"status", 0}, {"since", "99"}, {"list", QVariantMap{{"5", QVariantMap{{"item_id", "5"}, {"url", "https://example.org/5"}}}}}});
    ASSERT_TRUE(runSync());
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "0");
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("since"), "77");
    EXPECT_EQ(*refreshed, 1);
    // In contrast to a cancelled sync, which loads no downloads, this one ran to its end and does.
    EXPECT_EQ(services->loadQueueCount(), 1);
    EXPECT_TRUE(engine->hasAutoSynced());
}

// A first reply that leaves items over but gives no way to fetch them in a bounded number of chunks ends the
// fetch with the error page, without a single chunk call.
TEST_F(SyncScriptedReplyTest, FirstReplyWithUnusableChunkSizesFailsTheFetch)
{
    app->loggedIn(false);
    // Three ways to have no usable number of chunks: a size of 0 to divide by, no size at all, and
    // a size of 1, which for a total of 1000000000000 would mean about as many calls.
    const QList<QVariantMap> passthroughs{{{"firstChunkSize", 100}, {"fetchChunkSize", 0}},
                                          {{"firstChunkSize", 100}},
                                          {{"firstChunkSize", 0}, {"fetchChunkSize", 1}}};
    // 64 bits wide because the last total does not fit into 32.
    const QList<qint64> totals{500, 500, 1000000000000LL};
    for (int i = 0; i < passthroughs.size(); ++i) {
        reply("fetch", QVariantMap{{"status", 1}, {"total", totals[i]}, {"since", "5"}, {"passthrough", passthroughs[i]},
                                   {"list", QVariantMap()}});
        // A new fetch must be able to start after each failure, so the loop also checks that the
        // engine left its fetching state.
        ASSERT_TRUE(engine->fetch());
        ASSERT_TRUE(test::waitUntil([&] { return app->errorPages().size() == i + 1; })) << i;
        EXPECT_FALSE(engine->fetching());
        // Pages and calls add up over the rounds: after round i there are i + 1 of each, one first
        // call per round.
        EXPECT_EQ(callCount("fetch"), i + 1) << "no chunk call follows";
        EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("hasFetched"));
    }
    EXPECT_TRUE(waitIdle());
}

// The get's rules for one item, by whether it is known here, its status and a pending share.
struct GetItemCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    bool knownLocally;
    // As the cases use it: 0 is in the list, 1 archived, 2 deleted and 3 kept for a share.
    int serverStatus;
    bool pendingShare;
    bool keptLocally;
};

// GoogleTest finds this by its parameter type and prints the case's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const GetItemCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncGetItemTest : public SyncEngineTest, public ::testing::WithParamInterface<GetItemCase> {
protected:
    // Runs the operation that applies a get by itself, on a reply put together by the test, with
    // no call to the server. Returns whether the operation reported success.
    bool apply(const QVariantMap& arguments)
    {
        auto op = std::make_shared<SyncGetProcessOperation>();
        op->setArguments(arguments);
        // Inserted after setArguments(), so that setting the caller's arguments cannot drop it.
        op->arguments().insert("typeOfChange", 0); // keep the engine out: a fetch chunk reports to it
        EXPECT_TRUE(listtest::runAndWait(op));
        return op->success();
    }
    // An item as the server would send it, with numbers as text. It has a given title but no
    // resolved one, so the stored title is expected to be the given one.
    static QVariantMap item(int status, bool pending)
    {
        return {{"item_id", "501"},           {"resolved_id", "501"},    {"given_url", "https://example.org/501"},
                {"resolved_url", "https://example.org/501"}, {"given_title", "Five oh one"}, {"status", QString::number(status)},
                {"has_pending_share", pending ? "1" : "0"}, {"favorite", "1"}, {"time_added", "1700000000"}};
    }
};

TEST_P(SyncGetItemTest, RemovesUpdatesAddsOrIgnores)
{
    const GetItemCase c = GetParam();
    if (c.knownLocally) {
        // A known item is created by the same operation, with status 0 and no pending share, so
        // the second call meets a row as a real get would have left it.
        ASSERT_TRUE(apply({{"list", QVariantMap{{"501", item(0, false)}}}}));
        ASSERT_EQ(value("SELECT COUNT(*) FROM items WHERE item_id = 501"), "1");
    }
    ASSERT_TRUE(apply({{"list", QVariantMap{{"501", item(c.serverStatus, c.pendingShare)}}}}));
    const auto found = rows("SELECT status, favorite, title FROM items WHERE item_id = 501");
    ASSERT_EQ(found.size(), c.keptLocally ? 1 : 0);
    if (c.keptLocally) {
        // The stored status must be the new one. For the deleted item with a pending share it goes
        // from 0 to 2 while the row stays.
        EXPECT_EQ(found[0].value("status").toInt(), c.serverStatus);
        EXPECT_EQ(found[0].value("favorite"), "1");
        EXPECT_EQ(found[0].value("title"), "Five oh one");
    }
    EXPECT_TRUE(listtest::queuedActions().isEmpty()) << "nothing applied from the server is sent back";
}

// In these cases an item is kept or added when its status is 0 or 3 or a share is pending. Without
// a share, 1 or 2 removes a known item, and 1 leaves an unknown one out.
INSTANTIATE_TEST_SUITE_P(
    Items, SyncGetItemTest,
    ::testing::Values(GetItemCase{"KnownDeletedIsRemoved", true, 2, false, false},
                      GetItemCase{"KnownArchivedIsRemoved", true, 1, false, false},
                      GetItemCase{"KnownDeletedWithPendingShareIsUpdated", true, 2, true, true},
                      GetItemCase{"KnownInListIsUpdated", true, 0, false, true},
                      GetItemCase{"UnknownArchivedIsIgnored", false, 1, false, false},
                      GetItemCase{"UnknownKeptForShareIsAdded", false, 3, false, true},
                      GetItemCase{"UnknownWithPendingShareIsAdded", false, 2, true, true},
                      GetItemCase{"UnknownInListIsAdded", false, 0, false, true}),
    [](const ::testing::TestParamInfo<GetItemCase>& info) { return std::string(info.param.name); });

TEST_F(SyncGetItemTest, AccountSettingsTagsAndUnconfirmedSharesAreStored)
{
    // Something to clear: the reply below brings an empty list of shares, which has to replace
    // this entry and not be taken as "no change".
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{QVariantMap{{"email", "x@example.org"}}});
    // A tag the reply does not name. The reply's tags replace the stored ones, so two rows remain
    // and not three.
    listtest::execute("INSERT INTO tags (tag) VALUES ('gone')");
    // The list of items is empty, which must not keep the other parts of the reply from being
    // stored.
    ASSERT_TRUE(apply({{"list", QVariantMap()},
                       {"tags", QVariantList{"alpha", "beta"}},
                       {"unconfirmedShares", QVariantList()},
                       {"account", QVariantMap{{"first_name", "Ada"}, {"last_name", "King"}, {"email", "ada@example.org"},
                                               {"friend", QVariantMap{{"avatar_url", "https://example.org/a.png"},
                                                                      {"has_set_avatar", "1"}}}}},
                       {"settings", QVariantMap{{"notifications", QVariantMap{{"3", QVariantMap{{"enabled", 1}}},
                                                                               {"6", QVariantMap{{"enabled", 0}}},
                                                                               {"ios_push_activated", "1"}}}}},
                       {"since", "1234"}}));
    EXPECT_TRUE(STWUser::loggedInUser()->unconfirmedShares().isEmpty());
    EXPECT_EQ(STWUser::loggedInUser()->displayName(), "Ada King");
    EXPECT_EQ(STWUser::loggedInUser()->avatarURL().toString(), "https://example.org/a.png");
    EXPECT_TRUE(STWUser::loggedInUser()->hasSetAvatar());
    const auto tags = rows("SELECT tag FROM tags ORDER BY tag");
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0].value("tag"), "alpha");
    // A numbered notification is stored under "settings_notify_" and its number, from its
    // "enabled" value. The push setting is a plain value and keeps its own name.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("settings_notify_3"));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("settings_notify_6"));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("ios_push_activated"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("since"), "1234");
}

} // namespace
