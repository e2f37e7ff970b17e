// Saving pages for offline reading.
//
// - SavePage: the web downloader saves a page with 50 images and 5 stylesheets (each with one more image)
//   from the loopback web site into an empty store, as a first save does. Beside it, WgetSavePage times
//   `wget --page-requisites --convert-links` saving the same page from the same server into an empty folder.
//   Emptying the store or the folder is not timed. Goal: faster than wget. SavePage/again:1 saves the page
//   again over the files of the last save (a refresh).
// - RewritePage: rewriting a 1 MB page (images, stylesheets, inline styles, scripts) in MB/s. Goal: at
//   least 20 MB/s. RewritePass times its passes one by one.
// - RewriteHostilePage: 3 MB pages made to defeat the rewriting passes (unfinished tags and declarations, an
//   address of "&" without ";") beside a normal page of the same size. Goal: vsNormal at most 3.
#include "BenchMain.h"
#include "offline/AssetManager.h"
#include "offline/AssetProcessor.h"
#include "offline/FileDownloader.h"
#include "offline/LiteralReplacer.h"
#include "offline/WebDownloader.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Paths.h"
#include "support/servers/WebSite.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kImages = 50;
constexpr int kStylesheets = 5;

test::WebSite& site()
{
    static test::WebSite* const shared = [] {
        auto* s = new test::WebSite();
        s->addBenchPage(kImages, kStylesheets);
        // Served as a web server serves: connections kept alive between requests (both clients use that).
        // Every idle kept connection holds one server thread until it times out, so there are threads to
        // spare for the asset lanes' connections. The site lives for the whole process: a kept connection
        // never holds up its stop.
        httplib::Server& http = s->server().server();
        http.set_keep_alive_max_count(1000);
        http.set_keep_alive_timeout(2);
        http.new_task_queue = [] { return new httplib::ThreadPool(64); };
        if (!s->start())
            qFatal("cannot start the loopback web site");
        return s;
    }();
    return *shared;
}

