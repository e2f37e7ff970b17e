#include "platform/net/OAuth.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>

#include <algorithm>

namespace {

bool isProtocolParameter(const QString& name)
{
    return name.startsWith(QLatin1String("oauth_"));
}

// The pairs of a query, read as a form: "+" is a blank, escapes are decoded.
OAuthParameters queryParameters(const QUrl& url)
{
    OAuthParameters pairs;
    if (!url.hasQuery())
        return pairs;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& field : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        QString name = equals < 0 ? field : field.left(equals);
        QString value = equals < 0 ? QString() : field.mid(equals + 1);
        pairs << qMakePair(percentUnescapeOrSame(name.replace(QLatin1Char('+'), QLatin1Char(' '))),
                           percentUnescapeOrSame(value.replace(QLatin1Char('+'), QLatin1Char(' '))));
    }
    return pairs;
}

QString baseUrl(const QUrl& url)
{
    QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const QString scheme = bare.scheme().toLower();
    bare.setScheme(scheme);
    bare.setHost(bare.host().toLower());
    if ((scheme == QLatin1String("http") && bare.port() == 80) || (scheme == QLatin1String("https") && bare.port() == 443))
        bare.setPort(-1);
    if (bare.path().isEmpty())
        bare.setPath(QStringLiteral("/"));
    return bare.toString(QUrl::FullyEncoded);
}

} // namespace

QString oauthSignatureBaseString(const QString& method, const QUrl& url, const OAuthParameters& parameters)
{
    OAuthParameters encoded;
    for (const auto& [name, value] : queryParameters(url) + parameters)
        encoded << qMakePair(percentEscape(name), percentEscape(value));
    std::sort(encoded.begin(), encoded.end()); // by encoded name, then encoded value
    QStringList joined;
    for (const auto& [name, value] : encoded)
        joined << name + QLatin1Char('=') + value;
    return method.toUpper() + QLatin1Char('&') + percentEscape(baseUrl(url)) + QLatin1Char('&')
        + percentEscape(joined.join(QLatin1Char('&')));
}

QString oauthSignature(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                       const QString& consumerSecret, const QString& tokenSecret)
{
    const QString key = percentEscape(consumerSecret) + QLatin1Char('&') + percentEscape(tokenSecret);
    return hmacSha1Base64(key.toUtf8(), oauthSignatureBaseString(method, url, parameters).toUtf8());
}

