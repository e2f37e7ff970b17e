#pragma once
// A loopback product server started in-process, the client pointed at it, and a clean signed-out state:
// no guid, no account values, no secrets in the keychain, headless prompts and delegate recording what they
// would show, the network reachable.
#include "devserver/DevServer.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/UrlConnection.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace synctest {

// A reply callback that records how often it ran and the last request it got.
struct ReplyRecorder {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<APIRequestPtr> last = std::make_shared<APIRequestPtr>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

    APIRequestCallback callback() const
    {
        auto c = count;
        auto l = last;
        auto m = mutex;
        return [c, l, m](const APIRequestPtr& r) {
            {
                std::lock_guard lock(*m);
                *l = r;
            }
            ++*c;
        };
    }
    int calls() const { return count->load(); }
    APIRequestPtr request() const
    {
        std::lock_guard lock(*mutex);
        return *last;
    }
};

// Names of the parameters a request carried, in order.
inline QStringList paramNames(const devserver::RecordedRequest& r)
{
    QStringList names;
    for (const auto& p : r.params)
        names << p.first;
    return names;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        for (const char* key : {"guid", "username", "accessToken", "password", "firstName", "lastName",
                                "emailAddress", "avatarURL", "unconfirmedShares", "iterations",
                                "didIgnorePromptToAddEmail"})
            UserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(key));
        STWUser::loggedInUser()->setAccessToken(QString());
        STWUser::loggedInUser()->removeLegacyPassword();
        prompts = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(prompts);
        app = std::make_shared<HeadlessAppDelegate>();
        AppDelegateServices::setShared(app);
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
        UrlConnection::setSimulatedOffline(false);
    }

    void TearDown() override
    {
        // Nothing of this test may still run when the next one starts.
        EXPECT_TRUE(test::waitUntil([] { return APIRequestQueue::shared()->requests().operationCount() == 0; }, 5000))
            << "requests still queued: " << APIRequestQueue::shared()->requests().operationCount();
        UrlConnection::setSimulatedOffline(false);
        Reachability::reachabilityForInternetConnection()->clearStatusForTesting();
        APIRequest::setServerURLs({}, {});
    }

    // Signs in as a new account on the server; returns its token.
    QString signIn(const QString& username = QStringLiteral("alice"), const QString& password = QStringLiteral("secret"))
    {
        const QString token = server.addAccount(username, password);
        STWUser::loggedInUser()->setUsername(username);
        STWUser::loggedInUser()->setAccessToken(token);
        return token;
    }

    void storeGuid() { setDefault(QStringLiteral("guid"), QStringLiteral("test-guid-1")); }

    devserver::DevServer server;
    std::shared_ptr<HeadlessSharedDelegate> prompts;
    std::shared_ptr<HeadlessAppDelegate> app;
};

} // namespace synctest
