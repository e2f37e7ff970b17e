#pragma once
// Fetches one tweet (statuses/show of the Twitter REST API 1.1) for a tweet item, stores its text, links,
// author, author's picture and time as the item's meta values through an "add_list_meta" action, and downloads
// the author's picture into the asset store.
//
// Its class operations choose how any Twitter request is authorized, in this order: a system Twitter account
// the user allowed; else the Twitter sharer's own user tokens (OAuth 1.0, HMAC-SHA1); else an application-only
// bearer token fetched with the consumer key and secret (settings TwitterConsumerKey/TwitterConsumerSecret).
// Tokens live in the keychain under the sharer "RLYTwitter" and are never logged.
#include "data/list/Item.h"
#include "offline/TwitterAccountStore.h"
#include "platform/foundation/Operation.h"
#include "platform/net/UrlRequest.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

class TweetDownloader : public Operation {
public:
    static const QString kSharerId; // "RLYTwitter"

    // The Twitter API host ("https://api.twitter.com" unless the settings say otherwise). Tests point it at a
    // loopback server; only HTTPS or this machine is accepted, anything else is ignored. Empty: the setting.
    static void setApiBaseURL(const QString& baseUrl);
    static QString apiBaseURL();

    // Authorization.
    static bool isSocialAccountAuthorized();
    static std::optional<TwitterAccount> selectedTwitterAccount();
    static void selectAccount(const std::optional<TwitterAccount>& account);
    static bool isManualAccountAuthorized();
    static QString consumerKey();
    static QString consumerSecret();
    static QString accessToken();
    static QString accessTokenSecret();
    static QString appAccessToken();
    static bool isAppAccountAuthorized();
    static bool canDownloadTweets();

    // Requests; nothing when no authorization can be made.
    static std::optional<UrlRequest> twitterRequestWithURL(const QUrl& url, const QString& method,
                                                           const QVariantMap& parameters,
                                                           bool requireUserAccount = true);
    static UrlRequest twitterRequestWithURL(const QUrl& url, const QString& method, const QVariantMap& parameters,
                                            const TwitterAccount& account);
    // OAuth 1.0 (HMAC-SHA1) signed with the sharer's user token (absent: left out) and secret; "oauth_" parameters
    // go in the header, the others in the query or, for a POST, the form body.
    static UrlRequest oauthRequestWithURL(const QUrl& url, const QString& method, const QVariantMap& parameters);
    static std::optional<UrlRequest> twitterAppRequestWithURL(const QUrl& url, const QString& method,
                                                              const QVariantMap& parameters);
    static UrlRequest requestForFetchingAppAccessToken();

    // Bearer-token fetches; at most one runs at a time (a second one gets no token at once).
    // The handler runs on a background thread with the fetched token (or empty) and the transport error.
    static void fetchAppAccessTokenWithHandler(std::function<void(const QString& token, const QString& error)> handler);
    // The stored bearer token after the fetch (an older one when this fetch failed).
    static QString fetchedAppAccessTokenWithError(QString* error);
    // Stores the token, or removes it for an empty one.
    static void receivedAppAccessToken(const QString& token);

    explicit TweetDownloader(const Item& item);

    void main() override;
    void downloadWithFileDownloader();
    QUrl tweetURL() const;
    void tweetDownloaded(const QVariantMap& tweet);
    // Removes the pending marker (meta 7).
    void clearDownloading();
    void cancel() override;

    Item item() const;
    QString tweetId() const { return tweetId_; }
    bool refresh() const { return refresh_; }
    void setRefresh(bool refresh) { refresh_ = refresh; }
    bool didAttemptRetry() const { return didAttemptRetry_; }

    // Links in a tweet's text, in text order: (start, length, absolute URL).
    struct Link {
        int start = 0;
        int length = 0;
        QString url;
    };
    static QList<Link> detectLinks(const QString& text);

private:
    mutable std::mutex mutex_;
    Item item_;
    const QString tweetId_;
    bool refresh_ = false;
    bool didAttemptRetry_ = false;
    bool stored_ = false;
};