QString oauthAuthorization(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                           const OAuthCredentials& credentials, const QString& nonce, const QString& timestamp,
                           const QString& realm)
{
    QVariantMap protocol; // a map keeps the header's names sorted
    for (const auto& [name, value] : parameters)
        if (isProtocolParameter(name))
            protocol.insert(name, value);
    protocol.insert(QStringLiteral("oauth_consumer_key"), credentials.consumerKey);
    protocol.insert(QStringLiteral("oauth_nonce"), nonce);
    protocol.insert(QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1"));
    protocol.insert(QStringLiteral("oauth_timestamp"), timestamp);
    protocol.insert(QStringLiteral("oauth_version"), QStringLiteral("1.0"));
    if (credentials.token.isEmpty())
        protocol.remove(QStringLiteral("oauth_token"));
    else
        protocol.insert(QStringLiteral("oauth_token"), credentials.token);
    protocol.remove(QStringLiteral("oauth_signature"));

    OAuthParameters signedParameters;
    for (const auto& [name, value] : parameters)
        if (!isProtocolParameter(name))
            signedParameters << qMakePair(name, value);
    for (auto it = protocol.cbegin(); it != protocol.cend(); ++it)
        signedParameters << qMakePair(it.key(), it.value().toString());
    protocol.insert(QStringLiteral("oauth_signature"),
                    oauthSignature(method, url, signedParameters, credentials.consumerSecret, credentials.tokenSecret));

    QStringList header;
    if (!realm.isEmpty())
        header << QStringLiteral("realm=\"") + percentEscape(realm) + QLatin1Char('"');
    for (auto it = protocol.cbegin(); it != protocol.cend(); ++it)
        header << percentEscape(it.key()) + QStringLiteral("=\"") + percentEscape(it.value().toString())
                + QLatin1Char('"');
    return QStringLiteral("OAuth ") + header.join(QStringLiteral(", "));
}

OAuthParameters oauthParameters(const QVariantMap& map)
{
    OAuthParameters pairs;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        pairs << qMakePair(it.key(), it.value().toString());
    return pairs;
}

UrlRequest oauthSignedRequest(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                              const OAuthCredentials& credentials, const QString& realm)
{
    const QString verb = method.toUpper();
    OAuthParameters sent;
    for (const auto& pair : parameters)
        if (!isProtocolParameter(pair.first))
            sent << pair;
    QUrl target = url;
    if (verb != QLatin1String("POST") && !sent.isEmpty()) {
        const QString query = url.query(QUrl::FullyEncoded);
        target.setQuery((query.isEmpty() ? QString() : query + QLatin1Char('&')) + formEncode(sent, true),
                        QUrl::StrictMode);
    }
    UrlRequest request(target);
    request.setHttpMethod(verb);
    if (verb == QLatin1String("POST")) {
        request.setHttpBody(formEncode(sent, true).toUtf8());
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    }
    request.setValue(oauthAuthorization(verb, url, parameters, credentials, uuidString(),
                                        QString::number(QDateTime::currentSecsSinceEpoch()), realm),
                     QStringLiteral("Authorization"));
    return request;
}

std::optional<OAuthToken> oauthTokenFromReply(const QByteArray& body, QString* error)
{
    const auto fail = [error](const char* text) -> std::optional<OAuthToken> {
        if (error)
            *error = QString::fromUtf8(text);
        return std::nullopt;
    };
    // A form body is one line of name=value fields whose names are plain or escaped ASCII.
    static const QByteArray nameCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%+");
    QMap<QString, QString> fields;
    for (const QByteArray& field : body.trimmed().split('&')) {
        const qsizetype equals = field.indexOf('=');
        if (equals <= 0)
            return fail("The service's token reply is not form-encoded.");
        const QByteArray name = field.left(equals);
        if (!std::all_of(name.begin(), name.end(), [](char c) { return nameCharacters.contains(c); })
            || field.contains(' ') || field.contains('\n'))
            return fail("The service's token reply is not form-encoded.");
        const auto decode = [](QByteArray text) {
            return percentUnescape(QString::fromLatin1(text.replace('+', ' ')));
        };
        const std::optional<QString> decodedName = decode(name);
        const std::optional<QString> value = decode(field.mid(equals + 1));
        if (!decodedName || !value)
            return fail("The service's token reply is not form-encoded.");
        if (!fields.contains(*decodedName))
            fields.insert(*decodedName, *value);
    }
    OAuthToken token{fields.value(QStringLiteral("oauth_token")), fields.value(QStringLiteral("oauth_token_secret")),
                     fields.value(QStringLiteral("oauth_session_handle"))};
    if (token.key.isEmpty())
        return fail("The service's token reply has no token.");
    if (token.secret.isEmpty())
        return fail("The service's token reply has no token secret.");
    return token;
}

std::shared_ptr<OAuthFetcher> OAuthFetcher::fetch(const UrlRequest& request, Completion done)
{
    std::shared_ptr<OAuthFetcher> fetcher(new OAuthFetcher);
    fetcher->done_ = std::move(done);
    fetcher->send(request, fetcher);
    return fetcher;
}

void OAuthFetcher::cancel()
{
    done_ = nullptr;
    cancelExchange();
}

void OAuthFetcher::exchangeDidEnd(const UrlError* error)
{
    OAuthTicket ticket;
    ticket.status = response().statusCode();
    if (error)
        ticket.error = *error;
    ticket.didSucceed = !error && ticket.status > 0 && ticket.status < 400;
    Completion done = std::move(done_);
    done_ = nullptr;
    if (!done)
        return;
    if (isMainThread()) {
        done(ticket, data());
        return;
    }
    dispatchMain([done, ticket, body = data()] { done(ticket, body); });
}
