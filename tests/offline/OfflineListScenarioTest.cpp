// The whole download of a saved list from the loopback product server: a sync-time list pass over 20 items
// (articles, a page that is no article, a PDF, a tweet, a download too large to keep), with the network lost and
// regained in the middle.
#include "devserver/DevServer.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/sync/APIRequest.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "offline/TweetDownloader.h"
#include "data/services/RLY.h"
#include "support/servers/TwitterApi.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "support/Wait.h"
#include "LoopbackOffline.h"
#include "OfflineTestSupport.h"
#include "QueueTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <mutex>

namespace {

QByteArray articlePage(int n)
{
    QByteArray body = "<html><head><title>Story " + QByteArray::number(n) + "</title></head><body><article>";
    for (int p = 0; p < 6; ++p)
        body += "<p>Paragraph " + QByteArray::number(p) + " of story " + QByteArray::number(n)
            + " tells a long and careful tale about the offline reading of saved pages, with enough words to "
              "count as an article for the extractor.</p>";
    return body + "</article></body></html>";
}

TEST(OfflineListScenario, TheWholeListEndsSavedRefusedOrFailedAcrossANetworkLoss)
{
    test::startWithAnEmptyList();
    devserver::DevServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    // The tweet's own text comes from the Twitter API stand-in, with an application token.
    test::TwitterApi twitter;
    ASSERT_TRUE(useLoopbackServers(server, twitter, "42", "Offline at last https://t.example/x"));

    QStringList inserts;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto insert = [&](int u, const QString& url, int isArticle) {
        inserts << QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                                  "offline_web, offline_text, time_added_to_device, status) VALUES "
                                  "(%1, %2, '%3', '%3', %4, %5, 0, 0, %4, 0)")
                       .arg(u)
                       .arg(1000 + u)
                       .arg(url)
                       .arg(now + u)
                       .arg(isArticle);
    };
    for (int n = 1; n <= 16; ++n)
        insert(n, server.addPage(QStringLiteral("/story/%1.html").arg(n), articlePage(n)), 1);
    insert(17, server.addPage("/gallery.html", "<html><body><img src=\"/g.png\"></body></html>"), 0);
    insert(18, server.addPage("/paper.pdf", "%PDF-1.4\n%%EOF\n", "application/pdf"), 0);
    insert(19, server.addPage("/status/42.html", articlePage(19)), 1);
    inserts << "INSERT INTO list_meta (unique_id, meta_id, value) VALUES (19, '1', '42')";
    // A download too large to keep (its length is refused from the header); the text service takes no archive.
    insert(20, server.addPage("/archive.zip", QByteArray(3100000, 'z'), "application/zip"), 0);
    test::runSql(inserts);

    std::mutex mutex;
    QSet<QString> done;
    NotificationCenter::defaultCenter().addObserver(&done, kItemIsDoneNotification, nullptr, [&](const Notification& n) {
        std::lock_guard lock(mutex);
        done.insert(n.userInfo.value("unique_id").toString() + "/" + n.userInfo.value("type").toString());
    });
    // Also when a check ends the test early: the observer goes with the locals it writes to, and the lanes end
    // before the servers do.
    const auto cleanUp = qScopeGuard([&] {
        NotificationCenter::defaultCenter().removeObserver(&done);
        test::drainOfflineWork();
        stopUsingLoopbackServers();
    });
    auto doneCount = [&] {
        std::lock_guard lock(mutex);
        return int(done.size());
    };

    OfflineQueue* queue = OfflineQueue::mainQueue();
    queue->loadQueueWithReadingList();
    ASSERT_TRUE(test::waitUntil([&] { return doneCount() >= 4; }, 10000));

    // The connection goes: the main lane pauses; it comes back: the rest finishes.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    queue->shouldCheckNetwork();
    EXPECT_TRUE(queue->isSuspended());
    // The views running in the main lane at the pause: its width, and those that handed the lane on while
    // they wait for their assets.
    int running = 0;
    for (const auto& operation : queue->operations())
        running += operation->isExecuting() ? 1 : 0;
    EXPECT_LE(running, 2 * queue->maxActiveThreads());
    // Reports of views that ended before the pause may still wait on the main thread (any number of them when
    // the machine is busy): let them in before counting.
    test::runEventsFor(20);
    const int atLoss = doneCount();
    // Offline, nothing new starts: at most the views already running in the main lane end.
    test::runEventsFor(300);
    EXPECT_LE(doneCount(), atLoss + running);
    EXPECT_LT(doneCount(), 40);
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    queue->shouldCheckNetwork();
    EXPECT_FALSE(queue->isSuspended());

    // Views that failed while offline are tried again by a pass of their own once the batch is over.
    ASSERT_TRUE(test::waitUntil([&] {
        return doneCount() == 40 && queue->numberOfItemsInQueue() == 0 && !queue->isLoadingList()
            && !queue->rescanAllNextTime();
    }, 20000)) << doneCount();
    EXPECT_EQ(queue->numberOfItemsProcessedInQueue(), 0);
    // The lanes drain (a downloader reports before its operation ends).
    EXPECT_TRUE(test::waitUntil([&] { return queue->operationCount() + queue->speedQueue()->operationCount() == 0; }));

    const QVariantMap rows = test::runSql({}, "SELECT unique_id, offline_web, offline_text FROM items");
    auto state = [&](int u, const char* column) { return rows.value(QString::number(u)).toMap().value(column).toInt(); };
    for (int u = 1; u <= 20; ++u) {
        const int web = u == 20 ? -2 : 1;               // too large to keep
        const int text = (u == 18 || u == 20) ? -2 : 1; // the text service refuses what is no HTML page
        EXPECT_EQ(state(u, "offline_web"), web) << u;
        EXPECT_EQ(state(u, "offline_text"), text) << u;
        if (text == 1) {
            EXPECT_TRUE(QFile::exists(AssetManager::generalManager()->pathForText(u))) << u;
        }
    }
    EXPECT_TRUE(QFile::exists(AssetManager::generalManager()->pathForWeb(18, "application/pdf")));
    // The tweet item's text was fetched once (by whichever of its views asked first) and stored.
    EXPECT_EQ(twitter.showCount(), 1);
    QVariantMap tweetText;
    ASSERT_TRUE(test::waitUntil([&] {
        tweetText = test::runSql({}, "SELECT unique_id, value FROM list_meta WHERE meta_id = '2'");
        return tweetText.contains("19");
    }));
    EXPECT_EQ(tweetText.value("19").toMap().value("value").toString(), "Offline at last");
    EXPECT_TRUE(QFile::exists(AssetManager::generalManager()->pathForWeb(1, "text/html")));
}

} // namespace
