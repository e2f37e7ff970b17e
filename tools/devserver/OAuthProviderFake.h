#pragma once
// A small OAuth 1.0 provider for tests of the three-legged sign-in: "/oauth/request_token" (POST, signed with
// the consumer alone, an "oauth_callback" required) hands out a request token; "/oauth/authorize?oauth_token="
// shows a page with Allow and Deny buttons whose form sends the browser to the callback with "oauth_token" and
// "oauth_verifier" (Allow) or "denied" (Deny), or shows the verifier as a PIN when the callback is "oob"; "/oauth/access_token" (POST, signed with the request token and
// carrying the verifier) hands out the access token with a session handle; "/1/verify" (GET) answers 200 to a
// request signed with that access token. Every signature is checked byte for byte and a reused nonce is
// refused (401). The page sets a session cookie on this fake's own path only. Token secrets hold characters
// that must be escaped in the replies. Not one of the demo services: a test mounts it under a name it chooses.
#include "OAuthCheck.h"
#include "ServiceFake.h"

#include <QMap>

#include <mutex>

namespace devserver {

class OAuthProviderFake : public ServiceFake {
public:
    explicit OAuthProviderFake(QString name = QStringLiteral("oauth-provider"));

    static constexpr const char* kConsumerKey = "provider-consumer";
    static constexpr const char* kConsumerSecret = "provider+secret/1";

    QString name() const override { return m_name; }
    QJsonObject settings(const QString&) const override { return {}; }
    QString signIn() const override { return QStringLiteral("press Allow on the authorization page"); }
    ServiceReply handle(const ServiceRequest& request) override;

    // The next calls to `path` ("/oauth/request_token", "/oauth/access_token") answer `status` with `body`
    // (0: answer normally).
    void failPath(const QString& path, int status, const QByteArray& body = QByteArray());
    // Whether the access token handed out last was checked by "/1/verify" (and how often).
    int verifiedCalls() const;
    // Why requests were refused, oldest first.
    QStringList refusals() const;
    // The access token's key and secret and the session handle handed out last.
    QString accessToken() const;
    QString accessSecret() const;
    static QString sessionHandle() { return QStringLiteral("session handle/1"); }

private:
    struct RequestToken {
        QString secret;
        QString callback;
        QString verifier; // set once approved
    };
    ServiceReply refuse(int status, const QString& why);
    QString problem(const ServiceRequest& request, const QString& token, const QString& tokenSecret);

    const QString m_name;
    mutable std::mutex m_mutex;
    NonceMemory m_nonces;
    QMap<QString, RequestToken> m_requestTokens;
    QMap<QString, QPair<int, QByteArray>> m_failures;
    QString m_accessToken;
    QString m_accessSecret;
    int m_verified = 0;
    int m_issued = 0;
    QStringList m_refusals;
};

} // namespace devserver
