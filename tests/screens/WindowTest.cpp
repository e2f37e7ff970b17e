// The application window: the status-bar tap while the custom status bar is on, the blocking views and their
// hit testing, and the translated touch position.
#include "ScreenFixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "screens/MGNViewController.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

// Exercises how the application window filters and reports touches. Blocking entries are added to
// the window and probed either with a bare hit test or with a full tap sent through the screen;
// while an entry is on top, a touch it blocks hits nothing. Further tests send a touch down, move
// and up to count status-bar notifications, and check the offset applied to the last touch
// position.
class WindowedScreen : public MGNViewController {};

class WindowWithViews : public testing::Test {
protected:
    // The panel covers y 100 to 200 and the button y 300 to 360, so they never overlap. The inner
    // view's centre is (55, 135) in the root view and the panel's is (120, 150), beyond the inner
    // view's edge at x 80, so each centre hits its own view.
    void SetUp() override
    {
        root = MGNViewController::make<WindowedScreen>();
        fixture.nav->pushViewController(root, false);
        panel = std::make_shared<ui::View>(ui::Rect(20, 100, 200, 100));
        inside = std::make_shared<ui::View>(ui::Rect(10, 10, 50, 50));
        panel->addSubview(inside);
        outside = ui::Button::buttonWithType(ui::ButtonType::Custom);
        outside->setFrame(ui::Rect(20, 300, 200, 60));
        root->view()->addSubview(panel);
        root->view()->addSubview(outside);
        // Frames must be settled before the tests turn view centres into window points.
        ui::View::runLayoutPass();
    }
    ui::Point centreOf(const ui::ViewPtr& v) const
    {
        return v->convertPointToView(ui::Point(v->bounds().width() / 2, v->bounds().height() / 2), fixture.window.get());
    }
    // Sends no touch, but a blocking entry's callback is still consulted, as the tests that count
    // calls rely on.
    ui::ViewPtr hit(const ui::ViewPtr& v) { return fixture.window->hitTest(centreOf(v), nullptr); }
    void tap(const ui::ViewPtr& v)
    {
        const ui::Point p = centreOf(v);
        // The screen takes screen coordinates, so the window's origin is added: with a window at
        // (0, 20), window point (120, 330) is tapped at (120, 350).
        const ui::Rect w = fixture.window->frame();
        ui::Screen::main().tap(ui::Point(p.x + w.origin.x, p.y + w.origin.y));
    }

    // Declared first and so destroyed last: the test's own references to the views go before the
    // window does.
    screens_test::WindowFixture fixture;
    std::shared_ptr<WindowedScreen> root;
    ui::ViewPtr panel, inside;
    std::shared_ptr<ui::Button> outside;
};

// Answering true means the callback has dealt with it: it is not asked again, but the entry stays
// and keeps swallowing outside touches until removed.
TEST_F(WindowWithViews, CallbackHearsOfTheFirstOutsideTouchOnlyAndInsideTouchesPass)
{
    int calls = 0;
    fixture.window->addBlockingView(panel, [&] {
        ++calls;
        return true;
    });
    int taps = 0;
    outside->addTarget(nullptr, "tap", ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) { ++taps; });
    tap(outside);
    EXPECT_EQ(calls, 1);
    tap(outside);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(hit(inside), inside);
    EXPECT_EQ(hit(panel), panel);
    // Removed: touches reach the button again.
    fixture.window->removeBlockingView(panel.get());
    tap(outside);
    EXPECT_EQ(taps, 1);
}

// The answer decides only whether the callback is asked again; the touch is blocked either way.
TEST_F(WindowWithViews, CallbackAnsweringNoIsAskedAgain)
{
    int calls = 0;
    fixture.window->addBlockingView(panel, [&] {
        ++calls;
        return false;
    });
    EXPECT_FALSE(hit(outside));
    EXPECT_FALSE(hit(outside));
    EXPECT_EQ(calls, 2);
}

