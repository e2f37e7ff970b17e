// Opening items in the reader, in the real engine against loopback servers: an item the server does not know
// yet (no item id) opens once, with no stream of "left_item" actions; a copy of an item older than its list row
// opens in the row's state (its saved views, with the page server and the text service gone) and leaves that
// state as it was; a live page that cannot be reached shows one error text, the reader's own; an article opens
// when the offline store's folder name holds "%1"; an item opened while the reader is still leaving brings it back;
// the article file read for a load that another item's load replaced is dropped; the load event of the article
// left, told after the next item's load has begun, hands that article to nobody; an item read again just as the
// download of its article ends opens that article.
#include "ReaderTestSupport.h"

#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/sync/APIRequest.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "support/LogRecorder.h"
#include "support/servers/LoopbackServer.h"

#include "devserver/DevServer.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/Animation.h"
#include "reader/ReaderLoading.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

namespace {

using readertest::ReaderScreen;
using readertest::readItem;
using readertest::writeFile;
using readertest::databaseIdle;
using readertest::queuedActions;
using readertest::runSql;

// A loopback address that refuses connections (a server started and stopped again).
QUrl unreachable(const QString& path)
{
    test::LoopbackServer gone;
    EXPECT_TRUE(gone.start());
    const QUrl url = gone.url(path);
    gone.stop();
    return url;
}

class ReaderOpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        OfflineQueueServices::install();
        OfflineScreenServices::setShared(std::make_shared<HeadlessOfflineScreenServices>());
    }
    void TearDown() override { APIRequest::setServerURLs({}, {}); }
    AssetManager* store() { return AssetManager::generalManager(); }
};

// ---- an item the server does not know yet ------------------------------------------------------------------

struct UnknownItemCase {
    const char* name;
    bool online;
    const char* errorTitle; // null: the live page shows
};

class UnknownItem : public ReaderOpeningTest, public ::testing::WithParamInterface<UnknownItemCase> {};

