#pragma once
// Checking an OAuth 1.0 HMAC-SHA1 signed request as the social services do: the fields of the "OAuth ..."
// Authorization header, the signature over the method, the URL without its query and every parameter (the
// header's fields but the realm, the query and a form body, names repeating), with the consumer secret and the
// token secret. A nonce memory refuses a request whose nonce the consumer used before.
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace devserver {

struct OAuthSecrets {
    QString consumerKey;
    QString consumerSecret;
    QString token;
    QString tokenSecret;
};

// RFC 3986 percent-encoding (everything but letters, digits and -._~).
QString oauthEncode(const QString& text);
using OAuthFields = QList<QPair<QString, QString>>;

// The signature of a request: method, URL without query, every parameter but oauth_signature and realm.
QString oauthSignature(const QString& method, const QString& url, const QMap<QString, QString>& params,
                       const QString& consumerSecret, const QString& tokenSecret);
QString oauthSignature(const QString& method, const QString& url, const OAuthFields& params,
                       const QString& consumerSecret, const QString& tokenSecret);
// The fields of an "OAuth ..." Authorization header, decoded (the realm among them).
QMap<QString, QString> oauthHeaderFields(const QString& authorization);

// The nonces a service took, kept only as long as their timestamps are recent: a request stamped more than the
// window away from now (either side) is refused, so a nonce older than that can never come back, and the memory
// holds no more than one window's requests. Not thread-safe: the fake's lock guards it.
class NonceMemory {
public:
    static constexpr qint64 kWindowSeconds = 15 * 60;
    static QString usedNonce() { return QStringLiteral("Invalid / used nonce"); }
    static QString staleTimestamp() { return QStringLiteral("Timestamp out of bounds"); }

    // "" when the nonce is taken now; else why not (`usedNonce()`, `staleTimestamp()`).
    QString take(const QString& nonce, const QString& timestamp);
    QString take(const QString& nonce, const QString& timestamp, qint64 now);
    int size() const { return int(m_seen.size()); }
    // The service's clock runs this many seconds off the machine's (a wrong clock on one side).
    void setSkew(qint64 seconds) { m_skew = seconds; }

private:
    qint64 m_skew = 0;
    QSet<QString> m_seen;
    std::multimap<qint64, QString> m_byTime; // timestamp -> nonce, to forget the old ones first
};

// Why the request is refused ("" when its signature holds for `secrets` and, with `nonces`, its nonce is new and
// its timestamp recent): `params` are its query and form fields, `url` the address it was sent to without the
// query. A "realm" in the header is not signed.
QString oauthProblem(const QString& authorization, const QString& method, const QString& url,
                     const QMap<QString, QString>& params, const OAuthSecrets& secrets);
QString oauthProblem(const QString& authorization, const QString& method, const QString& url,
                     const OAuthFields& params, const OAuthSecrets& secrets, NonceMemory* nonces = nullptr);

} // namespace devserver
