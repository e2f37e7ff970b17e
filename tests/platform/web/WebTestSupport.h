#pragma once
// Shared pieces of the web view's tests: a delegate that records what the web view tells it, the fixture
// pages' folder, and a window on the screen to show web views in.
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace webtest {

// The fixture pages (tests/support/web).
inline QString fixturePath(const QString& name)
{
    return QDir(QStringLiteral(STW_TEST_SOURCE_DIR "/support/web")).absoluteFilePath(name);
}
inline QUrl fixtureUrl(const QString& name)
{
    return QUrl::fromLocalFile(QFileInfo(fixturePath(name)).canonicalFilePath().isEmpty()
                                   ? fixturePath(name)
                                   : QFileInfo(fixturePath(name)).canonicalFilePath());
}

struct SeenRequest {
    UrlRequest request;
    ui::WebViewNavigationType type;
    bool insideEngineCallback;
};

class RecordingDelegate : public ui::WebViewDelegate {
public:
    // Decides navigations; when unset, refuses the pages' command signals ("x-mgn-cmd", "ismgn") as the app
    // does and allows everything else.
    std::function<bool(ui::WebView*, const UrlRequest&, ui::WebViewNavigationType)> decide;
    std::vector<SeenRequest> requests;
    QStringList events; // "start", "finish", "fail <code>"
    std::vector<UrlError> errors;
    int finishes = 0;

    bool shouldStartLoadWithRequest(ui::WebView* w, const UrlRequest& r, ui::WebViewNavigationType t) override
    {
        requests.push_back({r, t, ui::WebView::isInsideEngineCallback()});
        if (decide)
            return decide(w, r, t);
        const QString scheme = r.url().scheme().toLower();
        return scheme != QLatin1String("x-mgn-cmd") && scheme != QLatin1String("ismgn");
    }
    void webViewDidStartLoad(ui::WebView*) override { events << QStringLiteral("start"); }
    void webViewDidFinishLoad(ui::WebView*) override
    {
        events << QStringLiteral("finish");
        ++finishes;
    }
    void didFailLoadWithError(ui::WebView*, const UrlError& e) override
    {
        events << QStringLiteral("fail %1").arg(e.code);
        errors.push_back(e);
    }
    // Messages the page posted, each with the document committed as it was told.
    QStringList messages;
    std::vector<quint64> messageDocuments;
    void webViewDidReceiveMessage(ui::WebView* w, const QString& message) override
    {
        messages << message;
        messageDocuments.push_back(w->committedDocument().number);
    }

    bool sawUrlStartingWith(const QString& prefix) const
    {
        for (const SeenRequest& s : requests)
            if (s.request.url().toString().startsWith(prefix, Qt::CaseInsensitive))
                return true;
        return false;
    }
    const SeenRequest* find(const std::function<bool(const SeenRequest&)>& pred) const
    {
        for (const SeenRequest& s : requests)
            if (pred(s))
                return &s;
        return nullptr;
    }
    bool ended() const { return finishes > 0 || !errors.empty(); }
};

inline bool isRed(const QColor& c)
{
    return c.red() > 230 && c.green() < 30 && c.blue() < 30 && c.alpha() > 230;
}

inline std::string describe(const QColor& c)
{
    return "rgba(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) +
           "," + std::to_string(c.alpha()) + ")";
}

// Where the page's element `selector` shows, in screen points (its centre); nothing when it has no box. A page
// scaled to fit the view is measured in its own pixels, which the scale turns into points.
inline std::optional<ui::Point> elementOnScreen(ui::WebView& web, const QString& selector)
{
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    const QStringList box = web.stringByEvaluatingJavaScriptFromString(
                                   QStringLiteral("(function () { var e = document.querySelector(%1[0]);"
                                                  " if (!e) return ''; var r = e.getBoundingClientRect();"
                                                  " return [r.left + r.width / 2, r.top + r.height / 2,"
                                                  " window.innerWidth].join(' '); })()")
                                       .arg(literal))
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto window = web.window();
    if (box.size() != 3 || !window || box[2].toDouble() <= 0)
        return std::nullopt;
    const ui::Rect page = web.pageRect();
    const double scale = web.scalesPageToFit() ? page.size.width / box[2].toDouble() : 1.0;
    const ui::Point inWindow = web.convertPointToView(
        ui::Point(page.origin.x + box[0].toDouble() * scale, page.origin.y + box[1].toDouble() * scale), nullptr);
    return ui::Point(inWindow.x + window->frame().origin.x, inWindow.y + window->frame().origin.y);
}

// Taps the page's element `selector` as the user does (a touch through the view tree to the page), again until
// the page has seen the user's click on it (the engine takes input once it has drawn). Before each touch the
// element is scrolled into view, as the user would: a page laid out again since (a bar hidden and shown, say)
// may have scrolled it away. While another view lies over the element's point (a bar, an overlay on its way
// out) it waits instead of touching that view. A failure says where the touches went.
inline ::testing::AssertionResult tapElement(ui::WebView& web, const QString& selector, int ms = 6000)
{
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    // Counts the user's clicks on the element from now on, in the document shown now: armed again before each
    // touch, since the view may have loaded its page again since the last one (a reader showing the article
    // anew, say), and a new document has neither the listener nor the count.
    const QString arm = QStringLiteral(
        "(function () { if (window.stwUserClicks === undefined) { window.stwClickTargets = [];"
        " document.addEventListener('click', function (e) { if (!e.isTrusted) return;"
        " stwClickTargets.push(e.target.id || e.target.nodeName);"
        " if (e.target.closest && e.target.closest(window.stwTapSelector)) window.stwUserClicks++; }, true); }"
        " window.stwUserClicks = 0; window.stwTapSelector = %1[0]; })()").arg(literal);
    const auto onPage = [&web](const ui::Point& at) {
        const ui::ViewPtr v = ui::Screen::main().viewAt(at).first;
        return v && (v.get() == &web || v->isDescendantOf(&web));
    };
    std::optional<ui::Point> at;
    int touches = 0;
    QString covering;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        web.stringByEvaluatingJavaScriptFromString(
            QStringLiteral("(function () { var e = document.querySelector(%1[0]);"
                           " if (e) e.scrollIntoView({block: 'nearest', inline: 'nearest', behavior: 'instant'}); })()")
                .arg(literal));
        // A page still busy (a script evaluation that timed out on a loaded machine) gives no box either: look
        // again until the deadline.
        at = elementOnScreen(web, selector);
        if (!at) {
            test::spinEventLoop(20);
            continue;
        }
        if (!onPage(*at)) {
            const ui::ViewPtr view = ui::Screen::main().viewAt(*at).first;
            covering = view ? QString::fromUtf8(typeid(*view).name()) : QStringLiteral("nothing that takes touches");
            test::spinEventLoop(20);
            continue;
        }
        covering.clear();
        ++touches;
        web.stringByEvaluatingJavaScriptFromString(arm);
        const int id = ui::Screen::main().touchDown(*at);
        ui::Screen::main().touchUp(id, *at);
        if (test::waitUntil([&] {
                const QString clicks = web.stringByEvaluatingJavaScriptFromString(QStringLiteral("String(window.stwUserClicks || 0)"));
                return !clicks.isEmpty() && clicks != QLatin1String("0");
            }, 800))
            return ::testing::AssertionSuccess();
    }
    if (!at)
        return ::testing::AssertionFailure() << "no element of the page matches " << selector.toStdString();
    auto failure = ::testing::AssertionFailure();
    failure << "no click on " << selector.toStdString() << " after " << touches << " touches";
    if (at)
        failure << " at (" << at->x << ", " << at->y << ")";
    if (!covering.isEmpty())
        failure << "; the point lies under " << covering.toStdString();
    return failure << "; the page's clicks went to ["
                   << web.stringByEvaluatingJavaScriptFromString(QStringLiteral("(window.stwClickTargets || []).join(', ')")).toStdString()
                   << "]";
}

// A visible window on the (offscreen) screen holding `view`.
inline std::shared_ptr<ui::Window> showInWindow(const std::shared_ptr<ui::View>& view)
{
    auto window = std::make_shared<ui::Window>();
    window->addSubview(view);
    window->makeKeyAndVisible();
    QWidget* screen = ui::Screen::main().widget();
    screen->show();
    return window;
}

// A web view in a shown window with a recording delegate: the common start of the engine's tests.
class WebViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        web = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 400));
        delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
        window = showInWindow(web);
    }

    // Starts a load and waits for it to end (finished or failed).
    bool loadAndWait(const std::function<void()>& load, int ms = 8000)
    {
        const int before = delegate->finishes + int(delegate->errors.size());
        load();
        return test::waitUntil([&] { return delegate->finishes + int(delegate->errors.size()) > before; }, ms);
    }
    QString js(const QString& script) { return web->stringByEvaluatingJavaScriptFromString(script); }

    std::shared_ptr<ui::WebView> web;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<ui::Window> window;
};

} // namespace webtest
