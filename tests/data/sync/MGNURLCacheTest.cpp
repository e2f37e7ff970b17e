// The application's shared URL cache: installed, every network manager (made before or after, on any thread)
// has one, it answers and stores nothing, and a reply the server marks cacheable is fetched again each time.
#include "data/sync/MGNURLCache.h"
#include "platform/net/UrlConnection.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"
#include "support/servers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QThread>

#include <atomic>

namespace {

MGNURLCache* cacheOfThisThread()
{
    return dynamic_cast<MGNURLCache*>(UrlConnection::networkManagerForCurrentThread()->cache());
}

TEST(MGNURLCacheTest, EveryNetworkManagerGetsACacheThatStoresAndAnswersNothing)
{
    // The main thread's manager exists before the launch installs the cache: it takes the cache too.
    ASSERT_TRUE(UrlConnection::networkManagerForCurrentThread());
    MGNURLCache::installShared();
    EXPECT_TRUE(UrlConnection::sharedURLCacheStoresNothing());
    MGNURLCache* cache = cacheOfThisThread();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->memoryCapacity(), 0);
    EXPECT_EQ(cache->diskCapacity(), 0);
    EXPECT_EQ(cache->diskPath(), "mgn_url_cache");

    std::atomic<bool> workerHasOne{false};
    QThread* worker = QThread::create([&workerHasOne] { workerHasOne = cacheOfThisThread() != nullptr; });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_TRUE(workerHasOne.load()) << "a manager made on another thread later";

    QNetworkCacheMetaData meta;
    meta.setUrl(QUrl("http://127.0.0.1/page"));
    meta.setSaveToDisk(true);
    EXPECT_EQ(cache->prepare(meta), nullptr);
    EXPECT_FALSE(cache->metaData(meta.url()).isValid());
    EXPECT_EQ(cache->data(meta.url()), nullptr);
    EXPECT_EQ(cache->cacheSize(), 0);
}

TEST(MGNURLCacheTest, CacheableRepliesAreFetchedFromTheServerEveryTime)
{
    MGNURLCache::installShared();
    test::LoopbackServer site;
    std::atomic<int> hits{0};
    site.server().Get("/page", [&hits](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_header("Cache-Control", "public, max-age=3600");
        res.set_header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
        res.set_content("hit " + std::to_string(hits.load()), "text/plain");
    });
    ASSERT_TRUE(site.start());
    const QUrl url(site.baseUrl() + "/page");
    for (int i = 1; i <= 2; ++i) {
        UrlResponse response;
        UrlError error;
        const QByteArray body = UrlConnection::sendSynchronousRequest(UrlRequest(url), &response, &error);
        ASSERT_FALSE(error.isError()) << error.text.toStdString();
        EXPECT_EQ(body, QByteArray("hit ") + QByteArray::number(i));
    }
    EXPECT_EQ(hits.load(), 2);
}

} // namespace
