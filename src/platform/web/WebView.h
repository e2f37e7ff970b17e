#pragma once
// The platform's web view: a kit view whose page is shown by a web engine (Qt WebEngine; a recorded fake in
// fast tests) placed over the view tree at the view's frame.
//
// - Loads: a request (method, header fields and body kept), an HTML string or data with a base URL, file URLs,
//   stop, reload, back and forward. `request()` is the request of the current main-frame page. Asked for
//   inside an engine callback (the navigation hook), they are issued on the next main-queue turn.
// - Navigation policy: every navigation (main frame and subframes, custom schemes included) is put to the
//   delegate at once, inside the engine's own callback, where page scripts cannot run. A delegate that needs
//   page scripts to decide calls `deferNavigationDecision()` and returns its value (NO): it is asked again
//   with the same request on the next main-queue turn, where scripts work, and when it then allows the
//   navigation the web view issues it again (it passes the hook without a third question): a main-frame one
//   as a load, a subframe one in the frame that asked for it. A refused navigation changes nothing: a load of
//   the web view's own under way goes on (a page being left cannot keep it from coming by navigating).
//   Links to another place of the same document never reach the engine's hook: the page holds the click back
//   and the delegate is asked on the next main-queue turn (a link when the user clicked it, else other); the
//   page moves when it allows.
//   Types: a link (0) only for the user's click on a link and a form submission (1) only for the user's
//   submission, whose request carries what the form sends (method, body and "Content-Type", the pressed
//   button's name and value included; a POST without a "Content-Type" when the page could not tell, as for a
//   chosen file); a page script's own navigations (setting the location, opening a window into the view,
//   clicking or submitting from script) are other (5). A reload (3) or a move back or forward (2) to a page
//   that came from a POST is a form resubmission (4); the engine does not send the form again by itself, so
//   a move back or forward to a result it no longer holds fails (-1).
// - Documents: `committedDocument()` is the document the main frame holds, told apart from every other by a
//   number the engine's commit of it gives (the request of the page changes when its navigation is allowed;
//   the committed document only when the new one replaces it, before any of its own scripts run). It carries
//   the number of the load of this web view that brought it (`loadRequest`, `loadHTMLString`, `loadData`,
//   `reload`, `goBack`, `goForward` each make a new one, `latestLoad()`), or none when the page led there
//   itself. A page-facing bridge takes a command only from the document it loaded itself: it keeps the
//   committed document a command came with and acts while `isOwnDocument(document)` holds (checked as the
//   command arrives and again when it runs), so nothing of the page being left, of a page a script moved to,
//   or of an earlier load of the same address counts. Numbers are unique in the process.
// - Messages: a script of the main frame's document may post a text to the delegate without navigating:
//   `document.dispatchEvent(new CustomEvent("stw-message", {detail: text, cancelable: true}))`, which returns
//   false when a web view took it. The web view tells its delegate on the main queue, and only while the
//   document that posted it is still the committed one: `committedDocument()` is then its sender (subframes and
//   the documents before it cannot post; a bridge decides with `isOwnDocument` as for its navigations).
// - Load events: one did-start and one did-finish or did-fail per main-frame load, delivered on the main queue
//   (outside engine callbacks). Failures: -999 when the load was stopped or replaced by another, 102 when a
//   server redirect of the load was refused, -1100 for a missing file, the URL-loading codes otherwise.
// - Scripts: `stringByEvaluatingJavaScriptFromString` returns the script's value as text; from the main thread
//   it runs a nested loop in which only the engine's events run (the main queue and delayed calls wait), from
//   any other thread the caller blocks while the main thread evaluates. Inside an engine callback it cannot
//   work (the engine would never answer): that is a programming error which fails a debug assertion (other
//   builds log and return ""); a delegate defers instead (`deferNavigationDecision`, or the next main-queue
//   turn for load events, which already arrive outside engine callbacks).
// - Scroll model: `scrollView()` is a kit scroll view standing for the page's scroller: its content offset is
//   the page's scroll position (negative offsets, within the content inset, uncover native views placed at
//   negative y above the page), its content size the page's. Offset changes pass the app-wide scroll-offset
//   guard. The web view is its scroll view's delegate; the six scroll calls are virtual.
// - On the screen the engine's widget is the web view's `NativeIsland`: kept at the view's full size with its
//   top left where the page shows, and cut to the page's part of the view (native views take the rest at
//   negative offsets). The web view's own content, the views inserted below its scroll view and the scroll
//   view's background are drawn under the page (they show where the page is transparent or absent); whatever
//   the kit draws above the page (the scroll view's subviews, the web view's later subviews, later views,
//   higher windows) is drawn on the island's overlay and takes its touches from the view tree; the scroll and
//   document views stand for the page itself. Touches on the page reach the engine and, as touches, the view
//   tree's gesture recognisers (long press and the rest recognise together with it). Touches the view tree
//   hands to the page go to the engine as touches, several fingers together.
// - Video plays inside the page (never full screen).
#include "platform/net/UrlConnection.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NativeIsland.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/web/WebPageBackend.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class WebView;

