// The list page ("mobile.html") in its host on the real engine. Loading the page to its first painted rows, with
// 25 and with 2,000 saved items, beside the floor: a bare web view of the same size loading the same rows as a
// static HTML page (the page's own markup and stylesheet, without its scripts and the bridge's signal frame) to
// its first painted frame (the counter "x_floor": the page's time over the floor's; each floor runs before its
// page). And the memory of the program and its engine processes after scrolling through all 2,000 rows, against
// after the first screen (counter "growth": the ratio).
#include "BenchWeb.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "offline/AppCache.h"
#include "platform/foundation/Url.h"
#include "platform/sqlite/Database.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewSchemes.h"
#include "screens/MGNNavigationController.h"
#include "webapp/MGNAppController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include <unistd.h>

namespace {

QString shippedFolder()
{
    return QStringLiteral(STW_BUILD_RESOURCES_DIR "/manifest/cache");
}

bool runOnQueue(const std::shared_ptr<DataOperation>& op)
{
    std::atomic<bool> done = false;
    op->setCallback([&done](const DataOperationPtr&) { done = true; });
    DataOperationQueue::mainQueue()->addOperation(op);
    return bench::spinUntil([&] { return done.load(); }, 60000) && op->success();
}

int g_items = 0;
bool ensureItems(int count)
{
    if (g_items >= count)
        return true;
    const bool ok = runOnQueue(std::make_shared<bench::FillList>(g_items + 1, count));
    g_items = count;
    return ok;
}

int rowCount(MGNAppController& host)
{
    return host.stringByEvaluatingJavaScriptFromString(QStringLiteral("String(document.querySelectorAll('#rows .row').length)"))
        .toInt();
}

struct Screen {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    QTemporaryDir staticFolder;

    Screen()
    {
        window->makeKeyAndVisible();
        ui::Screen::main().widget()->show();
        QDir().mkpath(staticFolder.filePath(QStringLiteral("css")));
        QFile::copy(shippedFolder() + QStringLiteral("/css/list.css"), staticFolder.filePath(QStringLiteral("css/list.css")));
    }
    static Screen& shared()
    {
        static Screen* screen = new Screen; // lives to the end of the process, with the engine
        return *screen;
    }

    std::shared_ptr<MGNAppController> host;

    // The list host (made once, as the application makes it), its page loaded again, to its first painted rows.
    MGNAppController* openList(int rows)
    {
        if (!host) {
            host = MGNViewController::make<MGNAppController>();
            host->setEnableInfiniteScroll(true);
            auto nav = std::make_shared<MGNNavigationController>();
            nav->pushViewController(host, false);
            window->setRootViewController(nav);
        } else {
            host->stringByEvaluatingJavaScriptFromString(QStringLiteral("window.stwOldPage = true; 'ok'"));
        }
        host->loadFileNamed(QStringLiteral("mobile.html"));
        const auto shown = [&] {
            return host->pageReady() && host->stringByEvaluatingJavaScriptFromString(QStringLiteral("String(!window.stwOldPage)")) == QLatin1String("true")
                   && rowCount(*host) >= rows;
        };
        if (!bench::spinUntil(shown, 30000))
            return nullptr;
        if (!bench::painted([&](const QString& s) { return host->stringByEvaluatingJavaScriptFromString(s); }))
            return nullptr;
        return host.get();
    }

