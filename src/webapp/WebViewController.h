#pragma once
// A full-screen web view that loads one request and keeps the user on web pages: mail links go to the mail
// composer, links to the former web site's app pages leave for the system, http and https load here, and any
// other scheme is handed to the desktop only after the user agreed (an address whose scheme merely starts with
// "http", such as "httpx:", is not web). A signed-in request (a POST) is sent once: later appearances keep the
// page it led to instead of posting the credentials again.
#include "screens/MGNViewController.h"

#include "platform/net/UrlRequest.h"
#include "platform/web/WebView.h"

#include <QUrl>

namespace ui {
class AlertView;
}

class WebViewController : public MGNViewController, public ui::WebViewDelegate {
public:
    // What the link policy does with an address.
    enum class LinkAction { Load, Mail, OpenOutside, AskBeforeOpening, Refuse };
    static LinkAction linkActionForURL(const QUrl& url, bool mainFrame = true);
    // The recipient of a mail link: the text after "mailto:", its query included.
    static QString mailRecipient(const QUrl& url);
    // Asks the user whether another program may open `url` (it is not a web page); "Open" opens it. `answered`
    // runs after either button. The alert shown.
    static std::shared_ptr<ui::AlertView> askToOpenOutside(const QUrl& url, std::function<void()> answered = {});

    explicit WebViewController(const UrlRequest& request = UrlRequest()) : m_request(request) {}
    void initWithURL(const QUrl& url) { m_request = UrlRequest(url); }
    void initWithURLRequest(const UrlRequest& request) { m_request = request; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    std::shared_ptr<ui::WebView> webView() const { return m_webView; }
    void setWebView(const std::shared_ptr<ui::WebView>& webView) { m_webView = webView; }
    const UrlRequest& URLRequest() const { return m_request; }
    // The question asked before another scheme leaves for the desktop, while it shows.
    std::shared_ptr<ui::AlertView> leaveAlert() const { return m_leaveAlert; }

    // ui::WebViewDelegate.
    bool shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView*) override;
    void webViewDidFinishLoad(ui::WebView*) override;
    void didFailLoadWithError(ui::WebView*, const UrlError& error) override;

protected:
    void askBeforeOpening(const QUrl& url);
    void sendMail(const QString& recipient);

private:
    UrlRequest m_request;
    std::shared_ptr<ui::WebView> m_webView;
    std::shared_ptr<ui::AlertView> m_leaveAlert;
    bool m_postSent = false;
};
