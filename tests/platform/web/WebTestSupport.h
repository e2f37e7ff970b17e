#pragma once
// Shared pieces of the web view's tests: a delegate that records what the web view tells it, the fixture
// pages' folder, and a window on the screen to show web views in.
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include "support/Wait.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace webtest {

// The fixture pages (tests/support/web).
inline QString fixturePath(const QString& name)
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../support/web/") + name);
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

} // namespace webtest
