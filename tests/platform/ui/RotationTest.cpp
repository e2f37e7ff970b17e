// Device rotation: the device-orientation notification, the front controller's supported orientations
// deciding whether the interface turns, the rotation callbacks in order with the status-bar notifications,
// and the screen, windows and views relaid out for the turned screen on phone and tablet.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Turns the simulated device and checks what the interface does. Each Turning controller answers
// with a fixed orientation mask and writes its rotation callbacks to a log, and the fixture's
// notification observers write to the same log, so the order across both can be compared. A test
// shows a root controller with show(), usually clears the log, sets the device orientation, and
// then reads the screen, the views or the log. The did-rotate callback comes later than the others
// and has to be waited for.
class Turning : public ViewController {
public:
    // The log is shared: a did-rotate can come after the test that turned the screen has ended.
    Turning(std::string name, std::shared_ptr<Log> log, unsigned mask)
        : m_name(std::move(name)), m_log(std::move(log)), m_mask(mask)
    {
    }
    unsigned supportedInterfaceOrientations() const override { return m_mask; }
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override
    {
        add("willRotate:" + std::to_string(int(o)));
    }
    // The width goes into the entry to prove the layout came first: a phone turned to landscape
    // logs "willAnimate:3:480", where a call before the layout would log 320.
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double) override
    {
        // The views already have the new size here.
        add("willAnimate:" + std::to_string(int(o)) + ":" + std::to_string(int(view()->bounds().width())));
    }
    // Gets the orientation that was left, unlike the two callbacks before it, which get the new
    // one.
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override
    {
        add("didRotate:" + std::to_string(int(from)));
    }

private:
    // Entries read like "root.willRotate:3": the controller's name tells several controllers in
    // one log apart, and the number is the orientation's enum value.
    void add(const std::string& s) { m_log->push_back(m_name + "." + s); }
    std::string m_name;
    std::shared_ptr<Log> m_log;
    unsigned m_mask;
};

class RotationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is a process-wide setting, so TearDown has to put it back.
        Animations::setCompletesImmediately(true);
        auto& center = NotificationCenter::defaultCenter();
        for (const QString& name : {UIDeviceOrientationDidChangeNotification,
                                    UIApplicationWillChangeStatusBarOrientationNotification,
                                    UIApplicationDidChangeStatusBarOrientationNotification})
            tokens.push_back(center.addObserverForName(name, nullptr, [this](const Notification& n) {
                std::string entry = n.name.toStdString();
                // The two status-bar notifications carry an orientation, which is added as in
                // ":3"; the device notification is logged by its bare name.
                if (n.userInfo.contains(UIApplicationStatusBarOrientationUserInfoKey))
                    entry += ":" + std::to_string(n.userInfo.value(UIApplicationStatusBarOrientationUserInfoKey).toInt());
                log.push_back(entry);
            }));
    }
    void TearDown() override
    {
        // The observers capture this and have to go before the fixture does. Removing them first
        // also keeps the turn back to portrait below out of the log.
        for (auto& t : tokens)
            NotificationCenter::defaultCenter().removeObserver(t);
        if (window)
            window->setHidden(true);
        // Back to an upright phone for the next test in this process.
        Device::current().setOrientation(DeviceOrientation::Portrait);
        // Needed after the tablet cases, since the device kind is shared by all tests in the
        // process.
        Device::configure(Device::Kind::Phone, 2);
        Animations::setCompletesImmediately(false);
    }
    // The window is made without a frame and takes the screen's size, so a test that wants another
    // device has to configure it before calling this.
    void show(const std::shared_ptr<ViewController>& root)
    {
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Compares whole entries, so the controller's name and the orientation number have to match
    // too.
    bool seen(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    std::shared_ptr<Window> window;
    std::shared_ptr<Log> logPtr = std::make_shared<Log>();
    // Bound to the object logPtr owns, so it has to be declared after logPtr: members are
    // initialised in the order of declaration.
    Log& log = *logPtr;
    std::vector<NotificationToken> tokens;
};

struct TurnCase {
    const char* name;
    Device::Kind kind;
    unsigned supported;
    // The device and the interface turn opposite ways: a device in LandscapeLeft needs the
    // interface in LandscapeRight to look upright. The table therefore pairs unlike names.
    DeviceOrientation device;
    InterfaceOrientation expected;
    Size screen; // points after the turn
};

// The fixture is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class RotationTableTest : public RotationFixture, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(RotationTableTest, TurnsWhenTheControllerSupportsItAndRelaysTheScreenOut)
{
    const TurnCase& c = GetParam();
    // Has to come before the window and views are made, as they take their first size from the
    // configured screen.
    Device::configure(c.kind, 2);
    auto root = std::make_shared<Turning>("root", logPtr, c.supported);
    show(root);
    // Starts exactly as wide as the screen, so with a flexible width it must end exactly as wide
    // as the turned one: 320 grows to 480 on the phone.
    auto stretchy = std::make_shared<View>(Rect(0, 0, Screen::main().bounds().width(), 44));
    stretchy->setAutoresizingMask(FlexibleWidth);
    root->view()->addSubview(stretchy);

    Device::current().setOrientation(c.device);
    // The device's own orientation changes and is announced even when the controller refuses the
    // turn; only the interface stays as it was.
    EXPECT_EQ(Device::current().orientation(), c.device);
    EXPECT_TRUE(seen(UIDeviceOrientationDidChangeNotification.toStdString()));
    EXPECT_EQ(Screen::main().statusBarOrientation(), c.expected);
    const Rect expected(0, 0, c.screen.width, c.screen.height);
    EXPECT_EQ(Screen::main().bounds(), expected);
    EXPECT_EQ(window->frame(), expected);
    EXPECT_EQ(root->view()->frame(), expected);
    EXPECT_EQ(stretchy->frame().width(), c.screen.width);
    QImage shot = Screen::main().snapshot();
    // The device was configured with scale 2, so a landscape phone gives a picture of 960 by 640
    // pixels.
    EXPECT_EQ(shot.width(), int(c.screen.width * 2));
    EXPECT_EQ(shot.height(), int(c.screen.height * 2));
}

INSTANTIATE_TEST_SUITE_P(
    Turns, RotationTableTest,
    ::testing::Values(
        TurnCase{"PhoneLandscapeLeft", Device::Kind::Phone, OrientationMaskAllButUpsideDown,
                 DeviceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight, Size(480, 320)},
        TurnCase{"PhoneLandscapeRight", Device::Kind::Phone, OrientationMaskAllButUpsideDown,
                 DeviceOrientation::LandscapeRight, InterfaceOrientation::LandscapeLeft, Size(480, 320)},
        TurnCase{"PhonePortraitOnlyStays", Device::Kind::Phone, OrientationMaskPortrait,
                 DeviceOrientation::LandscapeLeft, InterfaceOrientation::Portrait, Size(320, 480)},
        TurnCase{"PhoneUpsideDownRefused", Device::Kind::Phone, OrientationMaskAllButUpsideDown,
                 DeviceOrientation::PortraitUpsideDown, InterfaceOrientation::Portrait, Size(320, 480)},
        TurnCase{"PhoneFaceUpKeepsTheInterface", Device::Kind::Phone, OrientationMaskAll, DeviceOrientation::FaceUp,
                 InterfaceOrientation::Portrait, Size(320, 480)},
        TurnCase{"TabletLandscape", Device::Kind::Tablet, OrientationMaskAll, DeviceOrientation::LandscapeLeft,
                 InterfaceOrientation::LandscapeRight, Size(1024, 768)},
        TurnCase{"TabletUpsideDown", Device::Kind::Tablet, OrientationMaskAll,
                 DeviceOrientation::PortraitUpsideDown, InterfaceOrientation::PortraitUpsideDown, Size(768, 1024)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RotationFixture, CallbacksAndNotificationsComeInThePlatformOrder)
{
    auto root = std::make_shared<Turning>("root", logPtr, OrientationMaskAll);
    show(root);
    // Drops whatever showing the window logged, so that the comparison below sees the turn alone.
    log.clear();
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    const std::string will = UIApplicationWillChangeStatusBarOrientationNotification.toStdString();
    const std::string did = UIApplicationDidChangeStatusBarOrientationNotification.toStdString();
    // The will notification carries the new orientation (3) and the did notification the old one
    // (1). All five entries must be there as soon as setOrientation returns, without waiting.
    const Log before = {UIDeviceOrientationDidChangeNotification.toStdString(), "root.willRotate:3", will + ":3",
                        did + ":1", "root.willAnimate:3:480"};
    EXPECT_EQ(log, before);
    // The did-rotate callback is the sixth entry and arrives after the call has returned.
    ASSERT_TRUE(test::waitUntil([&] { return log.size() > before.size(); }, 2000));
    EXPECT_EQ(log.back(), "root.didRotate:1"); // from the old orientation

    // The same device orientation again changes nothing.
    log.clear();
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(log.empty());
}

TEST_F(RotationFixture, VisibleChildrenAndPresentedControllersTurnAlong)
{
    auto first = std::make_shared<Turning>("first", logPtr, OrientationMaskAll);
    auto second = std::make_shared<Turning>("second", logPtr, OrientationMaskAll);
    auto nav = std::make_shared<NavigationController>(first);
    show(nav);
    nav->pushViewController(second, false);
    // The push has to settle first: while the first controller's view is still in the window it
    // counts as visible and could get callbacks of its own.
    ASSERT_TRUE(test::waitUntil([&] { return second->view()->window() != nullptr && !first->view()->window(); }, 2000));
    log.clear();
    Device::current().setOrientation(DeviceOrientation::LandscapeRight);
    ASSERT_TRUE(test::waitUntil([&] { return seen("second.didRotate:1"); }, 2000));
    EXPECT_TRUE(seen("second.willRotate:4"));
    // The controller under the top of the stack is off screen: it lays out when it shows again.
    for (auto& entry : log)
        EXPECT_EQ(entry.rfind("first.", 0), std::string::npos) << entry;
    EXPECT_EQ(nav->view()->bounds().width(), 480);
    EXPECT_EQ(second->view()->frame().width(), 480);
}

TEST_F(RotationFixture, NavigationControllerAsksItsTopController)
{
    auto portraitOnly = std::make_shared<Turning>("portrait", logPtr, OrientationMaskPortrait);
    auto any = std::make_shared<Turning>("any", logPtr, OrientationMaskAll);
    auto nav = std::make_shared<NavigationController>(any);
    show(nav);
    // The top controller allows portrait only, so the turn below must be refused although the one
    // under it allows every orientation.
    nav->pushViewController(portraitOnly, false);
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::main().statusBarOrientation(), InterfaceOrientation::Portrait);
    // Back on the controller that turns: the next device change turns the screen.
    nav->popViewControllerAnimated(false);
    // Uses the other landscape side because setting the device orientation it already has changes
    // nothing.
    Device::current().setOrientation(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(Screen::main().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
}

TEST_F(RotationFixture, PresentedControllerDecidesForTheScreen)
{
    auto root = std::make_shared<Turning>("root", logPtr, OrientationMaskAll);
    auto modal = std::make_shared<Turning>("modal", logPtr, OrientationMaskPortrait);
    show(root);
    root->presentViewController(modal, false);
    // Until the presentation has registered, the root would still decide and would allow the turn.
    ASSERT_TRUE(test::waitUntil([&] { return root->presentedViewController() == modal; }, 2000));
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::main().statusBarOrientation(), InterfaceOrientation::Portrait);
    // The root allows all orientations, so an entry here would mean it was asked instead of the
    // presented controller.
    EXPECT_FALSE(seen("root.willRotate:3"));
}

TEST_F(RotationFixture, WindowShownAfterTheTurnCoversTheTurnedScreen)
{
    auto root = std::make_shared<Turning>("root", logPtr, OrientationMaskAll);
    show(root);
    auto made = std::make_shared<Window>(); // made while portrait, shown after the turn
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    made->setWindowLevel(WindowLevelAlert);
    made->makeKeyAndVisible();
    EXPECT_EQ(made->frame(), Rect(0, 0, 480, 320));
    // TearDown hides only the fixture's own window, so this extra one is hidden here.
    made->setHidden(true);
}

TEST_F(RotationFixture, KeyboardFollowsTheTurnedScreen)
{
    show(std::make_shared<Turning>("root", logPtr, OrientationMaskAll));
    Keyboard::shared().show();
    ASSERT_TRUE(test::waitUntil([] { return Keyboard::shared().isVisible(); }, 1000));
    Device::current().setOrientation(DeviceOrientation::LandscapeRight);
    // Built after the turn because the height changes with it. The keyboard must sit on the lower
    // edge of the 480 by 320 screen: full width, with its top at 320 minus its height.
    const Rect expected(0, 320 - Keyboard::shared().height(), 480, Keyboard::shared().height());
    EXPECT_EQ(Keyboard::shared().frame(), expected);
    EXPECT_EQ(Keyboard::shared().window()->frame(), expected);
    EXPECT_LT(Keyboard::shared().height(), 216); // the shorter landscape keyboard
    Keyboard::shared().hide();
    // The keyboard is shared, so its window gets time to disappear before the next test; the
    // result is not checked.
    test::waitUntil([] { return Keyboard::shared().window()->isHidden(); }, 1000);
}

} // namespace
