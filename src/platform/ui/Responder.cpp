/*
 * Passes touches and named actions along the responder chain and keeps track of the first
 * responder. Both walks use nextResponder: touches go from one default handler to the next until
 * an override keeps them, while an action stops at the first responder whose handleAction returns
 * true. The first responder is one weak reference shared by all responders, changed by
 * becomeFirstResponder and resignFirstResponder.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

namespace {
// Weak, so a first responder that is destroyed counts as none and the next one needn't ask it.
std::weak_ptr<Responder> g_firstResponder;
}

std::shared_ptr<Window> Touch::window() const
{
    return std::dynamic_pointer_cast<Window>(m_window.lock());
}

Point Touch::locationInView(const View* view) const
{
    auto w = m_window.lock();
    // Without a view, or once the window is gone, the stored window coordinates are returned
    // unconverted.
    if (!view || !w)
        return m_location;
    return w->convertPointToView(m_location, view);
}

Point Touch::previousLocationInView(const View* view) const
{
    auto w = m_window.lock();
    if (!view || !w)
        return m_previous;
    return w->convertPointToView(m_previous, view);
}

TouchSet Event::touchesForView(const View* view) const
{
    TouchSet out;
    // A null view matches touches whose view has been destroyed.
    for (auto& t : m_touches)
        if (t->view().get() == view)
            out.push_back(t);
    return out;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* r) const
{
    TouchSet out;
    for (auto& t : m_touches)
        for (auto& weak : t->gestureRecognizers())
            if (weak.lock().get() == r) {
                // One match is enough; going on could list the touch twice.
                out.push_back(t);
                break;
            }
    return out;
}

void Responder::touchesBegan(const TouchSet& touches, const Event* event)
{
    // At the end of the chain the touches are dropped.
    if (Responder* next = nextResponder())
        next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event* event)
{
    if (Responder* next = nextResponder())
        next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (Responder* next = nextResponder())
        next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event* event)
{
    if (Responder* next = nextResponder())
        next->touchesCancelled(touches, event);
}

bool Responder::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // The current holder has to give up first. If it refuses, it stays first responder and this
    // call fails.
    if (auto current = g_firstResponder.lock())
        if (!current->resignFirstResponder())
            return false;
    // The object must be owned by a shared_ptr; otherwise weak_from_this is empty and nobody is
    // recorded.
    g_firstResponder = weak_from_this();
    return true;
}

bool Responder::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    if (!canResignFirstResponder())
        return false;
    g_firstResponder.reset();
    return true;
}

bool Responder::isFirstResponder() const
{
    return g_firstResponder.lock().get() == this;
}

std::shared_ptr<Responder> Responder::firstResponder()
{
    return g_firstResponder.lock();
}

void Responder::setAction(const QString& name, ActionHandler handler)
{
    if (handler)
        m_actions[name] = std::move(handler);
    else
        m_actions.erase(name);
}

bool Responder::performAction(const QString& name, const QVariant& argument)
{
    auto it = m_actions.find(name);
    if (it == m_actions.end())
        return false;
    ActionHandler handler = it->second; // the operation may replace or remove itself
    handler(argument);
    return true;
}

bool Responder::handleAction(const QString& action, Responder*)
{
    // The sender is not handed on; an override is needed to use it.
    return performAction(action);
}

bool Responder::sendActionUpChain(const QString& action, Responder* sender)
{
    for (Responder* r = this; r; r = r->nextResponder())
        if (r->handleAction(action, sender))
            return true;
    return false;
}

} // namespace ui
