/*
 * Shows a service's sign-in page in a web view and turns what happens there into one answer for
 * the delegate. Each navigation passes shouldStartLoadWithRequest, which lets ordinary pages load
 * and stops at the callback address; after a load, readPageAfterLoad also looks at the page's
 * title and, on Twitter's site, for a PIN. A callback, a load failure or a PIN goes through end,
 * and the Cancel button through cancel. Both set ended_ and give up delegate_, so whatever the web
 * view reports later changes nothing. The helpers at the top compare and decode addresses for
 * RLYAuthorizeCallback::match.
 */
#include "sharing/core/RLYOAuthView.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/CookieJar.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/web/ConfinedFileScheme.h"
#include "platform/web/WebViewSchemes.h"
#include "sharing/core/RLYHelper.h"

namespace {

// Fills in the scheme's default port, so an HTTPS address without a port equals the same one with
// 443. Other schemes without a port give -1, and two of those still compare equal.
int portOf(const QUrl& url)
{
    if (url.port() != -1)
        return url.port();
    if (url.scheme() == QLatin1String("https"))
        return 443;
    if (url.scheme() == QLatin1String("http"))
        return 80;
    return -1;
}

// An empty path counts as "/", so a callback address matches with or without the lone closing
// slash.
QString pathOf(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString formDecoded(QString text)
{
    // The plus signs are replaced before unescaping. In the other order an escaped plus would turn
    // into a space: "a%2Bb+c" has to give "a+b c".
    return percentUnescapeOrSame(text.replace(QLatin1Char('+'), QLatin1Char(' ')));
}

// Whether `url` is on the Twitter web site's host (and port), where a PIN page means a wrong set-up.
bool isTwitterWebPage(const QUrl& url)
{
    const QUrl site(AppSettings::string(QStringLiteral("TwitterWebBaseURL"), QStringLiteral("https://twitter.com")));
    return !site.host().isEmpty() && url.host().compare(site.host(), Qt::CaseInsensitive) == 0 && portOf(url) == portOf(site);
}

// Whether a frame of the sign-in page may go to `url`: the main frame to web pages only, no frame to one of
// the program's own schemes.
bool isAllowedNavigation(const QUrl& url, bool mainFrame)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    // The main frame gets web pages only, so even about:blank is refused there. Inside a subframe
    // such an address may load, unless its scheme is one that the program serves itself.
    if (mainFrame)
        return false;
    return !ui::webViewCustomSchemes().contains(scheme) && scheme != ui::ConfinedFileScheme::scheme();
}

} // namespace

// ---- the callback ----

RLYCallbackFields RLYAuthorizeCallback::fields(const QString& encoded)
{
    // Takes the still encoded text and keeps only parts with exactly one "=" and a name. From
    // "a=1&b&c=2=3&d=" come a with "1" and d with an empty value; "b" and "c=2=3" are dropped.
    // Order and duplicates are kept.
    RLYCallbackFields pairs;
    for (const QString& part : encoded.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() == 2 && !pieces[0].isEmpty())
            pairs << qMakePair(formDecoded(pieces[0]), formDecoded(pieces[1]));
    }
    return pairs;
}

QString RLYAuthorizeCallback::value(const QString& name) const
{
    // The query is searched before the fragment and the first match wins, so a name present in
    // both gives the query's value. A null text means that the name is absent.
    for (const RLYCallbackFields* list : {&query, &fragment})
        for (const auto& [key, value] : *list)
            if (key == name)
                return value;
    return QString();
}

