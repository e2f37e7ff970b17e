/*
 * Adds two independent touch rules to the window. sendEvent and statusBarTouched both feed
 * trackStatusBarTouch, which remembers in m_didStartOnStatusBar where a touch began and posts the
 * notification when it ends in the same area. hitTest applies the blocking stack: the last element
 * of m_blocking decides whether the view found by the base class is returned or the touch is
 * swallowed with a null result. The stack owns its views, and hitTest prunes it before use.
 */
#include "screens/VorodIvevor.h"

#include "platform/app/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "screens/MGNApplicationShell.h"

#include <algorithm>

const QString kCustomStatusBarTouchedNotification = QStringLiteral("customStatusBarTouched");

bool VorodIvevor::isOnStatusBarArea(ui::Point p) const
{
    return isOnArea(p, ui::Application::sharedApplication().statusBarFrame());
}

bool VorodIvevor::isOnArea(ui::Point p, const ui::Rect& bar) const
{
    // The bar's rectangle may be given upright or turned, so the sides are told apart by size: 320
    // by 20 and 20 by 320 both give a length of 320 and a thickness of 20. A rectangle of zero
    // size matches no point inside the window.
    const double longer = std::max(bar.width(), bar.height());
    const double shorter = std::min(bar.width(), bar.height());
    const double w = frame().width(), h = frame().height();
    // The point stays in window coordinates while the bar changes edge. With a 320 by 480 window
    // and thickness 20, the area is y below 20 in portrait, y above 460 upside down, x above 300
    // in landscape right and x below 20 in landscape left.
    switch (ui::Screen::main().statusBarOrientation()) {
    case ui::InterfaceOrientation::Portrait: return p.y < shorter && p.x < longer;
    case ui::InterfaceOrientation::PortraitUpsideDown: return h - p.y < shorter && p.x > w - longer;
    case ui::InterfaceOrientation::LandscapeRight: return p.x > w - shorter;
    case ui::InterfaceOrientation::LandscapeLeft: return p.x < shorter;
    }
    return false;
}

void VorodIvevor::trackStatusBarTouch(ui::TouchPhase phase, ui::Point p, const ui::Rect& bar)
{
    auto* shell = MGNApplicationShell::current();
    if (!shell || !shell->customStatusBarOn())
        return;
    if (phase == ui::TouchPhase::Began) {
        m_didStartOnStatusBar = isOnArea(p, bar);
    } else if (phase == ui::TouchPhase::Ended) {
        const bool post = m_didStartOnStatusBar && isOnArea(p, bar);
        // Cleared before posting, so an observer sees the tap as finished and another end without
        // a new beginning posts nothing.
        m_didStartOnStatusBar = false;
        if (post)
            NotificationCenter::defaultCenter().post(kCustomStatusBarTouchedNotification);
    }
}

void VorodIvevor::sendEvent(const ui::Event& event)
{
    for (const auto& touch : event.allTouches())
        if (touch->phase() == ui::TouchPhase::Began || touch->phase() == ui::TouchPhase::Ended) {
            trackStatusBarTouch(touch->phase(), touch->locationInWindow(),
                                ui::Application::sharedApplication().statusBarFrame());
            // One touch per event is tracked; a second finger in the same event would otherwise
            // overwrite the flag set by the first.
            break;
        }
    // Tracking does not consume the event: normal delivery follows in every case.
    ui::Window::sendEvent(event);
}

void VorodIvevor::statusBarTouched(ui::TouchPhase phase, ui::Point location)
{
    // The status bar took the touch (it shows above this window): the same rule applies. With the system status
    // bar hidden, the custom bar that stands in its area took it.
    ui::Rect bar = ui::Application::sharedApplication().statusBarFrame();
    if (bar.isEmpty())
        bar = ui::Screen::main().statusBarAreaFrame();
    trackStatusBarTouch(phase, location, bar);
}