    // The list page's rows as a static page (its markup and stylesheet, no script), written once per size.
    QString staticPage(int rows)
    {
        const QString path = staticFolder.filePath(QStringLiteral("rows-%1.html").arg(rows));
        if (QFile::exists(path))
            return path;
        MGNAppController* list = openList(std::min(rows, 25));
        if (!list)
            return QString();
        const QString html = bench::staticMarkup(
            list->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.documentElement.outerHTML")));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("<!DOCTYPE html>\n");
        file.write(html.toUtf8());
        return path;
    }
};

double g_floorMs[2] = {0, 0}; // by size: 25, 2,000

// The floor: a bare web view the size of the screen loading the static rows to its first painted frame.
void BM_StaticRowsToFirstPaint_Floor(benchmark::State& state)
{
    const int items = int(state.range(0));
    Screen& screen = Screen::shared();
    if (!ensureItems(items)) {
        state.SkipWithError("the list could not be filled");
        return;
    }
    const QString page = screen.staticPage(items);
    if (page.isEmpty()) {
        state.SkipWithError("the list page did not show its rows");
        return;
    }
    auto bare = bench::BareWebView::make();
    const auto loadToPaint = [&] { return bare->loadToPaint(page); };
    if (!loadToPaint()) // the engine's page process starts with the first load: not measured
        state.SkipWithError("the bare web view did not paint");
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (!loadToPaint()) {
            state.SkipWithError("the bare web view did not paint");
            break;
        }
    }
    if (!state.error_occurred() && state.iterations() > 0)
        g_floorMs[items > 25 ? 1 : 0] = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
    bare->window->setHidden(true);
    screen.window->makeKeyAndVisible();
}

void BM_ListPageToFirstRows(benchmark::State& state)
{
    const int items = int(state.range(0));
    Screen& screen = Screen::shared();
    if (!ensureItems(items) || !screen.openList(25)) { // the first load starts the page process: not measured
        state.SkipWithError("the list page did not show its rows");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (!screen.openList(25)) {
            state.SkipWithError("the list page did not show its rows");
            return;
        }
    }
    const double floor = g_floorMs[items > 25 ? 1 : 0];
    if (floor > 0 && state.iterations() > 0)
        state.counters["x_floor"] = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations()) / floor;
}

// A load takes a tenth of a second or more: three seconds of each gives a ratio that one slow load does not sway.
BENCHMARK(BM_StaticRowsToFirstPaint_Floor)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ListPageToFirstRows)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_StaticRowsToFirstPaint_Floor)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ListPageToFirstRows)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Scrolling to the end of 2,000 rows, a page of rows at a time, against the memory after the first screen.
void BM_ListPageMemoryThrough2000Rows(benchmark::State& state)
{
    Screen& screen = Screen::shared();
    if (!ensureItems(2000)) {
        state.SkipWithError("the list could not be filled");
        return;
    }
    double first = 0, last = 0, firstOwn = 0, lastOwn = 0;
    int rows = 0;
    for (auto _ : state) {
        MGNAppController* host = screen.openList(25);
        if (!host) {
            state.SkipWithError("the list page did not show its rows");
            return;
        }
        bench::spinUntil([] { return false; }, 500); // the first screen's images and layout settle
        first = bench::residentMegabytesWithChildren();
        firstOwn = bench::residentMegabytes(getpid());
        while ((rows = rowCount(*host)) < 2000) {
            host->stringByEvaluatingJavaScriptFromString(QStringLiteral("window.scrollTo(0, document.body.scrollHeight)"));
            if (!bench::spinUntil([&] { return rowCount(*host) > rows; }, 15000)) {
                state.SkipWithError("the next page of rows did not come");
                return;
            }
        }
        bench::painted([&](const QString& s) { return host->stringByEvaluatingJavaScriptFromString(s); });
        bench::spinUntil([] { return false; }, 500);
        last = bench::residentMegabytesWithChildren();
        lastOwn = bench::residentMegabytes(getpid());
    }
    state.counters["rows"] = rows;
    state.counters["first_MB"] = first;
    state.counters["after2000_MB"] = last;
    state.counters["growth"] = first > 0 ? last / first : 0;
    state.counters["engine_growth_MB"] = (last - lastOwn) - (first - firstOwn);
    state.counters["own_growth_MB"] = lastOwn - firstOwn;
}
BENCHMARK(BM_ListPageMemoryThrough2000Rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithEngine(argc, argv, [] {
        AppCache::mainCache()->setBaseURL(Url::fromLocalFile(shippedFolder() + QLatin1Char('/')));
        return true;
    });
}
