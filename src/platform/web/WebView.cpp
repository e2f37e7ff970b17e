#include "platform/web/WebView.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/EngineWebPage.h"
#include "platform/web/ScriptResult.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QEventLoop>
#include <QPaintDevice>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace ui {

namespace {

WebPageBackendFactory& factorySlot()
{
    static WebPageBackendFactory factory;
    return factory;
}

int g_engineCallbackDepth = 0; // main thread only
quint64 g_lastNumber = 0;       // of loads and documents, main thread only

bool sameDocument(const QUrl& a, const QUrl& b)
{
    return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
}

} // namespace

// ---- the scroll view standing for the page's scroller --------------------------------------------------------

class WebScrollView : public ScrollView {
public:
    WebScrollView(WebView* owner, const Rect& frame) : ScrollView(frame), m_owner(owner) {}
    void setBounds(const Rect& bounds) override
    {
        const Point before = this->bounds().origin;
        ScrollView::setBounds(bounds);
        if (m_owner && before != this->bounds().origin)
            m_owner->scrollModelChanged();
    }
    QString className() const override { return QStringLiteral("WebScrollView"); }
    // The web view shows its own indicator (`scrollIndicator`), placed from the page's scroll position.
    bool drawsScrollIndicators() const override { return false; }
    void drawRect(GraphicsContext& context, const Rect& rect) override
    {
        ScrollView::drawRect(context, rect);
        if (m_owner && m_owner->m_island.underlayEnd() == this)
            m_owner->drawPageImage(context, *this);
    }
    WebView* m_owner;
};

// The web view's own scroll indicator. Screens hide the image views they find in a web view's scroll view (the
// shadows some engines draw past the page's ends); the indicator is one of them by kind but stays shown: the
// web view shows and hides it by its alpha.
class WebScrollIndicator : public ImageView {
public:
    using ImageView::ImageView;
    void setHidden(bool) override { ImageView::setHidden(false); }
    QString className() const override { return QStringLiteral("WebScrollIndicator"); }
};

// The page's content area: touches that reach it go on to the page.
class WebDocumentView : public View {
public:
    WebDocumentView(WebView* owner, const Rect& frame) : View(frame), m_owner(owner) {}
    QString className() const override { return QStringLiteral("WebDocumentView"); }
    void touchesBegan(const TouchSet& t, const Event*) override { pass(t, 0); }
    void touchesMoved(const TouchSet& t, const Event*) override { pass(t, 1); }
    void touchesEnded(const TouchSet& t, const Event*) override { pass(t, 2); }
    void touchesCancelled(const TouchSet& t, const Event*) override { pass(t, 3); }
    void pass(const TouchSet& t, int phase)
    {
        if (m_owner)
            m_owner->passTouchesToPage(t, phase);
    }
    WebView* m_owner;
};

class WebView::ScrollForwarder : public ScrollViewDelegate {
public:
    explicit ScrollForwarder(WebView* owner) : m_owner(owner) {}
    void scrollViewDidScroll(ScrollView* s) override { m_owner->scrollViewDidScroll(s); }
    void scrollViewWillBeginDragging(ScrollView* s) override { m_owner->scrollViewWillBeginDragging(s); }
    void scrollViewWillEndDragging(ScrollView* s, Point velocity, Point* target) override
    {
        m_owner->scrollViewWillEndDragging(s, velocity, target);
    }
    void scrollViewDidEndDragging(ScrollView* s, bool decelerate) override
    {
        m_owner->scrollViewDidEndDragging(s, decelerate);
    }
    void scrollViewDidEndDecelerating(ScrollView* s) override { m_owner->scrollViewDidEndDecelerating(s); }
    void scrollViewDidScrollToTop(ScrollView* s) override { m_owner->scrollViewDidScrollToTop(s); }
    WebView* m_owner;
};

// ---- WebView ----------------------------------------------------------------------------------------------------

void WebView::setBackendFactory(WebPageBackendFactory factory)
{
    factorySlot() = std::move(factory);
}

