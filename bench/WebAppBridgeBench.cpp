// The list web-app bridge end to end: a page asks "requestData.get" for a 30-row page of a 1,000-item list and
// the time runs until its callback has been handed back to the page. Beside it, the floor: the same list query
// through the database queue alone plus one synchronous evaluation handing its rows to the same page. The
// bridge's own cost (the page's message carrying the command, converting the callback) should keep the round
// trip within 1.5x of it.
#include "BenchMain.h"
#include "data/DataOperationQueue.h"
#include "data/list/GetListOperation.h"
#include "offline/AppCache.h"
#include "platform/foundation/Url.h"
#include "platform/sqlite/Database.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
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

namespace {

constexpr int kItems = 1000;

// A host that counts the callbacks it hands back to its page.
class CountingHost : public MGNAppController {
public:
    QString stringByEvaluatingJavaScriptFromString(const QString& script) override
    {
        if (script.startsWith(QLatin1String("app._performCallback(")))
            callbackAt += timer.nsecsElapsed() / 1e6;
        const QString result = MGNAppController::stringByEvaluatingJavaScriptFromString(script);
        if (script.startsWith(QLatin1String("app._performCallback(")))
            ++callbacks, doneAt += timer.nsecsElapsed() / 1e6;
        return result;
    }
    bool shouldStartLoadWithRequest(ui::WebView* view, const UrlRequest& request, ui::WebViewNavigationType type) override
    {
        if (request.url().scheme() == QLatin1String("x-mgn-cmd") && request.url().path().startsWith(QLatin1String("signal")))
            heardAt += timer.nsecsElapsed() / 1e6, ++signalCount;
        return MGNAppController::shouldStartLoadWithRequest(view, request, type);
    }
    void webViewDidReceiveMessage(ui::WebView* view, const QString& message) override
    {
        heardAt += timer.nsecsElapsed() / 1e6, ++messageCount;
        MGNAppController::webViewDidReceiveMessage(view, message);
    }
    int callbacks = 0, signalCount = 0, messageCount = 0;
    QElapsedTimer timer;
    double heardAt = 0, callbackAt = 0, doneAt = 0;
};

class FillList : public DataOperation {
public:
    bool operation() override
    {
        const auto database = db();
        bool ok = database->beginTransaction();
        for (int i = 1; i <= kItems && ok; ++i) {
            const QString url = QStringLiteral("https://site%1.example.com/read/%2").arg(i % 31).arg(i);
            ok = database->executeUpdate(
                "INSERT INTO items (unique_id, item_id, resolved_id, given_url, url, title, time_added, favorite, "
                "is_article, offline_web, offline_text, time_added_to_device, status) "
                "VALUES (?,?,?,?,?,?,?,0,1,0,0,?,0)",
                {i, 500000 + i, 500000 + i, url, url, QStringLiteral("Saved article %1").arg(i), 1400000000 + i,
                 1400000000 + i});
        }
        return ok && database->commit();
    }
};

template <typename Op>
bool runOnQueue(const std::shared_ptr<Op>& op)
{
    std::atomic<bool> done = false;
    op->setCallback([&done](const DataOperationPtr&) { done = true; });
    DataOperationQueue::mainQueue()->addOperation(op);
    return bench::spinUntil([&] { return done.load(); }, 30000) && op->success();
}

struct Fixture {
    QTemporaryDir folder;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<MGNNavigationController> nav = std::make_shared<MGNNavigationController>();
    std::shared_ptr<CountingHost> host;

    bool start()
    {
        QDir().mkpath(folder.filePath("js"));
        const QString shipped = QStringLiteral(STW_BUILD_RESOURCES_DIR "/manifest/cache/js/");
        for (const char* f : {"app.js", "jquery.min.js"})
            QFile::copy(shipped + QLatin1String(f), folder.filePath(QStringLiteral("js/") + QLatin1String(f)));
        QFile page(folder.filePath("bench.html"));
        page.open(QIODevice::WriteOnly);
        page.write("<!DOCTYPE html><html><head><meta charset='utf-8'><script src='js/jquery.min.js'></script>"
                   "<script src='js/app.js'></script><script>app.page = { start: function () {"
                   " app.call('pageIsReady', 'bench'); } }; window.rows = 0;"
                   "function ask() { app.call('requestData.get', {data: {count: 30, offset: 0},"
                   " onSuccess: function (r) { window.rows = Object.keys(r.list).length; }}); }"
                   "</script></head><body></body></html>");
        page.close();
        AppCache::mainCache()->setBaseURL(Url::fromLocalFile(folder.path() + QLatin1Char('/')));
        if (!DataOperationQueue::createAndOpenDatabase(true) || !runOnQueue(std::make_shared<FillList>()))
            return false;
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host = MGNViewController::make<CountingHost>();
        host->loadFileNamed(QStringLiteral("bench.html"));
        nav->pushViewController(host, false);
        return bench::spinUntil([&] { return host->pageReady(); }, 30000);
    }
};

Fixture* g_fixture = nullptr;

void BM_RequestDataGetRoundTrip(benchmark::State& state)
{
    CountingHost& host = *g_fixture->host;
    host.heardAt = host.callbackAt = host.doneAt = 0;
    host.callbacks = host.signalCount = host.messageCount = 0;
    for (auto _ : state) {
        const int before = host.callbacks;
        host.timer.start();
        host.stringByEvaluatingJavaScriptFromString(QStringLiteral("ask()"));
        if (!bench::spinUntil([&] { return host.callbacks > before; }, 10000)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    // Where the time goes, in milliseconds after the page's call: the page's message (or signal) reaches the
    // host (and how many of each one call took), the answer starts (after the query, and a drain after a
    // signal), it ends.
    state.counters["heardMs"] = host.heardAt / std::max(1, host.signalCount + host.messageCount);
    state.counters["messages"] = double(host.messageCount) / std::max(1, host.callbacks);
    state.counters["signals"] = double(host.signalCount) / std::max(1, host.callbacks);
    state.counters["answerMs"] = host.callbackAt / std::max(1, host.callbacks);
    state.counters["doneMs"] = host.doneAt / std::max(1, host.callbacks);
    state.counters["rows"] = host.stringByEvaluatingJavaScriptFromString(QStringLiteral("String(rows)")).toInt();
}
BENCHMARK(BM_RequestDataGetRoundTrip)->Unit(benchmark::kMillisecond);

void BM_ListQueryPlusOneEvaluation(benchmark::State& state)
{
    CountingHost& host = *g_fixture->host;
    for (auto _ : state) {
        auto op = std::make_shared<GetListOperation>();
        op->arguments().insert(QStringLiteral("params"), QVariantMap{{"count", 30}, {"offset", 0}});
        if (!runOnQueue(op)) {
            state.SkipWithError("the query failed");
            return;
        }
        // The page gets the rows as the bridge hands them over: one callback script carrying the response.
        host.stringByEvaluatingJavaScriptFromString(WebFunction::scriptForDescriptor(
            QVariantMap{{QStringLiteral("_mgn_callback_uid"), 0}}, QVariantList{QVariant(op->response())}));
    }
}
BENCHMARK(BM_ListQueryPlusOneEvaluation)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ui::registerWebViewSchemes();
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return bench::run<QApplication>(argc, argv, [] {
        ui::Device::configure(QCoreApplication::arguments());
        g_fixture = new Fixture(); // lives until the process ends, with the engine
        return g_fixture->start();
    });
}
