/*
 * Ties one view to one entry on a window's blocking stack: hold pushes the entry and remembers the
 * window weakly and the view by address, and the other methods use that pair to reach the entry
 * again.
 */
#include "screens/BlockingHold.h"

#include "platform/app/Application.h"

void BlockingHold::hold(const ui::ViewPtr& view, VorodIvevor::OutsideTouchCallback callback)
{
    release();
    if (!view)
        return;
    auto window = std::dynamic_pointer_cast<VorodIvevor>(view->window());
    if (!window)
        window = std::dynamic_pointer_cast<VorodIvevor>(ui::Application::sharedApplication().keyWindow());
    if (!window)
        return;
    window->addBlockingView(view, std::move(callback));
    m_window = window;
    m_view = view.get();
}

void BlockingHold::release()
{
    // If the window is already gone, only the fields are cleared.
    if (auto window = m_window.lock(); window && m_view)
        window->removeBlockingView(m_view);
    m_window.reset();
    m_view = nullptr;
}

void BlockingHold::setPassthroughViews(const std::vector<ui::ViewPtr>& views)
{
    if (auto window = m_window.lock(); window && m_view)
        window->setPassthroughViews(m_view, views);
}
