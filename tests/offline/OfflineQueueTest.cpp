/*
 * Exercises the offline download queue at two levels: downloaders ended by hand show how results
 * are counted, stored and announced, and passes over the reading list against a loopback HTTP
 * server show which views are fetched and what state they leave in the items table. The fixtures
 * share one base that starts from an empty list with headless screens and Wi-Fi, and drains the
 * work at the end. Results arrive later as notifications, so tests poll for the observer's counts
 * and look at the queue or the database after that. The queue, the network status and the defaults
 * outlive a single test, which is why several tests put back what they change.
 */
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/WebAppHostServices.h"
#include "offline/Asset.h"
#include "platform/foundation/Paths.h"
#include "data/sync/APIRequest.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "offline/TextDownloader.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "support/Wait.h"
#include "support/servers/LoopbackServer.h"
#include "support/servers/WebSite.h"
#include "OfflineTestSupport.h"
#include "QueueTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>

#include <array>
#include <tuple>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// The status is set on the shared reachability object and stays until the next call, so the base
// fixture sets Wi-Fi both before and after each test. Tests that want the queue to react to a
// change at once call shouldCheckNetwork themselves.
void setNetwork(NetworkStatus status)
{
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(status);
}

using test::runSql;

// One itemIsDone notification as it was received. The type is the view, 1 for the article and 2
// for the web page. The status is the state the view ended with: 1 saved, -1 failed, -2 refused, 0
// failed while there was no network.
struct DoneRecord {
    qint64 uniqueId;
    int type;
    int status;
    bool onMain;
};

// Records "itemIsDone" and "offlineWasCancelled".
class Observer {
public:
    // Both callbacks capture this and are registered under this as the key, so the single
    // removeObserver call in the destructor takes them both away before the lists they append to
    // are gone. Each one records the thread it runs on, because delivery on the main thread is one
    // of the things under test.
    Observer()
    {
        NotificationCenter::defaultCenter().addObserver(this, kItemIsDoneNotification, nullptr, [this](const Notification& n) {
            std::lock_guard lock(mutex);
            done.append({n.userInfo.value("unique_id").toLongLong(), n.userInfo.value("type").toInt(),
                         n.userInfo.value("status").toInt(), isMainThread()});
        });
        NotificationCenter::defaultCenter().addObserver(this, kOfflineWasCancelledNotification, nullptr,
                                                        [this](const Notification&) {
                                                            std::lock_guard lock(mutex);
                                                            cancelledOnMain.append(isMainThread());
                                                        });
    }
    ~Observer() { NotificationCenter::defaultCenter().removeObserver(this); }
    // Takes the lock because tests poll it while records may still be appended.
    int doneCount()
    {
        std::lock_guard lock(mutex);
        return int(done.size());
    }
    std::mutex mutex;
    QList<DoneRecord> done;
    // One entry for each cancel notification, holding whether it came on the main thread. A list
    // that is still empty therefore means that no cancel has been announced yet.
    QList<bool> cancelledOnMain;
};

// Base of the fixtures here. GoogleTest builds a new fixture object for each test, so the observer
// starts with empty lists, is registered before SetUp runs and still listens while TearDown drains
// the queue.
class OfflineQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::startWithAnEmptyList();
        OfflineQueueServices::install();
        screens = std::make_shared<HeadlessOfflineScreenServices>();
        OfflineScreenServices::setShared(screens);
        setNetwork(ReachableViaWiFi);
    }
    void TearDown() override
    {
        // Work a test leaves behind is ended here, while the screens and the observer still exist,
        // so that it cannot report into the next test.
        test::drainOfflineWork();
        setNetwork(ReachableViaWiFi);
    }

    // A downloader for a view of item `u` entered into the table as a pass enters it.
    std::shared_ptr<ViewDownloader> queued(qint64 u, int view)
    {
        // Nothing in this helper puts the downloader into a lane. It stays waiting until the test
        // ends it with finish or cancel, which makes the moment and the result of a download the
        // test's own choice.
        auto d = std::make_shared<ViewDownloader>(
            view, Item(QVariantMap{{"unique_id", u}, {"given_url", "https://a.example/p"}}));
        d->setIsPartOfMainQueue(true);
        queue()->setDownloaderForView(view, u, d);
        // Called once for each view but counting items: a second view of the same id leaves the
        // number as it is.
        queue()->countItem(u);
        return d;
    }
    OfflineQueue* queue() { return OfflineQueue::mainQueue(); }

    std::shared_ptr<HeadlessOfflineScreenServices> screens;
    Observer observer;
};

// The network and the two arguments given to finish, with the state that must come out. The same
// code can end differently: -2 stays -2 on Wi-Fi but becomes 0 without a network, so the view
// counts as not tried, and an HTTP code such as 500 is stored as plain -1.
struct StatusCase {
    const char* name;
    NetworkStatus network;
    bool success;
    int code;
    int expectedStatus;
};

class OfflineQueueStatus : public OfflineQueueTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OfflineQueueStatus, ResultBecomesTheStoredState)
{
    const StatusCase c = GetParam();
    setNetwork(c.network);
    auto d = queued(11, 1);
    d->finish(c.success, c.code);
    // finish does not promise that the result has been announced when it returns, so the checks
    // wait for the notification.
    ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == 1; }));
    EXPECT_EQ(observer.done.first().status, c.expectedStatus);
    EXPECT_TRUE(observer.done.first().onMain);
    EXPECT_EQ(d->item()->offlineText(), c.expectedStatus) << "applied to the downloader's item";
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 0);
    // The processed count goes back to 0 once the queue is empty. It holds a value only while
    // other items are still waiting, as the next test shows.
    EXPECT_EQ(queue()->numberOfItemsProcessedInQueue(), 0);
    // Only a failure while offline makes the next pass look at every item again.
    EXPECT_EQ(queue()->rescanAllNextTime(), c.expectedStatus == 0);
}