// The third argument narrows blocking to matching views: "UIWeb" lets the button through, "Button"
// stops it.
TEST_F(WindowWithViews, PrefixBlocksOnlyViewsOfThatKind)
{
    fixture.window->addBlockingView(panel, {}, "UIWeb");
    EXPECT_EQ(hit(outside), outside);
    fixture.window->addBlockingView(panel, {}, "Button");
    EXPECT_FALSE(hit(outside));
}

// The second view lies at y 240 to 280, clear of the panel. The panel's own entry would allow
// `inside`, but entries do not combine, so the newer one blocks it; removing the lower entry
// changes nothing.
TEST_F(WindowWithViews, OnlyTheTopEntryDecides)
{
    auto other = std::make_shared<ui::View>(ui::Rect(0, 240, 320, 40));
    root->view()->addSubview(other);
    fixture.window->addBlockingView(panel);
    fixture.window->addBlockingView(other);
    EXPECT_FALSE(hit(inside));
    EXPECT_EQ(hit(other), other);
    fixture.window->removeBlockingView(panel.get());
    EXPECT_FALSE(hit(inside));
    EXPECT_EQ(fixture.window->onlyAllowTouchesOnTheseViews().size(), 1u);
}

TEST_F(WindowWithViews, BlockingViewThatLeftTheWindowNoLongerBlocks)
{
    fixture.window->addBlockingView(panel);
    EXPECT_FALSE(hit(outside));
    // The test still holds the panel, so the entry lapses because the view left the window, not
    // because it was destroyed.
    panel->removeFromSuperview();
    EXPECT_EQ(hit(outside), outside);
    EXPECT_TRUE(fixture.window->onlyAllowTouchesOnTheseViews().empty());
}

struct StatusBarTouchCase {
    const char* name;
    bool customBarOn;
    ui::Point begin, end;
    bool posted;
};

class StatusBarTap : public testing::TestWithParam<StatusBarTouchCase> {};

TEST_P(StatusBarTap, PostsOnlyForATapBegunAndEndedOnTheBar)
{
    screens_test::WindowFixture fixture;
    auto root = MGNViewController::make<WindowedScreen>();
    fixture.nav->pushViewController(root, false);
    fixture.shell->statusBarOn = GetParam().customBarOn;
    int posts = 0;
    // The handler captures a local by reference, so the observer has to be removed before the test
    // returns.
    NotificationCenter::defaultCenter().addObserver(this, kCustomStatusBarTouchedNotification, nullptr,
                                                    [&](const Notification&) { ++posts; });
    // The id ties the move and the release to this same touch.
    const int id = ui::Screen::main().touchDown(GetParam().begin);
    ui::Screen::main().touchMove(id, GetParam().end);
    ui::Screen::main().touchUp(id, GetParam().end);
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posts, GetParam().posted ? 1 : 0);
}

// The first case is the only one that posts, and its 10-point drift still counts as a tap. Each
// other case breaks one condition: the bar is off, the touch ends at y 200, or it begins there.
INSTANTIATE_TEST_SUITE_P(
    Touches, StatusBarTap,
    testing::Values(StatusBarTouchCase{"onTheBar", true, {100, 8}, {110, 10}, true},
                    StatusBarTouchCase{"customBarOff", false, {100, 8}, {110, 10}, false},
                    StatusBarTouchCase{"endsBelow", true, {100, 8}, {100, 200}, false},
                    StatusBarTouchCase{"beginsBelow", true, {100, 200}, {100, 8}, false}),
    [](const testing::TestParamInfo<StatusBarTouchCase>& info) { return std::string(info.param.name); });

// In portrait x is kept and 73 is taken from y, so 200 becomes 127. With nothing stored the
// position counts as (0, 0), which gives -73.
TEST(WindowTouchPosition, TranslatedForPortraitWithoutAStoredPosition)
{
    screens_test::WindowFixture fixture;
    fixture.nav->pushViewController(MGNViewController::make<WindowedScreen>(), false);
    EXPECT_EQ(fixture.window->translateLastTouchPosition(), ui::Point(0, -73));
    fixture.window->setLastTouchPosition(ui::Point(100, 200));
    EXPECT_EQ(fixture.window->translateLastTouchPosition(), ui::Point(100, 127));
}

} // namespace
