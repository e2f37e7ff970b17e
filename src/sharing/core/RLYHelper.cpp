/*
 * Presents sharing screens through two slots, the screen shown and one waiting, each with a weakly
 * held owner. A new screen goes up at once when nothing is in the way; otherwise it takes the
 * waiting slot and the shown one is dismissed. The report of a departure clears the shown slot
 * and, after a short delay, brings up the waiting screen, while the departed screen's owner is
 * told on a later turn. The slots have no lock and belong to the main thread. The remaining
 * functions walk sharers by name to log out, clear auto-share defaults or prepare them, the last
 * as a chain of main-queue turns.
 */
#include "sharing/core/RLYHelper.h"

#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNNavigationController.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYSharer.h"

namespace {

bool inWindow(const std::shared_ptr<ui::ViewController>& controller)
{
    return controller && controller->isViewLoaded() && controller->view()->window() != nullptr;
}

// `screen` is only compared as an address and never dereferenced, so it may belong to a controller
// that no longer exists.
bool inTree(const std::shared_ptr<ui::ViewController>& root, const void* screen)
{
    if (!root || !screen)
        return false;
    bool found = false;
    root->forEachControllerInTree([&](ui::ViewController& c) {
        if (static_cast<const void*>(&c) == screen)
            found = true;
    });
    return found;
}

std::weak_ptr<RLYSharer> weakOwner(RLYSharer* owner)
{
    if (!owner)
        return {};
    return owner->sharedAs<RLYSharer>();
}

// Tells a share whose screen went that it may have none left (on a later turn: the screen that replaces it may
// be on its way in the same turn).
void screensMayBeGone(const std::weak_ptr<RLYSharer>& owner)
{
    if (owner.expired())
        return;
    nextTurn([owner] {
        if (auto sharer = owner.lock())
            sharer->screensGone();
    });
}

} // namespace

RLYHelper::RLYHelper()
{
    RLY::setDismissalHandler([](const void* screen) {
        dispatchMainSync([screen] { RLYHelper::currentHelper().viewWasDismissed(screen); });
    });
    RLY::setSharerWalks({&RLYHelper::logoutOfAll, &RLYHelper::turnOffAutoShare});
}

RLYHelper& RLYHelper::currentHelper()
{
    static RLYHelper* helper = new RLYHelper; // lives for the process
    return *helper;
}

void RLYHelper::setRootViewController(const std::shared_ptr<ui::ViewController>& root)
{
    currentHelper().root_ = root;
}

