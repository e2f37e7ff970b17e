// The reader against the loopback product server's demo account, as the list will drive it: the list is
// fetched by a sync and two articles are downloaded; the reader opens the first article, switches to the saved
// web view and back, follows a link on the saved page and comes back, keeps each article's reading position on
// that article when the next opens, sends the "scrolled" action to the server and restores the position when
// the article opens again; offline, an item without its views shows the offline error page; and another client
// of the account, starting from an empty list, gets the position by its first sync and opens the article there.
#include "ReaderTestSupport.h"

#include "devserver/DevServer.h"

#include "data/DataOperation.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/list/ListDataOperation.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/ConfinedFileScheme.h"

#include "platform/web/WebTestSupport.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

using readertest::readItem;
using readertest::ReaderScreen;

class Rows : public DataOperation {
public:
    QString sql;
    QVariantMap rows;
    bool operation() override { return getQuery(sql, {}, rows, QStringLiteral("$unique_id")); }
};

QList<qint64> uniqueIdsOf(const QString& sql)
{
    auto op = std::make_shared<Rows>();
    op->sql = sql;
    DataOperationQueue::mainQueue()->addOperation(op);
    op->waitUntilFinished();
    QList<qint64> ids;
    for (auto it = op->rows.begin(); it != op->rows.end(); ++it)
        ids << it.key().toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool idle(Sync* engine)
{
    return !engine->syncing() && !engine->sending() && !engine->getting() && !engine->fetching() &&
           engine->requests().operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
}

bool downloaded(qint64 uniqueId)
{
    const ItemPtr item = readItem({{"unique_id", uniqueId}});
    return item && item->offlineText() == 1 && item->offlineWeb() == 1;
}

TEST(ReaderEndToEnd, OpensSwitchesFollowsLinksAndKeepsEachPositionOnItsArticle)
{
    devserver::DevServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const QString token = server.addAccount("demo", "demo");
    ASSERT_FALSE(token.isEmpty());
    ASSERT_GE(server.seedDemo("demo"), 20);

    ReaderScreen screen(false);
    APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
    APIRequest::setPersistentConnections(false);
    STWUser::loggedInUser()->setUsername("demo");
    STWUser::loggedInUser()->setAccessToken(token);
    // Signed out at the end: the token is in the keychain, which outlives the test, and a later test's requests
    // would carry it to a server that knows no such account.
    const auto signOut = qScopeGuard([] { STWUser::loggedInUser()->logout(); });
    STWSharedDelegate::setMainDelegate(std::make_shared<HeadlessSharedDelegate>());
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
    ListDataOperation::resetUniqueIdCounter();
    OfflineQueueServices::install();
    OfflineScreenServices::setShared(std::make_shared<HeadlessOfflineScreenServices>());
    setDefault("downloadWeb", true);
    setDefault("downloadText", true);

    // The list arrives by the first sync.
    Sync* engine = Sync::mainDelegate();
    engine->resetForTesting();
    engine->sync(false); // starts the first fetch
    ASSERT_TRUE(test::waitUntil([&] {
        return UserDefaults::standardUserDefaults().boolForKey("hasFetched") && idle(engine);
    }, 30000));
    const QList<qint64> articles =
        uniqueIdsOf("SELECT unique_id FROM items WHERE status = 0 AND given_url LIKE '%/demo/articles/%'");
    ASSERT_GE(articles.size(), 2);
    const qint64 a = articles[0], b = articles[1];
    // A page whose views cannot be saved (the server fails it).
    const QList<qint64> broken = uniqueIdsOf("SELECT unique_id FROM items WHERE given_url LIKE '%/demo/broken.html'");
    ASSERT_EQ(broken.size(), 1);
    const qint64 notSaved = broken[0];

    // Both views of the two articles are saved.
    for (qint64 id : {a, b})
        OfflineQueue::mainQueue()->refreshItem(*readItem({{"unique_id", id}}), 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return downloaded(a) && downloaded(b); }, 60000));

    auto reader = screen.reader();
    const ItemPtr itemA = readItem({{"unique_id", a}});
    ASSERT_TRUE(reader->showWithItem(itemA, false, QVariantMap{{"cxt_ui", "list"}}, 1));
    ASSERT_TRUE(screen.waitShown(1, a));
    EXPECT_TRUE(reader->webView()->request().url().isLocalFile()); // the article template

    // To the saved web view and back.
    reader->actions().switchToWebView();
    ASSERT_TRUE(screen.waitShown(2, a));
    EXPECT_EQ(reader->webView()->request().url().scheme(), ui::ConfinedFileScheme::scheme());
    // Its pictures show: their site was recorded for the item when they were saved.
    EXPECT_TRUE(test::waitUntil([&] {
        return screen.js("String(document.images.length > 0 && Array.prototype.every.call(document.images,"
                         " function (i) { return i.complete && i.naturalWidth > 0; }))") == "true";
    }, 10000));

    // A link on the saved page leads to the live site; back returns to the saved page.
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(!!document.querySelector('nav a'))") == "true"; }, 10000));
    webtest::tapElement(*reader->webView(), "nav a");
    ASSERT_TRUE(test::waitUntil([&] {
        return reader->loaded() && reader->URLloaded().path() == "/demo/" && reader->viewTypeLoaded() == 2;
    }, 30000));
    EXPECT_EQ(reader->linkHistory().entries().size(), 1);
    EXPECT_EQ(reader->webView()->request().url().host(), "127.0.0.1");
    reader->goBack();
    ASSERT_TRUE(screen.waitShown(2, a));
    EXPECT_TRUE(reader->linkHistory().entries().isEmpty());
    EXPECT_EQ(reader->webView()->request().url().scheme(), ui::ConfinedFileScheme::scheme());

    reader->actions().switchToArticleView();
    ASSERT_TRUE(screen.waitShown(1, a));

    // Read down the article, then open the second one: the position stays with the first.
    const double scrollable = screen.js("String(document.documentElement.scrollHeight - window.innerHeight)").toDouble();
    ASSERT_GT(scrollable, 400);
    const int target = int(scrollable * 0.7);
    screen.js(QStringLiteral("window.scrollTo(0, %1)").arg(target));
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(window.scrollY)").toDouble() >= target - 1; }, 5000));
    const double readTo = screen.js("String(window.scrollY)").toDouble();
    // The shown article is where it was left, within a line.
    const auto showsWhereLeft = [&] {
        return test::waitUntil([&] { return std::abs(screen.js("String(window.scrollY)").toDouble() - readTo) <= 30; },
                               10000);
    };

    const ItemPtr itemB = readItem({{"unique_id", b}});
    ASSERT_TRUE(reader->showWithItem(itemB, false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, b));
    // In the list database: the first article has its position, the second none.
    ASSERT_TRUE(test::waitUntil([&] { return readItem({{"unique_id", a}})->position(1).has_value(); }, 10000));
    EXPECT_GT(readItem({{"unique_id", a}})->position(1)->nodeIndex(), 0);
    EXPECT_FALSE(readItem({{"unique_id", b}})->position(1));
    EXPECT_FALSE(itemB->position(1));

    // The position reaches the server on the next sync, for the first article only (a sync already under way
    // carries it too: a send takes the actions queued while it runs).
    ASSERT_TRUE(engine->sync(false) || engine->syncing());
    ASSERT_TRUE(test::waitUntil([&] { return idle(engine); }, 30000));
    QStringList scrolledItems;
    for (const QVariant& v : server.appliedActions("demo")) {
        const QVariantMap action = v.toMap();
        if (action.value("action").toString() == "scrolled")
            scrolledItems << action.value("item_id").toString();
    }
    EXPECT_EQ(scrolledItems, QStringList{QString::number(*itemA->itemId())});

    // Opened again from the list, the article shows where it was left (within a line).
    const ItemPtr againA = readItem({{"unique_id", a}});
    ASSERT_TRUE(againA->position(1));
    ASSERT_TRUE(reader->showWithItem(againA, false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, a));
    EXPECT_TRUE(showsWhereLeft()) << "at " << screen.js("String(window.scrollY)").toStdString() << ", read to " << readTo;

    // Offline, an item whose views were never saved shows the offline error page.
    ASSERT_FALSE(downloaded(notSaved));
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    ASSERT_TRUE(reader->showWithItem(readItem({{"unique_id", notSaved}}), false, std::nullopt, 1));
    EXPECT_EQ(screen.errorTitle(), "Page Not Available");
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);

    // Another client of the account: an empty list and no sync state, filled by its own first fetch. The
    // position comes with the list from the server, and the article opens there.
    for (const QString& key : HeadlessAppDelegate::accountDefaultsKeys())
        UserDefaults::standardUserDefaults().removeObjectForKey(key);
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
    ListDataOperation::resetUniqueIdCounter();
    engine->resetForTesting();
    ASSERT_TRUE(uniqueIdsOf("SELECT unique_id FROM items").isEmpty());
    engine->sync(false);
    ASSERT_TRUE(test::waitUntil([&] {
        return UserDefaults::standardUserDefaults().boolForKey("hasFetched") && idle(engine);
    }, 30000));
    const ItemPtr onOther = readItem({{"item_id", *itemA->itemId()}});
    ASSERT_TRUE(onOther);
    ASSERT_TRUE(onOther->position(1)) << "the position did not come with the list";
    EXPECT_EQ(onOther->position(1)->nodeIndex(), againA->position(1)->nodeIndex());
    const qint64 otherA = onOther->uniqueId();
    OfflineQueue::mainQueue()->refreshItem(*onOther, 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return downloaded(otherA); }, 60000));
    ASSERT_TRUE(reader->showWithItem(readItem({{"unique_id", otherA}}), false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, otherA));
    EXPECT_TRUE(showsWhereLeft()) << "at " << screen.js("String(window.scrollY)").toStdString() << ", read to " << readTo;

    APIRequest::setServerURLs({}, {});
}

} // namespace
