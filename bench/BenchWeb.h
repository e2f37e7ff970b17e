#pragma once
// Helpers of the benchmark programs that measure pages in the real engine: waiting for the next painted frame,
// a process's resident memory, and a list of saved items to show.
#include "BenchMain.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "platform/sqlite/Database.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewSchemes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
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

// A page's markup as painted (its `document.documentElement.outerHTML`) without its scripts and without the
// bridge's hidden frame that carries its signals to its host: a static page for a floor.
inline QString staticMarkup(QString html)
{
    html.remove(QRegularExpression(QStringLiteral("<script[^>]*>[\\s\\S]*?</script>")));
    html.remove(QRegularExpression(QStringLiteral("<iframe[^>]*>[\\s\\S]*?</iframe>")));
    return html;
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

// The resident memory of this process and of every process it started (the engine's), in megabytes.
inline double residentMegabytesWithChildren(pid_t pid = getpid())
{
    double total = residentMegabytes(pid);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' '))
            if (const int id = child.trimmed().toInt(); id > 0)
                total += residentMegabytesWithChildren(id);
    }
    return total;
}

// Saved items `from` to `to` (unique ids), newest last, of 31 sites, with excerpts and a tag on some.
class FillList : public DataOperation {
public:
    FillList(int from, int to) : m_from(from), m_to(to) {}
    bool operation() override
    {
        const auto database = db();
        bool ok = database->beginTransaction();
        for (int i = m_from; i <= m_to && ok; ++i) {
            const QString domain = QStringLiteral("site%1.example.com").arg(i % 31);
            const QString url = QStringLiteral("https://%1/read/%2").arg(domain).arg(i);
            ok = database->executeUpdate(
                "INSERT INTO items (unique_id, item_id, resolved_id, given_url, url, title, time_added, favorite, "
                "domain, excerpt, word_count, is_article, offline_web, offline_text, time_added_to_device, status) "
                "VALUES (?,?,?,?,?,?,?,?,?,?,?,1,0,0,?,0)",
                {i, 500000 + i, 500000 + i, url, url,
                 QStringLiteral("Saved article %1 about the quiet work of keeping a long list readable").arg(i),
                 1400000000 + i, i % 9 == 0 ? 1 : 0, domain,
                 QStringLiteral("The opening lines of article %1, as the list shows them under its title.").arg(i),
                 300 + i % 2000, 1400000000 + i});
            if (ok && i % 5 == 0)
                ok = database->executeUpdate("INSERT INTO item_tags (unique_id, tag) VALUES (?, ?)",
                                             {i, QStringLiteral("topic%1").arg(i % 4)});
        }
        return ok && database->commit();
    }

private:
    int m_from, m_to;
};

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
