// The screens demo: the configured scroll screen (light, dark, sepia; phone and tablet), the custom status bar
// (3 of 10 and complete; phone and tablet) and the rotation-lock button match the stored references; a native
// toolbar item of the demo screen answers a synthesised tap; the table screens the scroll screen pushes cover it
// in the window and take its touches. (The table screens' references are in TableReferenceTest.)
#include "ScreensReference.h"
#include "support/ChildTest.h"
#include "support/Wait.h"
#include "support/screens/ScreensDemo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using screens_test::compareScreen;

struct ScrollCase {
    demo::Theme theme;
    bool tablet;
};

class ScrollScreenReference : public testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollScreenReference, MatchesTheStoredScreen)
{
    const ScrollCase c = GetParam();
    compareScreen(QStringLiteral("scroll-%1-%2").arg(QLatin1String(demo::themeName(c.theme)),
                                                     c.tablet ? QStringLiteral("tablet") : QStringLiteral("phone")),
                  demo::renderScrollScreen(c.theme, c.tablet));
}

INSTANTIATE_TEST_SUITE_P(
    Themes, ScrollScreenReference,
    testing::Values(ScrollCase{demo::Theme::Light, false}, ScrollCase{demo::Theme::Light, true},
                    ScrollCase{demo::Theme::Dark, false}, ScrollCase{demo::Theme::Dark, true},
                    ScrollCase{demo::Theme::Sepia, false}, ScrollCase{demo::Theme::Sepia, true}),
    [](const testing::TestParamInfo<ScrollCase>& info) {
        return std::string(demo::themeName(info.param.theme)) + (info.param.tablet ? "_tablet" : "_phone");
    });

struct StatusCase {
    const char* name;
    bool tablet;
    int processed, total;
};

class StatusBarReference : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusBarReference, MatchesTheStoredBar)
{
    const StatusCase c = GetParam();
    compareScreen(QString::fromLatin1(c.name), demo::renderStatusBar(c.tablet, c.processed, c.total));
}

INSTANTIATE_TEST_SUITE_P(Progress, StatusBarReference,
                         testing::Values(StatusCase{"statusbar-progress-phone", false, 3, 10},
                                         StatusCase{"statusbar-complete-phone", false, 10, 10},
                                         StatusCase{"statusbar-progress-tablet", true, 3, 10},
                                         StatusCase{"statusbar-complete-tablet", true, 10, 10}),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(RotationLockReference, MatchesTheStoredButton)
{
    // The rotation-lock button is one for the process, made on first use with the images of the device configured
    // then (an earlier test's, at another scale): it is drawn in a process of its own.
    if (test::handedToChildProcess())
        return;
    compareScreen(QStringLiteral("rotation-lock"), demo::renderRotationLock());
}

TEST(DemoScreen, TappingANativeToolbarItemRunsItsOperation)
{
    ui::Animations::setCompletesImmediately(true);
    auto d = demo::openDemo(demo::Theme::Light, false);
    int shares = 0;
    d->screen->setAction("action_share", [&](const QVariant&) { ++shares; });
    auto button = d->screen->bottomToolbar()->buttonByName("share");
    ASSERT_TRUE(button);
    const ui::Point centre =
        button->convertPointToView(ui::Point(button->bounds().width() / 2, button->bounds().height() / 2), nullptr);
    const ui::Rect w = d->window->frame();
    ui::Screen::main().tap(ui::Point(centre.x + w.origin.x, centre.y + w.origin.y));
    EXPECT_EQ(shares, 1);
    ui::Animations::setCompletesImmediately(false);
}

// Each table screen is pushed on the scroll screen: the navigation stack holds both, the table fills the window
// in place of the scroll screen, and a synthesised tap on a row selects that row.
class PushedTable : public testing::TestWithParam<bool> {};

TEST_P(PushedTable, CoversTheScrollScreenAndTakesTouches)
{
    ui::Animations::setCompletesImmediately(true);
    auto d = demo::openDemo(demo::Theme::Light, false, 2);
    demo::pushTableScreen(*d, GetParam());
    ASSERT_EQ(d->nav->viewControllers().size(), 2u);
    EXPECT_EQ(d->nav->viewControllers().front(), d->screen);
    EXPECT_EQ(d->nav->topViewController(), d->table);
    EXPECT_EQ(d->table->view()->window(), d->window);
    EXPECT_FALSE(d->screen->view()->window());
    const ui::Rect shown = d->table->view()->convertRectToView(d->table->view()->bounds(), nullptr);
    EXPECT_EQ(shown, d->window->bounds());

    auto table = d->table->tableView();
    const ui::IndexPath second(1, 0);
    const ui::Rect row = table->convertRectToView(table->rectForRowAtIndexPath(second), nullptr);
    ui::Screen::main().tap(ui::Point(row.midX(), row.midY()));
    ASSERT_TRUE(table->indexPathForSelectedRow());
    EXPECT_EQ(*table->indexPathForSelectedRow(), second);
    ui::Animations::setCompletesImmediately(false);
}

INSTANTIATE_TEST_SUITE_P(Tables, PushedTable, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "grouped" : "plain");
                         });

} // namespace