WebView::WebView(const Rect& frame) : View(frame), m_island(*this)
{
    m_backend = factorySlot() ? factorySlot()() : std::make_unique<EngineWebPage>();
    m_backend->setHost(this);

    Rect b(0, 0, frame.size.width, frame.size.height);
    m_scrollView = std::make_shared<WebScrollView>(this, b);
    m_scrollView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_scrollView->setBackgroundColor(Color::clear());
    m_scrollView->setOpaque(false);
    m_scrollForwarder = std::make_shared<ScrollForwarder>(this);
    m_scrollView->setDelegate(m_scrollForwarder);
    addSubview(m_scrollView);

    m_documentView = std::make_shared<WebDocumentView>(this, b);
    m_documentView->setBackgroundColor(Color::clear());
    m_documentView->setOpaque(false);
    m_scrollView->addSubview(m_documentView);

    m_indicator = std::make_shared<WebScrollIndicator>(Rect(0, 0, kIndicatorWidth, kIndicatorMinimumLength));
    m_indicator->setAutoresizingMask(FlexibleLeftMargin);
    m_indicator->setUserInteractionEnabled(false);
    m_indicator->setOpaque(false);
    m_indicator->layer().setCornerRadius(kIndicatorWidth / 2 - 2);
    m_indicator->setAlpha(0);
    m_scrollView->addSubview(m_indicator);
    placeIndicator(false);

    setBackgroundColor(Color::whiteColor());
    // The engine's widget keeps the web view's full size (the page's viewport does not change while native
    // views take the top of the view at negative offsets) and shows only where the page shows. The scroll and
    // document views cover the page and stand for it: touches there reach the engine.
    m_island.setRectProvider([this] { return Rect(pageRect().origin, bounds().size); });
    m_island.setVisibleRectProvider([this] { return pageRect(); });
    m_island.setStandsForWidget(
        [this](const View& v) { return &v == m_scrollView.get() || &v == m_documentView.get(); });
    // The scroll view's background and the views inserted below it lie under the page; its subviews (the
    // document view with the native views in the page, the indicator) and later subviews lie above.
    m_island.setUnderlayEnd([this]() -> const View* {
        const bool inPlace = m_scrollView && m_scrollView->superview().get() == this && !m_scrollView->isHidden() &&
                             m_scrollView->alpha() >= 0.01;
        return inPlace ? m_scrollView.get() : nullptr;
    });
    m_island.setWidget(m_backend->widget()); // the engine deletes it first (see the destructor)
    m_backend->setViewportSize(frame.size, Screen::main().scale());
    if (auto* engine = dynamic_cast<EngineWebPage*>(m_backend.get())) {
        engine->setSelectionMenu(
            [this] {
                QStringList titles;
                for (const MenuItem& item : m_menuItems)
                    titles << item.title;
                return titles;
            },
            [this](const QString& title) { performSelectionMenuItem(title); });
    }
}

WebView::~WebView()
{
    *m_alive = false;
    if (Keyboard::shared().activeInput() == this) // a page field was being edited: the keyboard goes down
        Keyboard::shared().inputEndedEditing(this);
    cancelPerform(QStringLiteral("stw.web.indicator.%1").arg(quintptr(this)));
    if (auto* ws = dynamic_cast<WebScrollView*>(m_scrollView.get()))
        ws->m_owner = nullptr;
    m_scrollForwarder->m_owner = nullptr;
    if (auto* doc = dynamic_cast<WebDocumentView*>(m_documentView.get()))
        doc->m_owner = nullptr;
    m_backend->setHost(nullptr);
    m_backend.reset(); // deletes the engine's widget before the island, which would otherwise delete it
}

// ---- loads ------------------------------------------------------------------------------------------------------

