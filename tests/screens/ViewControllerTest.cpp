// The base screen: two-step construction, action context, the back or close item, keyboard observation while
// visible, and the rotation lock with its orientation policy.
#include "ScreenFixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNViewController.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

// Checks MGNViewController from outside, through small subclasses that add only what a test has to
// see; BareScreen adds nothing, so it shows the base behaviour alone. Screens come from `make`,
// which also runs their set-up, and are pushed onto the fixture's navigation stack where a window
// or a neighbour matters. The notification centre, user defaults and device are reached through
// shared instances, so the rotation tests clear or set the lock key before relying on it.
class BareScreen : public MGNViewController {};

// Set-up that depends on a virtual call: it must see the subclass.
class TitledScreen : public MGNViewController {
public:
    void load() override
    {
        MGNViewController::load();
        ++loads;
        // Needs the complete object: called from a constructor, this would resolve to
        // TitledScreen's own version and a RetitledScreen would end up as "Titled".
        setTitle(defaultTitle());
    }
    virtual QString defaultTitle() const { return "Titled"; }
    int loads = 0;
};
class RetitledScreen : public TitledScreen {
public:
    QString defaultTitle() const override { return "Retitled"; }
};

TEST(ViewController, MakeRunsTheVirtualSetUpOnceWithTheSubclassInPlace)
{
    auto screen = MGNViewController::make<RetitledScreen>();
    EXPECT_TRUE(screen->isLoaded());
    // Nothing here calls `load`, so the single count comes from `make`; a caller must not run it
    // again.
    EXPECT_EQ(screen->loads, 1);
    EXPECT_EQ(screen->title(), "Retitled");
    EXPECT_FALSE(screen->renderRotation());
}

// A `ui` of nullopt means that the `cxt_ui` key is absent from the result, not present and empty.
struct ContextCase {
    const char* name;
    QString title;
    std::optional<QString> ui;
    QVariantMap expected;
};

class ActionContext : public testing::TestWithParam<ContextCase> {};

TEST_P(ActionContext, MergesStyleOrientationUiAndCustomContext)
{
    // Set for each case, so that the expected maps do not depend on how an earlier test left the
    // device.
    ui::Device::configure(ui::Device::Kind::Phone, 2);
    auto screen = MGNViewController::make<BareScreen>();
    screen->setTitle(GetParam().title);
    // Compares whole maps, so an unexpected extra key fails as well as a missing one.
    EXPECT_EQ(screen->actionContext(GetParam().ui), GetParam().expected);
}

