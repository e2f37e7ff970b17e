// The engine's trace ($STW_WEB_DEBUG=1) names the addresses it loads, but never their query or fragment: an
// authorization callback carries its code or its access token there.
#include "WebTestSupport.h"

#include "support/ChildTest.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

namespace {

class WebViewTrace : public webtest::WebViewFixture {};

TEST_F(WebViewTrace, NamesTheAddressesItLoadsWithoutTheirQueryOrFragment)
{
    // The trace is decided at its first use, so it is on only in a process started with it.
    qputenv("STW_WEB_DEBUG", "1");
    const bool handed = test::handedToChildProcess();
    if (handed) {
        qunsetenv("STW_WEB_DEBUG");
        return;
    }

    test::LogRecorder log;
    QUrl callback = webtest::fixtureUrl(QStringLiteral("navigation.html"));
    callback.setQuery(QStringLiteral("code=c0de-from-the-query&state=1"));
    callback.setFragment(QStringLiteral("access_token=t0ken-in-the-fragment"));
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(callback)); }));

    const QStringList lines = log.lines();
    const auto tracing = [&](const char* event) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(QLatin1String(event)) && line.contains(QLatin1String("navigation.html"));
        });
    };
    EXPECT_TRUE(tracing("engine navigation") && tracing("engine load")) << lines.join('\n').toStdString();
    for (const char* secret : {"c0de-from-the-query", "t0ken-in-the-fragment"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret << " reached the log";
}

} // namespace