std::optional<RLYAuthorizeCallback> RLYAuthorizeCallback::match(const QUrl& url, const QUrl& callback)
{
    if (!url.isValid() || !callback.isValid() || callback.scheme().isEmpty())
        return std::nullopt;
    // Scheme and host ignore case, the path does not. Query and fragment are left out of the
    // comparison because they carry the answer, and an address with a user name or password in it
    // never matches.
    if (url.scheme().compare(callback.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(callback.host(), Qt::CaseInsensitive) != 0 || portOf(url) != portOf(callback)
        || pathOf(url) != pathOf(callback) || !url.userInfo().isEmpty())
        return std::nullopt;
    RLYAuthorizeCallback found;
    found.url = url;
    // Read in encoded form so that the separators are found before decoding: "a=1%262" is one
    // field with the value "1&2", where decoded text would be cut at the "&".
    found.query = fields(url.query(QUrl::FullyEncoded));
    found.fragment = fields(url.fragment(QUrl::FullyEncoded));
    return found;
}

std::optional<RLYAuthorizeCallback> RLYOAuthViewDelegate::authorizeCallbackFor(const QUrl& url) const
{
    return RLYAuthorizeCallback::match(url, authorizeCallbackURL());
}

// ---- the page ----

void RLYOAuthView::removeServiceCookies(const QUrl& authorizeURL)
{
    if (!authorizeURL.isValid() || authorizeURL.host().isEmpty())
        return;
    // The service's cookies: whatever its page gets, secure ones too, but what the product's own site gets (one
    // host serves both on this machine's loopback server, where each service keeps to a path of its own).
    const std::shared_ptr<CookieJar> jar = CookieJar::shared();
    // A cookie marked secure is not given out for a plain HTTP address, so the jar is asked a
    // second time with the scheme changed to HTTPS.
    QUrl secure = authorizeURL;
    secure.setScheme(QStringLiteral("https"));
    const QUrl site(AppSettings::string(QStringLiteral("WebBaseURL")) + QLatin1Char('/'));
    // Without a usable site address this list is empty, and every cookie found for the service is
    // deleted.
    const QList<QNetworkCookie> siteCookies = site.isValid() && !site.host().isEmpty() ? jar->cookiesForUrl(site)
                                                                                          : QList<QNetworkCookie>();
    for (const QNetworkCookie& cookie : jar->cookiesForUrl(authorizeURL) + jar->cookiesForUrl(secure))
        if (!siteCookies.contains(cookie))
            jar->deleteCookie(cookie);
}

std::shared_ptr<RLYOAuthView> RLYOAuthView::make(const QUrl& url, std::shared_ptr<RLYOAuthViewDelegate> delegate)
{
    // Built in two steps because setUp asks for a shared pointer to the view, which exists only
    // once a shared_ptr owns the object; the constructor could not do it.
    std::shared_ptr<RLYOAuthView> view(new RLYOAuthView);
    view->setUp(url, std::move(delegate));
    return view;
}

void RLYOAuthView::setUp(const QUrl& url, std::shared_ptr<RLYOAuthViewDelegate> delegate)
{
    url_ = url;
    delegate_ = std::move(delegate);
    // The view owns the button and the button owns this closure, so a strong pointer here would
    // keep the view alive for good.
    std::weak_ptr<RLYOAuthView> weak = sharedAs<RLYOAuthView>();
    cancelButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->cancel();
    });
    navigationItem()->setLeftBarButtonItem(cancelButton_);
}

// This version finds no callback in a title, which leaves the title to serve as the screen's
// heading in readPageAfterLoad.
std::optional<RLYAuthorizeCallback> RLYOAuthView::callbackFromTitle(const QString&, const QUrl&) const
{
    return std::nullopt;
}

void RLYOAuthView::endWithCallback(const RLYAuthorizeCallback& callback)
{
    // Keeps the first answer: without it a late call would overwrite responseURL_ of a sign-in
    // that is already over.
    if (ended_)
        return;
    responseURL_ = callback.url;
    end([callback](RLYOAuthView& self, RLYOAuthViewDelegate& delegate) {
        delegate.tokenAuthorizeView(self, true, callback, STWError());
    });
}

