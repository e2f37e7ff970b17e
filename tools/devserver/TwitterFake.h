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
// Mounted by the devserver (`--demo-services`) with the demo site's tweet and its author's picture, and its
// settings give the application the demo consumer, so the demo's tweet item is read from here.
#include "StatusPostFake.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

namespace devserver {

class TwitterFake : public StatusPostFake {
public:
    TwitterFake();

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
    // The next `count` statuses/show requests get 401 whatever they carry.
    void rejectNextShows(int count);

    bool isRetweeted(const QString& id) const;
    bool isFavorited(const QString& id) const;
    int showCount() const;
    int tokenCount() const;
    // Authorization headers of the statuses/show requests, in order.
    QList<QString> showAuthorizations() const;

protected:
    ServiceReply posted(const ServiceRequest& request, const QString& text, const QString& id) override;

private:
    ServiceReply show(const ServiceRequest& request);
    ServiceReply profileImage(const QString& name);
    ServiceReply token(const ServiceRequest& request);
    ServiceReply retweet(const ServiceRequest& request, const QString& id);
    ServiceReply favorite(const ServiceRequest& request, bool create);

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
