#pragma once
// The offline queue pointed at loopback servers, both views turned on: the product server (API and text
// service) and the Twitter stand-in, which holds one tweet read with an application token.
#include "devserver/DevServer.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/services/RLY.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "offline/TweetDownloader.h"
#include "platform/foundation/Json.h"
#include "support/servers/TwitterApi.h"

#include <QVariantMap>

#include <memory>

// False when the Twitter stand-in cannot start.
inline bool useLoopbackServers(devserver::DevServer& server, test::TwitterApi& twitter, const QString& tweetId,
                               const QString& tweetText)
{
    APIRequest::setPersistentConnections(false);
    APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
    // Signed out: a fresh server knows no account an earlier test signed in with, and refuses every call signed
    // with that account's token.
    STWUser::loggedInUser()->setAccessToken(QString());
    OfflineQueueServices::install();
    OfflineScreenServices::setShared(std::make_shared<HeadlessOfflineScreenServices>());
    twitter.setConsumer(TweetDownloader::consumerKey(), TweetDownloader::consumerSecret());
    if (!twitter.start())
        return false;
    TweetDownloader::setApiBaseURL(twitter.baseUrl());
    twitter.addTweet(tweetId, writeJson(QVariantMap{{"text", tweetText},
                                                    {"created_at", "Mon Dec 14 09:00:00 +0000 2026"},
                                                    {"user", QVariantMap{{"screen_name", "stowaway"}}}}));
    twitter.setBearerToken("app-token");
    RLY::setAuthValue("app-token", "appAccessToken", TweetDownloader::kSharerId);
    setDefault("downloadWeb", true);
    setDefault("downloadText", true);
    return true;
}

// Undoes the server addresses.
inline void stopUsingLoopbackServers()
{
    TweetDownloader::setApiBaseURL(QString());
    APIRequest::setServerURLs({}, {});
}