// GoogleTest uses the returned string as the end of the test's name, so the names in a table must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, OfflineQueueStatus,
                         ::testing::Values(StatusCase{"saved", ReachableViaWiFi, true, 1, 1},
                                           StatusCase{"failedOnline", ReachableViaWiFi, false, -1, -1},
                                           StatusCase{"httpErrorOnline", ReachableViaWWAN, false, 500, -1},
                                           StatusCase{"refusedOnline", ReachableViaWiFi, false, -2, -2},
                                           StatusCase{"failedOffline", NotReachable, false, -2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfflineQueueTest, AnItemIsCountedOnceAndDoneWhenItsLastViewIs)
{
    auto text = queued(21, 1);
    auto web = queued(21, 2);
    // Item 22 is never finished here. It keeps the queue from running empty, which would reset the
    // processed count that the last checks read.
    queued(22, 1);
    ASSERT_EQ(queue()->numberOfItemsInQueue(), 2);

    text->finish(true, 1);
    ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == 1; }));
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 2) << "the web view of the item is still queued";
    EXPECT_EQ(queue()->totalForStatusBar(), 2);

    web->finish(true, 1);
    ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == 2; }));
    // Item 21 has moved from waiting to processed. The status bar total is the sum of both, 1 + 1
    // = 2, so it does not shrink while the batch advances.
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 1);
    EXPECT_EQ(queue()->processedForStatusBar(), 1);
    EXPECT_EQ(queue()->totalForStatusBar(), 2);
}

// Both downloaders are entered for view 1 of item 31, and the second takes the place of the first.
// The first still reports its result, but its end may only clear the entry if the entry is still
// its own. Clearing by view and id alone would lose the waiting refresh and drop the item count to
// 0 too early.
TEST_F(OfflineQueueTest, AnOlderDownloaderNeverRemovesTheEntryOfItsReplacement)
{
    auto first = queued(31, 1);
    auto second = queued(31, 1); // a refresh queued while the first was still waiting
    ASSERT_EQ(queue()->numberOfItemsInQueue(), 1);

    first->finish(true, 1);
    ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == 1; }));
    EXPECT_EQ(queue()->downloaderForView(1, 31), second);
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 1);

    second->finish(true, 1);
    ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == 2; }));
    EXPECT_EQ(queue()->downloaderForView(1, 31), nullptr);
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 0);
}

TEST_F(OfflineQueueTest, AResultIsReportedOnceAndACancelledOneNever)
{
    auto d = queued(41, 1);
    std::vector<std::thread> threads;
    // Two threads report success and two report failure for the same downloader. Which of them
    // wins is left open, so the test checks only that exactly one record comes out and that it
    // belongs to item 41.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&d, i] { d->finish(i % 2 == 0, i % 2 == 0 ? 1 : -1); });
    // The threads use d through a reference, so they are joined while it is still in scope.
    for (auto& t : threads)
        t.join();
    auto cancelled = queued(42, 1);
    cancelled->cancel();
    cancelled->finish(true, 1);
    // That nothing more arrives cannot be waited for as a condition, so the events run for a fixed
    // time in which a second report of 41 or a report of the cancelled 42 would show up.
    test::runEventsFor(50);
    ASSERT_EQ(observer.doneCount(), 1);
    EXPECT_EQ(observer.done.first().uniqueId, 41);
}

TEST_F(OfflineQueueTest, CancellingOnABackgroundThreadTurnsTheStatusBarOffOnTheMainThread)
{
    queued(51, 1);
    // With one item counted the queue turns the status bar on and becomes its delegate. Without
    // this step the cancel would have nothing to turn off and the check after it would prove
    // nothing.
    queue()->checkIfNeedsStart();
    ASSERT_TRUE(appDelegate()->customStatusBarOn());
    EXPECT_EQ(screens->statusBarDelegate(), queue());
    EXPECT_GE(screens->queueUpdatedCount(), 1);

    std::atomic<bool> returned{false};
    // The lambda refers to locals of the test. Its last step is to set returned, and the wait
    // below asks for that as well as for the notification, so the test does not go on while the
    // thread still uses them.
    detachThread([&] {
        queue()->cancelAllOperations();
        returned = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return returned && !observer.cancelledOnMain.isEmpty(); }));
    EXPECT_TRUE(observer.cancelledOnMain.first());
    EXPECT_FALSE(appDelegate()->customStatusBarOn());
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 0);
    EXPECT_TRUE(queue()->uniqueIdsInView(1).isEmpty());
    EXPECT_TRUE(queue()->rescanAllNextTime()) << "the cancelled view must be picked up again";
    // Cancelling must not leave the lane paused, or the next pass would queue views that never
    // start.
    EXPECT_FALSE(queue()->isSuspended());
}

// The call made by the test pauses the lane and counts as check 1. Check 2 must come from the
// queue's own timer, as the test does not call again before the count reaches 2. Once the network
// is back, one check resumes the lane and sets the count to 0, so a later outage starts from the
// beginning.
TEST_F(OfflineQueueTest, LosingTheNetworkPausesTheMainLaneUntilItComesBack)
{
    queued(61, 1);
    setNetwork(NotReachable);
    queue()->shouldCheckNetwork();
    EXPECT_TRUE(queue()->isSuspended());
    EXPECT_EQ(queue()->networkCheckCount(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return queue()->networkCheckCount() == 2; }, 3000)) << "re-checked a second later";

    setNetwork(ReachableViaWiFi);
    queue()->shouldCheckNetwork();
    EXPECT_FALSE(queue()->isSuspended());
    EXPECT_EQ(queue()->networkCheckCount(), 0);
}

TEST_F(OfflineQueueTest, FifteenFailedRechecksCancelEverythingAndTheViewsAreRetriedLater)
{
    queued(62, 1);
    // With a hundredth of a second between checks, instead of the 1 second set again at the end,
    // the re-checks run out well within the 3 seconds allowed.
    queue()->setNetworkCheckInterval(0.01);
    setNetwork(NotReachable);
    queue()->shouldCheckNetwork();
    ASSERT_TRUE(test::waitUntil([&] { return !observer.cancelledOnMain.isEmpty(); }, 3000));
    EXPECT_EQ(queue()->networkCheckCount(), 0);
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 0);
    // Giving up ends the pause too: the lane is free again although the network is still away.
    EXPECT_FALSE(queue()->isSuspended());
    EXPECT_TRUE(queue()->rescanAllNextTime()) << "the cancelled view is looked at again by the next pass";
    // The queue is the same object in later tests, and
    // LosingTheNetworkPausesTheMainLaneUntilItComesBack relies on the interval of one second.
    queue()->setNetworkCheckInterval(1.0);
}

