#pragma once
// Recognises horizontal swipes over the reader's page without taking the touches from it: the first move of a
// touch decides whether the gesture is horizontal (inside a cone around the horizontal axis), and a later move
// past the swipe distance reports one swipe, left or right, at most one per touch. Paging mode (`horizontalMode`)
// uses a short distance and a wide cone; otherwise the swipe must be longer and flatter. It never blocks and is
// never blocked by other recognisers. Main thread only.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Geometry.h"

#include <functional>

class MGNHorizontalGestureRecognizer : public ui::GestureRecognizer {
public:
    // The tolerances: the horizontal travel a swipe must exceed, and the cone (degrees from the horizontal)
    // of the first move.
    static double swipeDistance(bool horizontalMode) { return horizontalMode ? 15 : 70; }
    static double directionCone(bool horizontalMode) { return horizontalMode ? 73 : 17; }

    using ui::GestureRecognizer::GestureRecognizer;

    // What the delegate hears, and the view touch locations are measured in.
    std::function<void(bool horizontal)> horizontalGestureIsHorizontal;
    std::function<void()> swipedLeft, swipedRight;
    std::function<ui::View*()> delegateView;

    bool horizontalMode() const { return m_horizontalMode; }
    void setHorizontalMode(bool on) { m_horizontalMode = on; }
    ui::Point startPoint() const { return m_startPoint; }
    bool isMovingHorizontal() const { return m_isMovingHorizontal; }
    bool shouldContinueLookingForDirection() const { return m_lookForDirection; }
    bool shouldContinueLookingForSwipe() const { return m_lookForSwipe; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;
    void reset() override;
    bool canPreventGestureRecognizer(const ui::GestureRecognizer*) const override { return false; }
    bool canBePreventedByGestureRecognizer(const ui::GestureRecognizer*) const override { return false; }

private:
    ui::Point locationOf(const ui::TouchSet& touches) const;

    ui::Point m_startPoint;
    bool m_isMovingHorizontal = false, m_lookForDirection = false, m_lookForSwipe = false;
    bool m_horizontalMode = false;
};
