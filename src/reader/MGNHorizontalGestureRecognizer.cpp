/*
 * Turns the moves of a touch into one direction verdict and at most one swipe report, both handed
 * out through callbacks. Beginning a touch arms a flag for each and stores the start point. The
 * first move spends the direction flag, and later moves measure their travel from that same start
 * point, provided the verdict was horizontal.
 */
#include "reader/MGNHorizontalGestureRecognizer.h"

#include "platform/ui/Responder.h"

#include <cmath>

ui::Point MGNHorizontalGestureRecognizer::locationOf(const ui::TouchSet& touches) const
{
    if (touches.empty())
        return ui::Point();
    // Only the first touch of the set is measured; without a `delegateView` callback the view
    // passed is null.
    return touches.front()->locationInView(delegateView ? delegateView() : nullptr);
}

void MGNHorizontalGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::GestureRecognizer::touchesBegan(touches, event);
    m_isMovingHorizontal = false;
    m_lookForDirection = true;
    m_lookForSwipe = true;
    m_startPoint = locationOf(touches);
    setState(ui::GestureState::Began);
}

void MGNHorizontalGestureRecognizer::touchesMoved(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::GestureRecognizer::touchesMoved(touches, event);
    const ui::Point p = locationOf(touches);
    // The swipe first: the move that decides the direction never reports a swipe itself.
    if (m_lookForSwipe && m_isMovingHorizontal) {
        // Truncation to whole units means a travel of 15.9 counts as 15, which does not exceed the
        // paging distance of 15.
        const int travel = int(std::abs(p.x - m_startPoint.x));
        if (travel > swipeDistance(m_horizontalMode)) {
            // Cleared before the callback runs, so nothing the callback triggers can report this
            // swipe again.
            m_lookForSwipe = false;
            const auto& report = p.x < m_startPoint.x ? swipedLeft : swipedRight;
            if (report)
                report();
        }
    }
    if (m_lookForDirection) {
        m_lookForDirection = false;
        // The absolute value folds up and down together, leaving 0 for right and 180 for left.
        // With the cone of 17, a first move of (10, -2) gives 11 and passes as below 17, and (-10,
        // 2) gives 168 and passes as above 163. A move that goes nowhere gives 0 and counts as
        // horizontal.
        const int angle = int(std::abs(std::atan2(p.y - m_startPoint.y, p.x - m_startPoint.x) * 180.0 / M_PI));
        const double cone = directionCone(m_horizontalMode);
        m_isMovingHorizontal = angle < cone || angle > 180 - cone;
        if (horizontalGestureIsHorizontal)
            horizontalGestureIsHorizontal(m_isMovingHorizontal);
    }
    // A move that arrives in another state, such as Ended, leaves that state alone.
    if (state() == ui::GestureState::Began || state() == ui::GestureState::Changed)
        setState(ui::GestureState::Changed);
}

void MGNHorizontalGestureRecognizer::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::GestureRecognizer::touchesEnded(touches, event);
    setState(ui::GestureState::Ended);
}

void MGNHorizontalGestureRecognizer::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::GestureRecognizer::touchesCancelled(touches, event);
    setState(ui::GestureState::Cancelled);
}

void MGNHorizontalGestureRecognizer::reset()
{
    ui::GestureRecognizer::reset();
    // The flags keep their values here; the next `touchesBegan` sets them afresh.
    m_startPoint = ui::Point();
}
