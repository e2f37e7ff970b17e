#pragma once
// Buffer's authorization page: the service's page in the application, approving out of band. After each load
// of a page on Buffer's own host (that of the authorization page) the page's title is read: "Success
// code=<code>" ends the page with the code, a title naming "access_denied" ends it as a refusal; the titles of
// pages elsewhere answer nothing. Navigation is decided at once from the address alone: other schemes than
// http and https are refused; an address on Buffer's host naming "access_denied" ends the page as a refusal;
// the sign-up page opens in the system browser while the page goes back to the authorization page (without
// the out-of-band redirect).
#include "sharing/core/RLYOAuthView.h"

class RLYBufferOAuthView : public RLYOAuthView {
public:
    // `signUpReturn`: the authorization page loaded after a sign-up link was followed.
    static std::shared_ptr<RLYBufferOAuthView> make(const QUrl& url, const QUrl& signUpReturn,
                                                    std::shared_ptr<RLYOAuthViewDelegate> delegate);

    bool shouldStartLoadWithRequest(ui::WebView* webView, const UrlRequest& request,
                                    ui::WebViewNavigationType type) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

    // The code a page title carries ("Success code=<code>"); a null text for any other title.
    static QString codeFromTitle(const QString& title);

protected:
    std::optional<RLYAuthorizeCallback> callbackFromTitle(const QString& title, const QUrl& pageUrl) const override;
    // The bar says "Login" whatever the page is titled (the title carries the code).
    bool showsPageTitle() const override { return false; }

private:
    RLYBufferOAuthView() = default;
    static RLYAuthorizeCallback denied(const QUrl& url);

    QUrl signUpReturn_;
};
