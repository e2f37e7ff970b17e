#pragma once
// A loopback stand-in of the Twitter API for tests: GET /1.1/statuses/show.json, POST /oauth2/token, and the
// user's writes: POST /1.1/statuses/update.json, /1.1/statuses/retweet/<id>.json, /1.1/favorites/create.json and
// /1.1/favorites/destroy.json.
//
// statuses/show answers a stored tweet (by "id") to a request authorized with the current bearer token or
// with an OAuth 1.0 HMAC-SHA1 signature that it checks itself (consumer secret and token secret as set);
// anything else gets 401. Authors' pictures are served at /profile_images/<name>. oauth2/token checks the Basic credentials and the grant type, then hands out the
// next token of a sequence ("token-1", "token-2", ...), which becomes the current bearer token.
//
// The writes need the user's OAuth 1.0 signature (an application's bearer token acts for no user: 403) and fail
// as the service does: a repeated status text 403 (code 187), a second retweet 403 (327), a second favourite 403
// (139), removing a favourite that is none 404 (144), an unknown tweet 404 (144); failNextWrites() makes the next
// writes fail with a given status whatever they carry.
#include "support/servers/LoopbackServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

namespace test {

class TwitterApi {
public:
    TwitterApi();
    ~TwitterApi();

    bool start();
    void stop();
    QString baseUrl() const { return server_.baseUrl(); }

    // What the server accepts.
    void setConsumer(const QString& key, const QString& secret);
    void setUserToken(const QString& token, const QString& secret);
    void setBearerToken(const QString& token);
    QString bearerToken() const;
    // The tweet JSON answered for an id.
    void addTweet(const QString& id, const QByteArray& json);
    // Served at /profile_images/<name> (the authors' pictures).
    void addProfileImage(const QString& name, const QByteArray& bytes);
    int profileImageCount() const;
    // Called (on the server's thread) with the name of each profile image asked for, before it is answered.
    void setProfileImageHook(std::function<void(const QString&)> hook);
    // The next `count` statuses/show requests get 401 whatever they carry.
    void rejectNextShows(int count);
    // The next `count` writes get `status` (with a Twitter error body) whatever they carry.
    void failNextWrites(int count, int status);

    // What the writes did.
    QList<QString> postedStatuses() const;  // the texts posted, in order
    bool isRetweeted(const QString& id) const;
    bool isFavorited(const QString& id) const;
    int writeCount() const;

    int showCount() const;
    int tokenCount() const;
    // Authorization headers of the statuses/show requests, in order.
    QList<QString> showAuthorizations() const;
    // Why the last OAuth signature was refused (empty when it was accepted).
    QString lastOAuthProblem() const;

    // RFC 3986 percent-encoding (everything but letters, digits and -._~).
    static QString encode(const QString& text);
    // The OAuth 1.0 signature of a request: method, URL without query, every parameter but oauth_signature.
    static QString oauthSignature(const QString& method, const QString& url, const QMap<QString, QString>& params,
                                  const QString& consumerSecret, const QString& tokenSecret);
    // The fields of an "OAuth ..." Authorization header, decoded.
    static QMap<QString, QString> oauthHeaderFields(const QString& authorization);

private:
    bool authorized(const httplib::Request& request, const QString& url);
    // Runs a write: checks the user's signature and the injected failures, then `apply` (under the mutex), which
    // answers the tweet JSON or sets an error.
    void write(const httplib::Request& req, httplib::Response& res,
               const std::function<void(httplib::Response&)>& apply);

    LoopbackServer server_;
    mutable std::mutex mutex_;
    QString consumerKey_;
    QString consumerSecret_;
    QString userToken_;
    QString userSecret_;
    QString bearer_;
    QMap<QString, QByteArray> tweets_;
    QMap<QString, QByteArray> images_;
    int imageRequests_ = 0;
    std::function<void(const QString&)> profileImageHook_;
    int rejectShows_ = 0;
    int failWrites_ = 0;
    int failWriteStatus_ = 0;
    int writes_ = 0;
    qint64 nextTweetId_ = 900000000001;
    QList<QString> posted_;
    QSet<QString> retweeted_;
    QSet<QString> favorited_;
    int shows_ = 0;
    int tokens_ = 0;
    QList<QString> authorizations_;
    QString oauthProblem_;
};

} // namespace test
