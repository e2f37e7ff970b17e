// The offline pass over the demo account's list on a running loopback server: every demo page's text and web
// view end saved, except what cannot be: the PDF has no text, and the failing page fails as a failure.
#include "devserver/DevServer.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/services/RLY.h"
#include "data/sync/APIRequest.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "offline/TweetDownloader.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/Wait.h"
#include "support/servers/TwitterApi.h"
#include "LoopbackOffline.h"
#include "OfflineTestSupport.h"
#include "QueueTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>

namespace {

class Rows : public DataOperation {
public:
    QStringList statements;
    QVariantMap rows;
    bool operation() override
    {
        for (const QString& sql : statements)
            addQuery(sql);
        getQuery("SELECT unique_id, offline_web, offline_text, (SELECT COUNT(*) FROM item_images m WHERE "
                 "m.unique_id = items.unique_id) AS images FROM items", {}, rows, "$unique_id");
        return true;
    }
};

QVariantMap runRows(const QStringList& statements = {})
{
    auto op = std::make_shared<Rows>();
    op->statements = statements;
    DataOperationQueue::mainQueue()->addOperation(op);
    op->waitUntilFinished();
    return op->rows;
}

QString sqlText(QString s)
{
    return "'" + s.replace('\'', "''") + "'";
}

TEST(DemoOffline, TheQueueDownloadsEveryDemoTextAndWebView)
{
    test::startWithAnEmptyList();
    devserver::DevServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    server.setSlowPageDelay(400);
    ASSERT_FALSE(server.addAccount("demo", "demo").isEmpty());
    ASSERT_GE(server.seedDemo("demo"), 25);
    test::TwitterApi twitter;
    ASSERT_TRUE(useLoopbackServers(server, twitter, "4242", "Saved three long reads for the train home."));
    // Also when a check ends the test early: the lanes end before the servers do.
    const auto cleanUp = qScopeGuard([] {
        test::drainOfflineWork();
        stopUsingLoopbackServers();
    });

    // The demo list as a sync leaves it on the device: every item of the list, unread.
    QStringList inserts;
    QMap<int, QString> paths;
    QMap<int, int> listedImages;
    int unique = 0;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QVariant& v : server.items("demo")) {
        const QVariantMap item = v.toMap();
        if (item.value("status").toString() == "1")
            continue;  // archived
        const int u = ++unique;
        const QString url = item.value("given_url").toString();
        paths.insert(u, QUrl(url).path());
        inserts << QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                                  "offline_web, offline_text, time_added_to_device, status) VALUES (%1, %2, %3, %3, "
                                  "%4, %5, 0, 0, %4, 0)")
                       .arg(u)
                       .arg(item.value("item_id").toString().toLongLong())
                       .arg(sqlText(url))
                       .arg(now - u)
                       .arg(item.value("is_article").toString().toInt());
        // The item's images as the list carries them (its thumbnail sources).
        const QVariantMap images = item.value("images").toMap();
        listedImages.insert(u, int(images.size()));
        for (const QVariant& image : images)
            inserts << QStringLiteral("INSERT INTO item_images (unique_id, image_id, src) VALUES (%1, %2, %3)")
                           .arg(u)
                           .arg(image.toMap().value("image_id").toString().toLongLong())
                           .arg(sqlText(image.toMap().value("src").toString()));
        const QString tweetId = item.value("meta").toMap().value("1").toMap().value("value").toString();
        if (!tweetId.isEmpty())
            inserts << QStringLiteral("INSERT INTO list_meta (unique_id, meta_id, value) VALUES (%1, '1', %2)").arg(u).arg(sqlText(tweetId));
    }
    ASSERT_GE(unique, 20);
    ASSERT_GE(std::count_if(listedImages.begin(), listedImages.end(), [](int n) { return n > 0; }), 10);
    runRows(inserts);

    OfflineQueue* queue = OfflineQueue::mainQueue();
    queue->loadQueueWithReadingList();
    // Done when every item's two views have an outcome and the queue has nothing left.
    auto settled = [&] {
        const QVariantMap rows = runRows();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            const QVariantMap row = it.value().toMap();
            if (row.value("offline_web").toInt() == 0 || row.value("offline_text").toInt() == 0)
                return false;
        }
        return queue->numberOfItemsInQueue() == 0 && !queue->isLoadingList();
    };
    ASSERT_TRUE(test::waitUntil(settled, 60000));

    const QVariantMap rows = runRows();
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        const QVariantMap row = rows.value(QString::number(it.key())).toMap();
        const QString& path = it.value();
        int web = OfflineQueue::StatusSaved;
        int text = OfflineQueue::StatusSaved;
        if (path == "/demo/broken.html") {
            web = OfflineQueue::StatusFailed;
            text = OfflineQueue::StatusFailed;
        } else if (path.endsWith(".pdf")) {
            text = OfflineQueue::StatusRefused;  // the text service takes no PDF
        }
        EXPECT_EQ(row.value("offline_web").toInt(), web) << path.toStdString();
        EXPECT_EQ(row.value("offline_text").toInt(), text) << path.toStdString();
        // The text service's item replaces the item's images with the article's: the listed ones are kept (an
        // item shared by a friend was listed without its images and gains them).
        EXPECT_GE(row.value("images").toInt(), listedImages.value(it.key())) << path.toStdString();
        if (text == OfflineQueue::StatusSaved) {
            QFile file(AssetManager::generalManager()->pathForText(it.key()));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            EXPECT_TRUE(file.readAll().startsWith("<div id=\"MGN_header\"><h1>")) << path.toStdString();
        }
    }
    // The web views' stylesheet and images were saved beside the pages.
    EXPECT_TRUE(QFile::exists(AssetManager::generalManager()->pathForWeb(1, "text/html")));
}

} // namespace
