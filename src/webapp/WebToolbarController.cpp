/*
 * Hosts a web view as the scrolling content of a toolbar screen and ties its lifetime to the
 * screen's view. Loading the view creates the web view, hooks up its two delegates and registers
 * the style observer; unloading undoes this, and a later load builds a fresh web view. Page events
 * arrive by two routes: load and message calls through the small WebDelegate, scroll events
 * through the web-app view's own delegate, which feeds the pull-to-refresh header.
 */
#include "webapp/WebToolbarController.h"

#include "data/extras/ThemeHelpers.h"
#include "screens/Styles.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

// Passes web view calls to the screen through a raw pointer, so the screen must call detach before
// it dies. After that, new loads are refused and the other calls are dropped.
class WebToolbarController::WebDelegate : public ui::WebViewDelegate {
public:
    explicit WebDelegate(WebToolbarController* owner) : m_owner(owner) {}
    void detach() { m_owner = nullptr; }
    bool shouldStartLoadWithRequest(ui::WebView* w, const UrlRequest& r, ui::WebViewNavigationType t) override
    {
        return m_owner ? m_owner->shouldStartLoadWithRequest(w, r, t) : false;
    }
    void webViewDidFinishLoad(ui::WebView* w) override
    {
        if (m_owner)
            m_owner->webViewDidFinishLoad(w);
    }
    void didFailLoadWithError(ui::WebView* w, const UrlError& e) override
    {
        if (m_owner)
            m_owner->didFailLoadWithError(w, e);
    }
    void webViewDidReceiveMessage(ui::WebView* w, const QString& message) override
    {
        if (m_owner)
            m_owner->webViewDidReceiveMessage(w, message);
    }
    void scrollViewWillEndDragging(ui::ScrollView* s, ui::Point velocity, ui::Point* target) override
    {
        if (m_owner)
            m_owner->scrollViewWillEndDragging(s, velocity, target);
    }

private:
    WebToolbarController* m_owner;
};

