// The offline pass over the devserver's corpus (a few dozen pages shaped like real sites': navigation, many
// images, lazy images, scripts, stylesheets, assets on hosts whose name lookup fails and on a refused port), both
// views of every page with their pictures, beside its floor: the same files fetched with plain GETs and the
// same text-service calls, on as many connections at once as the offline queue downloads pages (its main lane's
// width). The floor's list is what the server answered during a whole pass. Each round of the pass, and each floor,
// runs against a server of its own (a new port, so new addresses: nothing is found among the assets saved by an
// earlier round, and the text service reads every page anew, as it keeps what it read by address); the floors
// are fetched between the rounds, so both meet the same load. Goal: the pass within 1.5x of the floor.
// Counters: "floor_ms", "vsFloor" (the pass's time over the floor's), "wide_floor_ms" (the floor on as many
// connections as the pass may ever hold: its lanes times each downloader's asset queue), "pages", "requests" (of
// the floor), "pass_cpu_ms" and "floor_cpu_ms" (processor time of the whole program, server included, during
// each: a pass that cannot go faster for want of processors shows it here).
#include "BenchMain.h"
#include "BenchOffline.h"
#include "devserver/DevServer.h"

#include "data/DataOperationQueue.h"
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

#include <algorithm>
#include <atomic>
#include <memory>

#include <sys/resource.h>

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

// The processor time of the whole program so far, in seconds.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one timed run took: real and processor time, in seconds; a negative real time when it failed.
struct Timing {
    double seconds = -1;
    double cpu = 0;
};

// One pass over a fresh round.
Timing timedPass(int round, QMap<QString, int>* served = nullptr, QStringList* pages = nullptr)
{
    Round r(round);
    if (!r.ok)
        return {};
    Views views;
    QElapsedTimer timer;
    timer.start();
    const double cpu = processorSeconds();
    OfflineQueue* queue = OfflineQueue::mainQueue();
    queue->loadQueueWithReadingList();
    const int expected = 2 * int(r.pages.size());
    // An article view is reported once its text is written, while its pictures may still be on their way: the
    // pass has ended when every view is reported and neither lane nor the database queue has work left.
    const auto ended = [&] {
        return views.done.load() >= expected && queue->operationCount() == 0
            && queue->speedQueue()->operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
    };
    if (!bench::spinUntil(ended, 300000) || views.saved.load() != expected)
        return {};
    const Timing timing{double(timer.nsecsElapsed()) / 1e9, processorSeconds() - cpu};
    if (served)
        *served = r.server.requestCounts();
    if (pages)
        *pages = r.pages;
    return timing;
}

// The floor: every file the server answered during a pass fetched once more, and one text-service call per
// page.
struct Floor {
    QStringList gets;  // path and query of every file
    QStringList pages; // path of every page, for the text service
    bool ok = false;

    Floor()
    {
        QMap<QString, int> served;
        QStringList urls;
        if (timedPass(999, &served, &urls).seconds < 0)
            return;
        for (auto it = served.cbegin(); it != served.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("GET /corpus/")))
                gets << it.key().mid(4);
        }
        for (const QString& url : urls)
            pages << QUrl(url).path(QUrl::FullyEncoded);
        ok = !gets.isEmpty();
    }
};

Floor& floorData()
{
    static Floor f;
    return f;
}

Timing timedFloor(const Floor& f, int connections)
{
    // A server of its own, as each round of the pass has: the text service reads every page anew.
    devserver::DevServer server;
    if (!server.start())
        return {};
    QStringList texts;
    for (const QString& page : f.pages)
        texts << server.baseUrl() + page;
    QThreadPool pool;
    pool.setMaxThreadCount(connections);
    const int port = server.port();
    std::atomic<int> failed{0};
    QElapsedTimer timer;
    timer.start();
    const double cpu = processorSeconds();
    for (const QString& path : f.gets) {
        pool.start([port, path, &failed] {
            httplib::Client http("127.0.0.1", port);
            const auto res = http.Get(path.toStdString());
            if (!res || (res->status != 200 && res->status != 404))
                ++failed;
        });
    }
    for (const QString& url : texts) {
        pool.start([port, url, &failed] {
            httplib::Client http("127.0.0.1", port);
            const std::string body = "getItem=1&output=json&url=" + QString::fromLatin1(QUrl::toPercentEncoding(url)).toStdString();
            const auto res = http.Post("/v3beta/mobile", body, "application/x-www-form-urlencoded");
            if (!res || res->status != 200)
                ++failed;
        });
    }
    pool.waitForDone();
    const Timing timing{double(timer.nsecsElapsed()) / 1e9, processorSeconds() - cpu};
    return failed.load() ? Timing{} : timing;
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
    double ownCpu = 0;
    double floorCpu = 0;
    for (auto _ : state) {
        const Timing pass = timedPass(++round);
        if (pass.seconds < 0) {
            state.SkipWithError("the pass did not save every view of the corpus");
            break;
        }
        state.SetIterationTime(pass.seconds);
        own += pass.seconds;
        ownCpu += pass.cpu;
        OfflineQueue* queue = OfflineQueue::mainQueue();
        const Timing narrow = timedFloor(f, queue->maxActiveThreads());
        const Timing wideFloor = timedFloor(f, queue->maxActiveThreads() * queue->maxActiveOperations());
        if (narrow.seconds < 0 || wideFloor.seconds < 0) {
            state.SkipWithError("a file of the floor could not be fetched");
            break;
        }
        floor += narrow.seconds;
        floorCpu += narrow.cpu;
        wide += wideFloor.seconds;
    }
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["pages"] = double(f.pages.size());
    state.counters["requests"] = double(f.gets.size() + f.pages.size());
    state.counters["pass_cpu_ms"] = 1000 * ownCpu / runs;
    state.counters["floor_cpu_ms"] = 1000 * floorCpu / runs;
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