// With no title `cxt_view` is the bare "undefined"; with one, the title follows after a colon. The
// case names become part of the test names, so they must stay plain identifiers.
INSTANTIATE_TEST_SUITE_P(
    Contexts, ActionContext,
    testing::Values(ContextCase{"untitledWithoutUi", "", std::nullopt,
                                {{"cxt_theme", 0}, {"cxt_orient", 1}, {"cxt_view", "undefined"}}},
                    ContextCase{"titledWithUi", "Settings", QString("toolbar"),
                                {{"cxt_theme", 0}, {"cxt_orient", 1}, {"cxt_ui", "toolbar"},
                                 {"cxt_view", "undefined: Settings"}}}),
    [](const testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

// Covers the four outcomes: bottom of the stack gives "Close", above a titled screen gives that
// title, above an untitled one gives "Back", and a screen never pushed gives "Close".
TEST(ViewController, BackItemIsTitledAfterTheScreenBelowElseClose)
{
    screens_test::WindowFixture fixture;
    auto first = MGNViewController::make<BareScreen>();
    first->setTitle("List");
    auto second = MGNViewController::make<BareScreen>();
    auto third = MGNViewController::make<BareScreen>();
    fixture.nav->pushViewController(first, false);
    EXPECT_EQ(first->backButtonItem()->customTitle(), "Close");
    fixture.nav->pushViewController(second, false);
    fixture.nav->pushViewController(third, false);
    auto back = second->backButtonItem();
    EXPECT_EQ(back->customTitle(), "List");
    EXPECT_EQ(back->type(), MGNItemBack);
    EXPECT_EQ(third->backButtonItem()->customTitle(), "Back");
    EXPECT_EQ(MGNViewController::make<BareScreen>()->backButtonItem()->customTitle(), "Close");
    // The item runs the screen's close operation.
    int closes = 0;
    // Set after the item was made, yet the item runs it, so the action is looked up when the
    // button is pressed and not captured when the item is built.
    second->setAction("MGN_close", [&](const QVariant&) { ++closes; });
    back->button()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(closes, 1);
}

class KeyboardScreen : public MGNViewController {
public:
    // Replaces the base hook without calling it, so each call leaves exactly one entry in `rects`.
    void keyboardWillChangeAnimation(const ui::Rect& rect, const Notification& n) override
    {
        rects.push_back(rect);
        names << n.name;
    }
    std::vector<ui::Rect> rects;
    QStringList names;
};

TEST(ViewController, KeyboardIsObservedOnlyWhileVisibleAndOnceEach)
{
    screens_test::WindowFixture fixture;
    auto screen = MGNViewController::make<KeyboardScreen>();
    fixture.nav->pushViewController(screen, false);
    ASSERT_TRUE(screen->viewIsVisible());
    screen->viewDidAppear(false); // a second appearance call adds no second observation
    const QRectF keyboard(0, 264, 320, 216);
    NotificationCenter::defaultCenter().post(UIKeyboardWillShowNotification, nullptr,
                                             {{UIKeyboardFrameEndUserInfoKey, keyboard},
                                              {UIKeyboardAnimationDurationUserInfoKey, 0.25},
                                              {UIKeyboardAnimationCurveUserInfoKey, 7}});
    // Asserted, not just expected, because `rects[0]` is read below.
    ASSERT_EQ(screen->rects.size(), 1u);
    const ui::Rect frame = screen->view()->frame();
    const double top = screen->view()->superview()->convertPointFromView(ui::Point(0, 264), fixture.window.get()).y;
    // The hook gets the part of the view left above the keyboard, measured in the superview's
    // coordinates. If the superview began at window y 64 and the view at its top, the height would
    // be 264 - 64 = 200.
    EXPECT_EQ(screen->rects[0].height(), top - frame.origin.y);
    NotificationCenter::defaultCenter().post(UIKeyboardDidShowNotification);
    EXPECT_TRUE(screen->keyboardIsShowing());

    // Covering the screen ends its observation: the hide notification below goes unheard and the
    // count stays at one.
    fixture.nav->pushViewController(MGNViewController::make<BareScreen>(), false);
    EXPECT_FALSE(screen->viewIsVisible());
    NotificationCenter::defaultCenter().post(UIKeyboardWillHideNotification);
    EXPECT_EQ(screen->rects.size(), 1u);
}

TEST(RotationLock, LockingInLandscapeAllowsOnlyLandscapeAndTheButtonHidesAfterThreeSeconds)
{
    screens_test::WindowFixture fixture;
    auto screen = MGNViewController::make<BareScreen>();
    fixture.nav->pushViewController(screen, false);
    auto& defaults = UserDefaults::standardUserDefaults();
    // Starts from an unlocked state, whatever value was stored before.
    defaults.removeObjectForKey(kRotationLockedPositionKey);
    // A face-up report shows nothing.
    ui::Device::current().setOrientation(ui::DeviceOrientation::FaceUp);
    // The shared button may not have been made yet, so both null and hidden count as not shown.
    EXPECT_FALSE(MGNViewController::rotateLockButton() && !MGNViewController::rotateLockButton()->isHidden());
    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    auto button = MGNViewController::rotateLockButton();
    ASSERT_TRUE(button);
    // The result is ignored on purpose: this only lets the turn's animations finish, and the next
    // wait is the actual check.
    test::waitUntil([] { return ui::Animations::runningCount() == 0; }, 5000);
    // The turn is judged once the interface has turned (on the main queue's next turn).
    EXPECT_TRUE(test::waitUntil([&] { return !button->isHidden(); }, 5000));
    EXPECT_EQ(button->window(), fixture.window);
    MGNViewController::toggleLock();
    // The lock takes the orientation at the moment of the toggle: 2 is stored for landscape, and
    // the next toggle stores 0 for unlocked.
    EXPECT_EQ(defaults.integerForKey(kRotationLockedPositionKey), 2);
    EXPECT_EQ(screen->supportedInterfaceOrientations(), unsigned(ui::OrientationMaskLandscape));
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    MGNViewController::toggleLock();
    EXPECT_EQ(defaults.integerForKey(kRotationLockedPositionKey), 0);
    EXPECT_EQ(screen->supportedInterfaceOrientations(), unsigned(ui::OrientationMaskAll));
    // Bounds the hiding from above only; a button that hid sooner than three seconds would pass
    // too.
    EXPECT_TRUE(test::waitUntil([&] { return button->isHidden(); }, 10000));
    // The device is shared, so it is turned back for the tests that follow.
    ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
}

TEST(RotationLock, LockedInPortraitAllowsPortraitButNotUpsideDownInTheMask)
{
    auto screen = MGNViewController::make<BareScreen>();
    // Writes the lock value directly, so the policy can be checked without a window, a turn or the
    // button.
    UserDefaults::standardUserDefaults().setObject(1, kRotationLockedPositionKey);
    EXPECT_EQ(screen->supportedInterfaceOrientations(), unsigned(ui::OrientationMaskPortrait));
    // The two answers differ by design of the test: the mask leaves upside down out, while this
    // older-style question accepts it.
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    // A stored value other than the 0, 1 and 2 used above does not fall back to an upright screen;
    // even portrait is refused.
    UserDefaults::standardUserDefaults().setObject(7, kRotationLockedPositionKey);
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
}

} // namespace
