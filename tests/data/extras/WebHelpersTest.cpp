// The locale query and the download user agent.
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/WebHelpers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Checks the locale query against the system time zone and the web user agent against the
// "userAgentMobile" default.
TEST(LocaleQuery, CarriesLanguageCountryAndTheOffsetInMinutes)
{
    const QString query = localeQuery();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^&locale=([^&]*)&country=([^&]*)&timezone=(-?\\d+)$")).match(query);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(query);
    // offsetFromUtc returns seconds: a zone at +05:30 gives 19800 / 60 = 330. West of UTC the
    // result is negative, hence the optional minus sign in the pattern.
    const int expectedMinutes = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime()) / 60;
    EXPECT_EQ(match.captured(3).toInt(), expectedMinutes);
}

TEST(WebUserAgent, FollowsTheMobileSwitch)
{
    setDefault(QStringLiteral("userAgentMobile"), true);
    EXPECT_TRUE(webUserAgent().contains(QLatin1String("Mobile/8A293")));
    setDefault(QStringLiteral("userAgentMobile"), false);
    EXPECT_TRUE(webUserAgent().contains(QLatin1String("Intel Mac OS X 10_7_2")));
    EXPECT_FALSE(webUserAgent().contains(QLatin1String("Mobile")));
    setDefault(QStringLiteral("userAgentMobile"), QVariant());
}

} // namespace
