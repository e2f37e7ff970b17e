#pragma once
// OAuth 1.0 request signing with HMAC-SHA1: the signature base string, the signature, the "Authorization"
// header value and a request that carries them.
//
// Names and values are percent-encoded as UTF-8 (everything but letters, digits and "-._~"), the pairs sorted by
// encoded name, then encoded value, and joined ("name=value" with "&"); that string and the base URL are encoded
// again. The base URL is the request URL without query or fragment, with a lower-case scheme and host and no
// default port. The URL's own query parameters are signed together with the given ones.
#include "platform/net/UrlRequest.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Name and value pairs as sent (not escaped); a name may repeat.
using OAuthParameters = QList<QPair<QString, QString>>;

struct OAuthCredentials {
    QString consumerKey;
    QString consumerSecret;
    QString token;       // empty: no "oauth_token" (a request made with the consumer alone)
    QString tokenSecret;
};

QString oauthSignatureBaseString(const QString& method, const QUrl& url, const OAuthParameters& parameters);

// Base64 of the HMAC-SHA1 of the base string, keyed with the encoded consumer secret, "&" and the encoded token
// secret.
QString oauthSignature(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                       const QString& consumerSecret, const QString& tokenSecret);

// "OAuth " and the protocol parameters (consumer key, nonce, signature, method, timestamp, token, version, and
// those among `parameters` whose names begin with "oauth_", such as "oauth_callback"), each name="encoded value",
// joined with ", ". The signature covers every parameter.
QString oauthAuthorization(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                           const OAuthCredentials& credentials, const QString& nonce, const QString& timestamp);

// A request signed with a fresh nonce and the current time. Parameters whose names begin with "oauth_" go in the
// "Authorization" header only; the others go form-encoded in the body of a POST, else after the URL's query.
UrlRequest oauthSignedRequest(const QString& method, const QUrl& url, const QVariantMap& parameters,
                              const OAuthCredentials& credentials);
