/*
 * Finds the controllers that presentations start from. The static lookups ask the application
 * delegate first and turn to the key window only when there is no shell, so callers must be ready
 * for null from either path.
 */
#include "screens/MGNApplicationShell.h"

#include "platform/app/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

std::shared_ptr<ui::ViewController> MGNApplicationShell::topViewController() const
{
    auto nav = rootNavigationController();
    return nav ? nav->visibleViewController() : nullptr;
}

MGNApplicationShell* MGNApplicationShell::current()
{
    return dynamic_cast<MGNApplicationShell*>(ui::Application::sharedApplication().delegate().get());
}

std::shared_ptr<ui::NavigationController> MGNApplicationShell::rootNavigation()
{
    if (auto* shell = current())
        return shell->rootNavigationController();
    auto window = ui::Application::sharedApplication().keyWindow();
    // A root controller of another kind makes the cast, and so the result, null.
    return window ? std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController()) : nullptr;
}

std::shared_ptr<ui::ViewController> MGNApplicationShell::topController()
{
    if (auto* shell = current())
        return shell->topViewController();
    auto window = ui::Application::sharedApplication().keyWindow();
    return window ? window->rootViewController() : nullptr;
}
