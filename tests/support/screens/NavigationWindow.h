#pragma once
// A shown window holding a navigation stack over a plain root screen, the application delegate answering with
// that stack, on a phone (scale 2) or a tablet (scale 1), animations completing at once. For screen tests and
// benchmarks that push a screen as the program does. Main thread only.
#include "data/services/DeviceServices.h"
#include "platform/app/Application.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "screens/MGNApplicationShell.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNViewController.h"
#include "screens/VorodIvevor.h"

#include <memory>

namespace screenstest {

class NavigationShell : public ui::ApplicationDelegate, public MGNApplicationShell {
public:
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override { return root; }
    bool customStatusBarOn() const override { return false; }
    void setCustomStatusBarOn(bool) override {}
    std::shared_ptr<ui::NavigationController> root;
};

class NavigationWindow {
public:
    explicit NavigationWindow(bool tablet)
    {
        ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, tablet ? 1 : 2);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        auto device = std::make_shared<HeadlessDevice>();
        device->setPad(tablet);
        device->setScreenScale(tablet ? 1 : 2);
        DeviceServices::setShared(device);
        ui::Animations::setCompletesImmediately(true);
        shell = std::make_shared<NavigationShell>();
        ui::Application::sharedApplication().setDelegate(shell);
        window = std::make_shared<VorodIvevor>();
        nav = std::make_shared<MGNNavigationController>();
        nav->setNavigationBarHidden(true, false);
        shell->root = nav;
        window->setRootViewController(nav);
        nav->pushViewController(MGNViewController::make<MGNViewController>(), false);
        window->makeKeyAndVisible();
        ui::View::runLayoutPass();
    }
    ~NavigationWindow()
    {
        window->setHidden(true);
        ui::Application::sharedApplication().setDelegate(nullptr);
        ui::Animations::setCompletesImmediately(false);
        DeviceServices::setShared(nullptr);
    }

    std::shared_ptr<NavigationShell> shell;
    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<MGNNavigationController> nav;
};

} // namespace screenstest
