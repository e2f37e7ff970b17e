#pragma once
// The screen shell of every web-app page: a scroll-view screen whose scrolling content is the page's web view,
// between the framework's top and bottom toolbars. The web view is made with the screen's view and dropped
// with it; the toolbars follow the reading theme; the web view's scroll events go to the subclasses and to the
// pull-to-refresh header; on phones the area free of the keyboard counts the page's form bar back in.
#include "screens/STWScrollViewController.h"
#include "webapp/MGNWebAppView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"

#include <vector>

class WebToolbarController : public STWScrollViewController, public MGNWebAppViewDelegate {
public:
    WebToolbarController() = default;
    ~WebToolbarController() override;

    void loadView() override;
    void loadScrollView() override;
    virtual void loadWebView();
    void viewDidLoad() override;
    void viewDidUnload() override;

    // The theme observer (and the subclasses' observers, kept in `observers`).
    virtual void addNotifications();
    virtual void removeNotifications();
    virtual void updateAppStyle();

    bool darkStyleAllowed() const { return m_darkStyleAllowed; }
    void setDarkStyleAllowed(bool allowed);

    // Scroll events of the web-app view.
    void webAppViewDidScroll(MGNWebAppView* view) override;
    void webAppViewDidEndDragging(MGNWebAppView* view, bool willDecelerate) override;
    void webAppViewDidEndDecelerating(MGNWebAppView* view) override;

    // The web view's scroll calls reach this screen through the web-app view's events above.
    void scrollViewDidScroll(ui::ScrollView*) override {}
    void scrollViewDidEndDragging(ui::ScrollView*, bool) override {}

    ui::Rect nonOverlappedRectWithNotification(const Notification& notification) override;

    // The web view's delegate calls (a small delegate object passes them on, so the screen stays one scroll
    // view delegate).
    virtual bool shouldStartLoadWithRequest(ui::WebView*, const UrlRequest&, ui::WebViewNavigationType) { return true; }
    virtual void webViewDidFinishLoad(ui::WebView*) {}
    virtual void didFailLoadWithError(ui::WebView*, const UrlError&) {}
    virtual void webViewDidReceiveMessage(ui::WebView*, const QString&) {}

    std::shared_ptr<MGNWebAppView> webView() const { return m_webView; }
    const Url& baseURL() const { return m_baseURL; }
    void setBaseURL(const Url& url) { m_baseURL = url; }

protected:
    std::vector<NotificationToken>& observers() { return m_observers; }

private:
    class WebDelegate;
    std::shared_ptr<WebDelegate> m_webDelegate;
    std::shared_ptr<MGNWebAppView> m_webView;
    std::vector<NotificationToken> m_observers;
    Url m_baseURL;
    bool m_darkStyleAllowed = true;
};
