#include "webapp/WebAppPopover.h"

#include "webapp/MGNAppController.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Values.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Popover.h"
#include "screens/FixedPositionProblem.h"
#include "screens/MGNNavigationController.h"

namespace {

ui::Rect rectValue(const QVariantMap& r)
{
    return ui::Rect(doubleValue(r.value(QStringLiteral("x"))), doubleValue(r.value(QStringLiteral("y"))),
                    doubleValue(r.value(QStringLiteral("width"))), doubleValue(r.value(QStringLiteral("height"))));
}

} // namespace

// The popover's delegate (the popover knows it weakly; the host keeps it).
struct WebAppPopover::Private : ui::PopoverDelegate, std::enable_shared_from_this<WebAppPopover::Private> {
    std::shared_ptr<ui::Popover> popover;
    std::weak_ptr<ui::NavigationController> wrapper;
    std::function<void()> dismissed;

    // A touch outside: the page inside is asked to close itself; the popover stays until it does.
    bool popoverControllerShouldDismissPopover(ui::Popover*) override
    {
        if (auto nav = wrapper.lock())
            if (auto page = std::dynamic_pointer_cast<MGNAppController>(nav->topViewController()))
                page->evaluateJavaScriptCommand(QStringLiteral("app.closePage()"));
        return false;
    }
    void popoverControllerDidDismissPopover(ui::Popover* gone) override
    {
        if (gone != popover.get())
            return; // one the page replaced since
        auto keep = shared_from_this(); // the host's work may let its host go
        if (auto done = std::exchange(dismissed, {}))
            done();
        // Let go on a later turn: the popover may still be finishing its own dismissal.
        dispatchMain([last = std::move(popover), keep] {});
    }
};

WebAppPopover::WebAppPopover() : d(std::make_shared<Private>()) {}

WebAppPopover::~WebAppPopover() = default;

void WebAppPopover::present(const std::shared_ptr<ui::ViewController>& controller, const QVariantMap& info,
                            ui::View& from, bool animated, std::function<void()> dismissed)
{
    auto wrapper = std::make_shared<MGNNavigationController>();
    wrapper->setNavigationBarHidden(true, false);
    wrapper->pushViewController(controller, false);
    const QVariantMap size = info.value(QStringLiteral("size")).toMap();
    const ui::Size contentSize(doubleValue(size.value(QStringLiteral("width"))), doubleValue(size.value(QStringLiteral("height"))));
    wrapper->view()->setFrame(ui::Rect(ui::Point(), contentSize));
    auto popover = std::make_shared<ui::Popover>(wrapper);
    popover->setPopoverContentSize(contentSize);
    d->wrapper = wrapper;
    d->dismissed = std::move(dismissed);
    popover->setDelegate(d);
    // The page inside knows its popover (weakly: the popover holds the page).
    controller->setAssociatedValue(QStringLiteral("mgnPopover"), std::weak_ptr<ui::Popover>(popover));
    d->popover = popover;
    popover->presentPopoverFromRect(rectValue(info.value(QStringLiteral("targetRect")).toMap()), &from,
                                    ui::PopoverArrowDirectionAny, animated);
}

std::shared_ptr<ui::Popover> WebAppPopover::popover() const
{
    return d->popover;
}

void WebAppPopover::pageShowsPopover(MGNAppController& host)
{
    host.killScroll();
    if (auto web = host.webView())
        web->blockSpinner();
}

void WebAppPopover::pageHidesPopover(MGNAppController& host)
{
    FixedPositionProblem::setLockScrolling(false);
    if (auto web = host.webView()) {
        web->scrollView()->setScrollEnabled(true);
        web->unblockSpinner();
    }
}
