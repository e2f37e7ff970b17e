#pragma once
// Hosts signed in on the loopback product server: without a list, or with the demo account's list (and a few
// more unread items than a page holds) fetched to the device.
#include "WebAppTestSupport.h"

#include "devserver/DevServer.h"

#include "data/DataOperationQueue.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/social/STWFriendsCache.h"
#include "data/sync/APIRequest.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/AssetManager.h"
#include "offline/ImageCache.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"

namespace webapptest {

// Signed in on the loopback server, without a list.
class SignedInHost : public HostTest {
protected:
    explicit SignedInHost(ui::Device::Kind kind = ui::Device::Kind::Phone) : HostTest(kind) {}
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        STWUser::loggedInUser()->setUsername("demo");
        STWUser::loggedInUser()->setAccessToken(server.addAccount("demo", "demo"));
        STWSharedDelegate::setMainDelegate(std::make_shared<HeadlessSharedDelegate>());
        AppDelegateServices::setShared(std::make_shared<HeadlessAppDelegate>());
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        STWFriendsCache::shared()->clear(); // a fresh database: forget the friends an earlier test's sync saved
        // The offline store's generation lives in the user defaults, which the test main put back after the
        // last test; the general store kept the paths of the generation it set up then, so it reads them again
        // (else clearing the offline files would start that same generation again and delete nothing).
        AssetManager::generalManager()->setupPaths(true);
    }
    void TearDown() override
    {
        EXPECT_TRUE(test::waitUntil([] { return APIRequestQueue::shared()->requests().operationCount() == 0
                                                && Sync::mainDelegate()->requests().operationCount() == 0; }, 10000));
        // The thumbnails the pages asked for download from this test's server, which stops with the test: the
        // image service cancels them and forgets what it recorded, so no download or cached file of this server
        // reaches the next test.
        ImageCache* images = ImageCache::mainCache();
        images->cancelAllOperations();
        EXPECT_TRUE(test::waitUntil([images] { return images->downloadQueue()->operationCount() == 0
                                                      && images->queue()->operationCount() == 0; }, 10000));
        images->clearCache();
        APIRequest::setServerURLs({}, {});
        Reachability::reachabilityForInternetConnection()->clearStatusForTesting();
    }
    devserver::DevServer server;
};

// The demo account (and a few more unread items than a page holds), its list fetched to the device.
class DemoAccount : public SignedInHost {
protected:
    explicit DemoAccount(ui::Device::Kind kind, int extraItems = 6) : SignedInHost(kind), m_extraItems(extraItems) {}
    void SetUp() override
    {
        SignedInHost::SetUp();
        ASSERT_GE(server.seedDemo("demo"), 20);
        if (m_extraItems > 0) {
            ASSERT_EQ(server.seedItems("demo", m_extraItems), m_extraItems);
        }
        Sync* engine = Sync::mainDelegate();
        engine->resetForTesting();
        for (const char* key : {"hasFetched", "isFetching", "needsToStartFetching", "since", "hasSynced"})
            UserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(key));
        appDelegate()->loggedIn(false);
        ASSERT_TRUE(engine->fetch());
        ASSERT_TRUE(test::waitUntil([&] { return idle(); }, 30000));
        ASSERT_TRUE(UserDefaults::standardUserDefaults().boolForKey("hasFetched"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(test::waitUntil([&] { return idle(); }, 20000));
        SignedInHost::TearDown();
    }
    static bool idle()
    {
        Sync* e = Sync::mainDelegate();
        return !e->syncing() && !e->sending() && !e->getting() && !e->fetching() && e->requests().operationCount() == 0
               && DataOperationQueue::mainQueue()->operationCount() == 0;
    }

private:
    int m_extraItems;
};

} // namespace webapptest
