#pragma once
// A navigation controller: a stack of child controllers, the top one's view shown under a navigation bar
// (with an optional toolbar below), pushed and popped with a horizontal slide or at once, with the
// platform's appearance calls and containment calls in order. The bar shows the controllers' navigation
// items (the top one's title and items, the back button of the one below, which pops), the toolbar the top
// controller's toolbar items; both follow pushes and pops (cross-fading when animated). A translucent bar or
// toolbar lets the content lie under it.
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController : public ViewController, public NavigationBarDelegate {
public:
    NavigationController() = default;
    explicit NavigationController(const std::shared_ptr<ViewController>& root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    std::shared_ptr<ViewController> topViewController() const;
    // The presented controller of the top one when there is one, else the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Rotation follows the top controller (the screen on show decides); the base rule when the stack is empty.
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override;

    virtual void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    virtual std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Pops down to `controller` (which stays); returns the popped ones, empty when it is not in the stack.
    virtual std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller,
                                                                            bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    virtual void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated);

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated);
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated);
    std::shared_ptr<NavigationBar> navigationBar();
    std::shared_ptr<Toolbar> toolbar();
    // The area where the top controller's view goes.
    Rect contentFrame();
    bool isTransitioning() const { return static_cast<bool>(m_finishTransition); }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return true; }
    // Shows the stack's navigation items and the top controller's toolbar items.
    void updateNavigationBar(bool animated = false);
    // The back button: pops the top controller (animated) instead of letting the bar pop the item.
    bool navigationBarShouldPopItem(NavigationBar* bar, NavigationItem* item) override;

private:
    // Replaces the shown controller `from` with `to` (either may be null), sliding forward or back.
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, bool forward, std::vector<std::shared_ptr<ViewController>> removed,
                    std::vector<std::shared_ptr<ViewController>> added);
    void finishPendingTransition();
    void layoutChrome();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<Toolbar> m_toolbar;
    ViewPtr m_content;
    bool m_barHidden = false, m_toolbarHidden = true;
    std::function<void()> m_finishTransition;
};

} // namespace ui
