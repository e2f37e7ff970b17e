/*
 * Runs the sign-in as a chain of callbacks: tokenRequest sends a signed call, its ticket handler
 * keeps the request token and opens the page, the page's answer starts tokenAccess, and that
 * call's handler stores the token and resumes the pending action. Both token calls go through
 * startTokenCall, which holds the one fetcher, and both replies through tokenFromReply, which ends
 * the share on failure so that the handlers just return. The access token lives in accessToken_
 * and in the stored credentials: restoreAccessToken fills the first from the second, and
 * deleteStoredAccessToken clears both. The consumer and the addresses must be set before a sign-in
 * starts.
 */
#include "sharing/core/RLYOAuthSharer.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Log.h"
#include "sharing/core/RLYHelper.h"

#include <QUrlQuery>

namespace {

QString oauthText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

} // namespace

// ---- set-up ----

void RLYOAuthSharer::setConsumer(const QString& key, const QString& secret)
{
    consumer_.consumerKey = key;
    consumer_.consumerSecret = secret;
}

void RLYOAuthSharer::setEndpoints(const QUrl& requestURL, const QUrl& authorizeURL, const QUrl& accessURL,
                                  const QUrl& authorizeCallbackURL)
{
    requestURL_ = requestURL;
    authorizeURL_ = authorizeURL;
    accessURL_ = accessURL;
    authorizeCallbackURL_ = authorizeCallbackURL;
}

QUrl RLYOAuthSharer::settingURL(const QString& key, const QString& fallback)
{
    const QString text = AppSettings::string(key);
    if (text.isEmpty())
        return QUrl(fallback);
    const QUrl url(text);
    if (isAllowedAddress(url))
        return url;
    qCWarning(lcSharing) << "sharing: the setting" << key << "is neither HTTPS nor on this machine; it is ignored";
    return QUrl(fallback);
}

bool RLYOAuthSharer::isAllowedAddress(const QUrl& url)
{
    // The host is required for HTTPS too, so an address without one is refused. QUrl keeps the
    // scheme in lower case, which makes the case-sensitive comparison enough.
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host())));
}

UrlRequest RLYOAuthSharer::signedRequest(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                                         const QString& realm) const
{
    // Works on a copy, so consumer_ never picks up a token. Without an access token in memory the
    // request is signed with the consumer alone; this method does not restore a stored one, so
    // isAuthorized or restoreAccessToken has to run first.
    OAuthCredentials credentials = consumer_;
    if (accessToken_) {
        credentials.token = accessToken_->key;
        credentials.tokenSecret = accessToken_->secret;
    }
    return oauthSignedRequest(method, url, parameters, credentials, realm);
}

// ---- authorization ----

bool RLYOAuthSharer::isAuthorized()
{
    return restoreAccessToken();
}

bool RLYOAuthSharer::restoreAccessToken()
{
    if (accessToken_)
        return true;
    // Key and secret count only as a pair: with one of them missing nothing is restored and the
    // user has to sign in. The session handle is optional and may be empty.
    const QString key = getAuthValueForKey(kAccessKey);
    const QString secret = getAuthValueForKey(kAccessSecret);
    if (key.isEmpty() || secret.isEmpty())
        return false;
    accessToken_ = OAuthToken{key, secret, getAuthValueForKey(kSessionHandle)};
    return true;
}

void RLYOAuthSharer::storeAccessToken()
{
    if (!accessToken_)
        return;
    const QList<QPair<QString, QString>> values{{kAccessKey, accessToken_->key},
                                                {kAccessSecret, accessToken_->secret},
                                                {kSessionHandle, accessToken_->sessionHandle}};
    // An empty value removes its entry instead of being skipped. Otherwise a token that comes
    // without a session handle would leave the handle of the previous token in place, and the next
    // restore would join the two.
    for (const auto& [key, value] : values) {
        if (value.isEmpty())
            RLY::removeAuthValueForKey(key, sharerId());
        else
            RLY::setAuthValue(value, key, sharerId());
    }
}

void RLYOAuthSharer::deleteStoredAccessToken()
{
    for (const QString& key : {kAccessKey, kAccessSecret, kSessionHandle})
        RLY::removeAuthValueForKey(key, sharerId());
    // The copy in memory has to go as well, since restoreAccessToken answers true from it without
    // looking at the stored values.
    accessToken_.reset();
}

void RLYOAuthSharer::logout()
{
    deleteStoredAccessToken();
    RLYOAuthView::removeServiceCookies(authorizeURL_);
}

