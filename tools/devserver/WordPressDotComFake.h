#pragma once
// WordPress.com as the application uses it: the authorization-code grant and a new post on the user's blog.
//
//  - "/oauth2/authorize" (GET, with "client_id" = the demo client, "response_type" = "code" and "redirect_uri" =
//    the registered callback, the fake's "/callback", the setting WordPressDotComCallbackURL): the authorization
//    page (see ConsentFake); Allow leads to the callback with "code", Deny with "error" = "access_denied".
//  - "/oauth2/token" (POST, form "client_id", "client_secret", "redirect_uri", "code", "grant_type" =
//    "authorization_code"): answers {"access_token", "token_type", "blog_id", "blog_url"} with the blog's id as
//    text and its full address; a code serves once. Refusals are 400 {"error", "error_description"}.
//  - "/rest/v1/sites/<blog_id>/posts/new" (POST, form, "Authorization: Bearer <token>"): a new post ("title",
//    "content", "status", "slug", "publicize", "format"); answers {"ID", "site_ID", "URL", "status", "title"}.
//    A missing or unknown token gets 403 {"error": "authorization_required", "message"}, another blog than the
//    token's 403 {"error": "unauthorized", "message"}, a site that is not a blog id 404 {"error": "unknown_blog"},
//    a post without title and content or with an unknown status 400 {"error": "invalid_input"}.
#include "ConsentFake.h"

namespace devserver {

class WordPressDotComFake : public ConsentFake {
public:
    static constexpr const char* kClientId = "4242";
    static constexpr const char* kClientSecret = "demo-wordpress-client-secret";
    static constexpr const char* kBlogId = "61442301";
    static constexpr const char* kBlogURL = "https://stowlydemo.wordpress.com";

    WordPressDotComFake();
    QString name() const override { return QStringLiteral("wordpress"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    QStringList applicationKeySettings() const override
    {
        return {QStringLiteral("WordPressDotComClientID"), QStringLiteral("WordPressDotComClientSecret")};
    }
    ServiceReply handle(const ServiceRequest& request) override;

    // A token for the demo blog as the token call hands it out, without the page.
    QString issueToken();
    // The next `count` posts get `status` with the service's error body, whatever they carry.
    void failNextPosts(int count, int status);
    // The fields of the posts taken, oldest first, in the order sent.
    QList<QList<QPair<QString, QString>>> posts() const;

protected:
    ConsentCheck checkConsent(const ServiceRequest& request) const override;
    QString answerTarget(const ServiceRequest& request, bool allowed) override;

private:
    // A new access token, accepted from now on. Under the lock.
    QString newToken();
    ServiceReply token(const ServiceRequest& request);
    ServiceReply post(const ServiceRequest& request, const QString& site);

    QMap<QString, QString> m_codes; // code -> the redirect_uri it was given for
    QStringList m_tokens;
    InjectedFailures m_failures;
    QList<QList<QPair<QString, QString>>> m_posts;
};

} // namespace devserver