// Added while offline (or opened before its send came back), the item has no item id: it is found by its
// address and opens, live or as the offline error page, and leaves no "left_item" behind (nothing was shown
// before it).
TEST_P(UnknownItem, OpensOnceWithoutLeavingItself)
{
    const UnknownItemCase c = GetParam();
    test::LoopbackServer site;
    site.server().Get("/fresh.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p id='fresh'>Fresh page</p></body></html>", "text/html");
    });
    ASSERT_TRUE(site.start());
    const QString url = site.url("/fresh.html").toString();
    Action::action(QStringLiteral("add"), QVariantMap{{QStringLiteral("url"), url}})->commitDelayedAction();
    ItemPtr item;
    ASSERT_TRUE(test::waitUntil([&] { return (item = readItem({{"url", url}})) != nullptr; }, 10000));
    ASSERT_EQ(item->itemId().value_or(0), 0);

    ReaderScreen screen(false);
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(c.online ? ReachableViaWiFi : NotReachable);
    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt, 2));
    if (c.errorTitle) {
        EXPECT_EQ(screen.errorTitle(), QString::fromUtf8(c.errorTitle));
    } else {
        ASSERT_TRUE(screen.waitShown(2, item->uniqueId(), 15000));
        EXPECT_EQ(screen.js("document.getElementById('fresh').textContent"), "Fresh page");
    }
    ASSERT_TRUE(test::waitUntil(databaseIdle));
    EXPECT_LE(queuedActions("left_item"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownItem,
                         ::testing::Values(UnknownItemCase{"online", true, nullptr},
                                           UnknownItemCase{"offline", false, "Page Not Available"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a copy older than the list's row ------------------------------------------------------------------------

class StaleCopy : public ReaderOpeningTest, public ::testing::WithParamInterface<int> {};

// The list handed the reader its copy of an item from before the item's views were saved. With the site and
// the text service gone, the reader opens the saved view the list's row records, and the row keeps both views
// saved (the files are in the store).
TEST_P(StaleCopy, OpensTheSavedViewAndKeepsTheSavedState)
{
    const int view = GetParam();
    const qint64 uniqueId = 61;
    const QUrl page = unreachable("/story.html");
    const QUrl textService = unreachable("/v3beta/mobile");
    APIRequest::setPersistentConnections(false);
    APIRequest::setServerURLs(textService.resolved(QUrl("/v3/")).toString(), textService.toString());
    ASSERT_TRUE(writeFile(store()->pathForText(uniqueId), readertest::fixtureBytes("short.html")));
    ASSERT_TRUE(writeFile(store()->pathForWeb(uniqueId, "text/html"),
                          "<html><body><p id='saved'>Saved copy</p></body></html>"));
    runSql({"INSERT INTO items (unique_id, item_id, given_url, url, title, time_added, time_added_to_device, status, "
            "is_article, offline_web, offline_text, mime) VALUES (?, 6100, ?, ?, 'Story', 1000, 1000, 0, 1, 1, 1, "
            "'text/html')"},
           {}, {uniqueId, page.toString(), page.toString()});
    const ItemPtr stale = readItem({{"unique_id", uniqueId}});
    ASSERT_TRUE(stale);
    stale->setOfflineText(0);
    stale->setOfflineWeb(0);

    ReaderScreen screen(false);
    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(stale, false, std::nullopt, view));
    ASSERT_TRUE(screen.waitShown(view, uniqueId, 15000)) << "error page: " << screen.errorTitle(100).toStdString();
    if (view == 2)
        EXPECT_EQ(screen.js("document.getElementById('saved').textContent"), "Saved copy");
    else
        EXPECT_FALSE(screen.js("document.getElementById('MGN_container').textContent").isEmpty());
    // Whatever the reader set going has ended.
    ASSERT_TRUE(test::waitUntil([] {
        return OfflineQueue::mainQueue()->operationCount() == 0 &&
               OfflineQueue::mainQueue()->speedQueue()->operationCount() == 0 && databaseIdle();
    }, 15000));
    EXPECT_EQ(runSql({}, "SELECT offline_web || ',' || offline_text FROM items WHERE unique_id = ?", {uniqueId})
                  .toStdString(),
              "1,1");
}

INSTANTIATE_TEST_SUITE_P(Views, StaleCopy, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? std::string("article") : std::string("web"); });

// ---- a live page that cannot be reached ----------------------------------------------------------------------

// The reader's error card is the only text on screen: the engine's own error page for the load is not shown
// under it.
TEST_F(ReaderOpeningTest, AnUnreachablePageShowsOnlyTheReadersErrorCard)
{
    ReaderScreen screen(false);
    auto reader = screen.reader();
    reader->setSelectedViewType(2);
    ASSERT_TRUE(reader->showWithURL(unreachable("/gone.html"), false, std::nullopt));
    EXPECT_EQ(screen.errorTitle(), "Error while loading page");
    ASSERT_TRUE(test::waitUntil([&] {
        return screen.js("document.body ? document.body.innerText : ''").contains("ERR_CONNECTION_REFUSED");
    }, 10000)) << "the engine's error page";
    EXPECT_TRUE(reader->webView()->isPageHidden());
}

// ---- the store's folder name ---------------------------------------------------------------------------------

// The article file's path goes to the template as one value, whatever it holds.
TEST_F(ReaderOpeningTest, AnArticleOpensWhenTheStoresFolderNameHoldsPlaceholders)
{
    const QString previous = getDefault(AssetManager::kOfflinePrefixKey).toString();
    setDefault(AssetManager::kOfflinePrefixKey, QStringLiteral("gen %1 %2 %L3"));
    store()->setupPaths(true);
    ASSERT_TRUE(store()->pathForText(71).contains(QStringLiteral("gen %1 %2 %L3")));

    ReaderScreen screen(false);
    const bool shown = readertest::openSavedArticle(screen, 71, readertest::fixtureBytes("short.html"));
    setDefault(AssetManager::kOfflinePrefixKey, previous);
    store()->setupPaths(true);
    ASSERT_TRUE(shown) << "error page: " << screen.errorTitle(100).toStdString();
    EXPECT_FALSE(screen.js("document.getElementById('MGN_container').textContent").isEmpty());
}

// ---- opening again while the reader leaves -------------------------------------------------------------------

class OpenWhileLeaving : public ReaderOpeningTest, public ::testing::WithParamInterface<bool> {};

// The user leaves the reader and taps another row before its leaving animation has ended (popped on phones,
// dismissed on tablets): the reader comes back with that item and stays on screen.
TEST_P(OpenWhileLeaving, TheReaderComesBackWithTheNextItem)
{
    ReaderScreen screen(GetParam());
    ASSERT_TRUE(readertest::openSavedArticle(screen, 81, "<p>The first story.</p>"));
    auto reader = screen.reader();
    ASSERT_TRUE(readertest::writeFile(store()->pathForText(82), "<p>The next story.</p>"));
    const ItemPtr next = readertest::savedItem(82, 2082, "https://railjournal.example/night-82", true, false);

    ui::Animations::setCompletesImmediately(false);
    reader->close();
    ASSERT_GT(ui::Animations::runningCount(), 0) << "the reader left without an animation";
    ASSERT_TRUE(reader->showWithItem(next, true, std::nullopt, 1));
    ASSERT_FALSE(reader->viewIsVisible()) << "shown again before it had gone";

    // Shown again, which it can be only once its leaving has ended (it is hidden from its start on).
    const bool back = test::waitUntil([&] { return reader->viewIsVisible() && reader->view()->window(); });
    ui::Animations::setCompletesImmediately(true);
    ASSERT_TRUE(back) << "the reader did not come back";
    EXPECT_TRUE(screen.waitShown(1, 82)) << "the next item did not open";
    EXPECT_TRUE(test::waitUntil([&] {
        return screen.js("document.body.textContent").contains("The next story.");
    }));
}

INSTANTIATE_TEST_SUITE_P(Devices, OpenWhileLeaving, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("tablet") : std::string("phone"); });

// ---- the article file read while the template loads ---------------------------------------------------------

// The first item's article file is read only after the next item's template has loaded and waits for its own
// file (the reads are held, then run one at a time in the order they were asked for): the first text comes
// first, for a load that is no longer under way, and is dropped; the next item shows its own article.
TEST_F(ReaderOpeningTest, AnArticleFileReadForAReplacedLoadIsDropped)
{
    OperationQueue& reads = ReaderLoading::articleFileQueue();
    struct Release {
        OperationQueue& q;
        ~Release()
        {
            q.setMaxConcurrentOperationCount(OperationQueue::DefaultMaxConcurrentOperationCount);
            q.setSuspended(false);
        }
    } release{reads};
    reads.setSuspended(true);
    reads.setMaxConcurrentOperationCount(1);
    ASSERT_TRUE(writeFile(store()->pathForText(91), "<p>The first story.</p>"));
    ASSERT_TRUE(writeFile(store()->pathForText(92), "<p>The next story.</p>"));

    ReaderScreen screen(false);
    auto reader = screen.reader();
    // The template of the item's load (a document after `before`) has loaded, and the reader has heard so.
    const auto templateWaits = [&](quint64 before) {
        if (!test::waitUntil([&] {
                const auto& document = reader->webView()->committedDocument();
                return document.number > before && reader->webView()->isOwnDocument(document) &&
                       document.url.path().endsWith("article-mobile.html") && !reader->webView()->isLoading();
            }))
            return false;
        bool heard = false;
        dispatchMain([&] { heard = true; });
        return test::waitUntil([&] { return heard; });
    };
    quint64 before = reader->webView()->committedDocument().number;
    ASSERT_TRUE(reader->showWithItem(readertest::savedItem(91, 2091, "https://railjournal.example/first-91", true, false),
                                     false, std::nullopt, 1));
    ASSERT_TRUE(templateWaits(before));
    before = reader->webView()->committedDocument().number;
    ASSERT_TRUE(reader->showWithItem(readertest::savedItem(92, 2092, "https://railjournal.example/next-92", true, false),
                                     false, std::nullopt, 1));
    ASSERT_TRUE(templateWaits(before));
    ASSERT_EQ(reads.operationCount(), 2) << "both files are read, the first one first";
    ASSERT_FALSE(reader->loaded());

    reads.setSuspended(false);
    ASSERT_TRUE(screen.waitShown(1, 92)) << "error page: " << screen.errorTitle(100).toStdString();
    const QString text = screen.js("document.getElementById('MGN_container').textContent");
    EXPECT_TRUE(text.contains("The next story.")) << text.toStdString();
    EXPECT_FALSE(text.contains("The first story.")) << text.toStdString();
}

// The article template says READY before its load event, so the load event of the article shown before can be
// told after the next item's load has begun (its article file already read). It is not the new load's: nothing
// goes to the document being left (whose answer the reader would refuse), and the next item opens in its own.
TEST_F(ReaderOpeningTest, TheLoadEventOfTheArticleLeftHandsTheNextOneToNobody)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(readertest::openSavedArticle(screen, 95, "<p>The first story.</p>"));
    auto reader = screen.reader();
    ASSERT_TRUE(writeFile(store()->pathForText(96), "<p>The next story.</p>"));
    test::LogRecorder log(test::LogRecorder::Output::PassOn);

    const quint64 left = reader->webView()->committedDocument().number;
    ASSERT_TRUE(reader->showWithItem(readertest::savedItem(96, 2096, "https://railjournal.example/next-96", true, false),
                                     false, std::nullopt, 1));
    // The next article file read and heard of, while the document left is still the one shown.
    ASSERT_TRUE(test::waitUntil([] { return ReaderLoading::articleFileQueue().operationCount() == 0; }));
    bool heard = false;
    dispatchMain([&] { heard = true; });
    ASSERT_TRUE(test::waitUntil([&] { return heard; }));
    if (reader->webView()->committedDocument().number != left)
        GTEST_SKIP() << "the next template came in before its article file was read: the late event cannot be told";
    reader->loading().webViewDidFinishLoad(); // the late load event of the document left

    ASSERT_TRUE(screen.waitShown(1, 96)) << "error page: " << screen.errorTitle(100).toStdString();
    EXPECT_TRUE(screen.js("document.getElementById('MGN_container').textContent").contains("The next story."));
    EXPECT_FALSE(log.contains(QStringLiteral("refused a message"))) << log.lines().join('\n').toStdString();
}

