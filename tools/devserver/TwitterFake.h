#pragma once
// The Twitter API as the application uses it, on loopback: reading a tweet (GET "/1.1/statuses/show.json") and
// its author's picture ("/profile_images/<name>"), an application token (POST "/oauth2/token"), and the user's
// writes: the status post of the system composer and the tweet view's retweet and favourites
// ("/1.1/statuses/retweet/<id>.json", "/1.1/favorites/create.json", "/1.1/favorites/destroy.json").
//
// statuses/show answers a stored tweet (by "id", with "include_entities=1") to a request authorized with the
// current application token or with the account's OAuth 1.0 signature; anything else gets 401. oauth2/token checks
// the consumer's Basic credentials and the grant type, then hands out the next token of a sequence ("token-1",
// "token-2", ...), which becomes the current application token. The writes act for the account (see
// StatusPostFake) and fail as the service does: a second retweet 403 (327), a second favourite 403 (139),
// removing a favourite that is none or an unknown tweet 404 (144).
//
// Signing in, with the demo consumer's signature (the consumer alone, or with a request token):
//  - POST "/oauth/request_token" with "oauth_callback" answers a request token (form-encoded, with
//    "oauth_callback_confirmed=true"); "oob" or none leads to the fake's own "/callback".
//  - "/oauth/authorize?oauth_token=<request token>": the authorization page (see ConsentFake); Allow leads to the
//    callback with "oauth_token" and "oauth_verifier", Deny with "denied".
//  - POST "/oauth/access_token": with the allowed request token and its "oauth_verifier" (a request token serves
//    once), or by xAuth, signed by the consumer alone with "x_auth_mode=client_auth", "x_auth_username" and
//    "x_auth_password" of the demo user (kDemoScreenName, kDemoPassword). Answers "oauth_token",
//    "oauth_token_secret", "user_id" and "screen_name", form-encoded; the token is accepted by every signed call
//    from then on, beside the account's own (setUserToken).
// The user's calls besides the writes: GET "/1.1/account/verify_credentials.json" answers the signing account
// with its "profile_image_url" ("$BASE/profile_images/<name>_normal.jpg"; the full-size "<name>.jpg" is there too);
// the accounts are the demo account and the system accounts added with `addSystemAccount` (a second one,
// kSecondScreenName, from the start: `scripts/run --system-accounts` writes both). `avatarFailures()` makes the
// next verify_credentials calls fail (401 with Twitter's error 215, 404, 500, garbage, no answer),
// `pictureFailures()` the next profile pictures;
// POST "/1.1/friendships/create.json" ("screen_name" or "user_id") or "/1.1/friendships/create/<name>.json"
// follows a known user (the product's account kFollowScreenName, the demo tweet's author); a second follow of
// the same user 403 (160), an unknown user 404 (108), the user itself 403 (158).
//
// The image host, below "/echo" (OAuth Echo): POST "/echo/api/2/upload.xml", multipart with the picture in
// "media" and an optional "message", carrying "X-Auth-Service-Provider" (exactly this fake's verify_credentials
// address) and "X-Verify-Credentials-Authorization" (an OAuth header signed for GET on that address by a user
// token the fake accepts, with a fresh nonce; a realm is allowed). It answers XML whose "<url>" is where the
// picture is served back ("/echo/images/<n>.jpg"); a wrong pair gets 401, no picture 400.
//
// Every refusal is a 1.1 error body, {"errors": [{"code", "message"}]}; a reused nonce is "Invalid / used nonce".
//
// Mounted by the devserver (`--demo-services`) with the demo site's tweet and its author's picture, and its
// settings give the application the demo consumer, so the demo's tweet item is read from here.
#include "AvatarFailures.h"
#include "ConsentFake.h"
#include "OAuthRequestTokens.h"
#include "StatusPostFake.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace devserver {

class TwitterFake : public StatusPostFake {
public:
    static constexpr const char* kDemoScreenName = "stowly_demo";
    static constexpr const char* kDemoPassword = "demo";
    static constexpr const char* kDemoUserId = "910000001";
    static constexpr const char* kFollowScreenName = "Stowly";
    // The second system account the fake accepts.
    static constexpr const char* kSecondScreenName = "stowly_reader";
    static constexpr const char* kSecondToken = "demo-twitter-token-2";
    static constexpr const char* kSecondTokenSecret = "demo-twitter-token-2-secret";

    TwitterFake();
    ~TwitterFake() override;

    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    ServiceReply handle(const ServiceRequest& request) override;

