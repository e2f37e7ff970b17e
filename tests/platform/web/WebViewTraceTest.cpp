// The engine's trace is the debug level of the "stw.web" logging category (QT_LOGGING_RULES="stw.web.debug=true"),
// off by default; it names the addresses it loads, but never their query or fragment: an authorization
// callback carries its code or its access token there.
#include "WebTestSupport.h"

#include "support/LogRecorder.h"

#include <QLoggingCategory>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class WebViewTrace : public webtest::WebViewFixture {
protected:
    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        webtest::WebViewFixture::TearDown();
    }

    // Loads a page whose address carries a code and a token; the lines logged meanwhile.
    QStringList loadWithSecrets()
    {
        test::LogRecorder log;
        QUrl callback = webtest::fixtureUrl(QStringLiteral("navigation.html"));
        callback.setQuery(QStringLiteral("code=c0de-from-the-query&state=1"));
        callback.setFragment(QStringLiteral("access_token=t0ken-in-the-fragment"));
        EXPECT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(callback)); }));
        return log.lines();
    }

    static bool tracing(const QStringList& lines, const char* event)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(QLatin1String(event)) && line.contains(QLatin1String("navigation.html"));
        });
    }
};

TEST_F(WebViewTrace, IsTheWebCategorysDebugLevelAndNamesAddressesWithoutTheirQueryOrFragment)
{
    const QStringList quiet = loadWithSecrets();
    EXPECT_FALSE(tracing(quiet, "engine navigation") || tracing(quiet, "engine marker")) << quiet.join('\n').toStdString();

    QLoggingCategory::setFilterRules(QStringLiteral("stw.web.debug=true"));
    const QStringList lines = loadWithSecrets();
    // The navigation and its document are always traced; the engine's own load signals may not come for a
    // second load of one address.
    EXPECT_TRUE(tracing(lines, "engine navigation") && tracing(lines, "engine marker")) << lines.join('\n').toStdString();
    for (const char* secret : {"c0de-from-the-query", "t0ken-in-the-fragment"})
        EXPECT_FALSE(lines.join('\n').contains(QLatin1String(secret))) << secret << " reached the log";
}

} // namespace
