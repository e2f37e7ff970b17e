// The web views follow the application's shared URL cache: while it stores nothing, the engine keeps no HTTP
// cache of its own either (a cache installed after the first web view still counts).
#include "platform/net/UrlConnection.h"
#include "platform/web/EngineWebPage.h"

#include <gtest/gtest.h>

#include <QWebEngineProfile>

namespace {

TEST(WebViewCache, EngineHttpCacheIsOffWhileTheSharedCacheStoresNothing)
{
    UrlConnection::setSharedURLCache(nullptr, false);
    QWebEngineProfile* profile = ui::webViewProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->httpCacheType(), QWebEngineProfile::MemoryHttpCache);

    UrlConnection::setSharedURLCache(nullptr, true);
    EXPECT_EQ(ui::webViewProfile()->httpCacheType(), QWebEngineProfile::NoCache);
    UrlConnection::setSharedURLCache(nullptr, false);
}

} // namespace