std::shared_ptr<ui::ViewController> RLYHelper::getTopViewController()
{
    // The root set by the application wins, then the key window's if that window is at the normal
    // level, then the first normal window that has a root controller. Windows at other levels are
    // passed over.
    std::shared_ptr<ui::ViewController> top = root_.lock();
    if (!top) {
        if (auto window = ui::Screen::main().keyWindow(); window && window->windowLevel() == ui::WindowLevelNormal)
            top = window->rootViewController();
        if (!top) {
            for (const auto& window : ui::Screen::main().windows())
                if (window->windowLevel() == ui::WindowLevelNormal && window->rootViewController()) {
                    top = window->rootViewController();
                    break;
                }
        }
    }
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

bool RLYHelper::showsScreenOf(const RLYSharer* owner) const
{
    // An expired owner locks to null, and a null `owner` is turned away first, so a share that is
    // gone never matches.
    return owner && current_ && currentOwner_.lock().get() == owner;
}

bool RLYHelper::hasScreenOf(const RLYSharer* owner) const
{
    if (!owner)
        return false;
    return (current_ && currentOwner_.lock().get() == owner) || (pending_ && pendingOwner_.lock().get() == owner);
}

void RLYHelper::dropWaitingScreenOf(const RLYSharer* owner)
{
    if (!owner || !pending_ || pendingOwner_.lock().get() != owner)
        return;
    pending_.reset();
    pendingOwner_.reset();
}

void RLYHelper::showViewController(const std::shared_ptr<ui::ViewController>& controller, RLYSharer* owner)
{
    if (!controller)
        return;
    const auto top = getTopViewController();
    if (!top) {
        qCWarning(lcSharing) << "sharing: there is no view controller to present from; the screen is not shown";
        // The owner is told even though nothing was shown; otherwise its share would go on waiting
        // for a screen that never comes.
        screensMayBeGone(weakOwner(owner));
        return;
    }
    if (current_ == controller && inWindow(current_))
        return; // already shown
    const auto wait = [&] {
        const auto replaced = pendingOwner_;
        pending_ = controller;
        pendingOwner_ = weakOwner(owner);
        // A share that replaces its own waiting screen still has one, so only a different owner is
        // told that its screen was dropped.
        if (replaced.lock().get() != owner)
            screensMayBeGone(replaced);
    };
    if (current_) {
        if (inWindow(current_)) {
            wait();
            // A screen still coming in is dismissed once it is in (see the presentation's completion).
            if (!current_->isBeingDismissed() && !current_->isBeingPresented())
                dismissCurrent();
            return;
        }
        // The screen left its window without a report. Its slot is cleared here and the new screen
        // goes up in the same call.
        forgetCurrent();
    } else if (pending_) {
        // The last screen has left and the waiting one is about to show: this one takes its place.
        wait();
        return;
    }

    // The top may be the screen just forgotten; present from what lies under it then.
    auto from = getTopViewController();
    if (from->isBeingDismissed()) {
        // The top screen is still leaving (what runs as it goes may turn the main loop): this one shows once it
        // has left.
        wait();
        RLYClock::shared()->after(kPendingDelay, [] { RLYHelper::currentHelper().showPendingView(); });
        return;
    }
    std::shared_ptr<ui::ViewController> shown = controller;
    if (!std::dynamic_pointer_cast<ui::NavigationController>(controller))
        shown = std::make_shared<MGNNavigationController>(controller);
    // A form sheet on a tablet; a screen that asks for the wider page sheet gets it.
    shown->setModalPresentationStyle(controller->modalPresentationStyle() == ui::ModalPresentationStyle::PageSheet
                                         ? ui::ModalPresentationStyle::PageSheet
                                         : ui::ModalPresentationStyle::FormSheet);
    shown->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    // This is the outer controller, often the navigation controller made above. A report from the
    // screen inside it still counts, because viewWasDismissed searches the whole tree.
    current_ = shown;
    currentOwner_ = weakOwner(owner);
    pending_.reset();
    pendingOwner_.reset();
    std::weak_ptr<ui::ViewController> weakShown = shown;
    // The weak pointer and the comparison with current_ make a late completion do nothing once
    // this screen is gone or replaced.
    from->presentViewController(shown, true, [weakShown] {
        RLYHelper& helper = RLYHelper::currentHelper();
        auto now = weakShown.lock();
        // Another screen asked to be shown while this one came in: it goes now.
        if (now && helper.current_ == now && helper.pending_ && !now->isBeingDismissed())
            helper.dismissCurrent();
    });
}

void RLYHelper::dismissCurrent(bool animated)
{
    // Screens report their own departure; the completion reports it too for a screen that does not (a second
    // report is ignored).
    const void* screen = current_.get();
    current_->dismissViewControllerAnimated(animated, [screen] { RLYHelper::currentHelper().viewWasDismissed(screen); });
}

void RLYHelper::forgetCurrent()
{
    // Copied first, because the reset below empties the member and the owner could no longer be
    // told.
    const auto owner = currentOwner_;
    current_.reset();
    currentOwner_.reset();
    screensMayBeGone(owner);
}

void RLYHelper::hideCurrentViewController(bool animated)
{
    if (dismissing_ || !current_)
        return;
    if (inWindow(current_) && (current_->presentingViewController() || current_->parentViewController())) {
        // Set before the dismissal: viewWasDismissed clears the flag, and if that report came from
        // inside the call, setting it afterwards would leave it on and block later hides.
        dismissing_ = true;
        dismissCurrent(animated);
        return;
    }
    forgetCurrent();
}

void RLYHelper::viewWasDismissed(const void* screen)
{
    // Screens also disappear without leaving for good: when a navigation controller moves from one
    // page to another, the first page reports itself while the presented controller is still in
    // its window. That is no departure.
    if (!current_ || !inTree(current_, screen) || inWindow(current_))
        return;
    dismissing_ = false;
    const auto goneOwner = currentOwner_;
    current_.reset();
    currentOwner_.reset();
    if (pending_) {
        // The waiting screen stays in its slot during the delay, so a later call can still replace
        // it or drop it.
        RLYClock::shared()->after(kPendingDelay, [] { RLYHelper::currentHelper().showPendingView(); });
    }
    screensMayBeGone(goneOwner);
}

void RLYHelper::showPendingView()
{
    if (!pending_ || current_)
        return;
    // The move empties pending_, which showViewController depends on: with the slot still filled
    // and no current screen it would only put the controller back to wait.
    auto controller = std::move(pending_);
    auto owner = pendingOwner_.lock();
    pendingOwner_.reset();
    if (owner && owner->hasEnded())
        return; // the share ended meanwhile: nothing of it comes up any more
    showViewController(controller, owner.get());
}

void RLYHelper::resetForTesting()
{
    current_.reset();
    currentOwner_.reset();
    pending_.reset();
    pendingOwner_.reset();
    dismissing_ = false;
    root_.reset();
}

QStringList RLYHelper::credentialedSharers()
{
    // Names on the "services" list are taken without a look at their credentials; other registered
    // names need them. With A and B listed, and B and C registered, the result is A, B, and C if
    // it holds credentials.
    QStringList names = RLY::sharerList(QStringLiteral("services"));
    for (const QString& name : RLYSharer::registeredNames()) {
        if (names.contains(name))
            continue;
        if (auto sharer = RLYSharer::make(name); sharer && sharer->hasCredentials())
            names << name;
    }
    return names;
}

void RLYHelper::logoutOfService(const QString& name)
{
    // The "services" list may name a sharer that has no registered class.
    if (!RLYSharer::isRegistered(name))
        return;
    if (auto sharer = RLYSharer::make(name))
        sharer->logout();
}

void RLYHelper::logoutOfAll()
{
    for (const QString& name : credentialedSharers())
        logoutOfService(name);
}

void RLYHelper::turnOffAutoShare()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const QString& name : credentialedSharers())
        defaults.removeObjectForKey(RLY::autoShareKey(name));
}

