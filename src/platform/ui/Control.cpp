/*
 * Turns touches into highlight changes, tracking hooks and control events, and runs the actions
 * registered for those events. The touch handlers keep two flags, tracking and inside, from one
 * touch call to the next; comparing the old inside flag with the new one yields the enter and exit
 * events. The state setters return early when nothing changes and otherwise call stateChanged(),
 * the single place where a subclass can react.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace ui {

Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool e)
{
    if (e == m_enabled)
        return;
    m_enabled = e;
    // The highlight is dropped directly and not through setHighlighted(), so stateChanged() runs
    // once for both changes.
    if (!e)
        m_highlighted = false;
    stateChanged();
}

void Control::setSelected(bool s)
{
    if (s == m_selected)
        return;
    m_selected = s;
    stateChanged();
}

void Control::setHighlighted(bool h)
{
    if (h == m_highlighted)
        return;
    m_highlighted = h;
    stateChanged();
}

unsigned Control::state() const
{
    // Normal is 0 and shows only when no flag is set; highlighted and selected together give 1 | 4
    // = 5.
    unsigned s = ControlStateNormal;
    if (m_highlighted)
        s |= ControlStateHighlighted;
    if (!m_enabled)
        s |= ControlStateDisabled;
    if (m_selected)
        s |= ControlStateSelected;
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a)
{
    m_hAlign = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a)
{
    m_vAlign = a;
    setNeedsLayout();
}

void Control::addTarget(const void* target, const QString& action, unsigned events, Action fn)
{
    // Calling an empty std::function throws, so an entry without one is never stored.
    if (!fn || events == 0)
        return;
    // The same target and action for the same events is registered once.
    for (auto& t : m_targets)
        if (t.target == target && t.action == action && !action.isEmpty()) {
            // The new function also replaces the old one for the events registered earlier. Adding
            // touch down and then touch up inside leaves one entry with 1 | 64 = 65. Entries with
            // an empty action are not merged.
            t.events |= events;
            t.fn = std::move(fn);
            return;
        }
    m_targets.push_back({target, action, events, std::move(fn)});
}

void Control::removeTarget(const void* target, const QString& action, unsigned events)
{
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        if ((!target || it->target == target) && (action.isEmpty() || it->action == action)) {
            // Only the given bits go: removing 64 from 65 leaves 1, and the entry stays.
            it->events &= ~events;
            if (it->events == 0) {
                // erase() already returns the next entry, so stepping again would skip one.
                it = m_targets.erase(it);
                continue;
            }
        }
        ++it;
    }
}

std::vector<const void*> Control::allTargets() const
{
    std::vector<const void*> out;
    for (auto& t : m_targets)
        if (std::find(out.begin(), out.end(), t.target) == out.end())
            out.push_back(t.target);
    return out;
}

unsigned Control::allControlEvents() const
{
    unsigned e = 0;
    for (auto& t : m_targets)
        e |= t.events;
    return e;
}

std::vector<QString> Control::actionsForTarget(const void* target, unsigned event) const
{
    std::vector<QString> out;
    for (auto& t : m_targets)
        if (t.target == target && (t.events & event))
            out.push_back(t.action);
    return out;
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event)
{
    // Keeps the control alive while the actions run, since one of them may release its last other
    // owner.
    auto keep = sharedAs<Control>();
    auto targets = m_targets; // actions may change the list
    // An entry runs once per call, however many of its bits match. One removed by an earlier
    // action still runs in this round, and one added waits for the next.
    for (auto& t : targets)
        if (t.events & events)
            t.fn(*this, event);
}

bool Control::beginTracking(const Touch&, const Event*)
{
    return true;
}
bool Control::continueTracking(const Touch&, const Event*)
{
    return true;
}
void Control::endTracking(const Touch*, const Event*) {}
void Control::cancelTracking(const Event*) {}

bool Control::touchIsInside(const Touch& touch) const
{
    Point p = touch.locationInView(this);
    // A negative inset grows the rectangle: bounds of 100 x 40 at the origin accept x from -70 to
    // below 170 and y from -70 to below 110.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, const Event* event)
{
    if (!m_enabled || touches.empty())
        return;
    const Touch& t = *touches.front();
    m_touchInside = true;
    // A false result only stops the later tracking hooks; the highlight and the events go on.
    m_tracking = beginTracking(t, event);
    setHighlighted(true);
    sendActionsForControlEvents(t.tapCount() > 1 ? (ControlEventTouchDown | ControlEventTouchDownRepeat)
                                                 : ControlEventTouchDown,
                                event);
}

void Control::touchesMoved(const TouchSet& touches, const Event* event)
{
    if (!m_enabled || touches.empty())
        return;
    const Touch& t = *touches.front();
    // Must be read before the flag is overwritten, or enter and exit could not be told apart from
    // plain drags.
    bool wasInside = m_touchInside;
    m_touchInside = touchIsInside(t);
    setHighlighted(m_touchInside);
    if (m_tracking)
        m_tracking = continueTracking(t, event);
    unsigned events = m_touchInside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    if (wasInside && !m_touchInside)
        events |= ControlEventTouchDragExit;
    else if (!wasInside && m_touchInside)
        events |= ControlEventTouchDragEnter;
    sendActionsForControlEvents(events, event);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (touches.empty())
        return;
    const Touch& t = *touches.front();
    // The flag is cleared before the hook runs, so isTracking() is already false inside
    // endTracking(). A control disabled during the touch still gets the hook, but sends no up
    // event.
    bool wasTracking = m_tracking;
    m_tracking = false;
    m_touchInside = m_enabled && touchIsInside(t);
    setHighlighted(false);
    if (wasTracking)
        endTracking(&t, event);
    if (!m_enabled)
        return;
    sendActionsForControlEvents(m_touchInside ? ControlEventTouchUpInside : ControlEventTouchUpOutside, event);
    m_touchInside = false;
}

void Control::touchesCancelled(const TouchSet&, const Event* event)
{
    bool wasTracking = m_tracking;
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    if (wasTracking)
        cancelTracking(event);
    sendActionsForControlEvents(ControlEventTouchCancel, event);
}

} // namespace ui
