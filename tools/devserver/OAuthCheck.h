#pragma once
// Checking an OAuth 1.0 HMAC-SHA1 signed request as the social services do: the fields of the "OAuth ..."
// Authorization header, the signature over the method, the URL without its query and every parameter (the
// header's fields, the query and a form body), with the consumer secret and the token secret.
#include <QMap>
#include <QString>

namespace devserver {

struct OAuthSecrets {
    QString consumerKey;
    QString consumerSecret;
    QString token;
    QString tokenSecret;
};

// RFC 3986 percent-encoding (everything but letters, digits and -._~).
QString oauthEncode(const QString& text);
// The signature of a request: method, URL without query, every parameter but oauth_signature.
QString oauthSignature(const QString& method, const QString& url, const QMap<QString, QString>& params,
                       const QString& consumerSecret, const QString& tokenSecret);
// The fields of an "OAuth ..." Authorization header, decoded.
QMap<QString, QString> oauthHeaderFields(const QString& authorization);
// Why the request is refused ("" when its signature holds for `secrets`): `params` are its query and form
// fields, `url` the address it was sent to without the query.
QString oauthProblem(const QString& authorization, const QString& method, const QString& url,
                     const QMap<QString, QString>& params, const OAuthSecrets& secrets);

} // namespace devserver
