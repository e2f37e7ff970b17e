/*
 * Keeps a window's hidden state, level and key status in step with the shared Screen, swaps the
 * root controller's view in and out, and hands touches on. Showing or hiding goes through
 * setHidden, which tells the Screen and sends the root controller its appearance calls when the
 * window shows. setRootViewController sends those calls itself only while the window is visible,
 * so between them a controller set early hears of its appearance once. sendEvent works phase by
 * phase: recognisers first, then cancellations, then views.
 */
#include "platform/ui/Window.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <map>

namespace ui {

Window::Window(const Rect& frame) : View(frame.isEmpty() ? Screen::main().bounds() : frame)
{
    // The qualified call sets the flag without running this class's override, so the Screen is not
    // told of a window it was never shown.
    View::setHidden(true);
}

Window::~Window()
{
    // Passes the raw pointer, since no shared pointer to this object can be made any more once its
    // destructor runs.
    Screen::main().windowHidden(this);
}

void Window::setWindowLevel(double level)
{
    m_level = level;
    Screen::main().windowLevelChanged();
}

void Window::setHidden(bool hidden)
{
    bool was = isHidden();
    View::setHidden(hidden);
    // A repeated call stops here, so the Screen and the root controller hear of real changes only.
    if (was == hidden)
        return;
    if (hidden) {
        Screen::main().windowHidden(this);
    } else {
        // A window made to cover the screen before it turned covers the turned screen.
        const Rect screen = Screen::main().bounds();
        // For example, a 768 x 1024 frame at the origin on a 1024 x 768 screen takes the screen's
        // bounds. Other frames are left as they are.
        if (frame() == Rect(0, 0, screen.height(), screen.width()) && screen.width() != screen.height())
            setFrame(screen);
        Screen::main().windowShown(sharedAs<Window>());
        // isViewLoaded comes first because view() would load the view. A root view that has been
        // moved out of this window gets no appearance calls.
        if (m_root && m_root->isViewLoaded() && m_root->view()->superview().get() == this) {
            m_root->beginAppearanceTransition(true, false);
            m_root->endAppearanceTransition();
        }
    }
}

void Window::makeKeyAndVisible()
{
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow()
{
    Screen::main().setKeyWindow(sharedAs<Window>());
}

bool Window::isKeyWindow() const
{
    return Screen::main().keyWindow().get() == this;
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller)
{
    if (controller == m_root)
        return;
    // Holds the old controller until its last appearance call is done, as m_root already names the
    // new one by then.
    auto old = m_root;
    m_root = controller;
    const bool visible = !isHidden();
    if (old && old->isViewLoaded() && old->view()->superview().get() == this) {
        if (visible)
            old->beginAppearanceTransition(false, false);
        // Removal sits between the two calls: will-disappear finds the view still in the window,
        // did-disappear finds it gone.
        old->view()->removeFromSuperview();
        if (visible)
            old->endAppearanceTransition();
    }
    if (controller) {
        // Loads the view if need be, so viewDidLoad runs before will-appear.
        ViewPtr v = controller->view();
        v->setFrame(bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        if (visible)
            controller->beginAppearanceTransition(true, false);
        addSubview(v);
        if (visible)
            controller->endAppearanceTransition();
    }
}

Point Window::convertPointToWindow(Point p, const Window* other) const
{
    return convertPointToView(p, other);
}

Point Window::convertPointFromScreen(Point s) const
{
    Rect f = frame();
    // Shifts by the frame's origin only: with a frame at (100, 50), screen point (130, 70) becomes
    // (30, 20).
    return Point(s.x - f.minX(), s.y - f.minY());
}

void Window::sendEvent(const Event& event)
{
    // A handler may drop the last other reference to this window, and the loops below still use
    // it.
    auto keep = sharedAs<Window>();
    // Group the touches that changed by phase; stationary ones are only listed in the event.
    const TouchPhase phases[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled};
    std::vector<std::shared_ptr<GestureRecognizer>> involved;
    for (TouchPhase phase : phases) {
        TouchSet changed;
        for (auto& t : event.allTouches())
            if (t->phase() == phase && t->window().get() == this)
                changed.push_back(t);
        if (changed.empty())
            continue;

        // 1. Recognisers first, each with the touches it follows.
        std::vector<std::pair<std::shared_ptr<GestureRecognizer>, TouchSet>> byRecognizer;
        for (auto& t : changed)
            for (auto& weak : t->gestureRecognizers())
                if (auto r = weak.lock()) {
                    // A linear search keeps the recognisers in the order they were met, and gives
                    // each a single call with all its touches of this phase.
                    auto it = std::find_if(byRecognizer.begin(), byRecognizer.end(),
                                           [&](auto& e) { return e.first == r; });
                    if (it == byRecognizer.end())
                        byRecognizer.push_back({r, {t}});
                    else
                        it->second.push_back(t);
                }
        for (auto& [r, touches] : byRecognizer) {
            r->deliver(phase, touches, &event);
            if (std::find(involved.begin(), involved.end(), r) == involved.end())
                involved.push_back(r);
        }

        // 2. Touches taken by a recogniser that cancels touches in views: the view gets them cancelled.
        std::map<View*, std::pair<ViewPtr, TouchSet>> cancelled;
        for (auto& t : changed) {
            // The flag outlasts this event: once set, the touch's later phases skip the views here
            // too, while recognisers go on getting them.
            if (t->m_cancelledForView)
                continue;
            for (auto& weak : t->gestureRecognizers()) {
                auto r = weak.lock();
                if (r && r->hasRecognized() && r->cancelsTouchesInView()) {
                    t->m_cancelledForView = true;
                    // A touch taken as it begins was never given to its view, so there is nothing
                    // to cancel there.
                    if (phase != TouchPhase::Began) {
                        if (ViewPtr v = t->view())
                            cancelled[v.get()].first = v, cancelled[v.get()].second.push_back(t);
                    }
                    break;
                }
            }
        }
        for (auto& [raw, entry] : cancelled) {
            // The view sees the phase as Cancelled during the call. The real one is put back
            // afterwards, or the later Cancelled pass would pick the touch up again.
            for (auto& t : entry.second)
                t->m_phase = TouchPhase::Cancelled;
            entry.first->touchesCancelled(entry.second, &event);
            for (auto& t : entry.second)
                t->m_phase = phase;
        }

        // 3. The rest go to the views they began in.
        std::vector<std::pair<ViewPtr, TouchSet>> byView;
        for (auto& t : changed) {
            if (t->m_cancelledForView)
                continue;
            ViewPtr v = t->view();
            if (!v)
                continue;
            // Two fingers moving in one view arrive as one touchesMoved with both touches.
            auto it = std::find_if(byView.begin(), byView.end(), [&](auto& e) { return e.first == v; });
            if (it == byView.end())
                byView.push_back({v, {t}});
            else
                it->second.push_back(t);
        }
        for (auto& [v, touches] : byView) {
            switch (phase) {
            case TouchPhase::Began:
                v->touchesBegan(touches, &event);
                break;
            case TouchPhase::Moved:
                v->touchesMoved(touches, &event);
                break;
            case TouchPhase::Ended:
                v->touchesEnded(touches, &event);
                break;
            case TouchPhase::Cancelled:
                v->touchesCancelled(touches, &event);
                break;
            case TouchPhase::Stationary:
                break;
            }
        }
    }
    // Runs once for each recogniser, after all phases have reached the views, even if it had
    // touches in several phases.
    for (auto& r : involved)
        r->afterEvent();
}

} // namespace ui
