// The web view's script shortcuts in the real engine: arguments reach the page as the texts and values they are
// (quotes, a backslash, a line separator and a closing script tag included), and the window's size is the
// view's.
#include "screens/WebViewAdditions.h"

#include "platform/web/WebTestSupport.h"

#include <gtest/gtest.h>

namespace {

class WebViewAdditions : public webtest::WebViewFixture {};

TEST_F(WebViewAdditions, ArgumentsArriveAsValuesAndTheWindowSizeIsTheViews)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadHTMLString(QStringLiteral("<html><body></body></html>"), QUrl()); }));
    const QString text = QStringLiteral("He said \"hi\" \\ it's </script>\u2028%1 done");
    EXPECT_EQ(mgn::js(*web, QStringLiteral("document.body.textContent = %1; document.body.textContent"), {text}),
              text);
    EXPECT_EQ(mgn::js(*web, QStringLiteral("String(%2 - %1)"), {3, 10}), QStringLiteral("7"));
    // Placeholders beyond the arguments stay as written.
    EXPECT_EQ(mgn::js(*web, QStringLiteral("'%3'")), QStringLiteral("%3"));
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('script').length")), QStringLiteral("0"));
    EXPECT_EQ(mgn::windowSize(*web), ui::Size(320, 400));
}

} // namespace
