#include "platform/net/OAuth.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"

#include <QDateTime>
#include <QMap>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <array>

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

// The request URL without query, fragment or user information, with a lower-case scheme and host and without
// the scheme's default port (the parts are read one by one: far cheaper than rebuilding the URL).
QString baseUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = url.port();
    const bool defaultPort = port < 0 || (scheme == QLatin1String("http") && port == 80)
        || (scheme == QLatin1String("https") && port == 443);
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    return scheme + QStringLiteral("://") + host + (defaultPort ? QString() : u':' + QString::number(port)) + path;
}

// A fresh nonce: 128 bits of the system's randomness in hexadecimal. The bits are fetched a page at a time, one
// system call for 256 nonces (a call for each cost more than the signature itself).
QString nonce()
{
    thread_local std::array<quint32, 1024> pool;
    thread_local size_t used = pool.size();
    if (used + 4 > pool.size()) {
        QRandomGenerator::system()->fillRange(pool.data(), qsizetype(pool.size()));
        used = 0;
    }
    const QByteArray bits(reinterpret_cast<const char*>(pool.data() + used), 4 * sizeof(quint32));
    used += 4;
    return QString::fromLatin1(bits.toHex());
}

} // namespace

namespace {

// Writes `encoded` (already percent-encoded: unreserved characters and "%XX") encoded once more, which changes
// only its "%" signs, at `out`; returns the end.
QChar* writeEncodedAgain(QChar* out, const QString& encoded)
{
    for (const QChar c : encoded) {
        *out++ = c;
        if (c == u'%') {
            *out++ = u'2';
            *out++ = u'5';
        }
    }
    return out;
}

qsizetype encodedAgainSize(const QString& encoded)
{
    qsizetype size = encoded.size();
    for (const QChar c : encoded)
        size += c == u'%' ? 2 : 0;
    return size;
}

void writeLatin1(QChar*& out, QLatin1String text)
{
    for (const char c : text)
        *out++ = QLatin1Char(c);
}

QString upperCaseMethod(const QString& method)
{
    const bool upper = std::none_of(method.cbegin(), method.cend(), [](QChar c) { return c.isLower(); });
    return upper ? method : method.toUpper();
}

} // namespace

QString oauthSignatureBaseString(const QString& method, const QUrl& url, const OAuthParameters& parameters)
{
    OAuthParameters encoded;
    const OAuthParameters fromQuery = queryParameters(url);
    encoded.reserve(fromQuery.size() + parameters.size());
    for (const OAuthParameters* list : {&fromQuery, &parameters})
        for (const auto& [name, value] : *list)
            encoded << qMakePair(percentEscape(name), percentEscape(value));
    std::sort(encoded.begin(), encoded.end()); // by encoded name, then encoded value

    // The pairs joined ("name=value" with "&") and that string encoded again, written in one pass.
    const QString verb = upperCaseMethod(method);
    const QString base = percentEscape(baseUrl(url));
    qsizetype size = verb.size() + 1 + base.size() + 1;
    for (const auto& [name, value] : encoded)
        size += encodedAgainSize(name) + 3 + encodedAgainSize(value) + 3;
    if (!encoded.isEmpty())
        size -= 3; // no "%26" before the first pair
    QString out(size, Qt::Uninitialized);
    QChar* o = out.data();
    o = std::copy(verb.cbegin(), verb.cend(), o);
    *o++ = u'&';
    o = std::copy(base.cbegin(), base.cend(), o);
    *o++ = u'&';
    bool first = true;
    for (const auto& [name, value] : encoded) {
        if (!first)
            writeLatin1(o, QLatin1String("%26"));
        first = false;
        o = writeEncodedAgain(o, name);
        writeLatin1(o, QLatin1String("%3D"));
        o = writeEncodedAgain(o, value);
    }
    Q_ASSERT(o == out.data() + out.size());
    return out;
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
    // The header's parameters, sorted by name, each once: the caller's "oauth_" ones, then ours over them.
    OAuthParameters protocol;
    const auto set = [&protocol](const QString& name, const QString& value) {
        auto at = std::lower_bound(protocol.begin(), protocol.end(), name,
                                   [](const QPair<QString, QString>& pair, const QString& n) { return pair.first < n; });
        if (at != protocol.end() && at->first == name)
            at->second = value;
        else
            protocol.insert(at, qMakePair(name, value));
    };
    for (const auto& [name, value] : parameters)
        if (isProtocolParameter(name) && name != QLatin1String("oauth_signature"))
            set(name, value);
    set(QStringLiteral("oauth_consumer_key"), credentials.consumerKey);
    set(QStringLiteral("oauth_nonce"), nonce);
    set(QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1"));
    set(QStringLiteral("oauth_timestamp"), timestamp);
    set(QStringLiteral("oauth_version"), QStringLiteral("1.0"));
    if (credentials.token.isEmpty())
        protocol.removeIf([](const QPair<QString, QString>& pair) { return pair.first == QLatin1String("oauth_token"); });
    else
        set(QStringLiteral("oauth_token"), credentials.token);

    OAuthParameters signedParameters;
    signedParameters.reserve(parameters.size() + protocol.size());
    for (const auto& pair : parameters)
        if (!isProtocolParameter(pair.first))
            signedParameters << pair;
    signedParameters << protocol;
    set(QStringLiteral("oauth_signature"),
        oauthSignature(method, url, signedParameters, credentials.consumerSecret, credentials.tokenSecret));

    QString header = QStringLiteral("OAuth ");
    header.reserve(512);
    if (!realm.isEmpty())
        header += QStringLiteral("realm=\"") + percentEscape(realm) + QStringLiteral("\", ");
    for (const auto& [name, value] : protocol) {
        header += percentEscape(name);
        header += QLatin1String("=\"");
        header += percentEscape(value);
        header += QLatin1String("\", ");
    }
    header.chop(2);
    return header;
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
    const QString verb = upperCaseMethod(method);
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
    request.setValue(oauthAuthorization(verb, url, parameters, credentials, nonce(),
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
