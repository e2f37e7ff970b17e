#pragma once
// Checking an OAuth 1.0 HMAC-SHA1 signed request as the social services do: the fields of the "OAuth ..."
// Authorization header, the signature over the method, the URL without its query and every parameter (the
// header's fields but the realm, the query and a form body, names repeating), with the consumer secret and the
// token secret. A nonce memory refuses a request whose nonce the consumer used before.
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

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

// The nonces each consumer used lately (the latest kRemembered of each).
class OAuthNonces {
public:
    static constexpr int kRemembered = 20000;
    // False when `consumerKey` used `nonce` before; else remembers it.
    bool accept(const QString& consumerKey, const QString& nonce);

private:
    QHash<QString, QSet<QString>> seen_;
    QHash<QString, QStringList> order_;
};

// Why the request is refused ("" when its signature holds for `secrets` and, with `nonces`, its nonce is new):
// `params` are its query and form fields, `url` the address it was sent to without the query.
QString oauthProblem(const QString& authorization, const QString& method, const QString& url,
                     const QMap<QString, QString>& params, const OAuthSecrets& secrets);
QString oauthProblem(const QString& authorization, const QString& method, const QString& url,
                     const OAuthFields& params, const OAuthSecrets& secrets, OAuthNonces* nonces = nullptr);

} // namespace devserver
