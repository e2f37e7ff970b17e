// The offline pass over the devserver's corpus (a few dozen pages shaped like real sites': navigation, many
// images, lazy images, scripts, stylesheets, assets on hosts whose name lookup fails and on a refused port), both
// views of every page with their pictures, beside its floor: the same files fetched with plain GETs and the
// same text-service calls, on as many connections at once as the offline queue downloads pages (its main lane's
// width). The floor's list is what the server answered during a pass. Each round of the pass runs against a
// server of its own (a new port, so new addresses: nothing is found among the assets saved by an earlier
// round); the floors are fetched between the rounds, so both meet the same load. Goal: the pass within 1.5x of
// the floor. Counters: "floor_ms", "vsFloor" (the pass's time over the floor's), "wide_floor_ms" (the floor on
// as many connections as the pass may ever hold: its lanes times each downloader's asset queue), "pages",
// "requests" (of the floor).
#include "BenchMain.h"
#include "BenchOffline.h"
#include "devserver/DevServer.h"

#include "data/extras/DefaultsHelpers.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

using bench::runSql;

// A server with the corpus, its pages listed as the items of a fresh list.
struct Round {
    devserver::DevServer server;
    QStringList pages;
    bool ok = false;

    explicit Round(int round)
    {
        if (!server.start())
            return;
        pages = server.corpusPageUrls();
        bench::useLoopbackServer(server.apiBaseUrl(), server.textServiceUrl());
        setDefault(QStringLiteral("downloadAuto"), false);
        setDefault(QStringLiteral("downloadArticleImages"), true);
        QStringList inserts{"DELETE FROM items"};
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int n = 0; n < pages.size(); ++n)
            inserts << QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                                      "offline_web, offline_text, time_added_to_device, status) VALUES "
                                      "(%1, %1, '%2', '%2', %3, 1, 0, 0, %3, 0)")
                           .arg(round * 1000 + n)
                           .arg(pages[n])
                           .arg(now);
        runSql(inserts);
        setDefault(QStringLiteral("lastDownloadListTime"), 0);
        ok = true;
    }
};

// Counts the views reported done, and those saved.
struct Views {
    std::atomic<int> done{0};
    std::atomic<int> saved{0};
    int marker = 0;
    Views()
    {
        NotificationCenter::defaultCenter().addObserver(&marker, QString::fromLatin1(kItemIsDoneNotification), nullptr,
                                                        [this](const Notification& n) {
                                                            ++done;
                                                            if (n.userInfo.value(QStringLiteral("success")).toBool())
                                                                ++saved;
                                                        });
    }
    ~Views() { NotificationCenter::defaultCenter().removeObserver(&marker); }
};

// One pass over a fresh round; its real time in seconds, or a negative number when it did not save everything.
double timedPass(int round, QMap<QString, int>* served = nullptr, QStringList* pages = nullptr)
{
    Round r(round);
    if (!r.ok)
        return -1;
    Views views;
    QElapsedTimer timer;
    timer.start();
    OfflineQueue::mainQueue()->loadQueueWithReadingList();
    const int expected = 2 * int(r.pages.size());
    if (!bench::spinUntil([&] { return views.done.load() >= expected; }, 300000) || views.saved.load() != expected)
        return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (served)
        *served = r.server.requestCounts();
    if (pages)
        *pages = r.pages;
    return seconds;
}

// The floor: every file the server answered during a pass fetched once more, and one text-service call per
// page.
struct Floor {
    devserver::DevServer server;
    QStringList gets;   // path and query of every file
    QStringList texts;  // page URLs for the text service
    bool ok = false;

    Floor()
    {
        QMap<QString, int> served;
        QStringList pages;
        if (timedPass(999, &served, &pages) < 0 || !server.start())
            return;
        // The same files on this server: the pass's server had another port, which only the page URLs name.
        const QString oldBase = QUrl(pages.value(0)).adjusted(QUrl::RemovePath).toString();
        for (auto it = served.cbegin(); it != served.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("GET /corpus/")))
                gets << it.key().mid(4);
        }
        for (const QString& page : pages)
            texts << QString(page).replace(oldBase, server.baseUrl());
        ok = !gets.isEmpty();
    }
};

Floor& floorData()
{
    static Floor f;
    return f;
}

double timedFloor(Floor& f, int connections)
{
    QThreadPool pool;
    pool.setMaxThreadCount(connections);
    const int port = f.server.port();
    std::atomic<int> failed{0};
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : f.gets) {
        pool.start([port, path, &failed] {
            httplib::Client http("127.0.0.1", port);
            const auto res = http.Get(path.toStdString());
            if (!res || (res->status != 200 && res->status != 404))
                ++failed;
        });
    }
    for (const QString& url : f.texts) {
        pool.start([port, url, &failed] {
            httplib::Client http("127.0.0.1", port);
            const std::string body = "getItem=1&output=json&url=" + QString::fromLatin1(QUrl::toPercentEncoding(url)).toStdString();
            const auto res = http.Post("/v3beta/mobile", body, "application/x-www-form-urlencoded");
            if (!res || res->status != 200)
                ++failed;
        });
    }
    pool.waitForDone();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return failed.load() ? -1 : seconds;
}

void BM_CorpusOfflinePass(benchmark::State& state)
{
    Floor& f = floorData();
    if (!f.ok) {
        state.SkipWithError("the corpus could not be saved or served");
        return;
    }
    int round = 0;
    double own = 0;
    double floor = 0;
    double wide = 0;
    for (auto _ : state) {
        const double seconds = timedPass(++round);
        if (seconds < 0) {
            state.SkipWithError("the pass did not save every view of the corpus");
            break;
        }
        state.SetIterationTime(seconds);
        own += seconds;
        OfflineQueue* queue = OfflineQueue::mainQueue();
        const double floorSeconds = timedFloor(f, queue->maxActiveThreads());
        const double wideSeconds = timedFloor(f, queue->maxActiveThreads() * queue->maxActiveOperations());
        if (floorSeconds < 0 || wideSeconds < 0) {
            state.SkipWithError("a file of the floor could not be fetched");
            break;
        }
        floor += floorSeconds;
        wide += wideSeconds;
    }
    state.counters["pages"] = double(f.texts.size());
    state.counters["requests"] = double(f.gets.size() + f.texts.size());
    state.counters["floor_ms"] = state.iterations() ? 1000 * floor / double(state.iterations()) : 0;
    state.counters["vsFloor"] = floor > 0 ? own / floor : 0;
    state.counters["wide_floor_ms"] = state.iterations() ? 1000 * wide / double(state.iterations()) : 0;
    state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
}

BENCHMARK(BM_CorpusOfflinePass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