// Also has the scroll view's optional calls (all with empty defaults): a web view subclass that hears its
// scroll view (the virtual scroll calls below) can pass them on to its delegate without a cast. The kit's web
// view itself does not pass them on.
class WebViewDelegate : public ScrollViewDelegate {
public:
    // Answered at once; see `WebView::deferNavigationDecision`.
    virtual bool shouldStartLoadWithRequest(WebView*, const UrlRequest& request, WebViewNavigationType type)
    {
        (void)request;
        (void)type;
        return true;
    }
    virtual void webViewDidStartLoad(WebView*) {}
    // The main frame's new document is in (`committedDocument()`), on the main queue; its stylesheets, scripts and
    // pictures may still be loading.
    virtual void webViewDidCommitLoad(WebView*) {}
    virtual void webViewDidFinishLoad(WebView*) {}
    virtual void didFailLoadWithError(WebView*, const UrlError& error) { (void)error; }
    // A message the main frame's document posted (see "Messages" above), on the main queue while that document
    // is still `committedDocument()`.
    virtual void webViewDidReceiveMessage(WebView*, const QString& message) { (void)message; }
};

class WebView : public View, private WebPageBackend::Host {
public:
    explicit WebView(const Rect& frame = Rect());
    ~WebView() override;

    // The engine made for every new web view: Qt WebEngine unless replaced (an empty factory restores it).
    static void setBackendFactory(WebPageBackendFactory factory);
    WebPageBackend& backend() { return *m_backend; }

    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<WebViewDelegate>& delegate) { m_delegate = delegate; }

    // Loads (overridable: a subclass may add to them and call these).
    virtual void loadRequest(const UrlRequest& request);
    virtual void loadHTMLString(const QString& html, const QUrl& baseURL);
    virtual void loadData(const QByteArray& data, const QString& MIMEType, const QString& textEncodingName,
                          const QUrl& baseURL);
    virtual void stopLoading();
    virtual void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return m_loadOpen; }
    const UrlRequest& request() const { return m_request; }

    // Documents (see above).
    struct Document {
        quint64 number = 0; // 0: none committed yet
        QUrl url;
        quint64 load = 0; // the load of this web view that brought it; 0 for the page's own navigation
    };
    const Document& committedDocument() const { return m_document; }
    quint64 latestLoad() const { return m_latestLoad; }
    // True while `document` is the one the main frame holds and it came from the latest load asked of this web
    // view.
    bool isOwnDocument(const Document& document) const;

    // Messages (see above). The longest text a bridge takes in one message; a page hands longer ones over
    // another way.
    static constexpr qsizetype kMaxMessageLength = 1 << 20;
    // Whether `bridge` takes the message its delegate was just told of: the sender, the committed document, must
    // be of this web view's latest load (`isOwnDocument`) and be the bridge's own page (`isBridgePage`, when
    // given), and the text no longer than `kMaxMessageLength`. A refused message is logged with `bridge`'s name
    // and why; its text is not.
    bool acceptsMessage(const char* bridge, const QString& message,
                        const std::function<bool(const Document&)>& isBridgePage = {}) const;

    // Navigation decisions.
    bool isDecidingNavigation() const { return m_deciding > 0; }
    // Called by the delegate inside `shouldStartLoadWithRequest`: refuses now and asks again on the next
    // main-queue turn. Returns false (the answer to give now). When then allowed, the navigation is issued
    // again (a subframe's in its frame).
    bool deferNavigationDecision();
    // While the delegate decides: whether the navigation is the main frame's (false for a subframe's).
    bool navigationIsInMainFrame() const { return m_decidingMainFrame; }

    // Scripts.
    QString stringByEvaluatingJavaScriptFromString(const QString& script);
    // Without waiting: `done` (optional) gets the result on the main thread.
    void evaluateJavaScript(const QString& script, std::function<void(const QString&)> done = {});
    // Longest a synchronous evaluation waits for the page (a hung page gives "").
    static constexpr int kEvaluationTimeoutMs = 10000;
    // True while an engine callback is on the main thread's stack (set by the engines).
    static bool isInsideEngineCallback();
    class EngineCallbackScope {
    public:
        EngineCallbackScope();
        ~EngineCallbackScope();
    };

    // The scroll model.
    std::shared_ptr<ScrollView> scrollView() const { return m_scrollView; }
    // The page's content area in the scroll view (origin 0, 0; the page's size): native views added to it
    // scroll with the page.
    std::shared_ptr<View> documentView() const { return m_documentView; }
    // The vertical scroll indicator: an image view in the scroll view, its autoresizing mask exactly the
    // flexible left margin, placed for the current offset (shown while the page scrolls and when flashed). It
    // cannot be hidden (screens that hide the scroll view's image views leave it).
    std::shared_ptr<ImageView> scrollIndicator() const { return m_indicator; }
    void flashScrollIndicators();
    static constexpr double kIndicatorWidth = 7;
    static constexpr double kIndicatorMinimumLength = 36;
    static constexpr double kIndicatorMargin = 3;

    // Rendering.
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool fit);
    void setBackgroundColor(const Color& color) override;
    // Opaque pages draw the background colour (white when it is clear); a page that is not opaque is
    // transparent over the views behind it.
    void setOpaque(bool opaque);
    // Hides the page itself; native subviews stay visible.
    bool isPageHidden() const { return m_pageHidden; }
    void setPageHidden(bool hidden);
    // The web view with its page and subviews, at the screen's scale.
    QImage snapshot();
    // The page alone, at the screen's scale (a null image when the engine draws none).
    QImage pageSnapshot();

    // The keyboard for the page's fields: focusing a text input of the page brings up the keyboard (its
    // notifications carry the keyboard's frame, duration and curve, as for native fields) and leaving it takes
    // the keyboard down. On phones the keyboard shows the page's form bar (previous, next, done) on top, unless
    // hidden here; the keyboard's frame includes the bar.
    static constexpr double kFormAccessoryHeight = 44;
    bool isFormAccessoryHidden() const { return m_formAccessoryHidden; }
    void setFormAccessoryHidden(bool hidden);
    bool isEditingInPage() const { return m_editingInPage; }

    // Items of the selection menu (the platform shows them after its own); an action gets the selected text.
    struct MenuItem {
        QString title;
        std::function<void(const QString& selectedText)> action;
    };
    void setSelectionMenuItems(std::vector<MenuItem> items) { m_menuItems = std::move(items); }
    const std::vector<MenuItem>& selectionMenuItems() const { return m_menuItems; }
    // Runs the item titled `title` with the page's selection; false when there is no such item or no selection.
    bool performSelectionMenuItem(const QString& title);

    // The scroll view's delegate calls (the web view is its scroll view's delegate).
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewWillBeginDragging(ScrollView*) {}
    virtual void scrollViewWillEndDragging(ScrollView*, Point velocity, Point* targetContentOffset)
    {
        (void)velocity;
        (void)targetContentOffset;
    }
    virtual void scrollViewDidEndDragging(ScrollView*, bool willDecelerate) { (void)willDecelerate; }
    virtual void scrollViewDidEndDecelerating(ScrollView*) {}
    virtual void scrollViewDidScrollToTop(ScrollView*) {}

    // Where the page shows, in this view's bounds: below and right of negative content offsets.
    Rect pageRect() const;

    // Touches the view tree hands to the web view or its document view (for example from a strip laid over
    // the page) go on to the page.
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void passTouchesToPage(const TouchSet& touches, int phase);

    // View.
    QString className() const override { return QStringLiteral("WebView"); }
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void didMoveToWindow() override;
    void setHidden(bool hidden) override;

