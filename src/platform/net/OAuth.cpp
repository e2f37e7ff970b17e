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

// A name and a value as the protocol encodes them (RFC 5849 section 3.6): ASCII bytes.
using EncodedPair = std::pair<QByteArray, QByteArray>;
using EncodedPairs = std::vector<EncodedPair>;

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isUnreserved(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Writes byte `c` percent-encoded at `o`; returns the end.
char* writeEncodedByte(char* o, uchar c)
{
    if (isUnreserved(c)) {
        *o++ = char(c);
    } else {
        *o++ = '%';
        *o++ = kHexDigits[c >> 4];
        *o++ = kHexDigits[c & 0x0F];
    }
    return o;
}

// Percent-encodes bytes (RFC 5849 section 3.6): everything but letters, digits and "-._~", with upper-case
// hexadecimal digits.
QByteArray encodedBytes(const QByteArray& bytes)
{
    QByteArray out(bytes.size() * 3, Qt::Uninitialized);
    char* o = out.data();
    for (const char c : bytes)
        o = writeEncodedByte(o, uchar(c));
    out.truncate(o - out.constData());
    return out;
}

// The same for the UTF-8 form of a text, written straight from its UTF-16 (a lone surrogate is "?", as in
// QString::toUtf8).
QByteArray encodedText(QStringView text)
{
    QByteArray out(text.size() * 9, Qt::Uninitialized); // at most three UTF-8 bytes of three characters each
    char* o = out.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            o = writeEncodedByte(o, uchar(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        } else if (QChar::isSurrogate(c)) {
            o = writeEncodedByte(o, '?');
            continue;
        }
        if (c < 0x800) {
            o = writeEncodedByte(o, uchar(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            o = writeEncodedByte(o, uchar(0xE0 | (c >> 12)));
            o = writeEncodedByte(o, uchar(0x80 | ((c >> 6) & 0x3F)));
        } else {
            o = writeEncodedByte(o, uchar(0xF0 | (c >> 18)));
            o = writeEncodedByte(o, uchar(0x80 | ((c >> 12) & 0x3F)));
            o = writeEncodedByte(o, uchar(0x80 | ((c >> 6) & 0x3F)));
        }
        o = writeEncodedByte(o, uchar(0x80 | (c & 0x3F)));
    }
    out.truncate(o - out.constData());
    return out;
}

// The pairs of a query, read as a form ("+" is a blank, escapes are decoded to bytes) and encoded again as the
// signature wants them (RFC 5849 section 3.4.1.3): the bytes an escape stands for are kept as they are, UTF-8
// or not ("caf%E9" stays "caf%E9").
void appendQueryPairs(EncodedPairs& out, const QUrl& url)
{
    if (!url.hasQuery())
        return;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& field : query.split('&')) {
        if (field.isEmpty())
            continue;
        const qsizetype equals = field.indexOf('=');
        QByteArray name = equals < 0 ? field : field.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : field.mid(equals + 1);
        out.emplace_back(encodedBytes(QByteArray::fromPercentEncoding(name.replace('+', ' '))),
                         encodedBytes(QByteArray::fromPercentEncoding(value.replace('+', ' '))));
    }
}

// A quoted string of HTTP (RFC 2617, as RFC 5849 section 3.5.1 asks for the realm): the text as it is, with
// a backslash before each quote and backslash.
QString quotedString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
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
QByteArray nonce()
{
    thread_local std::array<quint32, 1024> pool;
    thread_local size_t used = pool.size();
    if (used + 4 > pool.size()) {
        QRandomGenerator::system()->fillRange(pool.data(), qsizetype(pool.size()));
        used = 0;
    }
    const QByteArray bits(reinterpret_cast<const char*>(pool.data() + used), 4 * sizeof(quint32));
    used += 4;
    return bits.toHex();
}

QString upperCaseMethod(const QString& method)
{
    const bool upper = std::none_of(method.cbegin(), method.cend(), [](QChar c) { return c.isLower(); });
    return upper ? method : method.toUpper();
}

// Writes `encoded` (already percent-encoded: unreserved characters and "%XX") encoded once more, which changes
// only its "%" signs, at `out`; returns the end.
char* writeEncodedAgain(char* out, const QByteArray& encoded)
{
    for (const char c : encoded) {
        *out++ = c;
        if (c == '%') {
            *out++ = '2';
            *out++ = '5';
        }
    }
    return out;
}

// The signature base string (RFC 5849 section 3.4.1) of pairs encoded already: they are sorted (by name, then
// value), joined and encoded again after the method and the encoded base URL. ASCII bytes.
QByteArray baseStringBytes(const QString& method, const QUrl& url, EncodedPairs pairs)
{
    std::sort(pairs.begin(), pairs.end());
    const QByteArray verb = upperCaseMethod(method).toUtf8();
    // Requests to one address follow each other: its encoded form is kept (a copy of the same URL compares at
    // once).
    thread_local QUrl lastUrl;
    thread_local QByteArray lastBase;
    if (lastBase.isEmpty() || url != lastUrl) {
        lastBase = encodedText(baseUrl(url));
        lastUrl = url;
    }
    const QByteArray& base = lastBase;
    qsizetype size = verb.size() + 1 + base.size() + 1;
    for (const auto& [name, value] : pairs)
        size += 3 * (name.size() + value.size()) + 6; // an upper bound: every character a "%"
    QByteArray out(size, Qt::Uninitialized);
    char* o = std::copy(verb.cbegin(), verb.cend(), out.data());
    *o++ = '&';
    o = std::copy(base.cbegin(), base.cend(), o);
    *o++ = '&';
    bool first = true;
    for (const auto& [name, value] : pairs) {
        if (!first)
            o = std::copy_n("%26", 3, o);
        first = false;
        o = writeEncodedAgain(o, name);
        o = std::copy_n("%3D", 3, o);
        o = writeEncodedAgain(o, value);
    }
    out.truncate(o - out.constData());
    return out;
}

// The pairs of `parameters` that are not protocol parameters, encoded, in the given order.
EncodedPairs encodedRequestPairs(const OAuthParameters& parameters)
{
    EncodedPairs pairs;
    pairs.reserve(size_t(parameters.size()));
    for (const auto& [name, value] : parameters)
        if (!isProtocolParameter(name))
            pairs.emplace_back(encodedText(name), encodedText(value));
    return pairs;
}

// The "Authorization" header for a request whose own (non-protocol) parameters are `requestPairs`, encoded, as
// are `nonce` and `timestamp`.
QString authorizationHeader(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                            const EncodedPairs& requestPairs, const OAuthCredentials& credentials,
                            const QByteArray& nonce, const QByteArray& timestamp, const QString& realm)
{
    // The header's parameters, each once and encoded once (for the base string and the header alike): the
    // caller's "oauth_" ones (a later one of a name over an earlier), then ours over them. Our names and the
    // values we make need no encoding.
    static const QStringList ours{QStringLiteral("oauth_signature"), QStringLiteral("oauth_consumer_key"),
                                  QStringLiteral("oauth_nonce"), QStringLiteral("oauth_signature_method"),
                                  QStringLiteral("oauth_timestamp"), QStringLiteral("oauth_version"),
                                  QStringLiteral("oauth_token")};
    EncodedPairs all;
    all.reserve(size_t(requestPairs.size()) + 12);
    appendQueryPairs(all, url);
    all.insert(all.end(), requestPairs.begin(), requestPairs.end());
    const size_t protocolStart = all.size();
    for (const auto& [name, value] : parameters) {
        if (!isProtocolParameter(name) || ours.contains(name))
            continue;
        QByteArray encodedName = encodedText(name);
        const auto same = std::find_if(all.begin() + qsizetype(protocolStart), all.end(),
                                       [&encodedName](const EncodedPair& pair) { return pair.first == encodedName; });
        if (same != all.end())
            same->second = encodedText(value);
        else
            all.emplace_back(std::move(encodedName), encodedText(value));
    }
    all.emplace_back(QByteArrayLiteral("oauth_consumer_key"), encodedText(credentials.consumerKey));
    all.emplace_back(QByteArrayLiteral("oauth_nonce"), nonce);
    all.emplace_back(QByteArrayLiteral("oauth_signature_method"), QByteArrayLiteral("HMAC-SHA1"));
    all.emplace_back(QByteArrayLiteral("oauth_timestamp"), timestamp);
    if (!credentials.token.isEmpty())
        all.emplace_back(QByteArrayLiteral("oauth_token"), encodedText(credentials.token));
    all.emplace_back(QByteArrayLiteral("oauth_version"), QByteArrayLiteral("1.0"));
    std::sort(all.begin() + qsizetype(protocolStart), all.end());

    QByteArray key = encodedText(credentials.consumerSecret);
    key += '&';
    key += encodedText(credentials.tokenSecret);
    const QString signature = hmacSha1Base64(key, baseStringBytes(method, url, all));

    QByteArray header;
    header.reserve(512);
    header += "OAuth ";
    if (!realm.isEmpty())
        header += "realm=" + quotedString(realm).toUtf8() + ", ";
    const auto appendField = [&header](const QByteArray& name, const QByteArray& value) {
        header += name;
        header += "=\"";
        header += value;
        header += "\", ";
    };
    // In name order, the signature among them.
    const QByteArray signatureName = QByteArrayLiteral("oauth_signature");
    bool signatureWritten = false;
    for (size_t i = protocolStart; i < all.size(); ++i) {
        if (!signatureWritten && all[i].first > signatureName) {
            appendField(signatureName, encodedText(signature));
            signatureWritten = true;
        }
        appendField(all[i].first, all[i].second);
    }
    if (!signatureWritten)
        appendField(signatureName, encodedText(signature));
    header.chop(2);
    return QString::fromLatin1(header);
}

} // namespace

QString oauthSignatureBaseString(const QString& method, const QUrl& url, const OAuthParameters& parameters)
{
    EncodedPairs pairs;
    appendQueryPairs(pairs, url);
    for (const auto& [name, value] : parameters)
        pairs.emplace_back(encodedText(name), encodedText(value));
    return QString::fromLatin1(baseStringBytes(method, url, std::move(pairs)));
}

QString oauthSignature(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                       const QString& consumerSecret, const QString& tokenSecret)
{
    const QByteArray key = encodedText(consumerSecret) + '&' + encodedText(tokenSecret);
    return hmacSha1Base64(key, oauthSignatureBaseString(method, url, parameters).toLatin1());
}

QString oauthAuthorization(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                           const OAuthCredentials& credentials, const QString& nonce, const QString& timestamp,
                           const QString& realm)
{
    return authorizationHeader(method, url, parameters, encodedRequestPairs(parameters), credentials,
                               encodedText(nonce), encodedText(timestamp), realm);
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
    // Encoded once: the same text goes into the signature and into the body or the query.
    const EncodedPairs sent = encodedRequestPairs(parameters);
    QByteArray form;
    qsizetype formSize = 0;
    for (const auto& [name, value] : sent)
        formSize += name.size() + value.size() + 2;
    form.reserve(formSize);
    for (const auto& [name, value] : sent) {
        if (!form.isEmpty())
            form += '&';
        form += name;
        form += '=';
        form += value;
    }
    QUrl target = url;
    if (verb != QLatin1String("POST") && !sent.empty()) {
        const QString query = url.query(QUrl::FullyEncoded);
        target.setQuery((query.isEmpty() ? QString() : query + QLatin1Char('&')) + QString::fromLatin1(form),
                        QUrl::StrictMode);
    }
    UrlRequest request(target);
    request.setHttpMethod(verb);
    if (verb == QLatin1String("POST")) {
        request.setHttpBody(form);
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    }
    // The nonce (hexadecimal) and the time (digits) need no encoding.
    request.setValue(authorizationHeader(verb, url, parameters, sent, credentials, nonce(),
                                         QByteArray::number(QDateTime::currentSecsSinceEpoch()), realm),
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
