#pragma once
// The in-app browser with the application's own top toolbar: Close (or a back item on a pushed screen), the
// page's title, and an optional Done item. `controllerWithURL` opens a page of the product's web site signed in,
// by posting the stored credentials to the site's "goto" page once.
#include "webapp/WebViewController.h"

#include "screens/MGNToolbar.h"

#include <functional>

class WebContentController : public WebViewController {
public:
    using WebViewController::WebViewController;

    // A browser for `url`; with `login` the request is the signed-in form.
    static std::shared_ptr<WebContentController> controllerWithURL(const QUrl& url, bool login);
    // The signed-in request: a POST of the user name and the stored password, each form-encoded, to the web
    // site's "goto" page, which leads on to `page` (a path of the site or an absolute address on it).
    static UrlRequest gotoRequest(const QString& page);

    void load() override;
    void viewWillAppear(bool animated) override;
    void webViewDidFinishLoad(ui::WebView* webView) override;
    void didFailLoadWithError(ui::WebView* webView, const UrlError& error) override;

    void updateTitle();
    void handleDone();

    std::function<void()> doneButtonHandler() const { return m_doneHandler; }
    void setDoneButtonHandler(std::function<void()> handler) { m_doneHandler = std::move(handler); }
    MGNToolbarPtr toolbar() const { return m_toolbar; }
    void setToolbar(const MGNToolbarPtr& toolbar) { m_toolbar = toolbar; }
    QString doneButtonTitle() const { return m_doneTitle; }
    void setDoneButtonTitle(const QString& title);
    QString parentTitle() const { return m_parentTitle; }
    void setParentTitle(const QString& title) { m_parentTitle = title; }

private:
    void makeToolbar();

    std::function<void()> m_doneHandler;
    MGNToolbarPtr m_toolbar;
    QString m_doneTitle;
    QString m_parentTitle;
};
