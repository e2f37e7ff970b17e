// The web view on the real engine: synchronous script evaluations per second (the command bridge drains and
// calls back through them), and the time from asking for a local page to its did-finish.
#include "BenchMain.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewSchemes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

using namespace ui;

namespace {

class FinishCounter : public WebViewDelegate {
public:
    void webViewDidFinishLoad(WebView*) override { ++finished; }
    void didFailLoadWithError(WebView*, const UrlError&) override { ++failed; }
    int finished = 0;
    int failed = 0;
};

// A page like the app's own: some markup, a script and a style sheet beside it.
QUrl writePage(const QTemporaryDir& dir)
{
    // The page names its style sheet and script by relative paths, so all three files must share
    // one folder. The QFile objects close when the function returns, which flushes their contents
    // before a caller can load the page.
    QFile css(dir.filePath(QStringLiteral("page.css")));
    css.open(QIODevice::WriteOnly);
    css.write("body { font: 16px sans-serif; margin: 8px; } p { line-height: 1.4; }");
    QFile js(dir.filePath(QStringLiteral("page.js")));
    js.open(QIODevice::WriteOnly);
    // Draining returns the queue as JSON and empties it. Nothing here fills the queue, so each
    // evaluation in the benchmark answers "[]" and the time is that of the call itself.
    js.write("var app = { queue: [], _drainQueue: function () { var t = JSON.stringify(this.queue); "
             "this.queue = []; return t; } };");
    QFile html(dir.filePath(QStringLiteral("page.html")));
    html.open(QIODevice::WriteOnly);
    QByteArray body = "<!DOCTYPE html><html><head><meta charset='utf-8'><link rel='stylesheet' href='page.css'>"
                      "<script src='page.js'></script></head><body>";
    for (int i = 0; i < 50; ++i)
        body += "<p>A paragraph of a saved article, long enough to wrap over a few lines of the phone's screen.</p>";
    body += "</body></html>";
    html.write(body);
    return QUrl::fromLocalFile(dir.filePath(QStringLiteral("page.html")));
}

// The order of members matters: page is written into dir, so dir must be declared first.
// Destruction runs in reverse, which removes the folder last.
struct Fixture {
    QTemporaryDir dir;
    QUrl page = writePage(dir);
    std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect(0, 0, 320, 480));
    std::shared_ptr<FinishCounter> counter = std::make_shared<FinishCounter>();
    std::shared_ptr<Window> window = std::make_shared<Window>();

    Fixture()
    {
        web->setDelegate(counter);
        window->addSubview(web);
        window->makeKeyAndVisible();
        Screen::main().widget()->show();
    }
    // Waits for the finish count to rise above its value at the start, not for a flag, so one
    // fixture can load repeatedly: the third load starts at 2 and waits for 3. Returns false if
    // the wait runs out.
    bool load()
    {
        const int before = counter->finished;
        web->loadRequest(UrlRequest(page));
        return bench::spinUntil([&] { return counter->finished > before; }, 10000);
    }
};

void BM_SynchronousEvaluation(benchmark::State& state)
{
    Fixture f;
    if (!f.load()) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        QString answer = f.web->stringByEvaluatingJavaScriptFromString(QStringLiteral("app._drainQueue();"));
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because the engine does much of its work in other processes, which this
// thread's CPU time would miss.
BENCHMARK(BM_SynchronousEvaluation)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LocalPageLoadToDidFinish(benchmark::State& state)
{
    // Building the fixture is not timed, and its one web view serves all iterations, so later
    // loads fetch the same page again.
    Fixture f;
    for (auto _ : state) {
        if (!f.load()) {
            state.SkipWithError("the page did not load");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalPageLoadToDidFinish)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    registerWebViewSchemes(); // before the application object
    // Must be set before the engine starts, as it reads the variable then.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return bench::run<QApplication>(argc, argv, [] {
        Device::configure(QCoreApplication::arguments());
        return true;
    });
}
