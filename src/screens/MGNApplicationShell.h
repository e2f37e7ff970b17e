#pragma once
// What the screen framework asks of the application shell (the application delegate): the root navigation
// controller and the top screen that presentations start from, and the custom status bar's switch. The
// application delegate implements it; the framework finds it through the application object. Without one
// (a test or a tool that sets no delegate) presentations start from the key window's root controller and the
// custom status bar counts as off. Main thread only.
#include <memory>

namespace ui {
class NavigationController;
class ViewController;
class View;
}

class MGNApplicationShell {
public:
    virtual ~MGNApplicationShell() = default;

    virtual std::shared_ptr<ui::NavigationController> rootNavigationController() const = 0;
    // The screen on top: the root navigation controller's visible controller by default.
    virtual std::shared_ptr<ui::ViewController> topViewController() const;
    virtual bool customStatusBarOn() const = 0;
    // Shows or hides the custom status bar (the status bar asks to be hidden once its job is done).
    virtual void setCustomStatusBarOn(bool on) = 0;

    // The application delegate when it implements this interface; null otherwise.
    static MGNApplicationShell* current();
    // The root navigation controller of the shell, else the key window's root controller when that is a
    // navigation controller.
    static std::shared_ptr<ui::NavigationController> rootNavigation();
    // The top screen of the shell, else the key window's root controller.
    static std::shared_ptr<ui::ViewController> topController();
};