namespace {

// Visits the names in order, one per main-queue turn. Each queued closure holds the walk, which
// keeps it alive between turns. With names A and B where only B prepares, step passes A at once,
// the next turn starts B, B's callback moves the index to 2, and the handler runs on a turn of its
// own.
struct PrepareWalk : std::enable_shared_from_this<PrepareWalk> {
    QStringList names;
    std::function<void()> handler;
    qsizetype index = 0;

    void step()
    {
        auto self = shared_from_this();
        std::shared_ptr<RLYSharer> sharer = index < names.size() && RLYSharer::isRegistered(names.at(index))
                                                ? RLYSharer::make(names.at(index))
                                                : nullptr;
        // The sharer must call back exactly once: without a call the walk stops and the handler
        // never runs, and a second call would move the index on twice. The hop to the main queue
        // lets the callback come from another thread or from inside this call.
        if (sharer && sharer->needsToPrepareForSharing())
            sharer->prepareForSharingWithHandler([self] { dispatchMain([self] { self->advance(); }); });
        else
            advance();
    }

    void advance()
    {
        ++index;
        auto self = shared_from_this();
        if (index < names.size()) {
            dispatchMain([self] { self->step(); });
            return;
        }
        dispatchMain([self] {
            // Emptied before it is called, so the handler runs at most once and what it captured
            // is released afterwards.
            if (auto h = std::exchange(self->handler, nullptr))
                h();
        });
    }
};

} // namespace

void RLYHelper::prepareForSharingWithHandler(std::function<void()> handler)
{
    auto walk = std::make_shared<PrepareWalk>();
    walk->names = RLY::allListedSharers();
    walk->handler = std::move(handler);
    if (walk->names.isEmpty()) {
        dispatchMain([walk] {
            if (auto h = std::exchange(walk->handler, nullptr))
                h();
        });
        return;
    }
    // The first step runs inside this call, on the caller's thread; later ones come from the main
    // queue.
    walk->step();
}
