#pragma once
// The system's navigation controller: the application's root controller (its bar hidden), the wrapper around
// screens presented modally, and the base of ModalNavController. The visible screen decides the orientation;
// it tells whether it is itself presented modally; and it holds back pushing or presenting a page screen
// whose page is not ready (see MGNPageHost) until the page reports ready or the wait times out. Main thread only.
#include "platform/ui/NavigationController.h"

class MGNNavigationController : public ui::NavigationController {
public:
    MGNNavigationController() = default;
    explicit MGNNavigationController(const std::shared_ptr<ui::ViewController>& root)
        : ui::NavigationController(root)
    {
    }

    bool disablesAutomaticKeyboardDismissal() const override { return false; }
    bool shouldAutorotate() const override { return true; }
    // Asked of the visible controller.
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

    // Presented modally itself, or through its navigation or tab-bar parent.
    bool isModal() const;

    // The first controller of a stack is never held back.
    void pushViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated) override;
    void presentViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated,
                               std::function<void()> completion = {}) override;
};