void SavePage(benchmark::State& state)
{
    const QString url = site().url("/bench/page.html").toString();
    OperationQueue lane;
    qint64 uniqueId = 1;
    const QString cache = AssetManager::generalManager()->PATH_CACHE();
    for (auto _ : state) {
        // A first save starts from an empty store, as wget starts from an empty folder (not timed); a save
        // again replaces the files the last one wrote.
        if (!state.range(1)) {
            state.PauseTiming();
            Paths::removeRecursively(cache);
            state.ResumeTiming();
        }
        auto downloader = std::make_shared<WebDownloader>(
            Item(QVariantMap{{"unique_id", uniqueId}, {"url", url}, {"given_url", url}}));
        ++uniqueId;
        downloader->setRefresh(true); // fetch every asset, whatever the registry knows
        downloader->setMaxActiveOperations(int(state.range(0))); // asset downloads at once
        downloader->setIsDoneHook([](const std::shared_ptr<WebDownloader>&) {}); // no offline queue here
        lane.addOperation(downloader);
        downloader->waitUntilFinished();
        QCoreApplication::processEvents(); // runs the (empty) report, which lets the downloader go
        if (!downloader->success() || downloader->imageCount() != kImages + kStylesheets
            || downloader->stylesheetCount() != kStylesheets) {
            state.SkipWithError("the page was not saved whole");
            break;
        }
    }
    state.counters["files"] = 1 + kImages + 2 * kStylesheets;
}
BENCHMARK(SavePage)->ArgNames({"lanes", "again"})->Args({3, 0})->Args({3, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void WgetSavePage(benchmark::State& state)
{
    const QString wget = QStandardPaths::findExecutable("wget");
    if (wget.isEmpty()) {
        state.SkipWithError("wget is not installed");
        return;
    }
    const QString url = site().url("/bench/page.html").toString();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>(); // empty, as the store is for SavePage (not timed)
        state.ResumeTiming();
        QProcess process;
        process.start(wget, {"--quiet", "--page-requisites", "--convert-links", "--no-proxy", "--tries=1",
                             "--directory-prefix", folder->path(), url});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("wget failed");
            break;
        }
        state.PauseTiming();
        int files = 0;
        for (QDirIterator it(folder->path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++files;
        folder.reset();
        state.ResumeTiming();
        if (files != 1 + kImages + 2 * kStylesheets) {
            state.SkipWithError("wget did not save the page whole");
            break;
        }
    }
    state.counters["files"] = 1 + kImages + 2 * kStylesheets;
}
BENCHMARK(WgetSavePage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A delegate that takes no downloads: only the rewriting is measured.
class RewriteOnly : public AssetProcessorDelegate {
public:
    Url processorBaseURL() const override { return Url(QStringLiteral("http://news.example.com/2024/story.html")); }
    bool acceptsAssetRequests() const override { return true; }
    bool requestAssetPackage(const AssetPtr&, int) override { return false; }
};

// A page of about `size` characters: images, stylesheets, inline styles, scripts and text.
QString pageOfSize(qsizetype size)
{
    QString page = QStringLiteral("<!DOCTYPE html><html><head><title>Long read</title>\n");
    for (int s = 0; s < 10; ++s)
        page += QStringLiteral("<link rel=\"stylesheet\" href=\"/static/css/part%1.css\">\n").arg(s);
    page += QStringLiteral("<style>@import url(/static/print.css); .hero{background:url(img/hero.jpg)}</style>\n"
                           "<script src=\"https://ads.example.net/tag.js\"></script></head><body>\n");
    int n = 0;
    while (page.size() < size) {
        page += QStringLiteral("<p>Paragraph %1 of a long article, written to be read offline on a train, with "
                               "<a href=\"/related/%1\">a link</a> and <em>some emphasis</em> in the middle of "
                               "the sentence so that it looks like real text.</p>\n")
                    .arg(n);
        if (n % 4 == 0)
            page += QStringLiteral("<img src=\"/media/%1/photo.jpg?w=640&amp;h=480\" alt=\"photo %1\">\n").arg(n);
        if (n % 9 == 0)
            page += QStringLiteral("<div style=\"background-image:url('/media/%1/bg.png')\">box</div>\n").arg(n);
        if (n % 25 == 0)
            page += QStringLiteral("<iframe src=\"https://www.youtube.com/embed/v%1\"></iframe>"
                                   "<script src=\"http://tracker.example.org/t%1.js\"></script>\n")
                        .arg(n);
        ++n;
    }
    return page + QStringLiteral("</body></html>\n");
}

QString megabytePage()
{
    return pageOfSize(1024 * 1024);
}

void RewritePage(benchmark::State& state)
{
    const QString page = megabytePage();
    RewriteOnly delegate;
    for (auto _ : state) {
        AssetProcessor processor(page, &delegate, AssetProcessor::ProcessMarkup);
        processor.processMarkup();
        benchmark::DoNotOptimize(processor.markup().size());
    }
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
}
BENCHMARK(RewritePage)->Unit(benchmark::kMillisecond);

// One pass of the rewriting at a time (0 HTML images, 1 CSS images, 2 links, 3 @import, 4 absolutes), to show
// where the time of RewritePage goes.
void RewritePass(benchmark::State& state)
{
    const QString page = megabytePage();
    RewriteOnly delegate;
    for (auto _ : state) {
        AssetProcessor processor(page, &delegate, AssetProcessor::ProcessMarkup);
        switch (state.range(0)) {
        case 0: processor.processImages(LiteralReplacer::CompareHtml, nullptr); break;
        case 1: processor.processImages(LiteralReplacer::CompareStylesheet, nullptr); break;
        case 2: processor.processStylesheets(LiteralReplacer::CompareHtml, nullptr); break;
        case 3: processor.processStylesheets(LiteralReplacer::CompareStylesheet, nullptr); break;
        default: {
            LiteralReplacerAbsolutes absolutes(LiteralReplacer::absolutesPattern());
            absolutes.setProcessor(&processor);
            QString text = page;
            absolutes.replaceAll(text, QString());
            benchmark::DoNotOptimize(text.size());
        }
        }
        benchmark::DoNotOptimize(processor.markup().size());
    }
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
}
BENCHMARK(RewritePass)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Hostile pages beside a normal page of the same size (3 MB): 0 the normal page (the floor), 1 "<img " repeated,
// 2 "<img " repeated and closed by one ">" at the end, 3 "background:" repeated (with the "(" of a url at the
// end), 4 an image address of "&" without ";". Rewriting must stay linear in the page: each hostile page is
// rewritten within 3x of the normal one. The counter "vsNormal" is the page's time over the normal page's,
// measured in the same run.
constexpr qsizetype kHostileSize = 3 * 1024 * 1024;

QString hostilePage(int kind)
{
    if (kind == 0)
        return pageOfSize(kHostileSize);
    const QString head = QStringLiteral("<html><body><img src=\"/media/a.png\">");
    const QString pieces[] = {QString(), QStringLiteral("<img "), QStringLiteral("<img "), QStringLiteral("background:"),
                              QStringLiteral("&")};
    const QString tails[] = {QString(), QString(), QStringLiteral(">"), QStringLiteral("("), QStringLiteral("\">")};
    QString page = head + (kind == 4 ? QStringLiteral("<img src=\"") : QString());
    page.reserve(kHostileSize + 64);
    while (page.size() < kHostileSize)
        page += pieces[kind];
    return page + tails[kind] + QStringLiteral("</body></html>");
}

double rewriteSeconds(const QString& page, RewriteOnly& delegate)
{
    QElapsedTimer timer;
    timer.start();
    AssetProcessor processor(page, &delegate, AssetProcessor::ProcessMarkup);
    processor.processMarkup();
    benchmark::DoNotOptimize(processor.markup().size());
    return double(timer.nsecsElapsed()) / 1e9;
}

void RewriteHostilePage(benchmark::State& state)
{
    const QString page = hostilePage(int(state.range(0)));
    const QString normal = hostilePage(0);
    RewriteOnly delegate;
    double own = 0;
    double floor = 0;
    for (auto _ : state) {
        const double seconds = rewriteSeconds(page, delegate);
        state.SetIterationTime(seconds);
        own += seconds;
        // The floor, in the same run: the normal page of the same size (not timed).
        floor += rewriteSeconds(normal, delegate);
    }
    state.counters["vsNormal"] = floor > 0 ? own / floor : 0;
    state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(RewriteHostilePage)
    ->ArgNames({"kind"})
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One image download: 0 through a long-lived queue, 1 on the calling thread, 2 through a new queue. The
// per-request cost that SavePage pays 61 times.
void SingleDownload(benchmark::State& state)
{
    const Url url(site().url(state.range(1) ? "/bench/page.html" : "/bench/img/x.png").toString());
    OperationQueue queue;
    for (auto _ : state) {
        auto d = std::make_shared<FileDownloader>(url, nullptr, nullptr);
        if (state.range(0) == 2) {
            OperationQueue fresh;
            fresh.addOperation(d);
            d->waitUntilFinished();
        } else if (state.range(0)) {
            d->main();
        } else {
            queue.addOperation(d);
            d->waitUntilFinished();
        }
    }
}
BENCHMARK(SingleDownload)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
