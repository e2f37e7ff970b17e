// The status bar: hiding and showing with the frame notifications (at once without animation, after the
// animation otherwise), root views below it unless their controller wants the full-screen layout, and
// touches in its area reaching the key window's hook.
#include "AppTestSupport.h"

#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

struct TapWindow : ui::Window {
    QList<ui::TouchPhase> phases;
    QList<ui::Point> points;
    void statusBarTouched(ui::TouchPhase phase, ui::Point p) override
    {
        phases << phase;
        points << p;
    }
};

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.setExitHandler([] {});
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // The launch lays out the root views of the windows there are. When an earlier test of this process
        // launched the application, this window came later: its root view gets the frame the launch gives.
        const bool launchedBefore = app.isLaunched();
        app.launch();
        if (launchedBefore)
            controller->view()->setFrame(app.frameForRootView(*controller, *window));
        for (const QString& name : {UIApplicationWillChangeStatusBarFrameNotification,
                                    UIApplicationDidChangeStatusBarFrameNotification})
            NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification& n) {
                events << n.name;
                frames << n.userInfo.value(UIApplicationStatusBarFrameUserInfoKey).toRectF();
            });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        app.setStatusBarHidden(false); // the next test starts with the bar shown, as a new process does
        window->setHidden(true);
    }

    ui::Application& app = ui::Application::sharedApplication();
    std::shared_ptr<TapWindow> window = std::make_shared<TapWindow>();
    std::shared_ptr<ui::ViewController> controller = std::make_shared<ui::ViewController>();
    QStringList events;
    QList<QRectF> frames;
};

TEST_F(StatusBarTest, HidingWithoutAnimationChangesTheFrameAndLayoutAtOnce)
{
    EXPECT_EQ(controller->view()->frame(), ui::Rect(0, 20, 320, 460));
    app.setStatusBarHidden(true, ui::StatusBarAnimation::None);
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_TRUE(app.statusBarFrame().isEmpty());
    EXPECT_EQ(events, QStringList({UIApplicationWillChangeStatusBarFrameNotification,
                                   UIApplicationDidChangeStatusBarFrameNotification}));
    EXPECT_TRUE(frames[0].isEmpty());                    // will: the new frame
    EXPECT_EQ(frames[1], QRectF(0, 0, 320, 20));          // did: the old one
    EXPECT_EQ(controller->view()->frame(), ui::Rect(0, 0, 320, 480));
    app.setStatusBarHidden(true, ui::StatusBarAnimation::Fade); // no change, no notification
    EXPECT_EQ(events.size(), 2);
}

struct AnimationCase {
    const char* name;
    ui::StatusBarAnimation animation;
};

class StatusBarAnimationTest : public StatusBarTest, public ::testing::WithParamInterface<AnimationCase> {};

TEST_P(StatusBarAnimationTest, AnimatedChangesEndWithDidChangeAfterTheAnimation)
{
    app.setStatusBarHidden(true, GetParam().animation);
    EXPECT_EQ(events, QStringList({UIApplicationWillChangeStatusBarFrameNotification}));
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.last(), UIApplicationDidChangeStatusBarFrameNotification);

    app.setStatusBarHidden(false, GetParam().animation);
    EXPECT_EQ(app.statusBarFrame(), ui::Rect(0, 0, 320, 20));
    EXPECT_EQ(frames[2], QRectF(0, 0, 320, 20));
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(controller->view()->frame(), ui::Rect(0, 20, 320, 460));
}

INSTANTIATE_TEST_SUITE_P(Animations, StatusBarAnimationTest,
                         ::testing::Values(AnimationCase{"Fade", ui::StatusBarAnimation::Fade},
                                           AnimationCase{"Slide", ui::StatusBarAnimation::Slide}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusBarTest, AControllerThatWantsTheFullScreenLayoutKeepsTheWholeScreen)
{
    auto full = std::make_shared<ui::ViewController>();
    full->setWantsFullScreenLayout(true);
    window->setRootViewController(full);
    app.setStatusBarHidden(true);
    app.setStatusBarHidden(false);
    EXPECT_EQ(full->view()->frame(), ui::Rect(0, 0, 320, 480));
}

TEST_F(StatusBarTest, TouchesInTheStatusBarAreaReachTheKeyWindowsHook)
{
    ui::Screen::main().tap(ui::Point(100, 10));
    ASSERT_EQ(window->phases.size(), 2);
    EXPECT_EQ(window->phases[0], ui::TouchPhase::Began);
    EXPECT_EQ(window->phases[1], ui::TouchPhase::Ended);
    EXPECT_EQ(window->points[1], ui::Point(100, 10));
    ui::Screen::main().tap(ui::Point(100, 200)); // below the bar: an ordinary touch
    EXPECT_EQ(window->phases.size(), 2);
    app.setStatusBarHidden(true);
    ui::Screen::main().tap(ui::Point(100, 10)); // no bar: the window's views get it
    EXPECT_EQ(window->phases.size(), 2);
}

} // namespace