TEST_F(OfflineQueueTest, DecliningCellularDataPostponesWithoutQueueing)
{
    setNetwork(ReachableViaWWAN);
    // On cellular this flag makes the queue ask before a pass starts. The answer clears it,
    // whichever way it goes here, so the same question does not come up again for the next pass.
    queue()->setShouldAskAboutDataBeforeDownloading(true);
    queue()->loadQueueWithReadingList();
    ASSERT_EQ(screens->alerts().size(), 1);
    EXPECT_EQ(screens->alerts().first().title, "Not Connected to WiFi");
    EXPECT_EQ(screens->alerts().first().otherButtons, QStringList{"Yes"});
    EXPECT_FALSE(queue()->isLoadingList());

    // The first argument picks the alert and the second its button. Button 0 declines, and the
    // extra buttons follow from 1, so "Yes" would be 1.
    screens->answerAlert(0, 0);
    EXPECT_FALSE(queue()->shouldAskAboutDataBeforeDownloading());
    EXPECT_EQ(screens->alerts().size(), 1) << "the notice comes 0.6 s later";
    ASSERT_TRUE(test::waitUntil([&] { return screens->alerts().size() == 2; }, 5000));
    EXPECT_EQ(screens->alerts().at(1).title, "Download Postponed");
    EXPECT_TRUE(screens->alerts().at(1).message.contains("pull to refresh"));
    // A pass records its time under this key, so a value that is still missing shows that
    // declining started none.
    EXPECT_FALSE(getDefault("lastDownloadListTime").isValid()) << "no pass ran";
}

// While the list page is covered, the question is not shown. The queue leaves one callback with
// the host instead, and viewDidReappear runs it, which brings the same prompt as an uncovered page
// would have brought at once.
TEST_F(OfflineQueueTest, ACoveredListPageRetriesWhenItIsShownAgain)
{
    setNetwork(ReachableViaWWAN);
    auto host = std::make_shared<HeadlessWebAppHost>();
    std::static_pointer_cast<HeadlessAppDelegate>(appDelegate())->setWebApp(host);
    screens->setWebAppVisible(false);
    queue()->setShouldAskAboutDataBeforeDownloading(true);
    queue()->loadQueueWithReadingList();
    EXPECT_TRUE(screens->alerts().isEmpty());
    ASSERT_EQ(host->reappearCallbacks().size(), 1);

    screens->setWebAppVisible(true);
    host->viewDidReappear();
    ASSERT_EQ(screens->alerts().size(), 1) << "the prompt comes once the list page is back";
    // Still unset at this point: showing the prompt alone must not start the pass, only the answer
    // below may.
    ASSERT_FALSE(getDefault("lastDownloadListTime").isValid());
    screens->answerAlert(0, 1);
    EXPECT_TRUE(test::waitUntil([] { return getDefault("lastDownloadListTime").isValid(); }))
        << "Yes starts the list pass, which records its time";
    // The application delegate would otherwise keep this test's host and go on sending page
    // notifications to it.
    std::static_pointer_cast<HeadlessAppDelegate>(appDelegate())->setWebApp(nullptr);
}

TEST_F(OfflineQueueTest, WatchedItemsGetPageNotificationsOthersNone)
{
    auto host = std::make_shared<HeadlessWebAppHost>();
    // Watched items are keyed by their unique id as text. Item 72 is not among them, so of the
    // four calls below the two for 72 post nothing, and the two for 71 arrive in the order in
    // which they were made.
    host->setItemsToWatch({{"71", 1}});
    std::static_pointer_cast<HeadlessAppDelegate>(appDelegate())->setWebApp(host);
    Item watched(QVariantMap{{"unique_id", 71}, {"item_id", 710}, {"offline_web", 1}});
    Item other(QVariantMap{{"unique_id", 72}});
    queue()->itemIsDownloading(watched, true);
    queue()->itemIsDownloading(other, true);
    queue()->offlineViewStateDidChange(72, 1, 1);
    queue()->offlineViewStateDidChange(71, 2, -2);
    const auto posted = host->postedNotifications();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.at(0).name, "offline_state");
    const QVariantMap state = posted.at(0).object.toMap();
    EXPECT_EQ(state.value("is_downloading").toInt(), 1);
    EXPECT_EQ(state.value("item_id").toLongLong(), 710);
    EXPECT_EQ(state.value("offline_web").toInt(), 1);
    EXPECT_EQ(state.value("mime").toString(), "");
    EXPECT_EQ(posted.at(1).name, "offline_view_state");
    EXPECT_EQ(posted.at(1).object.toMap().value("status").toInt(), -2);
    std::static_pointer_cast<HeadlessAppDelegate>(appDelegate())->setWebApp(nullptr);
}

// ---- a list pass against loopback servers ------------------------------------------------------------------

