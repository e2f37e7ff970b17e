#include "screens/ModalNavController.h"

#include "platform/ui/Screen.h"
#include "screens/MGNApplicationShell.h"

namespace {
class DropPopoverOnDismiss : public ui::PopoverDelegate {
public:
    explicit DropPopoverOnDismiss(ModalNavController* nav) : m_nav(nav) {}
    void popoverControllerDidDismissPopover(ui::Popover*) override { m_nav->setPc(nullptr); }

private:
    ModalNavController* m_nav; // owns this delegate
};
} // namespace

std::shared_ptr<ModalNavController> ModalNavController::create()
{
    auto nav = std::make_shared<ModalNavController>();
    nav->navigationBar()->setBarStyle(ui::BarStyle::Black);
    nav->toolbar()->setBarStyle(ui::BarStyle::Black);
    return nav;
}

std::shared_ptr<ui::ViewController> ModalNavController::topMostPresenter()
{
    std::shared_ptr<ui::ViewController> presenter = MGNApplicationShell::rootNavigation();
    if (!presenter)
        presenter = MGNApplicationShell::topController();
    while (presenter && presenter->presentedViewController() && !presenter->presentedViewController()->isBeingDismissed())
        presenter = presenter->presentedViewController();
    return presenter;
}

std::shared_ptr<ModalNavController> ModalNavController::show(const std::shared_ptr<ui::ViewController>& screen,
                                                             const ui::ViewPtr& button, ui::Size size,
                                                             bool fullscreen)
{
    auto nav = create();
    if (ui::Device::current().isTablet()) {
        if (fullscreen) {
            nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
            nav->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
        } else {
            nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
            nav->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
        }
    }
    nav->pushViewController(screen, false);
    // A popover needs its button on screen: from a button outside any window it would show nothing and keep
    // itself and the screen alive, so the screen is presented the modal way instead.
    if (button && button->window()) {
        auto popover = std::make_shared<ui::Popover>(nav);
        nav->setPc(popover);
        nav->m_popoverDelegate = std::make_shared<DropPopoverOnDismiss>(nav.get());
        popover->setDelegate(nav->m_popoverDelegate);
        popover->setPopoverContentSize(size);
        popover->presentPopoverFromRect(button->frame(), button->superview().get(), ui::PopoverArrowDirectionUp, false);
        return nav;
    }
    // Presenting from the last controller of the presented chain: the platform refuses a second presentation
    // from a controller that already presents one.
    if (auto presenter = topMostPresenter())
        presenter->presentViewController(nav, true);
    return nav;
}

void ModalNavController::close()
{
    if (ui::Device::current().isTablet() && m_pc) {
        auto pc = std::exchange(m_pc, nullptr);
        pc->dismissPopoverAnimated(false);
        return;
    }
    ui::ViewController* presenter = parentViewController();
    if (!presenter)
        presenter = presentingViewController();
    if (presenter)
        presenter->dismissViewControllerAnimated(true);
}