// Loads asked for inside an engine callback (typically a delegate that refuses a navigation and loads
// something else in its place) are issued on the next main-queue turn: the engine cannot start a load from
// inside its own navigation step.
void WebView::whenOutsideEngine(std::function<void()> fn)
{
    if (!isInsideEngineCallback()) {
        fn();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

void WebView::startOwnLoad(std::function<void()> load)
{
    const quint64 number = ++g_lastNumber;
    m_latestLoad = number;
    whenOutsideEngine([this, number, load = std::move(load)] {
        m_requestedLoad = number;
        load();
    });
}

void WebView::loadRequest(const UrlRequest& request)
{
    startOwnLoad([this, request] { m_backend->load(request); });
}

void WebView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    startOwnLoad([this, html, baseURL] { m_backend->loadHtml(html, baseURL); });
}

void WebView::loadData(const QByteArray& data, const QString& MIMEType, const QString& textEncodingName,
                       const QUrl& baseURL)
{
    startOwnLoad([this, data, MIMEType, textEncodingName, baseURL] {
        m_backend->loadData(data, MIMEType, textEncodingName, baseURL);
    });
}

void WebView::stopLoading()
{
    whenOutsideEngine([this] {
        if (m_loadOpen)
            failOpenLoad(UrlError::Cancelled, UrlError::descriptionForCode(UrlError::Cancelled), m_openUrl);
        m_backend->stop();
    });
}

void WebView::reload()
{
    startOwnLoad([this] { m_backend->reload(); });
}

void WebView::goBack()
{
    if (canGoBack())
        startOwnLoad([this] { m_backend->goBack(); });
}

void WebView::goForward()
{
    if (canGoForward())
        startOwnLoad([this] { m_backend->goForward(); });
}

bool WebView::canGoBack() const
{
    return m_backend->canGoBack();
}

bool WebView::canGoForward() const
{
    return m_backend->canGoForward();
}

// ---- navigation policy ---------------------------------------------------------------------------------------------

bool WebView::decideNavigation(const UrlRequest& request, WebViewNavigationType type, bool mainFrame, bool redirect)
{
    bool allow = true;
    auto subframe = std::find(m_preapprovedSubframes.begin(), m_preapprovedSubframes.end(), request.url());
    if (mainFrame && !m_preapproved.isEmpty() && request.url() == m_preapproved) {
        m_preapproved.clear(); // allowed by the delegate already, when asked again
    } else if (!mainFrame && subframe != m_preapprovedSubframes.end()) {
        m_preapprovedSubframes.erase(subframe);
    } else if (auto d = delegate()) {
        // The delegate may let go of the web view while deciding: its end must not come inside the engine's
        // callback, so the last reference is dropped on the next turn.
        std::shared_ptr<Responder> keep = weak_from_this().lock();
        ++m_deciding;
        m_deferRequested = false;
        m_decidingMainFrame = mainFrame;
        allow = d->shouldStartLoadWithRequest(this, request, type);
        m_decidingMainFrame = true;
        --m_deciding;
        if (keep && keep.use_count() == 1)
            dispatchMain([keep] {});
        if (m_deferRequested) {
            m_deferRequested = false;
            allow = false;
            askAgain(request, type, mainFrame);
        }
    }
    if (!mainFrame)
        return allow;
    if (!allow) {
        // A refused redirect ends the load under way.
        if (redirect && m_loadOpen)
            failOpenLoad(WebKitErrorFrameLoadInterrupted, QStringLiteral("Frame load interrupted"), request.url());
        return false;
    }
    // Same-document navigations keep the page's request (and its load, when one is under way).
    if (!(type == WebViewNavigationType::LinkClicked && sameDocument(request.url(), m_request.url()) &&
          request.url().hasFragment())) {
        if (redirect) {
            UrlRequest followed = m_request;
            followed.setUrl(request.url());
            m_request = followed;
        } else {
            m_request = request;
        }
    } else {
        m_request.setUrl(request.url());
    }
    return true;
}

bool WebView::deferNavigationDecision()
{
    if (m_deciding > 0)
        m_deferRequested = true;
    return false;
}

void WebView::askAgain(UrlRequest request, WebViewNavigationType type, bool mainFrame)
{
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([this, alive, request = std::move(request), type, mainFrame] {
        if (alive.expired())
            return;
        auto d = delegate();
        if (!d)
            return;
        // Outside the engine's callback now: the delegate may run page scripts, and decides (a second
        // deferral is not possible here).
        m_decidingMainFrame = mainFrame;
        const bool allow = d->shouldStartLoadWithRequest(this, request, type);
        m_decidingMainFrame = true;
        if (!allow)
            return;
        if (!mainFrame) {
            m_preapprovedSubframes.push_back(request.url());
            while (m_preapprovedSubframes.size() > 8)
                m_preapprovedSubframes.erase(m_preapprovedSubframes.begin());
            m_backend->loadInSubframe(request.url());
            return;
        }
        m_preapproved = request.url();
        m_requestedLoad = 0; // the page's own navigation, issued for it: no load of this web view
        m_backend->load(request);
    });
}

void WebView::pageFollowsFragment(const QUrl& url, WebViewNavigationType type)
{
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([this, alive, url, type] {
        if (alive.expired())
            return;
        UrlRequest request = m_request;
        request.setUrl(url);
        bool allow = true;
        if (auto d = delegate())
            allow = d->shouldStartLoadWithRequest(this, request, type);
        if (!allow)
            return;
        m_request.setUrl(url);
        m_backend->goToFragment(url);
    });
}

void WebView::pageMessage(const QString& message)
{
    std::weak_ptr<bool> alive = m_alive;
    const quint64 sender = m_document.number;
    dispatchMain([this, alive, message, sender] {
        if (alive.expired() || m_document.number != sender)
            return; // another document holds the frame now
        if (auto d = delegate())
            d->webViewDidReceiveMessage(this, message);
    });
}

// ---- load events ----------------------------------------------------------------------------------------------------

void WebView::postToDelegate(std::function<void(WebView*, WebViewDelegate&)> call)
{
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([this, alive, call = std::move(call)] {
        if (alive.expired())
            return;
        if (auto d = delegate())
            call(this, *d);
    });
}

void WebView::failOpenLoad(int code, const QString& text, const QUrl& url)
{
    m_loadOpen = false;
    UrlError error;
    error.code = code;
    error.text = text;
    error.failingUrl = url;
    postToDelegate([error](WebView* w, WebViewDelegate& d) { d.didFailLoadWithError(w, error); });
}

void WebView::pageLoadStarted(const QUrl& url)
{
    if (m_loadOpen) // replaced by this one before it ended
        failOpenLoad(UrlError::Cancelled, UrlError::descriptionForCode(UrlError::Cancelled), m_openUrl);
    m_loadOpen = true;
    m_openUrl = url;
    // The page whose field was being edited is left (it tells no blur as it goes): the keyboard goes down; a
    // field the new page focuses brings it up again.
    if (m_editingInPage)
        pageEditingChanged(false);
    postToDelegate([](WebView* w, WebViewDelegate& d) { d.webViewDidStartLoad(w); });
}

void WebView::pageCommitted(const QUrl& url, bool requested)
{
    m_document = Document{++g_lastNumber, url, requested ? m_requestedLoad : 0};
    postToDelegate([](WebView* w, WebViewDelegate& d) { d.webViewDidCommitLoad(w); });
}

bool WebView::isOwnDocument(const Document& document) const
{
    return document.number != 0 && document.number == m_document.number && document.load != 0 &&
           document.load == m_latestLoad;
}

bool WebView::acceptsMessage(const char* bridge, const QString& message,
                             const std::function<bool(const Document&)>& isBridgePage) const
{
    const Document& sender = m_document;
    if (!isOwnDocument(sender) || (isBridgePage && !isBridgePage(sender))) {
        qCInfo(lcWeb) << bridge << "refused a message of a document it takes no commands from:"
                      << sender.url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        return false;
    }
    if (message.size() > kMaxMessageLength) {
        qCInfo(lcWeb) << bridge << "refused a message of" << message.size() << "characters (at most"
                      << kMaxMessageLength << "are taken)";
        return false;
    }
    return true;
}

void WebView::pageLoadFinished(const QUrl& url)
{
    (void)url;
    if (!m_loadOpen)
        return;
    m_loadOpen = false;
    postToDelegate([](WebView* w, WebViewDelegate& d) { d.webViewDidFinishLoad(w); });
}

void WebView::pageLoadFailed(const UrlError& error)
{
    if (!m_loadOpen)
        return;
    failOpenLoad(error.code, error.text, error.failingUrl);
}

// ---- scripts -------------------------------------------------------------------------------------------------------

WebView::EngineCallbackScope::EngineCallbackScope()
{
    ++g_engineCallbackDepth;
}

WebView::EngineCallbackScope::~EngineCallbackScope()
{
    --g_engineCallbackDepth;
}

bool WebView::isInsideEngineCallback()
{
    return isMainThread() && g_engineCallbackDepth > 0;
}

QString WebView::stringByEvaluatingJavaScriptFromString(const QString& script)
{
    if (isMainThread())
        return evaluateOnMain(script);
    QString result;
    std::weak_ptr<bool> alive = m_alive;
    dispatchMainSync([&] {
        if (!alive.expired())
            result = evaluateOnMain(script);
    });
    return result;
}

QString WebView::evaluateOnMain(const QString& script)
{
    // A programming error of the caller: the engine would never answer. Debug builds stop here; others log
    // and give "". Defer the work (deferNavigationDecision, or the next main-queue turn) instead.
    assert(g_engineCallbackDepth == 0 && "script evaluated inside an engine callback");
    if (g_engineCallbackDepth > 0) {
        qWarning("WebView: a synchronous script evaluation inside an engine callback cannot complete; "
                 "it returns \"\" (defer the work to the next main-queue turn)");
        return {};
    }
    struct Wait {
        bool done = false;
        QVariant value;
        QEventLoop* loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    MainQueueHold hold; // the application's own queued and delayed work waits with the caller
    m_backend->runScript(script, [wait](const QVariant& value) {
        wait->value = value;
        wait->done = true;
        if (wait->loop)
            wait->loop->quit();
    });
    if (!wait->done) {
        QEventLoop loop;
        wait->loop = &loop;
        QTimer::singleShot(kEvaluationTimeoutMs, &loop, &QEventLoop::quit);
        // The engine runs its main-thread work from one posted event at a time, and posts no second one while
        // one waits. When this evaluation starts inside the delivery of a posted event (a next-turn call, as a
        // page's boot signal is answered), Qt's event dispatcher does not deliver, in a nested loop, the events
        // that were already queued behind that one until something posts anew: the engine's waiting event is
        // one of them, and the page's answer would wait for the bound. A wake-up delivers them.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        wait->loop = nullptr;
        if (!wait->done)
            qWarning("WebView: the page did not answer a script within %d ms", kEvaluationTimeoutMs);
    }
    return wait->done ? scriptResultToString(wait->value) : QString();
}

void WebView::evaluateJavaScript(const QString& script, std::function<void(const QString&)> done)
{
    auto run = [this, script, done = std::move(done)]() mutable {
        m_backend->runScript(script, [done = std::move(done)](const QVariant& value) {
            if (done)
                done(scriptResultToString(value));
        });
    };
    if (isMainThread()) {
        run();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([alive, run = std::move(run)]() mutable {
        if (!alive.expired())
            run();
    });
}

// ---- the scroll model ----------------------------------------------------------------------------------------------

Rect WebView::pageRect() const
{
    const Rect b = bounds();
    const Point offset = m_scrollView->contentOffset();
    const double dx = std::max(0.0, -offset.x), dy = std::max(0.0, -offset.y);
    return Rect(b.origin.x + dx, b.origin.y + dy, std::max(0.0, b.size.width - dx), std::max(0.0, b.size.height - dy));
}

void WebView::scrollModelChanged()
{
    const Point offset = m_scrollView->contentOffset();
    const Point pageOffset(std::max(0.0, offset.x), std::max(0.0, offset.y));
    if (!m_applyingPageScroll && pageOffset != m_backend->scrollPosition())
        m_backend->scrollTo(pageOffset);
    placeIndicator(true);
    m_island.sync();
}

void WebView::placeIndicator(bool show)
{
    if (!m_indicator || !m_scrollView)
        return;
    const Rect b = m_scrollView->bounds();
    const EdgeInsets content = m_scrollView->contentInset();
    const EdgeInsets insets = m_scrollView->scrollIndicatorInsets();
    const double track = std::max(0.0, b.size.height - insets.top - insets.bottom - 2 * kIndicatorMargin);
    const double visible = std::max(1.0, b.size.height - content.top - content.bottom);
    const double total = std::max(visible, m_scrollView->contentSize().height);
    const double length = std::min(track, std::max(kIndicatorMinimumLength, track * visible / total));
    const double range = total - visible;
    const double progress = range > 0 ? std::clamp((b.origin.y + content.top) / range, 0.0, 1.0) : 0.0;
    m_indicator->setFrame(Rect(b.origin.x + b.size.width - kIndicatorWidth - insets.right,
                               b.origin.y + insets.top + kIndicatorMargin + (track - length) * progress,
                               kIndicatorWidth, length));
    const bool white = m_scrollView->indicatorStyle() == ScrollIndicatorStyle::White;
    m_indicator->setBackgroundColor(white ? Color::white(1, 0.6) : Color::white(0, 0.35));
    m_indicator->setHidden(!m_scrollView->showsVerticalScrollIndicator() || range <= 0);
    if (!show)
        return;
    m_indicator->setAlpha(1);
    std::weak_ptr<bool> alive = m_alive;
    performAfter(QStringLiteral("stw.web.indicator.%1").arg(quintptr(this)), 0.6, [this, alive] {
        if (!alive.expired())
            m_indicator->setAlpha(0);
    });
}

void WebView::flashScrollIndicators()
{
    m_scrollView->flashScrollIndicators();
    placeIndicator(true);
}

void WebView::pageScrolled(Point offset)
{
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([this, alive, offset] {
        if (alive.expired())
            return;
        const Point current = m_scrollView->contentOffset();
        const Point shown(std::max(0.0, current.x), std::max(0.0, current.y));
        if (shown == offset)
            return;
        m_applyingPageScroll = true;
        m_scrollView->setContentOffset(offset); // through the scroll-offset guard
        m_applyingPageScroll = false;
        const Point now = m_scrollView->contentOffset();
        const Point kept(std::max(0.0, now.x), std::max(0.0, now.y));
        if (kept != offset)
            m_backend->scrollTo(kept); // the guard refused: the page goes back
    });
}

void WebView::pageContentSizeChanged(Size size)
{
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([this, alive, size] {
        if (alive.expired())
            return;
        m_scrollView->setContentSize(size);
        fitDocumentView();
        placeIndicator(false);
    });
}

void WebView::fitDocumentView()
{
    // A document is never smaller than its viewport: the view that stands for it (and takes the touches on the
    // page) covers the viewport also before the page is first measured, as a page laid out before its first
    // drawn frame is.
    const Size content = m_scrollView->contentSize();
    const Size viewport = m_scrollView->bounds().size;
    m_documentView->setFrame(Rect(0, 0, std::max(content.width, viewport.width), std::max(content.height, viewport.height)));
}

void WebView::pageTouched(int phase, double x, double y)
{
    // Gesture recognisers of the view tree see touches on the page too (together with the engine).
    auto win = window();
    if (!win)
        return;
    const double scale = Screen::main().scale();
    const Rect page = pageRect();
    const Point inWindow = convertPointToView(Point(page.origin.x + x / scale, page.origin.y + y / scale), nullptr);
    const Point onScreen(inWindow.x + win->frame().origin.x, inWindow.y + win->frame().origin.y);
    Screen& screen = Screen::main();
    m_touchFromPage = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_touchFromPage};
    if (phase == 0) {
        if (m_touch)
            screen.touchCancel(m_touch);
        m_touch = screen.touchDown(onScreen);
    } else if (m_touch && phase == 1) {
        screen.touchMove(m_touch, onScreen);
    } else if (m_touch && phase == 2) {
        screen.touchUp(m_touch, onScreen);
        m_touch = 0;
    }
}

void WebView::touchesBegan(const TouchSet& touches, const Event*)
{
    passTouchesToPage(touches, 0);
}

void WebView::touchesMoved(const TouchSet& touches, const Event*)
{
    passTouchesToPage(touches, 1);
}

void WebView::touchesEnded(const TouchSet& touches, const Event*)
{
    passTouchesToPage(touches, 2);
}

void WebView::touchesCancelled(const TouchSet& touches, const Event*)
{
    passTouchesToPage(touches, 3);
}

void WebView::passTouchesToPage(const TouchSet& touches, int phase)
{
    for (const TouchPtr& touch : touches) {
        // A touch that began on the page itself reached the engine already.
        if (!touch || (m_touch && touch->identifier() == m_touch) || m_touchFromPage)
            continue;
        const int id = touch->identifier();
        auto passed = std::find(m_passedTouches.begin(), m_passedTouches.end(), id);
        if (phase == 0 && passed == m_passedTouches.end())
            m_passedTouches.push_back(id);
        else if (phase != 0 && passed == m_passedTouches.end())
            continue; // began elsewhere
        else if (phase >= 2)
            m_passedTouches.erase(passed);
        const Rect page = pageRect();
        const Point p = touch->locationInView(this);
        m_backend->sendTouchToPage(id, phase, Point(p.x - page.origin.x, p.y - page.origin.y));
    }
}

// ---- rendering --------------------------------------------------------------------------------------------------------

void WebView::setScalesPageToFit(bool fit)
{
    m_scalesPageToFit = fit;
    m_backend->setScalesPageToFit(fit);
}

void WebView::setBackgroundColor(const Color& color)
{
    View::setBackgroundColor(color);
    applyPageBackground();
}

void WebView::setOpaque(bool opaque)
{
    View::setOpaque(opaque);
    applyPageBackground();
}

void WebView::applyPageBackground()
{
    if (!m_backend)
        return;
    if (!isOpaque())
        m_backend->setPageBackground(backgroundColor().isClear() ? Color::clear() : backgroundColor());
    else
        m_backend->setPageBackground(backgroundColor().isClear() ? Color::whiteColor()
                                                                 : backgroundColor().withAlpha(1));
}

double WebView::formAccessoryHeight() const
{
    return m_formAccessoryHidden || Device::current().isTablet() ? 0 : kFormAccessoryHeight;
}

void WebView::setFormAccessoryHidden(bool hidden)
{
    m_formAccessoryHidden = hidden;
    if (m_editingInPage && Keyboard::shared().activeInput() == this)
        Keyboard::shared().inputBeganEditing(this, formAccessoryHeight());
}

// Reported inside the engine's callback: the keyboard and its notifications (whose observers may run page
// scripts) follow on the next main-queue turn, in order.
void WebView::pageEditingChanged(bool editing)
{
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([this, alive, editing] {
        if (alive.expired())
            return;
        m_editingInPage = editing;
        if (editing)
            Keyboard::shared().inputBeganEditing(this, formAccessoryHeight());
        else
            Keyboard::shared().inputEndedEditing(this);
    });
}

void WebView::setPageHidden(bool hidden)
{
    m_pageHidden = hidden;
    m_island.setEnabled(!hidden);
    setNeedsDisplay();
}

void WebView::setHidden(bool hidden)
{
    View::setHidden(hidden);
    m_island.sync();
}

void WebView::layoutSubviews()
{
    View::layoutSubviews();
    m_backend->setViewportSize(bounds().size, Screen::main().scale());
    fitDocumentView();
    placeIndicator(false);
    m_island.sync();
}

void WebView::didMoveToWindow()
{
    View::didMoveToWindow();
    m_island.sync();
}

void WebView::drawRect(GraphicsContext& context, const Rect& rect)
{
    View::drawRect(context, rect);
    if (m_island.underlayEnd() == this)
        drawPageImage(context, *this);
}

// On the live screen the engine's own widget shows the page; into an image (a snapshot) it is drawn right after
// the own content of the view that ends the layer under the page (`in`: the web view or its scroll view).
void WebView::drawPageImage(GraphicsContext& context, const View& in)
{
    QPainter& painter = context.painter();
    if (!painter.device() || painter.device()->devType() != QInternal::Image)
        return;
    if (m_pageHidden)
        return;
    const QImage page = pageSnapshot();
    if (page.isNull())
        return;
    const Rect p = pageRect();
    const Rect r = convertRectToView(p, &in);
    painter.drawImage(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), page,
                      QRectF(0, 0, page.width(), page.height() * (p.size.height / std::max(1.0, bounds().size.height))));
}

QImage WebView::pageSnapshot()
{
    return m_backend->grabPage(Screen::main().scale());
}

QImage WebView::snapshot()
{
    layoutIfNeeded();
    const double scale = Screen::main().scale();
    const Size s = bounds().size;
    QImage image(std::max(1, int(std::lround(s.width * scale))), std::max(1, int(std::lround(s.height * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    {
        GraphicsContext context(painter);
        context.translate(-bounds().origin.x, -bounds().origin.y);
        renderContent(context);
    }
    painter.end();
    return image;
}

bool WebView::performSelectionMenuItem(const QString& title)
{
    for (const MenuItem& item : m_menuItems) {
        if (item.title != title)
            continue;
        const QString text = m_backend->selectedText();
        if (text.isEmpty() || !item.action)
            return false;
        item.action(text);
        return true;
    }
    return false;
}

} // namespace ui
