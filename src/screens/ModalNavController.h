#pragma once
// Presents a screen in a navigation controller of its own: on tablets as a form sheet, full screen with a
// cross-dissolve, or in a popover from a button; on phones full screen. It also closes what it presented.
// Main thread only.
#include "platform/ui/Popover.h"
#include "screens/MGNNavigationController.h"

class ModalNavController : public MGNNavigationController {
public:
    // A new one with black bars.
    static std::shared_ptr<ModalNavController> create();

    // Shows `screen` in a new ModalNavController: from `button` (when it is on screen) in a popover of `size`,
    // else presented from the
    // top-most controller that the root navigation controller presents (so a screen that already shows two
    // modal levels still presents). Returns the new controller (kept by its presenter or popover).
    static std::shared_ptr<ModalNavController> show(const std::shared_ptr<ui::ViewController>& screen,
                                                    const ui::ViewPtr& button, ui::Size size, bool fullscreen);
    // The controller that a presentation without a button starts from: the root navigation controller, or the
    // last controller in its chain of presented controllers.
    static std::shared_ptr<ui::ViewController> topMostPresenter();

    // Dismisses the popover, or the modal presentation.
    void close();

    std::shared_ptr<ui::Popover> pc() const { return m_pc; }
    void setPc(const std::shared_ptr<ui::Popover>& pc) { m_pc = pc; }

private:
    std::shared_ptr<ui::Popover> m_pc;
    // Drops `pc` once the popover is gone, however it closed (the popover holds this controller).
    std::shared_ptr<ui::PopoverDelegate> m_popoverDelegate;
};
