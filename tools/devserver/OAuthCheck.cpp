/*
 * Checks a signed request by computing its signature again from the received fields and comparing
 * it with the one sent. oauthProblem takes the header apart, joins its fields with those of the
 * query and form, compares key, token and protocol values, and then asks oauthSignature for the
 * expected text. NonceMemory comes last and keeps state between calls, so the caller's lock must
 * cover the whole check when one is passed. The overloads that take a map copy it into a list and
 * hand over to the list versions.
 */
#include "OAuthCheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace devserver {

// Works on the UTF-8 bytes, so "a b+" becomes "a%20b%2B". A space must not become "+", because
// both sides have to sign exactly the same text.
QString oauthEncode(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString oauthSignature(const QString& method, const QString& url, const QMap<QString, QString>& params,
                       const QString& consumerSecret, const QString& tokenSecret)
{
    OAuthFields fields;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        fields << qMakePair(it.key(), it.value());
    return oauthSignature(method, url, fields, consumerSecret, tokenSecret);
}

QString oauthSignature(const QString& method, const QString& url, const OAuthFields& params,
                       const QString& consumerSecret, const QString& tokenSecret)
{
    OAuthFields encoded;
    // The signature cannot cover itself, so callers may pass the header's fields unfiltered.
    for (const auto& [name, value] : params)
        if (name != QLatin1String("oauth_signature") && name != QLatin1String("realm"))
            encoded << qMakePair(oauthEncode(name), oauthEncode(value));
    // Sorting comes after encoding because the order is that of the encoded text, which can differ
    // from the order of the raw text.
    std::sort(encoded.begin(), encoded.end()); // by name, then by value
    QStringList pairs;
    for (const auto& [name, value] : encoded)
        pairs << name + QLatin1Char('=') + value;
    // The joined pairs are encoded a second time as one field: "b" with the value "x y" is first
    // "b=x%20y" and then "b%3Dx%2520y" in the base text.
    const QString base = method.toUpper() + QLatin1Char('&') + oauthEncode(url) + QLatin1Char('&')
                         + oauthEncode(pairs.join('&'));
    // The "&" stays even when there is no token secret yet, as when a request token is asked for.
    const QString key = oauthEncode(consumerSecret) + QLatin1Char('&') + oauthEncode(tokenSecret);
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(base.toUtf8(), key.toUtf8(), QCryptographicHash::Sha1).toBase64());
}

QMap<QString, QString> oauthHeaderFields(const QString& authorization)
{
    // Each field a quoted string (a backslash takes the next character as it is); the protocol's fields are
    // percent-encoded within it, the realm is not (RFC 5849 section 3.5.1).
    QMap<QString, QString> fields;
    static const QRegularExpression field(QStringLiteral(R"PAT(([A-Za-z_]+)="((?:[^"\\]|\\.)*)")PAT"));
    static const QRegularExpression escaped(QStringLiteral(R"PAT(\\(.))PAT"));
    // Skips the six characters of "OAuth "; a missing header leaves an empty text and so an empty
    // map.
    auto it = field.globalMatch(authorization.mid(6));
    while (it.hasNext()) {
        const auto match = it.next();
        // Backslashes are removed before percent-decoding, so that a backslash which was itself
        // percent-encoded survives.
        const QString value = match.captured(2).replace(escaped, QStringLiteral("\\1"));
        fields.insert(match.captured(1), match.captured(1) == QLatin1String("realm")
                                             ? value
                                             : QUrl::fromPercentEncoding(value.toLatin1()));
    }
    return fields;
}

QString oauthProblem(const QString& authorization, const QString& method, const QString& url,
                     const QMap<QString, QString>& requestParams, const OAuthSecrets& secrets)
{
    OAuthFields fields;
    for (auto it = requestParams.cbegin(); it != requestParams.cend(); ++it)
        fields << qMakePair(it.key(), it.value());
    return oauthProblem(authorization, method, url, fields, secrets);
}

QString oauthProblem(const QString& authorization, const QString& method, const QString& url,
                     const OAuthFields& requestParams, const OAuthSecrets& secrets, NonceMemory* nonces)
{
    if (!authorization.startsWith(QLatin1String("OAuth ")))
        return QStringLiteral("no OAuth header");
    const QMap<QString, QString> header = oauthHeaderFields(authorization);
    QMap<QString, QString> params = header;
    // `all` keeps repeated names, since each occurrence is signed, while `params` holds one value
    // per name for the comparisons below.
    OAuthFields all = requestParams;
    for (auto it = header.cbegin(); it != header.cend(); ++it)
        all << qMakePair(it.key(), it.value());
    for (const auto& [name, value] : requestParams)
        params.insert(name, value);
    if (params.value(QStringLiteral("oauth_consumer_key")) != secrets.consumerKey)
        return QStringLiteral("wrong consumer key");
    // With an empty expected token, a request without oauth_token passes here, which is how a call
    // signed by the consumer alone is accepted.
    if (params.value(QStringLiteral("oauth_token")) != secrets.token)
        return QStringLiteral("wrong token");
    if (params.value(QStringLiteral("oauth_signature_method")) != QLatin1String("HMAC-SHA1")
        || params.value(QStringLiteral("oauth_version")) != QLatin1String("1.0"))
        return QStringLiteral("wrong method or version");
    const QString expected = oauthSignature(method, url, all, secrets.consumerSecret, secrets.tokenSecret);
    if (params.value(QStringLiteral("oauth_signature")) != expected)
        return QStringLiteral("bad signature");
    // The nonce is taken only after the signature holds, so a refused forgery cannot use up the
    // nonce of a genuine request.
    if (nonces)
        return nonces->take(params.value(QStringLiteral("oauth_nonce")), params.value(QStringLiteral("oauth_timestamp")));
    return QString();
}

QString NonceMemory::take(const QString& nonce, const QString& timestamp)
{
    return take(nonce, timestamp, QDateTime::currentSecsSinceEpoch() + m_skew);
}

QString NonceMemory::take(const QString& nonce, const QString& timestamp, qint64 now)
{
    // Entries go by the same bound that refuses timestamps below: with now at 10000 and a window
    // of 900, a stamp of 9100 is remembered and still accepted, while 9099 is forgotten and
    // refused.
    while (!m_byTime.empty() && m_byTime.begin()->first < now - kWindowSeconds) {
        m_seen.remove(m_byTime.begin()->second);
        m_byTime.erase(m_byTime.begin());
    }
    bool number = false;
    const qint64 stamp = timestamp.toLongLong(&number);
    if (!number || stamp < now - kWindowSeconds || stamp > now + kWindowSeconds)
        return staleTimestamp();
    if (nonce.isEmpty() || m_seen.contains(nonce))
        return usedNonce();
    // Both containers change together, since the clean-up above finds the nonces to forget through
    // m_byTime.
    m_seen.insert(nonce);
    m_byTime.emplace(stamp, nonce);
    return {};
}

} // namespace devserver
