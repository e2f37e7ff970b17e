// The application object's life cycle from the screen window's events: focus loss and return, minimising and
// restoring, closing; each step's delegate callback and notification in the platform's order.
#include "AppTestSupport.h"

#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/ChildTest.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using apptest::NotificationLog;
using apptest::RecordingDelegate;

class LifeCycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.setDelegate(delegate);
        app.setExitHandler([this] { ++exits; });
        app.launch();
        ASSERT_EQ(app.applicationState(), ApplicationState::Active);
        // The window system's own activation events of the first show are behind us.
        test::runEventsFor(100);
        delegate->calls.clear();
        log.names.clear();
    }
    void sendToScreen(QEvent::Type type)
    {
        QEvent event(type);
        QCoreApplication::sendEvent(ui::Screen::main().widget(), &event);
    }

    ui::Application& app = ui::Application::sharedApplication();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    NotificationLog log;
    int exits = 0;
};

TEST_F(LifeCycleTest, FocusLossResignsAndFocusReturnBecomesActive)
{
    sendToScreen(QEvent::WindowDeactivate);
    EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
    sendToScreen(QEvent::WindowDeactivate); // already inactive: nothing more
    sendToScreen(QEvent::WindowActivate);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    EXPECT_EQ(delegate->calls, QStringList({"willResignActive", "didBecomeActive"}));
    EXPECT_EQ(log.names, QStringList({UIApplicationWillResignActiveNotification, UIApplicationDidBecomeActiveNotification}));
}

TEST_F(LifeCycleTest, MinimisingGoesToTheBackgroundAndRestoringComesBack)
{
    QWidget* screen = ui::Screen::main().widget();
    screen->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return app.applicationState() == ApplicationState::Background; }));
    test::runEventsFor(100);
    EXPECT_EQ(delegate->calls, QStringList({"willResignActive", "didEnterBackground"}));
    EXPECT_LT(app.backgroundTimeRemaining(), BackgroundTasks::kUnbounded);

    screen->showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return app.applicationState() == ApplicationState::Active; }));
    test::runEventsFor(100);
    EXPECT_EQ(delegate->calls,
              QStringList({"willResignActive", "didEnterBackground", "willEnterForeground", "didBecomeActive"}));
    EXPECT_EQ(log.names, QStringList({UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                                      UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification}));
    EXPECT_EQ(app.backgroundTimeRemaining(), BackgroundTasks::kUnbounded);
}

TEST_F(LifeCycleTest, ClosingTheWindowTerminatesAfterTheWillTerminateWork)
{
    // Termination is for good (the program's main loop ends; the application object stays terminated), so this
    // runs in a process of its own and the tests after it still meet a running application.
    if (test::handedToChildProcess())
        return;
    int exitsWhenNotified = -1;
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationWillTerminateNotification, nullptr,
                                                    [&](const Notification&) { exitsWhenNotified = exits; });
    ui::Screen::main().widget()->close();
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(delegate->calls, QStringList({"willResignActive", "willTerminate"}));
    EXPECT_EQ(log.names, QStringList({UIApplicationWillResignActiveNotification, UIApplicationWillTerminateNotification}));
    EXPECT_EQ(exitsWhenNotified, 0); // the program ends only after the will-terminate work ran
    EXPECT_EQ(exits, 1);
    // Nothing more happens once terminating.
    sendToScreen(QEvent::WindowActivate);
    EXPECT_EQ(delegate->calls.size(), 2);
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(LifeCycleTest, ANewDelegateIsLaunchedOnceAndBecomesActive)
{
    // The process's application launched the fixture's delegate; a delegate set after it (a test process starts
    // one program after another) has a launch of its own, and only one.
    auto next = std::make_shared<RecordingDelegate>();
    app.setDelegate(next);
    app.launch();
    app.launch();
    EXPECT_EQ(next->calls, QStringList({"didFinishLaunching", "didBecomeActive"}));
    EXPECT_TRUE(delegate->calls.isEmpty());
    EXPECT_EQ(log.names, QStringList({UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification}));
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    app.setDelegate(nullptr);
}

struct CountingController : ui::ViewController {
    int warnings = 0;
    void didReceiveMemoryWarning() override
    {
        ++warnings;
        ViewController::didReceiveMemoryWarning();
    }
};

TEST_F(LifeCycleTest, AMemoryWarningReachesTheDelegateAndEveryControllerOnScreen)
{
    auto bottom = std::make_shared<CountingController>();
    auto top = std::make_shared<CountingController>();
    auto modal = std::make_shared<CountingController>();
    auto offScreen = std::make_shared<CountingController>();
    auto nav = std::make_shared<ui::NavigationController>(bottom);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(top, false);
    top->presentViewController(modal, false);
    test::runEventsFor(50);

    app.didReceiveMemoryWarning();
    EXPECT_EQ(delegate->calls, QStringList({"didReceiveMemoryWarning"}));
    EXPECT_EQ(log.names, QStringList({UIApplicationDidReceiveMemoryWarningNotification}));
    EXPECT_EQ(bottom->warnings, 1);
    EXPECT_EQ(top->warnings, 1);
    EXPECT_EQ(modal->warnings, 1);
    EXPECT_EQ(offScreen->warnings, 0);
    EXPECT_TRUE(modal->isViewLoaded()); // on screen: kept
    window->setHidden(true);
}

} // namespace
