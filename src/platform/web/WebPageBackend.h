#pragma once
// What a web view needs of the engine that shows its page. The real one is Qt WebEngine (`EngineWebPage`); a
// recorded fake (`RecordedWebPage`) stands in for it in fast unit tests. The engine reports raw facts to its
// host (the web view) at once, from inside its own callbacks; the web view turns them into the platform's
// delegate calls, load events and scroll model.
#include "platform/net/UrlConnection.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace ui {

// The platform's numbering.
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// Error codes a web view reports besides the URL-loading ones of `UrlError` (-999 cancelled, -1100 file missing).
constexpr int WebKitErrorFrameLoadInterrupted = 102;

class WebPageBackend {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // A navigation is about to happen; answer at once whether it may. `redirect` marks a server redirect of
        // the main-frame load under way.
        virtual bool decideNavigation(const UrlRequest& request, WebViewNavigationType type, bool mainFrame,
                                      bool redirect) = 0;
        virtual void pageLoadStarted(const QUrl& url) = 0;
        // A new document fills the main frame: the engine committed it, and none of its own scripts has run yet.
        // It may be a load's page, the engine's error page, or a page that a script, a link or a redirect led
        // to; a move inside a document commits none. `url` is its address as the host knows it (a loaded
        // string's base URL); `requested` tells that it came from the last load the host asked for (`load`,
        // `loadHtml`, `loadData`, `reload`, `goBack`, `goForward`), not from the page's own navigation.
        virtual void pageCommitted(const QUrl& url, bool requested) = 0;
        virtual void pageLoadFinished(const QUrl& url) = 0;
        // A failure of the main-frame load with a platform error code (cancellations are the host's business:
        // engines do not report them).
        virtual void pageLoadFailed(const UrlError& error) = 0;
        // A link to another place of the same document was followed by the user or a script; the engine held
        // it back (`goToFragment` lets it go on).
        // `type`: a link when the user clicked it, other when a script moved the page.
        virtual void pageFollowsFragment(const QUrl& url, WebViewNavigationType type) = 0;
        // The page scrolled itself (script, anchor, input) to `offset` (points, never negative).
        virtual void pageScrolled(Point offset) = 0;
        virtual void pageContentSizeChanged(Size size) = 0;
        // A touch on the engine's widget (mouse press 0, move 1, release 2), in the widget's pixels; the engine
        // handles it too.
        // A text input of the page (an input that takes text, a text area, an editable element) gained or lost
        // the focus.
        virtual void pageEditingChanged(bool editing) { (void)editing; }
        // A script of the main frame's document posted `message` (see `WebView::webViewDidReceiveMessage`): told
        // only while that document is the one the main frame holds, as the engine tells it.
        virtual void pageMessage(const QString& message) { (void)message; }
        virtual void pageTouched(int phase, double x, double y)
        {
            (void)phase;
            (void)x;
            (void)y;
        }
    };

    virtual ~WebPageBackend() = default;

    virtual void setHost(Host* host) = 0;

    virtual void load(const UrlRequest& request) = 0;
    virtual void loadHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual void loadData(const QByteArray& data, const QString& mimeType, const QString& encoding,
                          const QUrl& baseUrl) = 0;
    // Moves the page to the fragment of `url` (a place in the current document), with no load.
    virtual void goToFragment(const QUrl& url) = 0;
    // Issues again a subframe navigation to `url` that was refused (its decision deferred): the frame that
    // asked for it loads it (the frame element whose address it is; else the page's only frame).
    virtual void loadInSubframe(const QUrl& url) = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    // Runs `script` in the page's main world; `done` gets the script's value (invalid for undefined or null)
    // on the main thread, later or at once.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;

    // The page's own scroll position and content size, in points.
    virtual void scrollTo(Point offset) = 0;
    virtual Point scrollPosition() const = 0;
    virtual Size contentSize() const = 0;

    // Presentation: the size of the page's viewport in points and the screen scale; whether pages are scaled
    // to fit; background (transparent when the colour's alpha is 0).
    virtual void setViewportSize(Size size, double scale) = 0;
    virtual void setScalesPageToFit(bool fit) = 0;
    virtual void setPageBackground(const Color& color) = 0;

    // A touch for the page from the view tree (press 0, move 1, release 2, cancel 3) at a point of the page's
    // viewport, in points. `id` tells touches apart: while several are down the page gets them all together.
    virtual void sendTouchToPage(int id, int phase, Point point)
    {
        (void)id;
        (void)phase;
        (void)point;
    }

    // The widget showing the page (null for engines that draw none).
    virtual QWidget* widget() = 0;
    // The page as shown now, `scale` pixels per point (a null image when the engine has none).
    virtual QImage grabPage(double scale) = 0;
    // The text selected in the page.
    virtual QString selectedText() const = 0;
};

// Makes the engine for each new web view; replaceable (tests install the recorded fake).
using WebPageBackendFactory = std::function<std::unique_ptr<WebPageBackend>()>;

} // namespace ui