// ---- an article downloaded a moment ago ------------------------------------------------------------------------

// The reader asked the offline queue for an item's article, and reads the item again while that download ends
// (as when another download of the same article reports first): the copy read before the download's saved state
// was written says "not saved", and it comes in after the download has left the queue but before its report. The
// article opens from the store, not as an error page.
TEST_F(ReaderOpeningTest, AnItemReadAsTheArticleDownloadEndsOpensItsArticle)
{
    store()->setupPaths(true); // the store's generation as this test's settings name it, as the download's is
    devserver::DevServer server;
    ASSERT_TRUE(server.start());
    const QString page = server.addPage("/moment.html",
                                        "<html><head><title>A Moment</title></head><body><article><h1>A Moment</h1>"
                                        "<p>The night train left the valley at nine, and the lamps of the town went out "
                                        "behind it one by one while the river kept its own counsel below.</p>"
                                        "<p>By morning the plain had opened wide and the light lay flat on the fields.</p>"
                                        "</article></body></html>");
    APIRequest::setPersistentConnections(false);
    APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
    server.delayNext("text", 1500); // the reader's download stays under way while the item is read again
    const qint64 uniqueId = 97;
    runSql({"INSERT INTO items (unique_id, item_id, given_url, url, title, time_added, time_added_to_device, status, "
            "is_article, offline_web, offline_text) VALUES (?, 2097, ?, ?, 'A Moment', 1000, 1000, 0, 1, 0, 0)"},
           {}, {uniqueId, page, page});
    const ItemPtr item = readItem({{"unique_id", uniqueId}});
    ASSERT_TRUE(item);

    ReaderScreen screen(false);
    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt, 1));
    std::shared_ptr<Operation> download;
    ASSERT_TRUE(test::waitUntil([&] {
        return (download = OfflineQueue::mainQueue()->downloaderForView(1, uniqueId)) != nullptr;
    })) << "the reader asked for no download of the article";

    // The item read again waits behind a held database queue while the download ends. The main thread takes no
    // events meanwhile, so the download's end (which takes it out of the queue's table and writes its state)
    // comes to the main thread before the item read, and its report after it.
    std::atomic<bool> held{true};
    DataOperationQueue::mainQueue()->addOperationWithBlock([&held] {
        QDeadlineTimer deadline(20000);
        while (held.load() && !deadline.hasExpired())
            QThread::msleep(5);
    });
    reader->loadItem(item);
    QDeadlineTimer deadline(20000);
    while (!download->isFinished() && !deadline.hasExpired())
        QThread::msleep(5);
    held = false;
    while (DataOperationQueue::mainQueue()->operationCount() > 0 && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(download->isFinished()) << "the download did not end";

    ASSERT_TRUE(screen.waitShown(1, uniqueId, 15000)) << "error page: " << screen.errorTitle(100).toStdString();
    EXPECT_TRUE(screen.js("document.getElementById('MGN_container').textContent").contains("night train"));
    ASSERT_TRUE(test::waitUntil([] { return databaseIdle(); }));
    EXPECT_EQ(runSql({}, "SELECT offline_text FROM items WHERE unique_id = ?", {uniqueId}), "1");
}

} // namespace
