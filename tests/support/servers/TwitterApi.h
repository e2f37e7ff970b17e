#pragma once
// A loopback stand-in of the Twitter API for tests: GET /1.1/statuses/show.json and POST /oauth2/token.
//
// statuses/show answers a stored tweet (by "id") to a request authorized with the current bearer token or
// with an OAuth 1.0 HMAC-SHA1 signature that it checks itself (consumer secret and token secret as set);
// anything else gets 401. Authors' pictures are served at /profile_images/<name>. oauth2/token checks the Basic credentials and the grant type, then hands out the
// next token of a sequence ("token-1", "token-2", ...), which becomes the current bearer token.
#include "support/servers/LoopbackServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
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

private:
    bool authorized(const httplib::Request& request, const QString& url);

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
    int shows_ = 0;
    int tokens_ = 0;
    QList<QString> authorizations_;
    QString oauthProblem_;
};

} // namespace test
