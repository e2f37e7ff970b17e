#pragma once
// Helpers of the benchmark programs that measure pages in the real engine: waiting for the next painted frame,
// and a process's resident memory.
#include "BenchMain.h"

#include "data/DataOperationQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewSchemes.h"

#include <QApplication>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace bench {

// The next frame the page paints; `js` evaluates a script in the page and returns its result.
template <typename Js>
bool painted(Js js)
{
    js(QStringLiteral("window.stwPainted = false; requestAnimationFrame(function () {"
                      " requestAnimationFrame(function () { window.stwPainted = true; }); }); 'ok'"));
    return spinUntil([&] { return js(QStringLiteral("String(window.stwPainted)")) == QLatin1String("true"); }, 10000);
}

// The resident memory of the process `pid` now, in megabytes.
inline double residentMegabytes(pid_t pid = getpid())
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// A bare web view the size of the screen in a shown window of its own (a web view lays out and paints only when
// shown with a size): the floor the pages are measured against.
class BareWebView : public ui::WebViewDelegate {
public:
    static std::shared_ptr<BareWebView> make()
    {
        auto bare = std::make_shared<BareWebView>();
        bare->web->setDelegate(bare);
        bare->window->addSubview(bare->web);
        bare->window->makeKeyAndVisible();
        ui::Screen::main().widget()->show();
        return bare;
    }
    ~BareWebView() override { web->setDelegate(nullptr); }
    void webViewDidFinishLoad(ui::WebView*) override { ++finished; }

    // Loads the file at `path` to its first painted frame.
    bool loadToPaint(const QString& path)
    {
        const int before = finished;
        web->loadRequest(UrlRequest(QUrl::fromLocalFile(path)));
        return spinUntil([&] { return finished > before; }, 15000) &&
               painted([&](const QString& s) { return web->stringByEvaluatingJavaScriptFromString(s); });
    }

    std::shared_ptr<ui::WebView> web = std::make_shared<ui::WebView>(ui::Screen::main().bounds());
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    int finished = 0;
};

// The main of a program that measures pages: the web view's schemes before the application object, a phone
// screen at scale 1 in portrait, animations that end at once, a fresh list database; then `prepare` and the
// benchmarks.
inline int runWithEngine(int argc, char** argv, const std::function<bool()>& prepare = {})
{
    ui::registerWebViewSchemes();
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return run<QApplication>(argc, argv, [prepare] {
        ui::Device::configure(ui::Device::Kind::Phone, 1);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        ui::Animations::setCompletesImmediately(true);
        return DataOperationQueue::createAndOpenDatabase(true) && (!prepare || prepare());
    });
}

} // namespace bench
