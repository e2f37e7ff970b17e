/*
 * Closes a screen by the first route that fits: its popover, its navigation stack, its own
 * presenter, the stack's presenter, and last whatever the application's top controller presents.
 * Whichever branch runs, even none, unloadView takes the view down half a second later. A host
 * that is still appearing only queues the same call again, so neither the closing nor the
 * unloading starts before that has ended.
 */
#include "webapp/ClosePage.h"

#include "webapp/MGNAppController.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ViewController.h"
#include "screens/MGNApplicationShell.h"

namespace mgn {

void closeAnimated(ui::ViewController& screen, bool animated)
{
    auto self = screen.sharedAs<ui::ViewController>();
    if (auto* host = dynamic_cast<MGNAppController*>(&screen); host && host->appearing()) {
        host->setClosing(true);
        // Repeats every 0.1 s for as long as the host is appearing; self keeps it alive between
        // tries.
        performAfter(0.1, [self, animated] { closeAnimated(*self, animated); });
        return;
    }
    ui::NavigationController* nav = screen.navigationController();
    // In a popover opened by a page: the popover goes (the page inside, or its navigation stack, knows it).
    std::shared_ptr<ui::Popover> popover;
    // The screen's own popover wins; the stack's is used only when that one is missing or already
    // gone.
    for (ui::ViewController* c : {static_cast<ui::ViewController*>(&screen), static_cast<ui::ViewController*>(nav)})
        if (auto* p = c ? c->associatedValue<std::weak_ptr<ui::Popover>>(QStringLiteral("mgnPopover")) : nullptr)
            popover = popover ? popover : p->lock();
    if (popover) {
        if (popover->isPopoverVisible()) {
            ui::Popover* raw = popover.get();
            popover->dismissPopoverAnimated(animated, [popover, raw] {
                if (auto d = popover->delegate())
                    d->popoverControllerDidDismissPopover(raw);
            });
        }
    } else if (nav && nav->topViewController().get() == &screen && nav->viewControllers().size() > 1) {
        nav->popViewControllerAnimated(animated);
    } else if (ui::ViewController* presenter = screen.presentingViewController()) {
        presenter->dismissViewControllerAnimated(animated);
    } else if (nav && nav->presentingViewController()) {
        nav->presentingViewController()->dismissViewControllerAnimated(animated);
    } else if (auto top = MGNApplicationShell::topController(); top && top->presentedViewController()) {
        top->dismissViewControllerAnimated(animated);
    }
    // The timer keeps the screen alive until its view is released.
    performAfter(0.5, [self] { unloadView(*self); });
}

void unloadView(ui::ViewController& screen)
{
    // Two closes start two timers, so the second may find the view already released.
    if (!screen.isViewLoaded())
        return;
    screen.viewWillUnload();
    screen.setView(nullptr);
    screen.viewDidUnload();
}

} // namespace mgn