    // The demo site's tweet ("/demo/twitter/stowaway/status/4242") and its author's pictures.
    void addDemoTweet();

    void setBearerToken(const QString& token);
    QString bearerToken() const;
    // The tweet JSON answered for an id; "$BASE" in it stands for the fake's own address (its pictures).
    void addTweet(const QString& id, const QByteArray& json);
    // Served at /profile_images/<name> (the authors' pictures).
    void addProfileImage(const QString& name, const QByteArray& bytes);
    int profileImageCount() const;
    // Called with the name of each profile image asked for, before it is answered, outside the fake's lock (a
    // test may hold the answer back).
    void setProfileImageHook(std::function<void(const QString&)> hook);
    // A system account whose signature verify_credentials (and the writes) take from now on, with its pictures.
    void addSystemAccount(const QString& screenName, const QString& token, const QString& secret);
    AvatarFailures& avatarFailures() { return m_avatarFailures; }
    AvatarFailures& pictureFailures() { return m_pictureFailures; }
    // The next `count` statuses/show requests get 401 whatever they carry.
    void rejectNextShows(int count);

    bool isRetweeted(const QString& id) const;
    bool isFavorited(const QString& id) const;
    int showCount() const;
    int tokenCount() const;
    // Authorization headers of the statuses/show requests, in order.
    QList<QString> showAuthorizations() const;

    // The user ids the demo user follows, in the order followed.
    QStringList following() const;
    // The pictures the image host took, oldest first (it keeps the last kPicturesKept).
    static constexpr int kPicturesKept = 20;
    QList<QByteArray> pictures() const;
    // How many browser sessions the authorization page started.
    int sessionCount() const;
    // The user tokens handed out so far are no longer taken (as after the user revoked the application): calls
    // signed with them get 401 until the user signs in again.
    void revokeUserTokens();
    // "revoke-user-tokens": revokeUserTokens().
    bool steer(const QString& name) override;

protected:
    ServiceReply posted(const ServiceRequest& request, const QString& text, const QString& id) override;
    QString issuedTokenSecret(const QString& token) const override;

private:
    ServiceReply show(const ServiceRequest& request);
    ServiceReply profileImage(const QString& name);
    ServiceReply token(const ServiceRequest& request);
    ServiceReply retweet(const ServiceRequest& request, const QString& id);
    ServiceReply favorite(const ServiceRequest& request, bool create);
    ServiceReply requestToken(const ServiceRequest& request);
    ServiceReply accessToken(const ServiceRequest& request);
    ServiceReply verifyCredentials(const ServiceRequest& request);
    ServiceReply follow(const ServiceRequest& request, const QString& screenName);
    ServiceReply upload(const ServiceRequest& request);
    ServiceReply picture(const QString& id) const;
    // The form-encoded answer of an access-token call: a new user token for the demo user. Under the lock.
    ServiceReply newUserToken();

    // The authorization page, answered by a ConsentFake of its own: it takes its lock, then this fake's.
    class Consent;
    friend class Consent;
    // Why the page cannot answer the request ("" when it can). Under this fake's lock, like `answerTarget`.
    QString consentProblem(const ServiceRequest& request) const;
    QString answerTarget(const ServiceRequest& request, bool allowed);
    std::unique_ptr<Consent> m_consent;

    OAuthRequestTokens m_requestTokens;
    QMap<QString, QString> m_userTokens; // token -> secret, all the demo user's
    struct SystemAccountEntry {
        QString secret;
        QString screenName;
    };
    QMap<QString, SystemAccountEntry> m_systemAccounts; // token -> account
    AvatarFailures m_avatarFailures;
    AvatarFailures m_pictureFailures;
    // Adds the account's small and full-size pictures. Under the lock.
    void addAccountPictures(const QString& screenName, int seed);
    QStringList m_following;
    QList<QPair<QString, QByteArray>> m_pictures; // id -> bytes
    int m_pictureCount = 0;

    QString m_bearer;
    QMap<QString, QByteArray> m_tweets;
    QMap<QString, QByteArray> m_images;
    int m_imageRequests = 0;
    std::function<void(const QString&)> m_profileImageHook;
    int m_rejectShows = 0;
    qint64 m_nextRetweetId = 800000000001;
    QSet<QString> m_retweeted;
    QSet<QString> m_favorited;
    int m_shows = 0;
    int m_tokens = 0;
    QList<QString> m_authorizations;
};

} // namespace devserver