void RLYOAuthSharer::promptAuthorization()
{
    if (!canShowSignInPage())
        return;
    tokenRequest();
}

void RLYOAuthSharer::tryPendingAction()
{
    if (pendingAction() == PendingTryToSend) {
        tryToSend();
        return;
    }
    RLYSharer::tryPendingAction();
}

void RLYOAuthSharer::refreshToken()
{
    // Set before the call because tokenAccessTicket ends in tryPendingAction, which then sends
    // with the new token.
    setPendingAction(PendingTryToSend);
    tokenAccess(true);
}

// ---- the token calls ----

void RLYOAuthSharer::startTokenCall(const QUrl& url, const OAuthParameters& parameters, const QString& token,
                                    const QString& tokenSecret, const QString& activity,
                                    void (RLYOAuthSharer::*finished)(const OAuthTicket&, const QByteArray&))
{
    if (!activity.isEmpty() && !quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(activity);
    OAuthCredentials credentials = consumer_;
    credentials.token = token;
    credentials.tokenSecret = tokenSecret;
    setSending(true); // the share is waiting for the service, not for a screen
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    // One token call at a time: a newer call cancels the one still running before taking its
    // place.
    if (fetcher_)
        fetcher_->cancel();
    fetcher_ = OAuthFetcher::fetch(oauthSignedRequest(QStringLiteral("POST"), url, parameters, credentials),
                                   [weak, finished](const OAuthTicket& ticket, const QByteArray& body) {
                                       // The callback holds the sharer weakly, so a reply that
                                       // arrives after the sharer is gone, or after the share has
                                       // ended, is dropped and cannot reopen it.
                                       auto self = std::static_pointer_cast<RLYOAuthSharer>(weak.lock());
                                       if (!self || self->hasEnded())
                                           return;
                                       // Released before the handler runs, because the handler may
                                       // lead to another call that fills fetcher_ again; clearing
                                       // it afterwards would drop that new call.
                                       self->fetcher_.reset();
                                       self->setSending(false);
                                       STWSharedDelegate::mainDelegate()->hideActivity();
                                       ((*self).*finished)(ticket, body);
                                   });
}

void RLYOAuthSharer::tokenCallFailed(const QString& title, const QString& message)
{
    failWithAlert(title, message);
}

void RLYOAuthSharer::failWithAlert(const QString& title, const QString& message)
{
    // The title is handed over through this field: sharerFailedWithError reads it while
    // sendDidFailWithError is running, and clearing it afterwards returns later failures to the
    // base's alert.
    failureTitle_ = title;
    // The message is passed as an argument of "%@", so a percent sign inside it is not taken for a
    // format.
    sendDidFailWithError(RLY::error(QStringLiteral("%@"), {message}));
    failureTitle_.clear();
}

void RLYOAuthSharer::sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should)
{
    // Another sharer's failure, or one raised without failWithAlert, has no title here and takes
    // the base's path.
    if (&sharer != this || failureTitle_.isEmpty()) {
        RLYSharer::sharerFailedWithError(sharer, error, should);
        return;
    }
    if (quiet())
        return;
    STWSharedDelegate::mainDelegate()->hideActivity();
    showAlert(failureTitle_, error.localizedDescription);
}

void RLYOAuthSharer::tokenRequest()
{
    OAuthParameters parameters{{QStringLiteral("oauth_callback"), authorizeCallbackURL_.toString(QUrl::FullyEncoded)}};
    tokenRequestModifyParameters(parameters);
    startTokenCall(requestURL_, parameters, QString(), QString(), oauthText("Connecting..."),
                   &RLYOAuthSharer::tokenRequestTicket);
}

// An empty result means the share has already been ended through tokenCallFailed, so callers must
// only return. A refused call shows `problem` alone; a reply that arrived but cannot be read adds
// the parser's reason after a space.
std::optional<OAuthToken> RLYOAuthSharer::tokenFromReply(const OAuthTicket& ticket, const QByteArray& body,
                                                         const QString& call, const QString& title,
                                                         const QString& problem)
{
    // The body holds the token secret: only the status and what was wrong go to the log.
    if (!ticket.didSucceed) {
        qCInfo(lcSharing) << "sharing:" << sharerId() << call << "refused; status" << ticket.status << "error"
                          << ticket.error.code;
        tokenCallFailed(title, problem);
        return std::nullopt;
    }
    QString error;
    std::optional<OAuthToken> token = oauthTokenFromReply(body, &error);
    if (!token) {
        qCInfo(lcSharing) << "sharing:" << sharerId() << call << "reply unusable:" << error;
        tokenCallFailed(title, problem + QLatin1Char(' ') + error);
    }
    return token;
}

