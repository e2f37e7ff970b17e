// The shell's own web-app pages in the real engine: each reports ready under its name, and a touch on its
// button sends the commands that finish its job (closing, signing in, signing out); the tablet container opens
// the page it was given and closes when told. Reference images on phone and tablet, light and dark.
#include "screens/ScreenFixtures.h"
#include "support/ReferenceImage.h"
#include "support/ui/ReferenceImage.h"
#include "support/Wait.h"

#include "app/STWRouter.h"
#include "app/STWSplashScreenViewController.h"
#include "data/extras/WebHelpers.h"
#include "platform/ui/NavigationController.h"
#include "webapp/WebAppRouting.h"
#include "offline/AppCache.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "webapp/MGNAppController.h"
#include "webapp/MGNWebAppView.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

// The commands a page sent, as [name, arguments as JSON].
using SentCommands = std::vector<std::pair<QString, QString>>;

class ShellPage {
public:
    ShellPage(ui::Device::Kind kind, int textStyle) : window(kind)
    {
        ui::Screen::main().widget()->show();
        UserDefaults::standardUserDefaults().setObject(textStyle, QStringLiteral("textStyle"));
        AppCache::mainCache()->setBaseURL(Url::fromLocalFile(QStringLiteral(STW_BUILD_RESOURCES_DIR "/manifest/cache/")));
    }
    ~ShellPage()
    {
        AppCache::mainCache()->setBaseURL(Url());
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("textStyle"));
    }

    // A host for `file` shown as the window's root; the commands that end a page's work are recorded instead of
    // carried out, so the page stays on screen to be looked at.
    void open(const QString& file, const QVariantMap& options,
              const QStringList& recorded = {"showPage", "closePage", "closeAllPages", "notify", "loggedIn", "logout"})
    {
        host = MGNViewController::make<MGNAppController>();
        host->setPageOptions(options);
        for (const QString& command : recorded) {
            host->registerWebFunction(command, [this, command](const QVariantList& args) {
                sent.emplace_back(command, jsonString(args));
            });
        }
        host->loadFileNamed(file);
        window.nav->pushViewController(host, false);
        ASSERT_TRUE(test::waitUntil([&] { return host->pageReady(); }, 30000)) << file.toStdString();
        // Touches and pictures wait for the page's painted, settled frame.
        ASSERT_TRUE(test::waitUntil([&] { return js("document.fonts.status") == "loaded"; }, 10000));
        // And for a frame drawn after the page's start (its theme class): under load the engine may show the
        // first, unthemed frame for longer than the settling takes.
        js(QStringLiteral("window.stwTestPainted = false; requestAnimationFrame(function () { "
                          "requestAnimationFrame(function () { window.stwTestPainted = true; }); });"));
        ASSERT_TRUE(test::waitUntil([&] { return js("String(window.stwTestPainted)") == "true"; }, 10000));
        uitest::settledScreenshot();
    }

    QString js(const QString& script) { return host->stringByEvaluatingJavaScriptFromString(script); }

    // A touch on the centre of the page element `selector`.
    void tap(const QString& selector)
    {
        const QVariantMap r = jsonValue(js(QStringLiteral("JSON.stringify(document.querySelector(%1).getBoundingClientRect())")
                                               .arg(jsonString(selector)))
                                            .toUtf8())
                                  .toMap();
        ASSERT_FALSE(r.isEmpty()) << selector.toStdString();
        const ui::Point inView(r.value("left").toDouble() + r.value("width").toDouble() / 2,
                               r.value("top").toDouble() + r.value("height").toDouble() / 2);
        ui::Screen::main().tap(host->webView()->convertPointToView(inView, nullptr));
    }

    bool waitForCommands(size_t count)
    {
        return test::waitUntil([&] { return sent.size() >= count; }, 15000);
    }

    screens_test::WindowFixture window;
    std::shared_ptr<MGNAppController> host;
    SentCommands sent;
};