// A text service and a web site: /page/<n>.html pages; the service answers the article of a page with one
// image resource, 413 for pages whose path holds "huge", and fails for pages whose path holds "broken".
class ListPassTest : public OfflineQueueTest {
protected:
    // Builds on the base set-up. The routes are in place before the server starts, and the text
    // service's addresses are taken from the server's base URL only after that.
    void SetUp() override
    {
        OfflineQueueTest::SetUp();
        server.server().Get(R"(/page/(.+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body><p>" + req.matches[1].str() + "</p><img src=\"/img.png\"></body></html>",
                            "text/html; charset=utf-8");
        });
        server.server().Get("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
            // Delays the answer by up to a second, so that a test can find the download still
            // executing and change its priority.
            server.waitWhileRunning(1000);
            res.set_content("<p>slow</p>", "text/html");
        });
        server.server().Get("/img.png", [](const httplib::Request&, httplib::Response& res) {
            const QByteArray png = test::WebSite::pngBytes();
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        // The article's picture, named only in the text service's "images".
        server.server().Get(R"(/photo/(\d+)\.png)", [this](const httplib::Request&, httplib::Response& res) {
            // Counted so that the settings tests can tell whether the pictures of an article were
            // asked for at all, and how often.
            ++photoRequests;
            const QByteArray png = test::WebSite::pngBytes();
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        server.server().Post(R"(/v3beta/mobile.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the address is looked at, so a page that is refused counts as a
            // request too.
            ++textRequests;
            const std::string url = req.get_param_value("url");
            if (url.find("huge") != std::string::npos) {
                res.status = 413;
                res.set_header("Status", "413 Request Entity Too Large");
                return;
            }
            // The hash of the page's address gives each page a picture address of its own, so that
            // the number of photo requests follows the number of article views. The hash is
            // unsigned and so fits the digits-only photo route.
            const QString photo = QStringLiteral("%1/photo/%2.png").arg(server.baseUrl()).arg(qHash(QString::fromStdString(url)));
            // The placeholder in the article names its picture by position: 0 is the first entry
            // of "resources". The downloader has to put the path of the local copy in its place
            // before the article is stored.
            QVariantMap reply{
                {"article", QString::fromStdString("<p>article of " + url + "</p><img src=\"{%stw_resource_path_0}\">")},
                {"resources", QVariantList{QVariantMap{{"url", server.baseUrl() + "/img.png"}, {"type", 1}}}},
                {"images", QVariantMap{{"1", QVariantMap{{"image_id", "1"}, {"src", photo}, {"width", "1"}, {"height", "1"}}}}}};
            const QByteArray json = writeJson(reply);
            res.set_header("Status", "200 OK");
            res.set_content(std::string(json.constData(), size_t(json.size())), "application/json");
        });
        ASSERT_TRUE(server.start());
        APIRequest::setPersistentConnections(false);
        APIRequest::setServerURLs(server.baseUrl() + "/v3/", server.baseUrl() + "/v3beta/mobile");
        // Both views are on for these tests. Those that need fewer switch them off again before
        // they start the pass.
        setDefault("downloadWeb", true);
        setDefault("downloadText", true);
    }
    void TearDown() override
    {
        // The service addresses are held for the whole process, so they are taken off this test's
        // server before the server goes away with the fixture.
        APIRequest::setServerURLs({}, {});
        OfflineQueueTest::TearDown();
    }

    QString insertItem(int u, const QString& path, int web = 0, int text = 0, qint64 added = -1, int isArticle = 1)
    {
        // A negative time means now, which makes the item new to the next pass. A test that needs
        // an old item passes a small time of its own.
        if (added < 0)
            added = QDateTime::currentSecsSinceEpoch();
        // Only builds the statement; runSql executes it. Each arg call fills the lowest marker
        // left, so the calls follow the numbers and not the columns: is_article is %7 and
        // therefore comes last. The path goes into the SQL as it is and must hold neither a quote
        // nor a percent sign followed by a digit. For example, insertItem(5, "/page/five.html", 1,
        // 1) gives unique_id 5 and item_id 50 with both views saved.
        return QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                              "offline_web, offline_text, time_added_to_device, status) VALUES "
                              "(%1, %2, '%3', '%3', %4, %7, %5, %6, %4, 0)")
            .arg(u)
            .arg(u * 10)
            .arg(server.baseUrl() + path)
            .arg(added)
            .arg(web)
            .arg(text)
            .arg(isArticle);
    }

    // Every view reported, and no work left: an article view is reported once its text is written, while its
    // pictures may still be on their way in its downloader, which holds its lane until they are in.
    bool passDone(int views)
    {
        // The number of reports is compared for equality, so a pass that reports too many views
        // does not count as done. The database queue must be empty as well, because the tests read
        // the stored states next. Since a pass is marked as loading from the call on, asking for 0
        // views does not succeed before the pass has run.
        return observer.doneCount() == views && queue()->numberOfItemsInQueue() == 0 && !queue()->isLoadingList()
            && queue()->operationCount() == 0 && queue()->speedQueue()->operationCount() == 0
            && DataOperationQueue::mainQueue()->operationCount() == 0;
    }

    test::LoopbackServer server;
    // Atomic because the server's handlers raise it while the test thread reads it.
    std::atomic<int> textRequests{0};
    std::atomic<int> photoRequests{0};
};

TEST_F(ListPassTest, EveryViewEndsSavedRefusedOrFailedOnDisk)
{
    // Items 1 to 4 have both views to fetch and item 5 has none, which makes 4 x 2 = 8 reports.
    runSql({insertItem(1, "/page/one.html"), insertItem(2, "/page/two.html"), insertItem(3, "/page/huge.html"),
            insertItem(4, "/missing/four.html"), insertItem(5, "/page/five.html", 1, 1)});
    queue()->loadQueueWithReadingList();
    ASSERT_TRUE(test::waitUntil([&] { return passDone(8); }, 8000)) << observer.doneCount();

    // The rows come back as a map keyed by the first column as text, hence the number turned into
    // a string in the lookup.
    const QVariantMap rows = runSql({}, "SELECT unique_id, offline_web, offline_text FROM items");
    auto state = [&](int u, const char* column) { return rows.value(QString::number(u)).toMap().value(column).toInt(); };
    EXPECT_EQ(state(1, "offline_web"), 1);
    EXPECT_EQ(state(1, "offline_text"), 1);
    EXPECT_EQ(state(2, "offline_text"), 1);
    EXPECT_EQ(state(3, "offline_text"), -2) << "413 from the text service is a refusal";
    EXPECT_EQ(state(3, "offline_web"), 1);
    EXPECT_EQ(state(4, "offline_web"), -1) << "a 404 page failed while online";
    EXPECT_EQ(state(5, "offline_web"), 1) << "saved views are not downloaded again";
    // One request each for items 1 to 4. The refused page is included, and so is the missing one,
    // since the service answers without looking at the site.
    EXPECT_EQ(textRequests.load(), 4);

    const QString article = QString::fromUtf8(Paths::readFile(AssetManager::generalManager()->pathForText(1)));
    EXPECT_TRUE(article.contains("article of")) << article.toStdString();
    EXPECT_FALSE(article.contains("stw_resource_path_0")) << "the placeholder points at the local image";
    // The asset is looked up by its remote address to learn the local path that must now stand in
    // the article.
    AssetPtr image = Asset::assetFromUrl(server.baseUrl() + "/img.png");
    ASSERT_TRUE(image);
    EXPECT_TRUE(article.contains(image->localPath()));
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(image->localPath()); }));
    EXPECT_TRUE(QFile::exists(AssetManager::generalManager()->pathForWeb(2, "text/html")));
    EXPECT_EQ(queue()->numberOfItemsProcessedInQueue(), 0);
}