void RLYOAuthSharer::tokenRequestTicket(const OAuthTicket& ticket, const QByteArray& body)
{
    const std::optional<OAuthToken> token =
        tokenFromReply(ticket, body, QStringLiteral("request token"), oauthText("Request Error"),
                       oauthText("There was a problem requesting authorization from %@.", {sharerTitle()}));
    if (!token)
        return;
    requestToken_ = *token;
    tokenAuthorize();
}

QUrl RLYOAuthSharer::authorizePageURL() const
{
    QUrl url = authorizeURL_;
    QUrlQuery query(url);
    // Encoded by hand because QUrlQuery leaves a "+" as it is, and a server would read that as a
    // space. A key "a+b" goes out as "a%2Bb".
    query.addQueryItem(QStringLiteral("oauth_token"), QString::fromLatin1(QUrl::toPercentEncoding(requestToken_.key)));
    url.setQuery(query);
    return url;
}

void RLYOAuthSharer::tokenAuthorize()
{
    // The cast goes down to RLYOAuthSharer first because RLYSharer and the delegate interface are
    // separate bases; a static cast cannot go straight from one to the other.
    auto view = RLYOAuthView::make(authorizePageURL(), std::static_pointer_cast<RLYOAuthViewDelegate>(
                                                           std::static_pointer_cast<RLYOAuthSharer>(sharedAs<RLYSharer>())));
    view_ = view;
    presentScreen(view);
}

void RLYOAuthSharer::tokenAuthorizeView(RLYOAuthView&, bool success, const RLYAuthorizeCallback& callback,
                                        const STWError& error)
{
    // The next step starts before the page leaves, so the share is never without a screen or a call.
    if (!success) {
        failWithAlert(oauthText("Authorize Error"), error.localizedDescription.isEmpty()
                                                        ? oauthText("There was an error while authorizing")
                                                        : error.localizedDescription);
    } else if (!callback.value(QStringLiteral("denied")).isNull()) {
        sendDidCancel();
    } else {
        authorizeResponse_ = callback;
        tokenAccess();
    }
    closeOwnScreen();
}

bool RLYOAuthSharer::acceptsCallback(const RLYAuthorizeCallback& callback) const
{
    // Without this check an empty request token key would equal the empty text that value() gives
    // for a missing field, and a callback naming no token would be accepted.
    if (requestToken_.key.isEmpty())
        return false;
    return callback.value(QStringLiteral("oauth_token")) == requestToken_.key
        || callback.value(QStringLiteral("denied")) == requestToken_.key;
}

void RLYOAuthSharer::tokenAuthorizeCancelledView(RLYOAuthView&)
{
    sendDidCancel();
}

void RLYOAuthSharer::tokenAccess(bool refresh)
{
    OAuthParameters parameters;
    QString token = requestToken_.key;
    QString secret = requestToken_.secret;
    if (refresh && accessToken_) {
        token = accessToken_->key;
        secret = accessToken_->secret;
        // When refreshing, the old access token and its secret sign the call, and the verifier is
        // left out; the session handle is sent only if the service gave one.
        if (!accessToken_->sessionHandle.isEmpty())
            parameters << qMakePair(QStringLiteral("oauth_session_handle"), accessToken_->sessionHandle);
    } else if (const QString verifier = authorizeResponse_.value(QStringLiteral("oauth_verifier")); !verifier.isNull()) {
        parameters << qMakePair(QStringLiteral("oauth_verifier"), verifier);
    }
    // Runs after the standard parameters are in and before signing, so what a subclass adds or
    // changes is covered by the signature.
    tokenAccessModifyParameters(parameters);
    startTokenCall(accessURL_, parameters, token, secret, refresh ? QString() : oauthText("Authenticating..."),
                   &RLYOAuthSharer::tokenAccessTicket);
}

void RLYOAuthSharer::tokenAccessTicket(const OAuthTicket& ticket, const QByteArray& body)
{
    const std::optional<OAuthToken> token =
        tokenFromReply(ticket, body, QStringLiteral("access token"), oauthText("Access Error"),
                       oauthText("There was a problem requesting access from %@.", {sharerTitle()}));
    if (!token)
        return;
    // Replaces the whole token, session handle included, and saves it before the pending action
    // runs, since the send that follows signs with accessToken_.
    accessToken_ = *token;
    storeAccessToken();
    tryPendingAction();
}
