/*
 * Delays showing a screen whose page is still loading. holdUntilReady stores the work as an entry
 * in the presenter's associated list, then gives weak links to it to two triggers: the host's
 * waiting actions and a timer. Whichever fires first reaches release, which marks the entry done,
 * unlinks it and runs the work; the other trigger then finds nothing left to do.
 */
#include "screens/MGNPageHost.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/NavigationController.h"

namespace {

double g_holdTimeout = 10.0;
const QString kHeldKey = QStringLiteral("MGNHeldPresentations");

struct HeldPresentation {
    std::shared_ptr<ui::ViewController> controller; // kept until shown
    std::function<void()> perform;
    bool done = false;
};
using HeldList = std::vector<std::shared_ptr<HeldPresentation>>;

// Runs the entry once, after taking it out of the presenter's list.
void release(const std::weak_ptr<ui::Responder>& weakPresenter, const std::weak_ptr<HeldPresentation>& weakEntry)
{
    auto presenter = weakPresenter.lock();
    auto entry = weakEntry.lock();
    if (!presenter || !entry || entry->done)
        return;
    // The entry is marked done and unlinked before perform runs, so a ready report raised from
    // inside perform cannot run it twice, and heldCount no longer counts it. The local pointers
    // keep presenter and entry alive until the call returns.
    entry->done = true;
    if (auto* list = presenter->associatedValue<HeldList>(kHeldKey)) {
        std::erase(*list, entry);
        if (list->empty())
            presenter->setAssociatedValue(kHeldKey, {});
    }
    auto perform = std::move(entry->perform);
    perform();
}

} // namespace

void MGNPageHost::setPostReadyFunction(std::function<void()> action)
{
    if (action)
        m_postReady.push_back(std::move(action));
}

void MGNPageHost::pageDidBecomeReady()
{
    // The member list is emptied before the loop, so an action that adds another one does not
    // disturb the iteration; the new one waits for the next report.
    auto actions = std::exchange(m_postReady, {});
    for (auto& action : actions)
        action();
}

MGNPageHost* MGNPageHost::hostFor(const std::shared_ptr<ui::ViewController>& controller)
{
    if (!controller)
        return nullptr;
    if (auto* host = dynamic_cast<MGNPageHost*>(controller.get()))
        return host;
    if (auto* nav = dynamic_cast<ui::NavigationController*>(controller.get()))
        return dynamic_cast<MGNPageHost*>(nav->topViewController().get());
    return nullptr;
}

bool MGNPageHost::holdUntilReady(ui::ViewController& presenter, const std::shared_ptr<ui::ViewController>& controller,
                                 std::function<void()> perform)
{
    MGNPageHost* host = hostFor(controller);
    if (!host || host->isPageReady())
        return false;
    auto entry = std::make_shared<HeldPresentation>();
    entry->controller = controller;
    entry->perform = std::move(perform);
    HeldList list;
    if (auto* existing = presenter.associatedValue<HeldList>(kHeldKey))
        list = *existing;
    list.push_back(entry);
    presenter.setAssociatedValue(kHeldKey, list);

    std::weak_ptr<ui::Responder> weakPresenter = presenter.shared_from_this();
    std::weak_ptr<HeldPresentation> weakEntry = entry;
    host->setPostReadyFunction([weakPresenter, weakEntry] { release(weakPresenter, weakEntry); });
    // The timer is not cancelled when the page reports first. Its delay is read here, so a later
    // setHoldTimeout leaves holds already waiting unchanged.
    performAfter(g_holdTimeout, [weakPresenter, weakEntry] {
        if (auto e = weakEntry.lock(); e && !e->done)
            qCInfo(lcUi) << "A page did not report ready in time; showing its screen anyway";
        release(weakPresenter, weakEntry);
    });
    return true;
}

double MGNPageHost::holdTimeout()
{
    return g_holdTimeout;
}

void MGNPageHost::setHoldTimeout(double seconds)
{
    g_holdTimeout = seconds;
}

int MGNPageHost::heldCount(const ui::ViewController& presenter)
{
    const auto* list = presenter.associatedValue<HeldList>(kHeldKey);
    return list ? int(list->size()) : 0;
}