struct PageCase {
    const char* name;
    const char* file;
    bool tablet;
    const char* options;        // page options, JSON
    const char* readyName;
    const char* pressed;        // buttons touched in turn; empty: none
    SentCommands expected;      // what the page sent, in order
};

class ShellPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(ShellPages, ReportsReadyAndSendsWhatEndsItsJob)
{
    const PageCase c = GetParam();
    ShellPage page(c.tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::TallPhone, 0);
    page.open(QString::fromLatin1(c.file), jsonValue(QByteArray(c.options)).toMap());
    EXPECT_EQ(page.host->notificationName(), c.readyName);
    for (const QString& button : QString::fromLatin1(c.pressed).split(' ', Qt::SkipEmptyParts)) {
        const size_t before = page.sent.size();
        page.tap(button);
        // A button that does not finish the page changes the page only.
        if (button != QLatin1String("#next") || QString::fromLatin1(c.pressed).count("#next") == 1)
            ASSERT_TRUE(page.waitForCommands(before + 1)) << button.toStdString();
        else
            test::runEventsFor(200);
    }
    ASSERT_TRUE(page.waitForCommands(c.expected.size()));
    test::runEventsFor(200);
    EXPECT_EQ(page.sent, c.expected);
}

const QString kToSplash = QStringLiteral(R"(["closePage",null,"splash-tablet"])");

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellPages,
    ::testing::Values(
        PageCase{"TabletContainerOpensItsPage", "splash-tablet.html", true,
                 R"({"pageToLaunch": "walkthrough-updateTour.html"})", "splash-tablet", "",
                 {{"showPage", R"(["walkthrough-updateTour.html",{"type":"modal"},{"presentedBySplash":true}])"}}},
        PageCase{"TourClosesWithGotIt", "walkthrough-updateTour.html", false, "{}", "walkthrough-updateTour", "#done",
                 {{"closePage", "[]"}}},
        PageCase{"TourInTheContainerClosesItToo", "walkthrough-updateTour.html", true, R"({"presentedBySplash": true})",
                 "walkthrough-updateTour", "#done", {{"notify", kToSplash}, {"closePage", "[]"}}},
        PageCase{"GetStartedAfterASignUpTakesThreeSteps", "walkthrough-getstarted.html", false,
                 R"({"cameFromLogin": true, "signedUp": true, "presentedBySplash": false})", "walkthrough-getstarted",
                 "#next #next #next", {{"loggedIn", "[true]"}, {"closeAllPages", "[]"}}},
        PageCase{"GetStartedSingleOnATablet", "walkthrough-getstarted.html", true,
                 R"({"cameFromLogin": true, "signedUp": false, "presentedBySplash": true, "suffix": "-single"})",
                 "walkthrough-getstarted", "#start",
                 {{"loggedIn", "[false]"}, {"notify", kToSplash}, {"closeAllPages", "[]"}}},
        PageCase{"VerifyLogsOutToSignInAgain", "login-verify-mobile.html", false, "{}", "login-verify-mobile", "#login",
                 {{"logout", "[]"}}},
        PageCase{"VerifyNotNowCloses", "login-verify-mobile.html", false, "{}", "login-verify-mobile", "#later",
                 {{"closePage", "[]"}}},
        PageCase{"UpgradeContinueCloses", "ios-upgrade.html", false, "{}", "ios-upgrade", "#continue",
                 {{"closePage", "[]"}}},
        PageCase{"SharingUpgradeContinueCloses", "ios-sharing-upgrade.html", true, "{}", "ios-sharing-upgrade",
                 "#continue", {{"closePage", "[]"}}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(ShellContainerPage, ClosesWhenTheSignInScreenSaysSo)
{
    ShellPage page(ui::Device::Kind::Tablet, 0);
    page.open("splash-tablet.html", {{"pageToLaunch", "login.html"}});
    ASSERT_TRUE(page.waitForCommands(1));
    // What the sign-in screen posts as it closes on a tablet.
    postWebNotification(QStringLiteral("closePage"), QStringLiteral("splash-tablet"));
    ASSERT_TRUE(page.waitForCommands(2));
    EXPECT_EQ(page.sent.back(), std::make_pair(QStringLiteral("closePage"), QStringLiteral("[]")));
}

TEST(ShellContainerPage, OpensTheSignInScreenThroughTheRouterAsAFormSheet)
{
    STWRouter::install();
    ShellPage page(ui::Device::Kind::Tablet, 0);
    page.open("splash-tablet.html", {{"pageToLaunch", "login.html"}}, {"closePage"});
    // Presented over the stack that holds the container page.
    ASSERT_TRUE(test::waitUntil([&] { return page.window.nav->presentedViewController() != nullptr; }, 15000));
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(page.window.nav->presentedViewController());
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(std::dynamic_pointer_cast<STWSplashScreenViewController>(nav->topViewController()));
    webapp::setPageRouter(nullptr);
}

TEST(ShellContainerPage, WithoutAPageToOpenItClosesAtOnce)
{
    ShellPage page(ui::Device::Kind::Tablet, 0);
    page.open("splash-tablet.html", {});
    ASSERT_TRUE(page.waitForCommands(1));
    EXPECT_EQ(page.sent, (SentCommands{{"closePage", "[]"}}));
}

// Reference images: each page as it first shows, phone and tablet, light and (where the page follows the
// theme) dark.
struct LookCase {
    const char* name;
    const char* file;
    bool tablet;
    bool dark;
    const char* options;
};

class ShellPageLooks : public ::testing::TestWithParam<LookCase> {};

TEST_P(ShellPageLooks, MatchReference)
{
    const LookCase c = GetParam();
    ShellPage page(c.tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::TallPhone, c.dark ? 1 : 0);
    page.open(QString::fromLatin1(c.file), jsonValue(QByteArray(c.options)).toMap());
    reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/app/reference"), QString::fromLatin1(c.name),
                                    uitest::settledScreenshot(), QStringLiteral("stw-shell-"), 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ShellPageLooks,
    ::testing::Values(
        LookCase{"tour_phone", "walkthrough-updateTour.html", false, false, "{}"},
        LookCase{"tour_tablet", "walkthrough-updateTour.html", true, false, "{}"},
        LookCase{"getstarted_phone", "walkthrough-getstarted.html", false, false, R"({"signedUp": true})"},
        LookCase{"avatar_phone", "walkthrough-avatar.html", false, false, R"({"singlePage": true})"},
        LookCase{"avatar_phone_dark", "walkthrough-avatar.html", false, true, R"({"singlePage": true})"},
        LookCase{"avatar_tablet", "walkthrough-avatar.html", true, false, R"({"singlePage": true, "canChoosePhoto": true})"},
        LookCase{"avatar_tablet_dark", "walkthrough-avatar.html", true, true, R"({"singlePage": true})"},
        LookCase{"getstarted_phone_dark", "walkthrough-getstarted.html", false, true, R"({"signedUp": true})"},
        LookCase{"getstarted_single_tablet", "walkthrough-getstarted.html", true, false, R"({"suffix": "-single"})"},
        LookCase{"verify_phone", "login-verify-mobile.html", false, false, "{}"},
        LookCase{"verify_phone_dark", "login-verify-mobile.html", false, true, "{}"},
        LookCase{"upgrade_phone", "ios-upgrade.html", false, false, "{}"},
        LookCase{"upgrade_tablet_dark", "ios-upgrade.html", true, true, "{}"},
        LookCase{"sharing_upgrade_phone", "ios-sharing-upgrade.html", false, false, "{}"},
        LookCase{"sharing_upgrade_phone_dark", "ios-sharing-upgrade.html", false, true, "{}"},
        LookCase{"container_tablet", "splash-tablet.html", true, false, "{}"},
        LookCase{"container_tablet_dark", "splash-tablet.html", true, true, "{}"}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

} // namespace
