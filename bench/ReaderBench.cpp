// The reader on the real engine. Opening a downloaded article to the first painted frame after the template
// said READY, beside the floor: a bare web view of the same size loading the same saved "text.html" to its first
// painted frame (the reader's counter "x_floor": its time over the floor's; the floor runs first). And the
// process's memory after opening 20 articles in turn, against after the first (counter "growth": the ratio).
// And a theme change of the shown article to its next painted frame, beside the floor to beat: a reload of the
// same article to its first painted frame (counter "x_reload": the theme change's time over the reload's).
#include "BenchMain.h"

#include "reader/Reader.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderWebView.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "offline/AssetManager.h"
#include "platform/foundation/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewSchemes.h"
#include "screens/MGNNavigationController.h"
#include "screens/VorodIvevor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

namespace {

class Shell : public HeadlessAppDelegate {
public:
    MGNNavigationController* navigationController() override { return nav.get(); }
    std::shared_ptr<MGNNavigationController> nav;
};

QByteArray articleText()
{
    QFile fixture(QStringLiteral(STW_READER_FIXTURES_DIR "/long.html"));
    fixture.open(QIODevice::ReadOnly);
    return fixture.readAll();
}

// An item of the list whose article view is saved under its unique id.
ItemPtr savedArticle(qint64 uniqueId)
{
    const QString path = AssetManager::generalManager()->pathForText(uniqueId);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(articleText());
    auto item = std::make_shared<Item>();
    item->setUniqueId(uniqueId);
    item->setItemId(100000 + uniqueId);
    item->setGivenURL(Url(QStringLiteral("https://railjournal.example/story-%1").arg(uniqueId)));
    item->setStatus(0);
    item->setIsVideo(0);
    item->setOfflineText(1);
    return item;
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// One screen for the whole program: Google Benchmark runs a benchmark function more than once, and the shared
// reader stays in the screen's navigation stack between the runs.
struct Screen {
    std::shared_ptr<VorodIvevor> window = std::make_shared<VorodIvevor>();
    std::shared_ptr<MGNNavigationController> nav = std::make_shared<MGNNavigationController>();
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();

    Screen()
    {
        nav->setNavigationBarHidden(true, false);
        nav->pushViewController(std::make_shared<ui::ViewController>(), false);
        shell->nav = nav;
        AppDelegateServices::setShared(shell);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ui::Screen::main().widget()->show();
    }
    static Screen& shared()
    {
        static Screen* screen = new Screen; // lives to the end of the process, like the application's window
        return *screen;
    }
};

// The next frame the page paints.
template <typename Js>
bool painted(Js js)
{
    js(QStringLiteral("window.stwPainted = false; requestAnimationFrame(function () {"
                      " requestAnimationFrame(function () { window.stwPainted = true; }); }); 'ok'"));
    return bench::spinUntil([&] { return js(QStringLiteral("String(window.stwPainted)")) == QLatin1String("true"); }, 10000);
}

bool openToPaint(const std::shared_ptr<Reader>& reader, const ItemPtr& item)
{
    // The reader is loaded, with this item, in a document after the one shown now (reopening the item shown
    // now would otherwise count as loaded before its new document came).
    const quint64 before = reader->webView()->committedDocument().number;
    if (!reader->showWithItem(item, false, std::nullopt, 1))
        return false;
    if (!bench::spinUntil([&] {
            return reader->loaded() && reader->itemLoaded() && reader->itemLoaded()->uniqueId() == item->uniqueId() &&
                   reader->webView()->committedDocument().number != before;
        }, 15000))
        return false;
    return painted([&](const QString& s) { return reader->webView()->stringByEvaluatingJavaScriptFromString(s); });
}

class LoadCounter : public ui::WebViewDelegate {
public:
    void webViewDidFinishLoad(ui::WebView*) override { ++finished; }
    int finished = 0;
};

// The floor's mean time per load in milliseconds, once it has run.
double floorMilliseconds = 0;

// A bare web view the size of the screen in a shown window of its own (a web view lays out and paints only
// when shown with a size), loading a saved article's "text.html" file itself, to its first painted frame.
void BM_BareWebViewTextToFirstPaint_Floor(benchmark::State& state)
{
    Screen& screen = Screen::shared();
    const ItemPtr items[2] = {savedArticle(1), savedArticle(2)};
    auto web = std::make_shared<ui::WebView>(ui::Screen::main().bounds());
    auto counter = std::make_shared<LoadCounter>();
    web->setDelegate(counter);
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->addSubview(web);
    window->makeKeyAndVisible();
    ui::Screen::main().widget()->show();
    const auto loadToPaint = [&](const ItemPtr& item) {
        const int finished = counter->finished;
        web->loadRequest(UrlRequest(QUrl::fromLocalFile(AssetManager::generalManager()->pathForText(item->uniqueId()))));
        return bench::spinUntil([&] { return counter->finished > finished; }, 15000) &&
               painted([&](const QString& s) { return web->stringByEvaluatingJavaScriptFromString(s); });
    };
    const bool warm = loadToPaint(items[1]); // the engine's page process starts with the first load: not measured
    if (!warm || web->stringByEvaluatingJavaScriptFromString(QStringLiteral("String(document.body.offsetHeight)")).toInt() <= 0)
        state.SkipWithError("the bare web view did not lay out the page");
    int next = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (!loadToPaint(items[next])) {
            state.SkipWithError("the bare web view did not paint");
            break;
        }
        next = 1 - next;
    }
    if (!state.error_occurred() && state.iterations() > 0)
        floorMilliseconds = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
    window->setHidden(true);
    web->setDelegate(nullptr);
    screen.window->makeKeyAndVisible(); // the reader's window again
}
BENCHMARK(BM_BareWebViewTextToFirstPaint_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReaderOpenArticleToFirstPaint(benchmark::State& state)
{
    Screen& screen = Screen::shared();
    (void)screen;
    auto reader = Reader::mainReader();
    const ItemPtr items[2] = {savedArticle(1), savedArticle(2)};
    openToPaint(reader, items[1]); // the engine's page process starts with the first load: not measured
    int next = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (!openToPaint(reader, items[next])) {
            state.SkipWithError("the article did not open");
            return;
        }
        next = 1 - next;
    }
    if (floorMilliseconds > 0 && state.iterations() > 0)
        state.counters["x_floor"] = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations()) / floorMilliseconds;
}
BENCHMARK(BM_ReaderOpenArticleToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nothing is kept per article: the memory after the twentieth article against after the first.
void BM_ReaderMemoryOverTwentyArticles(benchmark::State& state)
{
    Screen& screen = Screen::shared();
    (void)screen;
    auto reader = Reader::mainReader();
    std::vector<ItemPtr> items;
    for (int i = 0; i < 21; ++i)
        items.push_back(savedArticle(100 + i));
    double first = 0, last = 0;
    for (auto _ : state) {
        if (!openToPaint(reader, items[0])) {
            state.SkipWithError("the article did not open");
            return;
        }
        first = residentMegabytes();
        for (int i = 1; i < 21; ++i)
            if (!openToPaint(reader, items[size_t(i)])) {
                state.SkipWithError("an article did not open");
                return;
            }
        last = residentMegabytes();
    }
    state.counters["first_MB"] = first;
    state.counters["after20_MB"] = last;
    state.counters["growth"] = first > 0 ? last / first : 0;
}
BENCHMARK(BM_ReaderMemoryOverTwentyArticles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The floor for a theme change: the shown article loaded again (the same item, the same view) to its first
// painted frame.
double reloadMilliseconds = 0;

void BM_ReaderReloadArticleToFirstPaint_Floor(benchmark::State& state)
{
    Screen::shared();
    auto reader = Reader::mainReader();
    const ItemPtr item = savedArticle(200);
    if (!openToPaint(reader, item)) {
        state.SkipWithError("the article did not open");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (!openToPaint(reader, item)) {
            state.SkipWithError("the article did not open again");
            return;
        }
    }
    if (state.iterations() > 0)
        reloadMilliseconds = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_ReaderReloadArticleToFirstPaint_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The theme button's work (the page restyled in place, the reader's chrome recoloured) to the next painted
// frame of the page.
void BM_ReaderThemeChangeToRepaint(benchmark::State& state)
{
    Screen::shared();
    auto reader = Reader::mainReader();
    if (!openToPaint(reader, savedArticle(201))) {
        state.SkipWithError("the article did not open");
        return;
    }
    const auto js = [&](const QString& s) { return reader->webView()->stringByEvaluatingJavaScriptFromString(s); };
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        reader->styles().toggleTheme();
        if (!painted(js)) {
            state.SkipWithError("the page did not repaint");
            return;
        }
    }
    const double each = state.iterations() > 0 ? double(clock.nsecsElapsed()) / 1e6 / double(state.iterations()) : 0;
    if (reloadMilliseconds > 0)
        state.counters["x_reload"] = each / reloadMilliseconds;
    setDefault(QStringLiteral("textStyle"), 0);
}
BENCHMARK(BM_ReaderThemeChangeToRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ui::registerWebViewSchemes(); // before the application object
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return bench::run<QApplication>(argc, argv, [] {
        ui::Device::configure(ui::Device::Kind::Phone, 1);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        ui::Animations::setCompletesImmediately(true);
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
        return DataOperationQueue::createAndOpenDatabase(true);
    });
}
