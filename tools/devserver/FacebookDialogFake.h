#pragma once
// Facebook's web dialogs as the Facebook sharer uses them: the sign-in page and the feed dialog.
//
// "/dialog/oauth" (GET, "client_id" = the application id kAppId, "type" = "user_agent", a "scope" of known
// permissions, none for reading the profile alone, and "redirect_uri" = kAuthorizeReturn) is the sign-in page
// (see ConsentFake): Allow leads to
// "<return>#access_token=<token>&expires_in=5183999", Deny to "<return>?error_reason=user_denied&error=access_denied".
// Anything else gets a page that says what is wrong, and no redirect.
//
// "/dialog/feed" (GET, "app_id" = kAppId, "access_token" = a token handed out here for "publish_stream",
// "redirect_uri" = kDialogReturn,
// and the post's "link", "name", "message", "actions") shows the post with its message field
// ("feedform_user_message") and the buttons Share (id "share") and Cancel (id "cancel"); they post the fields
// back. Share records the post and leads to "<return>?post_id=<id>", Cancel to "<return>" alone. A missing or
// unknown token gets an error page whose OK button (id "continue") leads to
// "<return>?error_code=190&error_msg=..."; another application id or return
// address gets a page that says what is wrong.
#include "ConsentFake.h"

#include <QList>

namespace devserver {

class FacebookDialogFake : public ConsentFake {
public:
    static constexpr const char* kAppId = "470318925664021";
    static constexpr const char* kAuthorizeReturn = "fb470318925664021://authorize";
    static constexpr const char* kDialogReturn = "fbconnect://success";

    struct Post {
        QString message;
        QString link;
        QString name;
        QString actions;
    };

    FacebookDialogFake();

    QString name() const override { return QStringLiteral("facebook-dialog"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    ServiceReply handle(const ServiceRequest& request) override;

    // A token as Allow hands it out for posting, without the page.
    QString issueToken();
    // Whether the page handed out `token` (for any permission).
    bool isIssuedToken(const QString& token) const;
    // The next `count` Allows return a fragment without a token (a reply in another form).
    void returnWithoutToken(int count);
    // The posts shared, oldest first.
    QList<Post> posts() const;
    // {"posts": [{"message", "link", "name", "actions"}]}.
    QJsonObject inspection() const override;
    // How often the feed dialog was shown.
    int feedPageViews() const;

protected:
    ConsentCheck checkConsent(const ServiceRequest& request) const override;
    QString answerTarget(const ServiceRequest& request, bool allowed) override;

private:
    ServiceReply feed(const ServiceRequest& request);
    QString newToken(bool publish);

    QStringList m_tokens;        // every token handed out
    QStringList m_publishTokens; // those that may post
    int m_withoutToken = 0;
    int m_feedViews = 0;
    QList<Post> m_posts;
};

} // namespace devserver