// Compares scheme, host and port with the address the view was opened with; the path is not looked
// at, so other pages of the same service count too.
bool RLYOAuthView::isServicePage(const QUrl& url) const
{
    return !url_.host().isEmpty() && url.scheme().compare(url_.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(url_.host(), Qt::CaseInsensitive) == 0 && portOf(url) == portOf(url_);
}

// Failures with these codes leave the sign-in open: didFailLoadWithError returns before end, and
// the user can go on with the page or cancel.
bool RLYOAuthView::isIgnoredLoadError(int code)
{
    return code == UrlError::Cancelled || code == 102 || code == UrlError::FileDoesNotExist;
}

QString RLYOAuthView::twitterPinConfigurationError()
{
    return QStringLiteral("Your RLYTwitter config is incorrect.  You must set your application type to Browser and "
                          "define a callback url. The Twitter keys and the callback address are settings of "
                          "resources/Settings.json.");
}

void RLYOAuthView::loadView()
{
    webView_ = std::make_shared<ui::WebView>();
    webView_->setScalesPageToFit(true);
    // Set before the first load, so that this view is already asked about the opening request and
    // told of its failure.
    webView_->setDelegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));
    setView(webView_);
    webView_->loadRequest(UrlRequest(url_));
}

void RLYOAuthView::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    RLY::viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

void RLYOAuthView::startSpinner()
{
    // Created at the first load and then reused; before that stopSpinner has nothing to stop.
    if (!spinner_) {
        spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
        spinner_->setHidesWhenStopped(true);
        navigationItem()->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(spinner_));
    }
    spinner_->startAnimating();
}

void RLYOAuthView::stopSpinner()
{
    if (spinner_)
        spinner_->stopAnimating();
}

// Common way out for every ending but Cancel. ended_ is set at once, while the report waits for a
// later turn of the main queue, so the delegate, which may close this screen, does not run inside
// the web view's own callback. The closure holds view and delegate strongly until then.
void RLYOAuthView::end(std::function<void(RLYOAuthView&, RLYOAuthViewDelegate&)> report)
{
    ended_ = true;
    stopSpinner();
    std::shared_ptr<RLYOAuthViewDelegate> delegate = std::move(delegate_);
    delegate_.reset();
    if (!delegate)
        return;
    auto self = sharedAs<RLYOAuthView>();
    dispatchMain([self, delegate, report] { report(*self, *delegate); });
}

bool RLYOAuthView::shouldStartLoadWithRequest(ui::WebView* webView, const UrlRequest& request,
                                              ui::WebViewNavigationType)
{
    // Once the sign-in is over nothing more loads, whether or not the report has reached the
    // delegate yet.
    if (ended_ || !delegate_)
        return false;
    // Without a web view to ask, the request is treated as the main frame's, which brings the
    // stricter scheme rule.
    const bool mainFrame = !webView || webView->navigationIsInMainFrame();
    const std::optional<RLYAuthorizeCallback> callback = delegate_->authorizeCallbackFor(request.url());
    if (!callback) {
        if (isAllowedNavigation(request.url(), mainFrame))
            return true;
        qCWarning(lcSharing) << "sharing: the sign-in page may not open a" << request.url().scheme()
                             << "address; refused, the sign-in goes on";
        return false;
    }
    // A frame inside the page cannot end the approval; it is kept from the callback all the same.
    if (!mainFrame)
        return false;
    // Asked only after the address has matched. A refusal leaves ended_ false, so the real answer
    // can still arrive on the same page.
    if (!delegate_->acceptsCallback(*callback)) {
        // Not the answer to this sign-in's request (a page's own script, an answer to another sign-in): its
        // values are neither taken nor logged.
        qCWarning(lcSharing) << "sharing: a callback that answers no request of this sign-in was refused; the "
                                "sign-in goes on";
        return false;
    }
    responseURL_ = request.url();
    // The address was right but brought nothing to go on with, so the delegate gets a failure with
    // a readable message instead of an empty success.
    if (!callback->hasValues()) {
        qCInfo(lcSharing) << "sharing: the service's callback carried no values";
        const STWError error = RLY::error(QStringLiteral("The service returned to the application without an answer."));
        end([callback = *callback, error](RLYOAuthView& self, RLYOAuthViewDelegate& delegate) {
            delegate.tokenAuthorizeView(self, false, callback, error);
        });
        return false;
    }
    end([callback = *callback](RLYOAuthView& self, RLYOAuthViewDelegate& delegate) {
        delegate.tokenAuthorizeView(self, true, callback, STWError());
    });
    // The callback address itself is never loaded; its values have been taken from the request.
    return false;
}

void RLYOAuthView::webViewDidStartLoad(ui::WebView*)
{
    if (!ended_)
        startSpinner();
}