TEST_F(ListPassTest, ViewsFailedWhileOfflineArePickedUpByTheNextPass)
{
    // Added long before the last pass: only a rescan looks at it again.
    runSql({insertItem(1, "/page/one.html", 0, 0, 1000)});
    // The last pass is recorded as now, while the item was added at second 1000, so an ordinary
    // pass takes it for already seen. With the web view switched off, the article view is the only
    // one that can be fetched later.
    setDefault("lastDownloadListTime", QDateTime::currentSecsSinceEpoch());
    setDefault("downloadWeb", false);

    queue()->loadQueueWithReadingList();
    ASSERT_TRUE(test::waitUntil([&] { return !queue()->isLoadingList(); }));
    // Gives a download that should not have been started time to reach the server before the count
    // is read.
    test::runEventsFor(50);
    EXPECT_EQ(textRequests.load(), 0) << "older items are not looked at";

    // A download that failed while offline.
    setNetwork(NotReachable);
    // Entered into the table by hand and ended without a network, which stores 0 and sets the
    // rescan flag. That flag is what makes the later pass look at the old item in spite of its
    // time.
    auto failed = std::make_shared<TextDownloader>(Item(QVariantMap{{"unique_id", 1}, {"given_url", server.baseUrl() + "/page/one.html"}}));
    queue()->setDownloaderForView(1, 1, failed);
    failed->finish(false, -1);
    ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == 1; }));
    ASSERT_TRUE(queue()->rescanAllNextTime());

    // Back online: the re-check starts a pass that finishes it.
    setNetwork(ReachableViaWiFi);
    queue()->shouldCheckNetwork();
    // Two reports in all: the failure made by hand above and the article view fetched by the new
    // pass.
    ASSERT_TRUE(test::waitUntil([&] { return passDone(2); }, 5000));
    EXPECT_EQ(textRequests.load(), 1);
    // The pass uses the flag up, so the one after it goes by the time of the last pass again.
    EXPECT_FALSE(queue()->rescanAllNextTime());
    const QVariantMap rows = runSql({}, "SELECT unique_id, offline_text FROM items");
    EXPECT_EQ(rows.value("1").toMap().value("offline_text").toInt(), 1);
}

TEST_F(ListPassTest, AHostPassDownloadsEveryItemOfThatSiteAgain)
{
    // Both items are stored as completely saved, so an ordinary pass would fetch neither. The
    // domain is set by separate statements because insertItem does not fill that column.
    runSql({insertItem(91, "/page/ninety-one.html", 1, 1), insertItem(92, "/page/ninety-two.html", 1, 1),
            "UPDATE items SET domain = 'site.example' WHERE unique_id = 91",
            "UPDATE items SET domain = 'other.example' WHERE unique_id = 92"});
    // The pass is marked as loading from the call on, before its operation has run on the database queue (held
    // here, so the check cannot race with the operation's end).
    DataOperationQueue::mainQueue()->setSuspended(true);
    queue()->redownloadItemsFromHost("site.example");
    EXPECT_TRUE(queue()->isLoadingList());
    DataOperationQueue::mainQueue()->setSuspended(false);
    ASSERT_TRUE(test::waitUntil([&] { return passDone(2); }, 5000)) << observer.doneCount();
    test::runEventsFor(50);
    QSet<int> downloaded;
    // A view is written as id * 10 + type, so the two views of item 91 are 911 and 912. Anything
    // fetched for item 92 would add 921 or 922 and fail the comparison.
    for (const DoneRecord& record : observer.done)
        downloaded.insert(int(record.uniqueId) * 10 + record.type);
    EXPECT_EQ(downloaded, (QSet<int>{911, 912}));
    const QVariantMap rows = runSql({}, "SELECT unique_id, offline_web, offline_text FROM items");
    EXPECT_EQ(rows.value("91").toMap().value("offline_text").toInt(), 1);
    EXPECT_EQ(rows.value("92").toMap().value("offline_web").toInt(), 1);
}

// One combination of settings, the items as they are before the pass, and the views the pass must
// fetch. The number of expected views is also the number of reports the test waits for.
struct SettingsCase {
    const char* name;
    // Takes the choice away from the two view switches: an item with is_article 1 gets its article
    // view and one with 0 its web view, even when both switches are off.
    bool downloadAuto;
    bool downloadWeb;
    bool downloadText;
    // Lets the pass take views stored as -1 or -2 as well, which it otherwise leaves alone.
    bool retryAll;
    // Rows: unique id, is_article, offline_web, offline_text.
    QList<std::array<int, 4>> rows;
    // Views expected to be downloaded: unique id * 10 + view.
    QSet<int> expected;
    // Last and with a default, so that a row of the table names it only when the pictures are
    // switched off.
    bool articleImages = true;
};

class ListPassSettings : public ListPassTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ListPassSettings, TheSettingsChooseTheViews)
{
    const SettingsCase c = GetParam();
    setDefault("downloadAuto", c.downloadAuto);
    setDefault("downloadWeb", c.downloadWeb);
    setDefault("downloadText", c.downloadText);
    setDefault("downloadArticleImages", c.articleImages);
    // Set on the shared queue before the pass, which has to clear it again; otherwise each later
    // pass would fetch failed and refused views anew.
    queue()->setRetryAllNextTime(c.retryAll);
    QStringList inserts;
    for (const auto& row : c.rows)
        inserts << insertItem(row[0], QStringLiteral("/page/%1.html").arg(row[0]), row[2], row[3], -1, row[1]);
    runSql(inserts);
    queue()->loadQueueWithReadingList();
    ASSERT_TRUE(test::waitUntil([&] { return passDone(int(c.expected.size())); }, 5000)) << observer.doneCount();
    // The wait above ends as soon as the expected number is reached; a view fetched beyond that
    // would be reported in this time.
    test::runEventsFor(50);
    QSet<int> downloaded;
    for (const DoneRecord& record : observer.done)
        downloaded.insert(int(record.uniqueId) * 10 + record.type);
    EXPECT_EQ(downloaded, c.expected);
    EXPECT_FALSE(queue()->retryAllNextTime()) << "the pass clears it";

