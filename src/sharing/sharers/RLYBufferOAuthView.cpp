/*
 * Watches Buffer's sign-in page and turns its title, or an address it tries to open, into a
 * callback that carries either a code or the error "access_denied". An answer counts only when it
 * comes from a page on the service's host. Navigations are refused, answered here or passed on to
 * `RLYOAuthView`, and the order of the tests decides which.
 */
#include "sharing/sharers/RLYBufferOAuthView.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/Screen.h"

#include <QRegularExpression>

std::shared_ptr<RLYBufferOAuthView> RLYBufferOAuthView::make(const QUrl& url, const QUrl& signUpReturn,
                                                             std::shared_ptr<RLYOAuthViewDelegate> delegate)
{
    std::shared_ptr<RLYBufferOAuthView> view(new RLYBufferOAuthView);
    view->setUp(url, std::move(delegate));
    view->signUpReturn_ = signUpReturn;
    view->setTitle(QStringLiteral("Login"));
    return view;
}

bool RLYBufferOAuthView::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    return ui::Device::current().isTablet() || orientation == ui::InterfaceOrientation::Portrait;
}

// Builds the answer as if it had come in a redirect's query, so that
// `RLYBuffer::authorizationReturned` handles a refusal the same way from a title and from an
// address.
RLYAuthorizeCallback RLYBufferOAuthView::denied(const QUrl& url)
{
    RLYAuthorizeCallback callback;
    callback.url = url;
    callback.query = {{QStringLiteral("error"), QStringLiteral("access_denied")}};
    return callback;
}

QString RLYBufferOAuthView::codeFromTitle(const QString& title)
{
    // The code is one word of URL-safe characters; anything else in the title is not an answer.
    static const QRegularExpression pattern(QStringLiteral("^\\s*Success code=([A-Za-z0-9._~/+=-]+)\\s*$"));
    // "Success code=1/aB-9" gives "1/aB-9"; "Success code=a b" gives an empty string, because the
    // pattern must cover the whole title.
    const QRegularExpressionMatch match = pattern.match(title);
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<RLYAuthorizeCallback> RLYBufferOAuthView::callbackFromTitle(const QString& title, const QUrl& pageUrl) const
{
    if (!isServicePage(pageUrl)) {
        if (title.contains(QLatin1String("access_denied")) || !codeFromTitle(title).isEmpty())
            qCWarning(lcSharing) << "sharing: a page off Buffer's host has an answer in its title; it answers nothing";
        return std::nullopt;
    }
    // Tested before the code, so a title that mentions a refusal is never read as a success.
    if (title.contains(QLatin1String("access_denied")))
        return denied(pageUrl);
    const QString code = codeFromTitle(title);
    if (code.isEmpty())
        return std::nullopt;
    RLYAuthorizeCallback callback;
    callback.url = pageUrl;
    callback.query = {{QStringLiteral("code"), code}};
    return callback;
}

bool RLYBufferOAuthView::shouldStartLoadWithRequest(ui::WebView* webView, const UrlRequest& request,
                                                    ui::WebViewNavigationType type)
{
    if (hasEnded())
        return false;
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCInfo(lcSharing) << "sharing: Buffer's page may not open a" << scheme << "address; refused";
        return false;
    }
    const QString text = url.toString(QUrl::FullyEncoded);
    // Comes before the word tests below: an address that carries the redirect parameter may also
    // contain "signup" or "access_denied" somewhere in its query, and must not be caught by them.
    if (text.contains(QLatin1String("redirect_uri")))
        return RLYOAuthView::shouldStartLoadWithRequest(webView, request, type);
    if (text.contains(QLatin1String("access_denied")) && isServicePage(url)) {
        // A refusal inside an embedded frame is not loaded, but it does not end the sign-in
        // either. Without a web view the address is treated as the main frame's.
        if (webView && !webView->navigationIsInMainFrame())
            return false;
        endWithCallback(denied(url));
        return false;
    }
    if (text.contains(QLatin1String("signup"))) {
        // Decided here; the browser and the page's new load come on the next main-queue turn.
        std::weak_ptr<RLYBufferOAuthView> weak = sharedAs<RLYBufferOAuthView>();
        // The share can end, or the view can go away, before that turn comes, so both are checked
        // again inside. The weak pointer keeps the waiting block from holding the view alive.
        dispatchMain([weak, url] {
            auto self = weak.lock();
            if (!self || self->hasEnded())
                return;
            UrlOpener::openURL(url);
            if (self->webView() && self->signUpReturn_.isValid())
                self->webView()->loadRequest(UrlRequest(self->signUpReturn_));
        });
        return false;
    }
    return RLYOAuthView::shouldStartLoadWithRequest(webView, request, type);
}
