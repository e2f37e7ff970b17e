/*
 * Sorts an incoming URL into one kind of request and passes it to the part that serves it. openURL
 * runs the stateless classify with the two configured ids, then switches on the resulting kind and
 * calls the matching handler. A list link goes to the list host as a page notification; without a
 * host it waits in m_launchedURL until deliverLaunchedURL is given one. That wait has a single
 * slot, so a later link replaces an earlier one.
 */
#include "app/STWOpenURLHandler.h"

#include "data/services/AppDelegateServices.h"
#include "data/services/WebAppHostServices.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"

#include <QUrlQuery>

const QStringList& STWOpenURLHandler::ownSchemes()
{
    static const QStringList schemes{QStringLiteral("marginote"), QStringLiteral("stowly"),
                                     QStringLiteral("stowly-oauth-v1")};
    return schemes;
}

STWIncomingURL STWOpenURLHandler::classify(const QUrl& url, const QString& facebookAppId,
                                           const QString& evernoteConsumerKey)
{
    STWIncomingURL result;
    result.url = url;
    if (!url.isValid() || url.scheme().isEmpty())
        return result;
    // QUrl lowercases schemes; the sign-on schemes carry ids that are compared as given.
    const QString scheme = url.scheme();
    if (!facebookAppId.isEmpty() && scheme == QStringLiteral("fb") + facebookAppId.toLower()) {
        result.kind = STWIncomingURL::Kind::FacebookSignOn;
        return result;
    }
    if (!evernoteConsumerKey.isEmpty() && scheme == QStringLiteral("en-") + evernoteConsumerKey.toLower()) {
        result.kind = STWIncomingURL::Kind::EvernoteSignOn;
        return result;
    }
    if (!ownSchemes().contains(scheme))
        return result;

    // The path is read with the platform's rules ("/" is the first component of an absolute path).
    const Url platformUrl(url.toString(QUrl::FullyEncoded));
    const QStringList components = platformUrl.isValid() ? platformUrl.pathComponents() : QStringList();
    if (platformUrl.lastPathComponent() == QLatin1String("authorize")) {
        result.kind = STWIncomingURL::Kind::AuthorizationRequest;
        const QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("request_token")))
            result.requestToken = query.queryItemValue(QStringLiteral("request_token"), QUrl::FullyDecoded);
        if (query.hasQueryItem(QStringLiteral("redirect_uri"))) {
            // Strict parsing refuses a malformed address instead of repairing it, and relative
            // text such as "foo/bar" has no scheme; in both cases redirectURL stays empty.
            const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                                QUrl::StrictMode);
            if (redirect.isValid() && !redirect.scheme().isEmpty())
                result.redirectURL = redirect;
        }
        return result;
    }
    if (components.size() > 1 && url.host() == QLatin1String("reverse")) {
        result.kind = STWIncomingURL::Kind::ReverseAuthorization;
        result.reverseSuccess = components.at(1) == QLatin1String("success");
        return result;
    }
    result.kind = STWIncomingURL::Kind::ListLink;
    return result;
}

STWOpenURLHandler::STWOpenURLHandler() = default;
STWOpenURLHandler::~STWOpenURLHandler() = default;

// A provider that is set has the last word: if it gives null, the delegate is not asked and
// openURL keeps the link.
std::shared_ptr<WebAppHostServices> STWOpenURLHandler::listHost() const
{
    if (m_listHost)
        return m_listHost();
    return AppDelegateServices::shared()->webApp();
}

bool STWOpenURLHandler::openURL(const QUrl& url, const QString& sourceApplication, const QVariant& annotation)
{
    Q_UNUSED(sourceApplication);
    Q_UNUSED(annotation);
    if (url.isEmpty())
        return false;
    const STWIncomingURL incoming = classify(url, m_facebookAppId, m_evernoteConsumerKey);
    switch (incoming.kind) {
    case STWIncomingURL::Kind::Ignored:
        break;
    case STWIncomingURL::Kind::FacebookSignOn:
    case STWIncomingURL::Kind::EvernoteSignOn:
        if (m_signOn)
            m_signOn(incoming);
        else
            qCInfo(lcApp) << "a sign-on return arrived but no sign-on is waiting for it";
        break;
    case STWIncomingURL::Kind::AuthorizationRequest:
        // The token itself stays out of the log: it grants access once approved.
        qCDebug(lcApp) << "Request token!" << (incoming.requestToken.isNull() ? "(none)" : "(received)");
        if (m_authorize)
            m_authorize(incoming.requestToken, incoming.redirectURL);
        else
            qCWarning(lcApp) << "an authorization request arrived but nothing shows the approval screen";
        break;
    case STWIncomingURL::Kind::ReverseAuthorization:
        if (m_reverse)
            m_reverse(incoming.url);
        break;
    case STWIncomingURL::Kind::ListLink:
        if (auto host = listHost())
            host->postNotification(QStringLiteral("openURL"),
                                   QVariantMap{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        else
            m_launchedURL = url;
        break;
    }
    // False even when a handler ran, so the result does not tell a caller whether the URL was
    // understood.
    return false;
}

bool STWOpenURLHandler::deliverLaunchedURL(WebAppHostServices& host)
{
    if (m_launchedURL.isEmpty())
        return false;
    // Copied and cleared before posting, so a call that comes back here during the notification
    // finds nothing left to post twice.
    const QUrl url = m_launchedURL;
    m_launchedURL.clear();
    host.postNotification(QStringLiteral("openURL"), QVariantMap{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    return true;
}