    // What it leaves alone keeps its state; an article's pictures come only with its article view and only when
    // they are asked for.
    const QVariantMap stored = runSql({}, "SELECT unique_id, offline_web, offline_text FROM items");
    int articleViews = 0;
    for (const auto& row : c.rows) {
        const QVariantMap item = stored.value(QString::number(row[0])).toMap();
        // Pairs each view number with its column and the state it was inserted with. States are
        // compared only for views outside the expected set; for the others the reports above are
        // the proof.
        for (const auto& [view, column, initial] : {std::tuple{2, "offline_web", row[2]}, std::tuple{1, "offline_text", row[3]}}) {
            if (!c.expected.contains(row[0] * 10 + view)) {
                EXPECT_EQ(item.value(column).toInt(), initial) << row[0] << " " << column;
            }
        }
        articleViews += c.expected.contains(row[0] * 10 + 1) ? 1 : 0;
    }
    // Each article view brings exactly one photo request. In articleViewsOnly the set {11, 21}
    // holds two article views and so gives 2, while automaticWithoutArticleImages fetches 11 and
    // must still give 0.
    EXPECT_EQ(photoRequests.load(), c.articleImages ? articleViews : 0);
}

// The last two rows use the same items and differ only in the retry flag. Item 1 has a failed web
// view and an untried article, item 2 a refused web view and a saved article. Without a retry only
// 11 is fetched; with it 12 and 22 are added, and the saved 21 is left alone in both.
INSTANTIATE_TEST_SUITE_P(
    Table, ListPassSettings,
    ::testing::Values(
        SettingsCase{"automaticByArticleFlag", true, true, true, false, {{1, 1, 0, 0}, {2, 0, 0, 0}}, {11, 22}},
        SettingsCase{"automaticWhateverTheViewSwitchesSay", true, false, false, false, {{1, 1, 0, 0}, {2, 0, 0, 0}}, {11, 22}},
        SettingsCase{"automaticWithoutArticleImages", true, true, false, false, {{1, 1, 0, 0}, {2, 0, 0, 0}}, {11, 22}, false},
        SettingsCase{"articleViewsOnly", false, false, true, false, {{1, 1, 0, 0}, {2, 0, 0, 0}}, {11, 21}},
        SettingsCase{"nothingChosenDownloadsNothing", false, false, false, false, {{1, 1, 0, 0}, {2, 0, 0, 0}}, {}},
        SettingsCase{"bothViewsOnlyWhatIsMissing", false, true, true, false, {{1, 1, 1, 0}, {2, 1, 0, 0}}, {11, 21, 22}},
        SettingsCase{"webOnly", false, true, false, false, {{1, 1, 0, 0}}, {12}},
        SettingsCase{"failedViewsWaitForARetry", false, true, true, false, {{1, 1, -1, 0}, {2, 1, -2, 1}}, {11}},
        SettingsCase{"retryTakesFailedAndRefusedViews", false, true, true, true, {{1, 1, -1, 0}, {2, 1, -2, 1}}, {11, 12, 22}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListPassTest, ARefreshGoesToTheSpeedLaneAndAHighestOneRaisesTheRunningDownload)
{
    // The item already has its web view saved, which a pass would skip; a refresh downloads it all
    // the same.
    Item item(QVariantMap{{"unique_id", 81}, {"given_url", server.baseUrl() + "/slow.html"}, {"offline_web", 1}});
    queue()->refreshItem(item, 2, false);
    // The downloader is not looked for right after the call: it may not be in the table yet, so
    // the condition allows for null, and the test goes on only once it is executing.
    ASSERT_TRUE(test::waitUntil([&] {
        auto web = queue()->downloaderForView(2, 81);
        return web && web->isExecuting();
    }));
    auto web = queue()->downloaderForView(2, 81);
    EXPECT_EQ(web->queuePriority(), OperationQueuePriority::High);
    const auto speed = queue()->speedQueue()->operations();
    EXPECT_NE(std::find(speed.begin(), speed.end(), web), speed.end());
    EXPECT_TRUE(queue()->isDownloading(81)) << "a refresh marks the item as saving";

    // Asked again with the highest priority while it runs: the running download is raised, nothing is added.
    queue()->refreshItem(item, 2, true);
    ASSERT_TRUE(test::waitUntil([&] { return web->queuePriority() == OperationQueuePriority::Normal; }));
    EXPECT_EQ(queue()->downloaderForView(2, 81), web);
    // The main lane stays empty: the refresh runs in the speed queue, and the second request
    // neither adds a downloader nor counts the item again.
    EXPECT_EQ(queue()->operationCount(), 0);
    EXPECT_EQ(queue()->numberOfItemsInQueue(), 1);
    // Ends the slow download here instead of leaving it to be drained.
    queue()->cancelAllOperations();
}

// The states afterwards follow from the view refreshed and its file. In articleGone neither file
// exists, yet only the refreshed article becomes -2; the web view keeps 1 because nobody asked for
// it. In webGone it is the other way round, with -1 for the page that was not found.
struct FailedRefreshCase {
    const char* name;
    int view;          // refreshed: 1 article, 2 web, 0 both
    bool filesInStore; // the saved views' files are there
    int web, text;     // the stored states afterwards
};

class FailedRefresh : public ListPassTest, public ::testing::WithParamInterface<FailedRefreshCase> {};

// Both views of the item are saved, but the refresh is asked with an older copy that has none (as a screen may
// hold). The site answers 404 and the text service refuses: a view whose file is still in the store stays
// saved, and the view that was not refreshed keeps its state whatever the copy says.
TEST_P(FailedRefresh, KeepsTheSavedStateOfViewsWhoseFilesAreInTheStore)
{
    const FailedRefreshCase c = GetParam();
    // One path that fails both ways: no route of the server matches it, so the page gives 404, and
    // it holds "huge", so the text service answers 413.
    const QString path = "/missing/huge.html";
    runSql({insertItem(31, path, 1, 1), "UPDATE items SET mime = 'text/html', encoding = 'utf-8' WHERE unique_id = 31"});
    AssetManager* store = AssetManager::generalManager();
    Paths::removeRecursively(store->folderPathForUniqueId(31)); // an earlier case's
    if (c.filesInStore) {
        ASSERT_TRUE(Paths::makeDirectories(store->folderPathForUniqueId(31)));
        ASSERT_TRUE(Paths::writeFileAtomically(store->pathForText(31), "<p>saved article</p>"));
        ASSERT_TRUE(Paths::writeFileAtomically(store->pathForWeb(31, "text/html"), "<p>saved page</p>"));
    }
    // Carries neither view state nor type, so it reads as 0 although the row has 1 for both views.
    // A refresh that wrote this copy's states back would lose the saved ones.
    const Item stale(QVariantMap{{"unique_id", 31}, {"item_id", 310}, {"given_url", server.baseUrl() + path}});
    ASSERT_EQ(stale.offlineWeb(), 0);
    queue()->refreshItem(stale, c.view, true);
    // A refresh of view 0 fetches both views and so reports twice.
    ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == (c.view == 0 ? 2 : 1); }, 8000));
    // The report may come before the new state has been written, so the row is read only once the
    // database queue is empty.
    ASSERT_TRUE(test::waitUntil([] { return DataOperationQueue::mainQueue()->operationCount() == 0; }));
    const QVariantMap row = runSql({}, "SELECT unique_id, offline_web, offline_text, mime, encoding FROM items")
                                .value("31")
                                .toMap();
    EXPECT_EQ(row.value("offline_web").toInt(), c.web);
    EXPECT_EQ(row.value("offline_text").toInt(), c.text);
    if (c.web == 1) {
        EXPECT_EQ(row.value("mime").toString(), QStringLiteral("text/html")) << "the saved page keeps its type";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FailedRefresh,
                         ::testing::Values(FailedRefreshCase{"articleSaved", 1, true, 1, 1},
                                           FailedRefreshCase{"webSaved", 2, true, 1, 1},
                                           FailedRefreshCase{"bothSaved", 0, true, 1, 1},
                                           FailedRefreshCase{"articleGone", 1, false, 1, -2},
                                           FailedRefreshCase{"webGone", 2, false, -1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Both kinds of view, each on pages whose pictures the server holds back until the test lets them go: what
// the pass asks for while its first views wait for their pictures.
struct HeldPicturesCase {
    const char* name;
    const char* setting; // the view downloaded: "downloadWeb" or "downloadText"
    // The view number that belongs to the setting above, 2 for web and 1 for articles. It picks
    // the column that must become 1, while the other must stay 0.
    int type;
};

// GoogleTest finds this function through the namespace of the type and prints the case by its name
// in messages, where it would otherwise show the raw bytes of the struct.
void PrintTo(const HeldPicturesCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldPicturesPass : public OfflineQueueTest, public ::testing::WithParamInterface<HeldPicturesCase> {
protected:
    // Must be larger than the number of downloads the lane runs at once, or all views could start
    // without any of them handing the lane on. The test checks this against the queue.
    static constexpr int kItems = 3;

    void SetUp() override
    {
        OfflineQueueTest::SetUp();
        // A page and an article that each show one picture of their own.
        server.server().Get(R"(/held/(\d+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            ++firstRequests;
            res.set_content("<html><body><p>held</p><img src=\"/held/" + req.matches[1].str() + ".png\"></body></html>",
                            "text/html; charset=utf-8");
        });
        server.server().Post(R"(/v3beta/mobile.*)", [this](const httplib::Request& req, httplib::Response& res) {
            ++firstRequests;
            const std::string page = req.get_param_value("url");
            // Takes the five characters of ".html" off the address, so ".../held/2.html" asks for
            // the picture ".../held/2.png".
            const std::string picture = page.substr(0, page.size() - 5) + ".png";
            const QVariantMap reply{
                {"article", QStringLiteral("<p>held</p><img src=\"{%stw_resource_path_0}\">")},
                {"resources", QVariantList{QVariantMap{{"url", QString::fromStdString(picture)}, {"type", 1}}}}};
            const QByteArray json = writeJson(reply);
            res.set_header("Status", "200 OK");
            res.set_content(json.toStdString(), "application/json");
        });
        server.server().Get(R"(/held/(\d+)\.png)", [this](const httplib::Request&, httplib::Response& res) {
            // The handler blocks here until the test lets the pictures go. Waiting on the
            // condition gives the mutex up, so the other picture requests can be counted and held
            // at the same time and heldPictureCount can read the number. Once letGo is set, later
            // requests pass straight through.
            std::unique_lock lock(mutex);
            ++heldPictures;
            // Bounded, so that a fault fails the test instead of hanging the server.
            released.wait_for(lock, std::chrono::seconds(30), [this] { return letGo; });
            const QByteArray png = test::WebSite::pngBytes();
            res.set_content(png.toStdString(), "image/png");
        });
        ASSERT_TRUE(server.start());
        APIRequest::setPersistentConnections(false);
        APIRequest::setServerURLs(server.baseUrl() + "/v3/", server.baseUrl() + "/v3beta/mobile");
        // Automatic choice would go by the article flag, so it is switched off to let the one
        // setting of the case decide the view.
        setDefault("downloadAuto", false);
        setDefault(GetParam().setting, true);
    }
    void TearDown() override
    {
        // Comes first because a test that stopped early may have left handlers blocked, and
        // draining the queue would then wait for downloads that cannot end.
        letPicturesGo();
        APIRequest::setServerURLs({}, {});
        OfflineQueueTest::TearDown();
    }

    void letPicturesGo()
    {
        // The flag is set under the lock so that a handler that has just found it false cannot
        // miss the wake-up before it starts to wait.
        std::lock_guard lock(mutex);
        letGo = true;
        released.notify_all();
    }
    int heldPictureCount()
    {
        std::lock_guard lock(mutex);
        return heldPictures;
    }

    std::atomic<int> firstRequests{0}; // the page of a web view, the text call of an article view
    std::mutex mutex;
    std::condition_variable released;
    bool letGo = false;
    int heldPictures = 0;
    // Last, so that it stops before what its handlers use goes.
    test::LoopbackServer server;
};

} // namespace

TEST_P(HeldPicturesPass, TheNextViewStartsWhileTheViewsBeforeItWaitForTheirPictures)
{
    const HeldPicturesCase c = GetParam();
    QStringList inserts;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int u = 1; u <= kItems; ++u)
        inserts << QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                                  "offline_web, offline_text, time_added_to_device, status) VALUES "
                                  "(%1, %2, '%3', '%3', %4, 1, 0, 0, %4, 0)")
                       .arg(u)
                       .arg(u * 10)
                       .arg(server.baseUrl() + QStringLiteral("/held/%1.html").arg(u))
                       .arg(now);
    runSql(inserts);
    queue()->loadQueueWithReadingList();

    // More views than the lane is wide: with every picture still held, the last view's first request comes
    // only when the views before it hand the lane on once their own page is in, and then every view's picture
    // is on its way at once.
    EXPECT_TRUE(test::waitUntil([&] { return firstRequests.load() == kItems && heldPictureCount() == kItems; }, 10000))
        << firstRequests.load() << " first requests and " << heldPictureCount()
        << " pictures asked for while the pictures were held";
    // Keeps the test meaningful: if the lane were widened to three or more, the wait above would
    // succeed without any view giving its place away.
    EXPECT_GT(kItems, queue()->maxConcurrentOperationCount());
    // All pages are in by now, but a view is not reported as done until its picture has arrived.
    EXPECT_EQ(observer.doneCount(), 0) << "no view can end before its picture";

    letPicturesGo();
    ASSERT_TRUE(test::waitUntil([&] {
        return observer.doneCount() == kItems && queue()->numberOfItemsInQueue() == 0;
    }, 10000)) << observer.doneCount();
    const QVariantMap rows = runSql({}, "SELECT unique_id, offline_web, offline_text FROM items");
    for (int u = 1; u <= kItems; ++u) {
        const QVariantMap row = rows.value(QString::number(u)).toMap();
        EXPECT_EQ(row.value(c.type == 2 ? "offline_web" : "offline_text").toInt(), 1) << u;
        EXPECT_EQ(row.value(c.type == 2 ? "offline_text" : "offline_web").toInt(), 0) << u;
    }
    // The records are read directly here instead of through doneCount, so the lock is taken by
    // hand.
    std::lock_guard lock(observer.mutex);
    for (const DoneRecord& r : observer.done)
        EXPECT_EQ(r.status, 1) << r.uniqueId;
}

