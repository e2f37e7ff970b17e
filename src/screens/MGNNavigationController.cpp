/*
 * Lets the visible screen answer orientation questions and can delay a transition until the target
 * page is ready. Pushes and presentations are first offered to MGNPageHost::holdUntilReady() with
 * a closure that performs them; if it takes the closure, the method returns, otherwise the base
 * transition runs at once.
 */
#include "screens/MGNNavigationController.h"

#include "screens/MGNPageHost.h"

unsigned MGNNavigationController::supportedInterfaceOrientations() const
{
    auto visible = visibleViewController();
    return visible ? visible->supportedInterfaceOrientations() : ui::NavigationController::supportedInterfaceOrientations();
}

bool MGNNavigationController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    auto visible = visibleViewController();
    return visible ? visible->shouldAutorotateToInterfaceOrientation(o)
                   : ui::NavigationController::shouldAutorotateToInterfaceOrientation(o);
}

bool MGNNavigationController::isModal() const
{
    // The platform has no tab-bar controller, so only the own and the navigation parent's presentation count.
    auto presents = [this](const ui::ViewController* presenter, const ui::ViewController* presented) {
        (void)this;
        // Compares identity, so a presenter showing some other controller does not count. A null
        // presenter gives false, which lets the calls below pass parents that may not exist.
        return presenter && presenter->presentedViewController().get() == presented;
    };
    if (presents(parentViewController(), this))
        return true;
    const ui::ViewController* nav = navigationController();
    if (nav && presents(nav->parentViewController(), nav))
        return true;
    // The presenting controller is asked as well as the parent, first for this controller and then
    // for the navigation controller around it.
    if (presents(presentingViewController(), this))
        return true;
    return nav && presents(nav->presentingViewController(), nav);
}

void MGNNavigationController::pushViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                 bool animated)
{
    if (!viewControllers().empty()) {
        // The closure calls the base method directly; going through this override would offer the
        // same push for holding again. It uses this, so it must not run after the controller is
        // gone.
        const bool held = MGNPageHost::holdUntilReady(*this, controller, [this, controller, animated] {
            ui::NavigationController::pushViewController(controller, animated);
        });
        if (held)
            return;
    }
    ui::NavigationController::pushViewController(controller, animated);
}

void MGNNavigationController::presentViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                    bool animated, std::function<void()> completion)
{
    // The completion is copied into the closure, so the original is still intact to be moved when
    // nothing is held.
    const bool held = MGNPageHost::holdUntilReady(*this, controller, [this, controller, animated, completion] {
        ui::NavigationController::presentViewController(controller, animated, completion);
    });
    if (!held)
        ui::NavigationController::presentViewController(controller, animated, std::move(completion));
}
