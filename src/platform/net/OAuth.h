#pragma once
// OAuth 1.0 request signing with HMAC-SHA1: the signature base string, the signature, the "Authorization"
// header value and a request that carries them.
//
// Names and values are percent-encoded as UTF-8 (everything but letters, digits and "-._~"), the pairs sorted by
// encoded name, then encoded value, and joined ("name=value" with "&"); that string and the base URL are encoded
// again. The base URL is the request URL without query or fragment, with a lower-case scheme and host and no
// default port. The URL's own query parameters are signed together with the given ones, read as a form: the
// bytes their escapes stand for are encoded again as they are, UTF-8 or not (RFC 5849 section 3.4.1.3).
#include "platform/net/UrlExchange.h"
#include "platform/net/UrlRequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Name and value pairs as sent (not escaped); a name may repeat.
using OAuthParameters = QList<QPair<QString, QString>>;

// The pairs of a map, in the map's order (each value as text).
OAuthParameters oauthParameters(const QVariantMap& map);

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
// those among `parameters` whose names begin with "oauth_", such as "oauth_callback" or "oauth_verifier"), each
// name="encoded value", joined with ", ". The signature covers every parameter. A non-empty `realm` comes first
// as realm="..." (as a delegated check such as OAuth Echo asks), a quoted string as the text stands (a
// backslash before a quote or backslash), not encoded; it is not signed.
QString oauthAuthorization(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                           const OAuthCredentials& credentials, const QString& nonce, const QString& timestamp,
                           const QString& realm = QString());

// A request signed with a fresh nonce and the current time. Parameters whose names begin with "oauth_" go in the
// "Authorization" header only; the others go form-encoded in the body of a POST, else after the URL's query, in
// the given order (a name may repeat).
UrlRequest oauthSignedRequest(const QString& method, const QUrl& url, const OAuthParameters& parameters,
                              const OAuthCredentials& credentials, const QString& realm = QString());

// A token a service handed out: key and secret, and the session handle some services add for a later refresh.
struct OAuthToken {
    QString key;
    QString secret;
    QString sessionHandle;
};

// The token of a reply body in the protocol's form encoding ("oauth_token=...&oauth_token_secret=...", with
// "oauth_session_handle" when given; values unescaped, other fields ignored). Nothing, and `error` set to a
// sentence for people, when the body is not form-encoded or lacks the token or its secret.
std::optional<OAuthToken> oauthTokenFromReply(const QByteArray& body, QString* error = nullptr);

// How a fetch ended: `didSucceed` when a response came whole with a status below 400.
struct OAuthTicket {
    bool didSucceed = false;
    int status = 0;   // 0 when no response came
    UrlError error;   // code 0 unless the exchange failed
};

// An asynchronous fetch of a (signed) request on the calling thread's connection. `done` runs once on the main
// thread with the ticket and the reply body, unless the fetch was cancelled first. The fetch keeps itself alive
// until then. Bodies are never logged: token replies carry secrets.
class OAuthFetcher : public std::enable_shared_from_this<OAuthFetcher>, private UrlExchange {
public:
    using Completion = std::function<void(const OAuthTicket& ticket, const QByteArray& body)>;
    static std::shared_ptr<OAuthFetcher> fetch(const UrlRequest& request, Completion done);
    // Nothing more is reported.
    void cancel();

private:
    OAuthFetcher() = default;
    void exchangeDidEnd(const UrlError* error) override;

    Completion done_;
};