INSTANTIATE_TEST_SUITE_P(Table, HeldPicturesPass,
                         ::testing::Values(HeldPicturesCase{"webViews", "downloadWeb", 2},
                                           HeldPicturesCase{"articleViews", "downloadText", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Holds the database queue, so that a list pass that starts stays "loading" while the test looks; it lets go
// by itself after a few seconds, so that nothing waiting for the database can be held for good.
class HeldDatabase : public DataOperation {
public:
    explicit HeldDatabase(std::shared_ptr<std::atomic<bool>> release)
        : release_(std::move(release))
    {
    }
    bool operation() override
    {
        // Looks at the flag every 2 milliseconds and gives up after 5 seconds, with the same
        // successful result either way.
        QDeadlineTimer deadline(5000);
        while (!release_->load() && !deadline.hasExpired())
            QThread::msleep(2);
        return true;
    }

private:
    // Shared with the test, so the flag stays valid even if the test function returns while the
    // operation is still running.
    std::shared_ptr<std::atomic<bool>> release_;
};

// The passes the user did not ask for (the network came back; a batch ended with views to retry) honour the
// Wi-Fi-only setting like the pass after a sync.
struct AutomaticPassCase {
    // A pass is expected unless the Wi-Fi-only setting is on and the network is cellular. That
    // rule must hold for both triggers, the network re-check and the end of a batch.
    const char* name;
    bool batchEnd; // else the network re-check
    NetworkStatus network;
    bool onlyWifi;
    bool passStarts;
};

void PrintTo(const AutomaticPassCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutomaticPasses : public OfflineQueueTest, public ::testing::WithParamInterface<AutomaticPassCase> {};

} // namespace

TEST_P(AutomaticPasses, StartOnlyWhereTheNetworkSettingAllows)
{
    const AutomaticPassCase c = GetParam();
    setDefault("autoOnlyWifi", c.onlyWifi);
    // Keeps the question about cellular data out of the way, so that the Wi-Fi-only setting alone
    // decides whether a pass starts.
    queue()->setShouldAskAboutDataBeforeDownloading(false);
    // Gives both triggers a reason to start a pass, so a case without one can only come from the
    // network setting.
    queue()->setRescanAllNextTime(true);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Queued before the trigger, so that a pass which starts has to wait behind it and is still
    // loading when the test looks.
    DataOperationQueue::mainQueue()->addOperation(std::make_shared<HeldDatabase>(release));
    setNetwork(c.network);

    if (c.batchEnd) {
        // A batch of one: its only item fails while online, which empties the queue and with it
        // ends the batch.
        auto d = queued(81, 1);
        d->finish(false, -1);
        ASSERT_TRUE(test::waitUntil([&] { return observer.doneCount() == 1; }));
    } else {
        queue()->shouldCheckNetwork();
    }
    // Time for a pass that should not start to show itself, and for one that should to be marked
    // as loading.
    test::runEventsFor(100);
    EXPECT_EQ(queue()->isLoadingList(), c.passStarts);

    *release = true;
    // Waits for the pass to end before the setting is put back. The limit is longer than the 5
    // seconds after which the held operation gives way by itself.
    EXPECT_TRUE(test::waitUntil([&] { return !queue()->isLoadingList(); }, 8000));
    setDefault("autoOnlyWifi", QVariant());
}

// Three network and setting pairs, each run through both triggers. Cellular with the Wi-Fi-only
// setting starts nothing; Wi-Fi with the setting, and cellular without it, start a pass.
INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticPasses,
    ::testing::Values(AutomaticPassCase{"reconnectedOnCellularWifiOnly", false, ReachableViaWWAN, true, false},
                      AutomaticPassCase{"reconnectedOnWifiWifiOnly", false, ReachableViaWiFi, true, true},
                      AutomaticPassCase{"reconnectedOnCellular", false, ReachableViaWWAN, false, true},
                      AutomaticPassCase{"batchEndOnCellularWifiOnly", true, ReachableViaWWAN, true, false},
                      AutomaticPassCase{"batchEndOnWifiWifiOnly", true, ReachableViaWiFi, true, true},
                      AutomaticPassCase{"batchEndOnCellular", true, ReachableViaWWAN, false, true}),
    [](const auto& info) { return std::string(info.param.name); });
