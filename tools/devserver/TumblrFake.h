#pragma once
// Tumblr as the application uses it: OAuth 1.0 with a verifier, the user's blogs and a post per blog.
//
// Every call but the page is signed with HMAC-SHA1 (the "OAuth" Authorization header; the signature checked byte
// for byte over the method, the address without its query and every parameter) with the demo consumer
// (kConsumerKey, kConsumerSecret), and each nonce is taken once: a nonce seen before, or a timestamp more than
// 15 minutes from now, is refused (see NonceMemory).
//  - "/oauth/request_token": signed with the consumer alone; answers "oauth_token=..&oauth_token_secret=..&
//    oauth_callback_confirmed=true" (form-encoded text). An "oauth_callback" replaces the registered callback
//    (the fake's "/callback", the setting TumblrCallbackURL) for this token.
//  - "/oauth/authorize?oauth_token=<request token>": the authorization page (see ConsentFake); Allow leads to the
//    callback with "oauth_token" and "oauth_verifier", Deny to the callback with "oauth_token" and "denied".
//  - "/oauth/access_token": signed with the allowed request token, carrying its "oauth_verifier"; answers the
//    account's "oauth_token" and "oauth_token_secret". A request token serves once.
//    Refusals of these three are 401 with a line of text saying why.
//  - GET "/v2/user/info": the account and its two blogs (`blogs()`), {"meta", "response": {"user": {"blogs"}}}.
//  - POST "/v2/blog/<host>/post": a "link" post ("url") or a "text" post ("body") with optional "state", "title",
//    "description", "tags", "slug" and "tweet"; answers 201 with the post's id. An unknown blog gets 404, a
//    missing field 400, a blog told to fail its status.
//    Refusals of the API are {"meta": {"status", "msg"}, "response": [], "errors": [{"title", "detail"}]}; a
//    wrong signature, token or nonce is 401 with the detail "Could not authenticate with OAuth." or
//    "Invalid / used nonce".
#include "ConsentFake.h"
#include "OAuthCheck.h"
#include "OAuthRequestTokens.h"

#include <QMap>

namespace devserver {

class TumblrFake : public ConsentFake {
public:
    static constexpr const char* kConsumerKey = "demo-tumblr-consumer";
    static constexpr const char* kConsumerSecret = "demo-tumblr-consumer-secret";
    // The demo account's blogs, by host, in the order user/info lists them.
    static const QStringList& blogs();

    // A post a blog took: the blog's host and the post's fields, in the order sent.
    struct Post {
        QString blog;
        QList<QPair<QString, QString>> fields;
        QString value(const QString& name) const;
    };

    TumblrFake();
    QString name() const override { return QStringLiteral("tumblr"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    QStringList applicationKeySettings() const override
    {
        return {QStringLiteral("TumblrConsumerKey"), QStringLiteral("TumblrConsumerSecret")};
    }
    ServiceReply handle(const ServiceRequest& request) override;

    // The consumer and an account's access token as the access_token call hands it out, without the page.
    OAuthSecrets issueAccessToken();
    // Posts to the blog `host` get `status` from now on (0: the blog takes posts again).
    void failBlog(const QString& host, int status);
    // user/info lists no blog from now on (an account that has none); false lists `blogs()` again.
    void setWithoutBlogs(bool without);
    // The posts taken, oldest first.
    QList<Post> posts() const;
    // {"posts": [{"blog", "fields": [[name, value]...]}]}, the values of secret fields masked.
    QJsonObject inspection() const override;
    // Why the last signed call was refused ("" when it was taken).
    QString lastProblem() const;

protected:
    ConsentCheck checkConsent(const ServiceRequest& request) const override;
    QString answerTarget(const ServiceRequest& request, bool allowed) override;

private:
    enum class Signer { Consumer, RequestToken, AccessToken };

    // Why the request's signature is refused ("" when it holds); takes the nonce when it does. Under the lock.
    QString signatureProblem(const ServiceRequest& request, Signer signer);
    ServiceReply requestToken(const ServiceRequest& request);
    ServiceReply accessToken(const ServiceRequest& request);
    ServiceReply userInfo(const ServiceRequest& request);
    ServiceReply post(const ServiceRequest& request, const QString& blog);
    OAuthSecrets newAccessToken();

    OAuthRequestTokens m_requestTokens;
    QMap<QString, QString> m_accessTokens; // token -> secret
    NonceMemory m_nonces;
    QMap<QString, int> m_failingBlogs;
    bool m_withoutBlogs = false;
    QList<Post> m_posts;
    QString m_problem;
};

} // namespace devserver
