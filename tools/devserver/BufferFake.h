#pragma once
// Buffer as the application uses it: an authorization page that answers out of band, the token call, the
// profiles, link shortening and adding an update.
//
// "/oauth2/authorize" (GET, "client_id" = kClientId, "response_type" = "code", "redirect_uri" the out-of-band
// value or none) is the authorization page (see ConsentFake) with a sign-up link ("/signup"); Allow leads to
// "/oauth2/oob?code=<code>", a page titled "Success code=<code>", Deny to "/oauth2/oob?error=access_denied",
// titled "access_denied".
// "/1/oauth2/token.json" (POST, form: "grant_type" = "authorization_code", "code" one handed out and not used
// yet, "client_id", "client_secret" = kClientSecret, "redirect_uri" out of band) answers {"access_token",
// "token_type"}; anything else 400 {"error", "error_description"}.
// Every call below wants "access_token" (the query) to be a token handed out, else 401 {"error"}:
// "/1/profiles.json" (GET) the profiles: an array of {"id", "avatar", "service", "service_username",
// "default"}; by default kDemoProfiles of them over Twitter, Facebook and LinkedIn, the first picked.
// "/avatars/<n>.png" (GET, no token) a small picture of profile n, after the avatar delay.
// "/1/updates/shorten.json" (GET, "url") {"url": a short link named by the long one, "long_url": the long link,
// "http://" added when it has no scheme}.
// "/1/updates/create.json" (POST, form "text", "shorten", "profile_ids[]" one or more known ids) {"success": true,
// "buffer_count", "updates"}; 400 {"success": false, "message"} for an empty text, an unknown profile or on demand.
#include "ConsentFake.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace devserver {

class BufferFake : public ConsentFake {
public:
    static constexpr const char* kClientId = "demo-buffer-client";
    static constexpr const char* kClientSecret = "demo-buffer-secret-5f1c";
    static constexpr const char* kOutOfBand = "urn:ietf:wg:oauth:2.0:oob";
    static constexpr int kDemoProfiles = 8;

    struct Update {
        QString text;
        QStringList profileIds;
    };

    BufferFake();
    QString name() const override { return QStringLiteral("buffer"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    QStringList applicationKeySettings() const override
    {
        return {QStringLiteral("BufferClientID"), QStringLiteral("BufferClientSecret")};
    }
    ServiceReply handle(const ServiceRequest& request) override;

    // A token as Allow and the token call hand it out, without the page.
    QString issueToken();
    // The profiles the next profile calls answer ("avatar" values may name "{base}", the mount point).
    void setProfiles(const QJsonArray& profiles);
    // The next profile calls answer this body as it stands (a test's malformed list); empty: the profiles.
    void setProfilesBody(const QByteArray& body);
    // `count` demo profiles over the three services (avatars on this fake).
    static QJsonArray demoProfiles(int count);
    // Every avatar answer waits this long first.
    void setAvatarDelayMs(int ms);
    // Avatars answer these bytes (a test's picture that is none); empty: a picture.
    void setAvatarBody(const QByteArray& body);
    // The token call answers this body with this content type (a reply of another form); empty: as usual.
    void setTokenReply(const QByteArray& body, const QString& contentType);
    // The next `count` create calls fail with 400 {"success": false}.
    void failNextCreates(int count);
    // Every create answer waits this long first.
    void setCreateDelayMs(int ms);

    QList<Update> updates() const;
    QStringList shortened() const;   // the "url" values asked to shorten, in order
    // {"updates": [{"text", "profileIds"}], "shortened"}.
    QJsonObject inspection() const override;
    int profileCalls() const;
    int avatarCalls() const;
    int tokenCalls() const;
    // The short link the fake gives for `longURL`.
    static QString shortFor(const QString& longURL);

protected:
    ConsentCheck checkConsent(const ServiceRequest& request) const override;
    QString answerTarget(const ServiceRequest& request, bool allowed) override;
    QString pageFooter(const ServiceRequest& request) const override;

private:
    ServiceReply token(const ServiceRequest& request);
    ServiceReply profiles(const ServiceRequest& request);
    ServiceReply avatar(const ServiceRequest& request);
    ServiceReply shorten(const ServiceRequest& request);
    ServiceReply create(const ServiceRequest& request);
    bool tokenOk(const ServiceRequest& request) const;
    QString newToken();

    QStringList m_tokens;
    QStringList m_codes;
    QJsonArray m_profiles;
    QByteArray m_profilesBody;
    QByteArray m_avatarBody;
    QByteArray m_tokenReply;
    QString m_tokenReplyType;
    int m_avatarDelayMs = 0;
    int m_createDelayMs = 0;
    InjectedFailures m_createFailures;
    QList<Update> m_updates;
    QStringList m_shortened;
    int m_profileCalls = 0;
    int m_avatarCalls = 0;
    int m_tokenCalls = 0;
};

} // namespace devserver
