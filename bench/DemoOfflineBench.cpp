// The offline pass over the demo account's list on the loopback server (both views of every demo page: the text
// service's article and the web view with its stylesheet and images), beside its floor: plain GETs of the same
// pages and assets on a thread pool as wide as the offline queue. Every round of the pass lists the pages under
// new items, so nothing is found on disk. The tweet (fetched from another service) and the failing page (tried
// again later by design) are left out of both. Each round of the pass runs against a server of its own (a new
// port, so new addresses: nothing is found among the assets saved by an earlier round). Compare the two real
// times: the pass should stay within 2x.
#include "BenchMain.h"
#include "BenchOffline.h"
#include "devserver/DevServer.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/sync/APIRequest.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "platform/foundation/NotificationCenter.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

using bench::runSql;

struct Demo {
    devserver::DevServer server;
    QStringList pages;   // absolute URLs of the listed demo pages
    QStringList assets;  // paths (with query) of the pages' stylesheets and images
    bool ok = false;

    Demo()
    {
        if (!server.start() || server.addAccount("demo", "demo").isEmpty() || server.seedDemo("demo") < 25)
            return;
        server.setSlowPageDelay(100);
        httplib::Client http("127.0.0.1", server.port());
        static const QRegularExpression assetRe(QStringLiteral("(?:src|href|poster)=\"(/demo/[^\"]+\\.(?:css|png)[^\"]*)\""));
        QSet<QString> seen;
        for (const QVariant& v : server.items("demo")) {
            const QVariantMap item = v.toMap();
            const QString url = item.value("given_url").toString();
            if (item.value("status").toString() == "1" || url.contains("/broken") || url.contains("/status/"))
                continue;
            pages << url;
            const auto res = http.Get(QUrl(url).path().toStdString());
            if (!res || res->status != 200)
                return;
            auto it = assetRe.globalMatch(QString::fromUtf8(res->body.data(), qsizetype(res->body.size())));
            while (it.hasNext()) {
                const QString asset = it.next().captured(1).replace("&amp;", "&");
                if (!seen.contains(asset)) {
                    seen.insert(asset);
                    assets << asset;
                }
            }
        }
        ok = true;
    }
};

Demo& demo()
{
    static Demo d;
    return d;
}

void BM_DemoOfflinePass(benchmark::State& state)
{
    std::atomic<int> done{0};
    int marker = 0;
    NotificationCenter::defaultCenter().addObserver(&marker, QString::fromLatin1(kItemIsDoneNotification), nullptr,
                                                    [&done](const Notification&) { ++done; });
    int round = 0;
    int pages = 0;
    std::unique_ptr<Demo> current;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        current.reset();
        current = std::make_unique<Demo>();
        if (!current->ok) {
            state.SkipWithError("the demo server did not start");
            break;
        }
        const Demo& d = *current;
        pages = int(d.pages.size());
        bench::useLoopbackServer(d.server.apiBaseUrl(), d.server.textServiceUrl());
        QStringList inserts{"DELETE FROM items"};
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int n = 0; n < d.pages.size(); ++n)
            inserts << QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                                      "offline_web, offline_text, time_added_to_device, status) VALUES "
                                      "(%1, %1, '%2', '%2', %3, 1, 0, 0, %3, 0)")
                           .arg(round * 1000 + n)
                           .arg(d.pages[n])
                           .arg(now);
        runSql(inserts);
        setDefault(QStringLiteral("lastDownloadListTime"), 0);
        done = 0;
        state.ResumeTiming();

        OfflineQueue::mainQueue()->loadQueueWithReadingList();
        if (!bench::spinUntil([&] { return done.load() >= 2 * d.pages.size(); }, 120000)) {
            state.SkipWithError("the demo list did not finish downloading");
            break;
        }
    }
    NotificationCenter::defaultCenter().removeObserver(&marker);
    state.counters["pages"] = double(pages);
    state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
}

// The floor: every page and asset fetched once, by as many threads as the offline queue runs.
void BM_DemoPlainGets_Floor(benchmark::State& state)
{
    Demo& d = demo();
    if (!d.ok) {
        state.SkipWithError("the demo server did not start");
        return;
    }
    QStringList paths;
    for (const QString& url : d.pages)
        paths << QUrl(url).path();
    paths += d.assets;
    QThreadPool pool;
    pool.setMaxThreadCount(OfflineQueue::mainQueue()->maxActiveThreads());
    const int port = d.server.port();
    for (auto _ : state) {
        std::atomic<int> failed{0};
        for (const QString& path : paths) {
            pool.start([port, path, &failed] {
                httplib::Client http("127.0.0.1", port);
                const auto res = http.Get(path.toStdString());
                if (!res || res->status != 200)
                    ++failed;
            });
        }
        pool.waitForDone();
        if (failed.load() > 0) {
            state.SkipWithError("a page or asset could not be fetched");
            break;
        }
    }
    state.counters["requests"] = double(paths.size());
}

BENCHMARK(BM_DemoOfflinePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DemoPlainGets_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
