#pragma once
// The in-application page where a user approves this application at a service (OAuth 1.0 and 2.0 sign-ins):
// the service's authorization page in the kit's web view, a Cancel button on the left of the bar and a spinner
// on the right while a page loads.
//
// The page ends when a main-frame navigation goes to the delegate's callback address and the callback answers
// the request this sign-in made (`acceptsCallback`: the OAuth 1 request token it obtained, the OAuth 2 `state`
// it sent); a callback that does not (a page's script making one up, an answer to another sign-in) ends
// nothing: it is refused and logged, and the sign-in goes on. That is decided at once, inside the engine's
// callback, from the address alone (no page script can run there); the delegate hears of it on the next
// main-queue turn. A page whose address merely carries the callback's text (in its query, or on a host that
// begins like the callback's) is an ordinary page. The main frame goes to web pages only: a navigation to the
// program's own schemes (or any other that is neither HTTP nor HTTPS) is refused and logged, and the sign-in
// goes on. The page's title, and on the Twitter web site's host a PIN element (shown when the application is
// set up without a callback, which this program cannot use), are read with page scripts on the next
// main-queue turn after a load finished, never waiting; a page that answers in its title (an out-of-band
// approval) ends from there when a subclass reads the answer out of it. The delegate hears exactly one of:
// success with the callback's values, failure with an error, or cancel.
#include "data/sync/STWUser.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace ui {
class ActivityIndicatorView;
}

class RLYOAuthView;

using RLYCallbackFields = QList<QPair<QString, QString>>;

// What a callback address carried: the pairs of its query and of its fragment, unescaped ("+" a blank). A part
// without exactly one "=" is left out ("a=1&b&c=2=3" gives only a).
struct RLYAuthorizeCallback {
    QUrl url;
    RLYCallbackFields query;
    RLYCallbackFields fragment;

    // The first value named `name` in the query, else in the fragment; a null text when there is none.
    QString value(const QString& name) const;
    bool hasValues() const { return !query.isEmpty() || !fragment.isEmpty(); }

    // The callback when `url` is an address of `callback`: the same scheme, host, port and path (an empty path
    // counts as "/"); its query and fragment may be anything. Nothing for any other address.
    static std::optional<RLYAuthorizeCallback> match(const QUrl& url, const QUrl& callback);
    // The pairs of an encoded query or fragment.
    static RLYCallbackFields fields(const QString& encoded);
};

class RLYOAuthViewDelegate {
public:
    virtual ~RLYOAuthViewDelegate() = default;
    // The address the service sends the browser to once the user decided.
    virtual QUrl authorizeCallbackURL() const = 0;
    // Whether a navigation to `url` is this delegate's callback, and its values. Runs inside the engine's
    // callback: it must decide from the address alone. The default matches `authorizeCallbackURL`.
    virtual std::optional<RLYAuthorizeCallback> authorizeCallbackFor(const QUrl& url) const;
    // Whether the callback answers the request this sign-in made; one that does not ends nothing. Runs inside
    // the engine's callback. The default takes every callback.
    virtual bool acceptsCallback(const RLYAuthorizeCallback& callback) const
    {
        (void)callback;
        return true;
    }
    // The page ended: with the callback's values, or (`success` false) with why it failed.
    virtual void tokenAuthorizeView(RLYOAuthView& view, bool success, const RLYAuthorizeCallback& callback,
                                    const STWError& error) = 0;
    // The user cancelled; the page hides itself afterwards.
    virtual void tokenAuthorizeCancelledView(RLYOAuthView& view) = 0;
};

class RLYOAuthView : public ui::ViewController, public ui::WebViewDelegate {
public:
    // Loads `url` once shown; `delegate` is held until it has heard the page's end.
    static std::shared_ptr<RLYOAuthView> make(const QUrl& url, std::shared_ptr<RLYOAuthViewDelegate> delegate);

    // Tells the delegate (unless the page already ended), then hides the page.
    void cancel();
    // Ends the page as a callback with `callback`'s values (the delegate hears it on the next main-queue turn):
    // the page's own callback, or the service's answer that reached the program another way.
    void endWithCallback(const RLYAuthorizeCallback& callback);
    void startSpinner();
    void stopSpinner();

    std::shared_ptr<ui::WebView> webView() const { return webView_; }
    // The page the view loads first: the service's authorization page.
    QUrl startURL() const { return url_; }
    // Whether `url` is on the host (and port, and scheme) of the authorization page: the service's own pages.
    bool isServicePage(const QUrl& url) const;
    std::shared_ptr<RLYOAuthViewDelegate> delegate() const { return delegate_; }
    // The callback address that ended the approval (empty before).
    QUrl responseURL() const { return responseURL_; }
    bool hasEnded() const { return ended_; }
    std::shared_ptr<ui::BarButtonItem> cancelButton() const { return cancelButton_; }
    std::shared_ptr<ui::ActivityIndicatorView> spinner() const { return spinner_; }

    // Load errors that are no failure of the page: a load stopped or replaced (-999), a refused redirect (102),
    // a missing file (-1100).
    static bool isIgnoredLoadError(int code);
    // The failure of a Twitter page that shows a PIN: the application is set up without a callback.
    static QString twitterPinConfigurationError();
    // Removes the cookies a service's authorization page at `authorizeURL` gets (its host and path, secure ones
    // too), but those the product's own site gets: after a logout the service asks who signs in again.
    static void removeServiceCookies(const QUrl& authorizeURL);

    // ViewController.
    void loadView() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }

    // WebViewDelegate.
    bool shouldStartLoadWithRequest(ui::WebView* webView, const UrlRequest& request,
                                    ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView* webView) override;
    void webViewDidFinishLoad(ui::WebView* webView) override;
    void didFailLoadWithError(ui::WebView* webView, const UrlError& error) override;

protected:
    RLYOAuthView() = default;
    // What `make` sets: the page to load and its delegate, and the Cancel button.
    void setUp(const QUrl& url, std::shared_ptr<RLYOAuthViewDelegate> delegate);
    // A service that answers in the page's title (out-of-band approval) gives the callback the title stands
    // for; the default reads nothing from the title. Runs on a main-queue turn, never inside the engine.
    virtual std::optional<RLYAuthorizeCallback> callbackFromTitle(const QString& title, const QUrl& pageUrl) const;
    // Whether the bar shows the loaded page's title (else the screen keeps its own).
    virtual bool showsPageTitle() const { return true; }
private:
    // Ends the page once: the delegate hears `report` on the next main-queue turn and is let go.
    void end(std::function<void(RLYOAuthView&, RLYOAuthViewDelegate&)> report);
    void readPageAfterLoad();

    QUrl url_;
    std::shared_ptr<RLYOAuthViewDelegate> delegate_;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<ui::BarButtonItem> cancelButton_;
    QUrl responseURL_;
    bool ended_ = false;
};