private:
    friend class WebScrollView;
    friend class WebDocumentView;
    class ScrollForwarder;

    // WebPageBackend::Host.
    bool decideNavigation(const UrlRequest& request, WebViewNavigationType type, bool mainFrame,
                          bool redirect) override;
    void pageLoadStarted(const QUrl& url) override;
    void pageCommitted(const QUrl& url, bool requested) override;
    void pageLoadFinished(const QUrl& url) override;
    void pageLoadFailed(const UrlError& error) override;
    void pageFollowsFragment(const QUrl& url, WebViewNavigationType type) override;
    void pageScrolled(Point offset) override;
    void pageContentSizeChanged(Size size) override;
    void pageTouched(int phase, double x, double y) override;
    void pageEditingChanged(bool editing) override;
    void pageMessage(const QString& message) override;
    double formAccessoryHeight() const;

    QString evaluateOnMain(const QString& script);
    void whenOutsideEngine(std::function<void()> fn);
    // Asks the engine for a load of this web view's own (`load` does it): numbered at once, handed over outside
    // the engine's callbacks.
    void startOwnLoad(std::function<void()> load);
    void askAgain(UrlRequest request, WebViewNavigationType type, bool mainFrame);
    void postToDelegate(std::function<void(WebView*, WebViewDelegate&)> call);
    void failOpenLoad(int code, const QString& text, const QUrl& url);
    void scrollModelChanged();
    void applyPageBackground();
    void drawPageImage(GraphicsContext& context, const View& in);
    void fitDocumentView();
    void placeIndicator(bool show);

    std::unique_ptr<WebPageBackend> m_backend;
    std::weak_ptr<WebViewDelegate> m_delegate;
    std::shared_ptr<ScrollView> m_scrollView;
    std::shared_ptr<View> m_documentView;
    std::shared_ptr<ScrollForwarder> m_scrollForwarder;
    std::shared_ptr<ImageView> m_indicator;
    NativeIsland m_island; // places the engine's widget, which the engine deletes before the island goes
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    UrlRequest m_request;
    Document m_document;
    quint64 m_latestLoad = 0;
    quint64 m_requestedLoad = 0; // the latest load handed to the engine
    bool m_loadOpen = false;
    QUrl m_openUrl;
    int m_deciding = 0;
    bool m_deferRequested = false;
    bool m_decidingMainFrame = true;
    QUrl m_preapproved; // a navigation the delegate already allowed, issued again
    std::vector<QUrl> m_preapprovedSubframes; // the same, for subframes
    bool m_applyingPageScroll = false;
    bool m_scalesPageToFit = false;
    bool m_pageHidden = false;
    bool m_formAccessoryHidden = false;
    bool m_editingInPage = false;
    int m_touch = 0; // the screen's id of the touch under way on the page, 0 for none
    std::vector<int> m_passedTouches; // the view tree's touches handed to the page, still down
    bool m_touchFromPage = false;
    std::vector<MenuItem> m_menuItems;
};

} // namespace ui
