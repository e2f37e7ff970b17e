#pragma once
// App.net as the application uses it: the implicit grant's page and the post call.
//
// "/oauth/authenticate" (GET, with "client_id" = the demo client, "response_type" = "token", a "scope" holding
// "write_post" and "redirect_uri" = the application's callback, kCallbackURL, alone or with an empty query) is
// the authorization page (see ConsentFake); Allow leads to "<callback>#access_token=<token>", Deny to
// "<callback>#error=access_denied". Anything else gets a page that says what is wrong, and no redirect.
//
// "/stream/0/posts" (POST, a JSON body, "Authorization: Bearer <token>") takes a post {"text", "annotations"?,
// "entities": {"links": [{"url", "pos", "len"}]}?} and answers {"meta": {"code": 200}, "data": {...}}. Refusals
// come as {"meta": {"code", "error_slug", "error_message"}}: 401 for a missing or unknown token, 400 for a body
// that is no JSON object, an empty text, a text over 256 characters (UTF-16 units) or a link entity whose range
// does not lie inside the text.
#include "ConsentFake.h"

#include <QJsonObject>
#include <QList>

namespace devserver {

class AppDotNetFake : public ConsentFake {
public:
    static constexpr const char* kClientId = "demo-appdotnet-client";
    static constexpr const char* kCallbackURL = "stowly://rlyauth/appdotnet";

    AppDotNetFake();
    QString name() const override { return QStringLiteral("appdotnet"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    ServiceReply handle(const ServiceRequest& request) override;

    // A token as Allow hands it out, without the page.
    QString issueToken();
    // The next `count` posts get `status` with the service's error body, whatever they carry.
    void failNextPosts(int count, int status);
    // The bodies of the posts taken, oldest first.
    QList<QJsonObject> posts() const;
    // Every post asked for, taken or not.
    int postAttempts() const;

protected:
    ConsentCheck checkConsent(const ServiceRequest& request) const override;
    QString answerTarget(const ServiceRequest& request, bool allowed) override;

private:
    ServiceReply post(const ServiceRequest& request);
    QString newToken();

    QStringList m_tokens;
    InjectedFailures m_failures;
    int m_attempts = 0;
    QList<QJsonObject> m_posts;
};

} // namespace devserver
