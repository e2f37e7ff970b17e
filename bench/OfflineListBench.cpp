// Downloading a saved list of 20 items for offline reading, both views of every item, from the loopback
// product server (article text service and pages) through the offline queue's list pass. Every iteration
// downloads a new list (new pages, new images), so nothing is found on disk. Counters: "items_per_second"
// (items with both views saved) and "peak_rss_mb" (the process's peak resident memory).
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

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <atomic>

namespace {

// The benchmark publishes generated stories on the loopback server, inserts matching rows into the
// items table, then starts the main queue and waits until enough done notifications have been
// counted. The round number ties the parts together: it is in every path and in every row id.
// page() writes the same stylesheet and image paths that the loop registers on the server, so a
// change to one needs the same change to the other. Pages, rows and the zeroed counter must be
// ready before the queue starts, and that set-up runs with the timer paused.
constexpr int kItems = 20;

using bench::runSql;

// Paths start at the server's root and carry the round and the story: page(2, 5) asks for
// /b2/site.css and for /b2/img5_0.png to /b2/img5_2.png.
QByteArray page(int round, int n)
{
    QByteArray body = "<html><head><title>Story</title><link rel=\"stylesheet\" href=\"/b" + QByteArray::number(round)
        + "/site.css\"></head><body><article>";
    for (int p = 0; p < 8; ++p)
        body += "<p>Paragraph " + QByteArray::number(p) + " of story " + QByteArray::number(n)
            + " is long enough for the extractor to keep it as part of the article text.</p>";
    for (int i = 0; i < 3; ++i)
        body += "<img src=\"/b" + QByteArray::number(round) + "/img" + QByteArray::number(n) + "_"
            + QByteArray::number(i) + ".png\" width=\"100\" height=\"60\">";
    return body + "</article></body></html>";
}

QByteArray png()
{
    static const unsigned char bytes[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                          0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                          0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                                          0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                                          0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The size is passed because the data holds zero bytes, where a constructor taking a C string
    // would stop.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

void BM_OfflineListDownload(benchmark::State& state)
{
    devserver::DevServer server;
    if (!server.start()) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    bench::useLoopbackServer(server.apiBaseUrl(), server.textServiceUrl());

    // Atomic, so the count holds even if a notification is posted on another thread than the one
    // polling it.
    std::atomic<int> done{0};
    // Only its address is used, as the observer's identity when adding and removing it.
    int marker = 0;
    NotificationCenter::defaultCenter().addObserver(&marker, QString::fromLatin1(kItemIsDoneNotification), nullptr,
                                                    [&done](const Notification&) { ++done; });
    int round = 0;
    qint64 items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QStringList inserts;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The relative bg.png resolves beside the stylesheet, to the path registered next.
        server.addPage(QStringLiteral("/b%1/site.css").arg(round), "body { background: url(bg.png) }", "text/css");
        server.addPage(QStringLiteral("/b%1/bg.png").arg(round), png(), "image/png");
        for (int n = 0; n < kItems; ++n) {
            for (int i = 0; i < 3; ++i)
                server.addPage(QStringLiteral("/b%1/img%2_%3.png").arg(round).arg(n).arg(i), png(), "image/png");
            const QString url = server.addPage(QStringLiteral("/b%1/story%2.html").arg(round).arg(n), page(round, n));
            // Unique across rounds while kItems is at most 100: round 3, item 7 gives 307.
            const int u = round * 100 + n;
            inserts << QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                                      "offline_web, offline_text, time_added_to_device, status) VALUES "
                                      "(%1, %1, '%2', '%2', %3, 1, 0, 0, %3, 0)")
                           .arg(u)
                           .arg(url)
                           .arg(now);
        }
        runSql(inserts);
        setDefault(QStringLiteral("lastDownloadListTime"), 0);
        // Without this the second round would start at 40 and its wait would end at once.
        done = 0;
        state.ResumeTiming();

        OfflineQueue::mainQueue()->loadQueueWithReadingList();
        if (!bench::spinUntil([&done] { return done.load() >= 2 * kItems; }, 60000)) {
            state.SkipWithError("the list did not finish downloading");
            // Leaves the loop instead of returning, so the observer, whose lambda refers to the
            // local counter, is still removed.
            break;
        }
        items += kItems;
    }
    NotificationCenter::defaultCenter().removeObserver(&marker);
    // kIsRate divides by the measured time, which leaves out the paused set-up: five full rounds
    // give 100 items over that time.
    state.counters["items_per_second"] = benchmark::Counter(double(items), benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
}

BENCHMARK(BM_OfflineListDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