WebToolbarController::~WebToolbarController()
{
    // The tokens are removed by hand because a virtual removeNotifications call in a destructor
    // would reach only this class's version, the subclass part being gone already.
    for (const NotificationToken& token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    m_observers.clear();
    if (m_webDelegate)
        m_webDelegate->detach();
    // webView() hands out shared pointers, so the web view can outlive this screen and must not
    // keep calling its delegate.
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

void WebToolbarController::loadView()
{
    STWScrollViewController::loadView();
    // This is a virtual call, so a subclass's observers are registered here too; viewDidUnload
    // removes them again.
    addNotifications();
    updateAppStyle();
}

void WebToolbarController::loadScrollView()
{
    loadWebView();
    // loadWebView makes nothing while the screen's view is not loaded; the container and scroll
    // view then stay unset.
    if (!m_webView)
        return;
    setScrollViewContainer(m_webView);
    setScrollView(m_webView->defaultScrollView());
}

void WebToolbarController::loadWebView()
{
    if (!isViewLoaded())
        return;
    ui::ViewPtr v = view();
    const ui::Rect b = v->bounds();
    m_webView = std::make_shared<MGNWebAppView>(ui::Rect(0, 0, b.width(), b.height()));
    m_webView->setWebDelegate(sharedAs<WebToolbarController>());
    // viewDidUnload drops the web view but keeps this object, so a reloaded view uses it again.
    if (!m_webDelegate)
        m_webDelegate = std::make_shared<WebDelegate>(this);
    m_webView->setDelegate(m_webDelegate);
    m_webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Index 0 puts the page beneath the subviews already there.
    v->insertSubview(m_webView, 0);
    // The shadow images beyond the page's ends.
    if (!m_webView->subviews().empty())
        for (const ui::ViewPtr& sub : m_webView->subviews().front()->subviews())
            if (std::dynamic_pointer_cast<ui::ImageView>(sub) && sub != m_webView->scrollIndicator())
                sub->setHidden(true);
    if (auto scroll = m_webView->scrollView())
        scroll->setBackgroundColor(ui::Color::whiteColor());
}

void WebToolbarController::viewDidLoad()
{
    STWScrollViewController::viewDidLoad();
    setTopToolbarHidden(true, false);
    if (auto scroll = m_webView ? m_webView->scrollView() : nullptr) {
        const double h = bottomToolbar() ? bottomToolbar()->frame().height() : 0;
        ui::EdgeInsets inset = scroll->contentInset();
        // Added to the existing inset rather than replacing it: with a 44-point toolbar, a bottom
        // inset of 10 becomes 54. The page's end can then scroll clear of the toolbar. Running
        // this twice on the same web view would add the height twice.
        inset.bottom += h;
        scroll->setContentInset(inset);
        ui::EdgeInsets indicator = scroll->scrollIndicatorInsets();
        indicator.bottom += h;
        scroll->setScrollIndicatorInsets(indicator);
    }
}

void WebToolbarController::viewDidUnload()
{
    STWScrollViewController::viewDidUnload();
    removeNotifications();
    if (m_webView) {
        // Both delegates are cleared before the web view is let go, so one still held elsewhere
        // sends nothing to the unloaded screen.
        m_webView->setDelegate(nullptr);
        m_webView->setWebDelegate(nullptr);
        m_webView->removeFromSuperview();
    }
    m_webView.reset();
    setScrollView(nullptr);
    setScrollViewContainer(nullptr);
}

void WebToolbarController::addNotifications()
{
    // Makes repeated calls harmless, but it empties the shared list: a subclass that keeps its
    // tokens in observers() must call this base method before adding its own.
    removeNotifications();
    // The observer holds the screen weakly, otherwise the notification center would keep it alive.
    std::weak_ptr<WebToolbarController> self = sharedAs<WebToolbarController>();
    m_observers.push_back(NotificationCenter::defaultCenter().addObserverForName(
        MGNAppStyleChangedNotification, nullptr, [self](const Notification&) {
            if (auto s = self.lock())
                s->updateAppStyle();
        }));
}

void WebToolbarController::removeNotifications()
{
    std::vector<NotificationToken> tokens;
    // The list is emptied before the first removal, so a nested call finds nothing left to remove
    // twice.
    tokens.swap(m_observers);
    for (const NotificationToken& token : tokens)
        NotificationCenter::defaultCenter().removeObserver(token);
}

void WebToolbarController::updateAppStyle()
{
    const int style = (isDarkTextStyle() && m_darkStyleAllowed) ? 2 : 0;
    for (const MGNToolbarPtr& toolbar : {topToolbar(), bottomToolbar()}) {
        if (!toolbar)
            continue;
        toolbar->setStyle(style);
        toolbar->setShadowStyle(1);
    }
}

void WebToolbarController::setDarkStyleAllowed(bool allowed)
{
    m_darkStyleAllowed = allowed;
    // Applied at once; toolbars that do not exist yet are skipped and get their style from
    // loadView.
    updateAppStyle();
}

void WebToolbarController::webAppViewDidScroll(MGNWebAppView*)
{
    if (auto header = pullToRefreshView())
        if (auto scroll = scrollView())
            header->scrollViewDidScroll(*scroll);
}

void WebToolbarController::webAppViewDidEndDragging(MGNWebAppView*, bool)
{
    if (auto header = pullToRefreshView())
        if (auto scroll = scrollView())
            header->scrollViewDidEndDragging(*scroll);
}

void WebToolbarController::webAppViewDidEndDecelerating(MGNWebAppView*) {}

ui::Rect WebToolbarController::nonOverlappedRectWithNotification(const Notification& notification)
{
    ui::Rect rect = STWScrollViewController::nonOverlappedRectWithNotification(notification);
    // Tablets and every other notification keep the base class's area unchanged.
    if (!ui::Device::current().isTablet() && notification.name == UIKeyboardWillShowNotification)
        rect.size.height += ui::WebView::kFormAccessoryHeight;
    return rect;
}
