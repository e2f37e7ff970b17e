#pragma once
// Shared pieces of the screen tests: a recorded log, an application shell standing in for the application
// delegate, and a window on the device with animations that complete at once.
#include "platform/app/Application.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "screens/MGNApplicationShell.h"
#include "screens/MGNNavigationController.h"
#include "screens/VorodIvevor.h"
#include "support/LogRecorder.h"

#include <QStringList>
#include <QtGlobal>

namespace screens_test {

using test::LogRecorder;

// The application delegate's part the framework uses.
class FakeShell : public ui::ApplicationDelegate, public MGNApplicationShell {
public:
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override { return root; }
    bool customStatusBarOn() const override { return statusBarOn; }
    void setCustomStatusBarOn(bool on) override
    {
        statusBarOn = on;
        ++statusBarSwitches;
    }
    std::shared_ptr<ui::NavigationController> root;
    bool statusBarOn = false;
    int statusBarSwitches = 0;
};

// A shown VorodIvevor holding a root MGNNavigationController, with the shell installed as the application
// delegate; animations complete at once unless a test turns that off.
class WindowFixture {
public:
    explicit WindowFixture(ui::Device::Kind kind = ui::Device::Kind::Phone)
    {
        ui::Device::configure(kind, 2);
        ui::Animations::setCompletesImmediately(true);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        shell = std::make_shared<FakeShell>();
        ui::Application::sharedApplication().setDelegate(shell);
        window = std::make_shared<VorodIvevor>();
        nav = std::make_shared<MGNNavigationController>();
        nav->setNavigationBarHidden(true, false);
        shell->root = nav;
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    ~WindowFixture()
    {
        window->setHidden(true);
        ui::Application::sharedApplication().setDelegate(nullptr);
        ui::Animations::setCompletesImmediately(false);
    }
    std::shared_ptr<FakeShell> shell;
    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<MGNNavigationController> nav;
};

} // namespace screens_test