void VorodIvevor::dropEntriesOutsideWindow()
{
    std::erase_if(m_blocking, [this](const BlockingEntry& e) { return !e.view || e.view->window().get() != this; });
}

ui::ViewPtr VorodIvevor::hitTest(ui::Point p, const ui::Event* event)
{
    ui::ViewPtr hit = ui::Window::hitTest(p, event);
    dropEntriesOutsideWindow();
    if (m_blocking.empty())
        return hit;
    BlockingEntry& top = m_blocking.back();
    // Touches on the top view or anything inside it pass before the other rules are looked at.
    if (hit && (hit == top.view || hit->isDescendantOf(top.view.get())))
        return hit;
    for (const auto& weak : top.passthrough)
        if (const auto through = weak.lock(); through && hit && (hit == through || hit->isDescendantOf(through.get())))
            return hit;
    // With a prefix set, only views whose class name starts with it are blocked: "Transient" would
    // stop a touch on a TransientPopupView and let one on another class through. Lower entries are
    // not consulted for a touch let through here.
    if (!top.onlyOnTypeOfView.isEmpty() && !(hit && hit->className().startsWith(top.onlyOnTypeOfView)))
        return hit;
    if (!top.callback)
        return nullptr;
    // The callback may add or remove entries: find this one again by its view before changing it.
    const ui::ViewPtr view = top.view;
    // `top` refers into the vector and may dangle once the callback changes the stack, so nothing
    // after this call uses it. The copy also keeps the function alive if its entry is erased while
    // it runs.
    const OutsideTouchCallback callback = top.callback;
    if (callback()) {
        // Searches from the top because the entry just handled was the last one, and the same view
        // may also have a lower entry.
        for (auto it = m_blocking.rbegin(); it != m_blocking.rend(); ++it)
            if (it->view == view) {
                it->callback = nullptr;
                break;
            }
    }
    return nullptr;
}

void VorodIvevor::addBlockingView(const ui::ViewPtr& view, OutsideTouchCallback callback, const QString& onlyOnTypeOfView)
{
    if (!view)
        return;
    // The view must be in this window by the next hit test, which otherwise drops the entry.
    // Adding a view twice makes two entries, each needing its own removal.
    m_blocking.push_back({view, std::move(callback), onlyOnTypeOfView, {}});
}

void VorodIvevor::setPassthroughViews(const ui::View* view, const std::vector<ui::ViewPtr>& views)
{
    auto it = std::find_if(m_blocking.begin(), m_blocking.end(), [view](const BlockingEntry& e) { return e.view.get() == view; });
    // Replaces the earlier list instead of extending it. The entry holds these views weakly, so it
    // does not keep them alive, and hitTest skips those that are gone.
    if (it != m_blocking.end())
        it->passthrough.assign(views.begin(), views.end());
}

void VorodIvevor::removeBlockingView(const ui::View* view)
{
    auto it = std::find_if(m_blocking.begin(), m_blocking.end(), [view](const BlockingEntry& e) { return e.view.get() == view; });
    if (it != m_blocking.end())
        m_blocking.erase(it);
}

ui::Point VorodIvevor::translateLastTouchPosition() const
{
    const double x = m_lastTouchPosition.x, y = m_lastTouchPosition.y;
    const double w = frame().width(), h = frame().height();
    auto top = MGNApplicationShell::topController();
    // No top controller gives 0, which falls to the default and returns the origin.
    const int o = top ? static_cast<int>(top->interfaceOrientation()) : 0;
    // For (100, 200) in a 320 by 480 window, case 1 gives (100, 127), case 2 (220, 207), case 3
    // (147, 200) and case 4 (27, 280).
    switch (o) {
    case 1: return {x, y - 73};
    case 2: return {w - x, h - y - 73};
    case 3: return {w - x - 73, y};
    case 4: return {x - 73, h - y};
    default: return {0, 0};
    }
}