void RLYOAuthView::webViewDidFinishLoad(ui::WebView*)
{
    stopSpinner();
    std::weak_ptr<RLYOAuthView> weak = sharedAs<RLYOAuthView>();
    dispatchMain([weak] {
        if (auto self = weak.lock())
            self->readPageAfterLoad();
    });
}

void RLYOAuthView::readPageAfterLoad()
{
    if (ended_ || !webView_ || !delegate_)
        return;
    // Scripts answer later, when the user may have moved on. The document's number is remembered
    // so that samePage can drop an answer that belongs to a page no longer shown, or one that
    // arrives after the sign-in has ended.
    const quint64 document = webView_->committedDocument().number;
    const QUrl pageUrl = webView_->committedDocument().url;
    std::weak_ptr<RLYOAuthView> weak = sharedAs<RLYOAuthView>();
    const auto samePage = [weak, document](const std::shared_ptr<RLYOAuthView>& self) {
        return self && !self->ended_ && self->webView_ && self->webView_->committedDocument().number == document;
    };
    webView_->evaluateJavaScript(QStringLiteral("document.title"), [weak, samePage, pageUrl](const QString& title) {
        auto self = weak.lock();
        if (!samePage(self))
            return;
        // A callback found in the title ends the sign-in; the PIN script's answer, if it comes
        // afterwards, then fails samePage and is ignored.
        if (std::optional<RLYAuthorizeCallback> callback = self->callbackFromTitle(title, pageUrl)) {
            self->endWithCallback(*callback);
            return;
        }
        // Page titles are foreign text: runs of white space, line breaks included, become single
        // spaces, and the heading is cut at 80 characters.
        if (self->showsPageTitle())
            self->setTitle(title.simplified().left(80));
    });
    if (!isTwitterWebPage(pageUrl))
        return;
    // A PIN on Twitter's own site: the application is set up for PINs rather than a callback.
    webView_->evaluateJavaScript(QStringLiteral("(function(){var e=document.getElementById('oauth_pin');"
                                                "return e?e.innerHTML:'';})()"),
                                 [weak, samePage](const QString& text) {
                                     auto self = weak.lock();
                                     // The script answers with an empty text when the page has no
                                     // such element, so the usual sign-in page passes here without
                                     // effect.
                                     if (!samePage(self) || text.trimmed().isEmpty())
                                         return;
                                     qCWarning(lcSharing) << "sharing: Twitter's page shows a PIN: its set-up has no callback";
                                     const STWError error = RLY::error(QStringLiteral("%@"), {twitterPinConfigurationError()});
                                     self->end([error](RLYOAuthView& view, RLYOAuthViewDelegate& delegate) {
                                         delegate.tokenAuthorizeView(view, false, RLYAuthorizeCallback(), error);
                                     });
                                 });
}

void RLYOAuthView::didFailLoadWithError(ui::WebView*, const UrlError& error)
{
    if (ended_ || isIgnoredLoadError(error.code))
        return;
    stopSpinner();
    // Falls back to the description of the code, so the alert has something to say when the error
    // brings no text of its own.
    const QString text = error.text.isEmpty() ? UrlError::descriptionForCode(error.code) : error.text;
    const STWError failure = RLY::error(QStringLiteral("%@"), {text});
    end([failure](RLYOAuthView& self, RLYOAuthViewDelegate& delegate) {
        delegate.tokenAuthorizeView(self, false, RLYAuthorizeCallback(), failure);
    });
}

void RLYOAuthView::cancel()
{
    if (ended_)
        return;
    // Set before stopLoading, so that a failure or a finish reported because of the stop finds the
    // sign-in already over.
    ended_ = true;
    stopSpinner();
    if (webView_)
        webView_->stopLoading();
    std::shared_ptr<RLYOAuthViewDelegate> delegate = std::move(delegate_);
    delegate_.reset();
    // Told directly rather than through the main queue: this comes from the button, and the
    // delegate learns of the cancel before the screen is hidden.
    if (delegate)
        delegate->tokenAuthorizeCancelledView(*this);
    RLYHelper::currentHelper().hideCurrentViewController(true);
}
