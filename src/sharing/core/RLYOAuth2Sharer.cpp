/*
 * Carries a sharer through a web sign-in: it opens the authorization page with a fresh random
 * state, checks that a callback brings the same state back, and passes the callback's values to
 * authorizationReturned. Token and service calls go out as POST requests through startRequest. The
 * token is stored through RLY under the sharer's id and looked up again at each use, so a logout
 * takes effect at once. The endpoints must be set before logout as well, which finds the cookies
 * to remove by the authorize URL.
 */
#include "sharing/core/RLYOAuth2Sharer.h"

#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEscape.h"
#include "sharing/core/RLYRequest.h"

#include <QRandomGenerator>

#include <array>

void RLYOAuth2Sharer::setClient(const QString& clientID, const QString& clientSecret)
{
    clientID_ = clientID;
    clientSecret_ = clientSecret;
}

void RLYOAuth2Sharer::setEndpoints(const QUrl& authorizeURL, const QUrl& accessTokenURL, const QUrl& authorizeCallbackURL)
{
    authorizeURL_ = authorizeURL;
    accessTokenURL_ = accessTokenURL;
    authorizeCallbackURL_ = authorizeCallbackURL;
}

QUrl RLYOAuth2Sharer::withQuery(const QUrl& url, const QList<QPair<QString, QString>>& pairs)
{
    QUrl out = url;
    // Replaces a query that `url` already had. The pairs are already escaped, and strict mode
    // takes them as encoded text without trying to repair percent signs.
    out.setQuery(formEncode(pairs), QUrl::StrictMode);
    return out;
}

QString RLYOAuth2Sharer::accessToken() const
{
    return getAuthValueForKey(accessTokenKey());
}

QString RLYOAuth2Sharer::bearerAuthorization() const
{
    return QStringLiteral("Bearer ") + accessToken();
}

bool RLYOAuth2Sharer::storeAccessToken(const QString& token)
{
    // An empty token is refused and leaves a stored one untouched; the caller learns of it from
    // the result.
    if (token.isEmpty())
        return false;
    RLY::setAuthValue(token, accessTokenKey(), sharerId());
    return true;
}

void RLYOAuth2Sharer::startRequest(const QUrl& url, const QString& params, const QByteArray& body,
                                   const QString& contentType, bool withToken, std::function<void(RLYRequest&)> finished)
{
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    auto request = RLYRequest::make(
        Url(url.toString(QUrl::FullyEncoded)), params,
        [weak, finished = std::move(finished)](RLYRequest& request) {
            // An answer that arrives after the sharer has gone is dropped, so `finished` runs only
            // while the sharer is held.
            if (auto self = weak.lock())
                finished(request);
        },
        QStringLiteral("POST"), false);
    QVariantMap headers;
    if (withToken)
        headers.insert(QStringLiteral("Authorization"), bearerAuthorization());
    if (!contentType.isEmpty())
        headers.insert(QStringLiteral("Content-Type"), contentType);
    request->setHeaderFields(headers);
    // Tests for null, not for empty: a default QByteArray leaves `params` in place, while an empty
    // but non-null body is still set.
    if (!body.isNull())
        request->setParamsData(body);
    setRequest(request);
    request->start();
}

bool RLYOAuth2Sharer::isAuthorized()
{
    return !accessToken().isEmpty();
}

void RLYOAuth2Sharer::logout()
{
    for (const QString& key : credentialKeys())
        RLY::removeAuthValueForKey(key, sharerId());
    // With the cookies left in place, the next sign-in page could carry on with the account just
    // logged out.
    RLYOAuthView::removeServiceCookies(authorizeURL_);
}

void RLYOAuth2Sharer::promptAuthorization()
{
    if (!canShowSignInPage())
        return;
    std::array<quint32, 4> bits;
    QRandomGenerator::system()->fillRange(bits.data(), qsizetype(bits.size()));
    // Four 32-bit numbers make 16 bytes, written as 32 hex digits. Each prompt replaces the state,
    // so a callback from an earlier page no longer matches. It is set before the page's URL is
    // built so that the URL can carry it.
    state_ = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bits.data()), sizeof bits).toHex());
    auto view = makeAuthorizeView(authorizePageURL());
    view_ = view;
    presentScreen(view);
}

std::shared_ptr<RLYOAuthView> RLYOAuth2Sharer::makeAuthorizeView(const QUrl& url)
{
    return RLYOAuthView::make(url, std::static_pointer_cast<RLYOAuthViewDelegate>(
                                       std::static_pointer_cast<RLYOAuth2Sharer>(sharedAs<RLYSharer>())));
}

void RLYOAuth2Sharer::tokenAuthorizeView(RLYOAuthView&, bool success, const RLYAuthorizeCallback& callback,
                                         const STWError& error)
{
    if (!success) {
        // A load error, or a callback without any value: nothing is stored and the share ends with the error.
        qCInfo(lcSharing) << "sharing:" << sharerId() << "authorization page failed:" << error.localizedDescription;
        // Reported before the screen closes, since a share left without screens ends as cancelled.
        sendDidFailWithError(error, FailureNothing);
        closeOwnScreen();
        return;
    }
    // The callback's values carry the token or the code: they are not logged.
    authorizationReturned(callback);
}

bool RLYOAuth2Sharer::acceptsCallback(const RLYAuthorizeCallback& callback) const
{
    // Before the first prompt state_ is empty, and a callback without a state would compare equal
    // to it; the first test rules that out.
    return !state_.isEmpty() && callback.value(QStringLiteral("state")) == state_;
}

void RLYOAuth2Sharer::tokenAuthorizeCancelledView(RLYOAuthView&)
{
    sendDidCancel();
}
