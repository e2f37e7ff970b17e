#pragma once
// Gesture recognisers: a state machine fed with the touches of the views they are attached to (and of those
// views' subviews). Subclasses override the touch calls and set the state; discrete gestures go from possible
// to recognised (ended), continuous ones through began and changed. When one begins, others on the same
// touches fail unless a delegate allows simultaneous recognition.
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer*) { return true; }
    virtual bool shouldReceiveTouch(GestureRecognizer*, const Touch&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer*, GestureRecognizer* other)
    {
        (void)other;
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();

    void addTarget(Action action);
    void removeAllTargets() { m_actions.clear(); }

    GestureState state() const { return m_state; }
    // Subclasses move the state; the kit arbitrates with other recognisers and calls the actions.
    void setState(GestureState state);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool c) { m_cancelsTouchesInView = c; }

    View* view() const { return m_view; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& d) { m_delegate = d; }
    // Alternatives to a delegate object; used when set (they win over the delegate).
    std::function<bool(GestureRecognizer*, const Touch&)> shouldReceiveTouchHandler;
    std::function<bool(GestureRecognizer*, GestureRecognizer*)> shouldRecognizeSimultaneouslyHandler;
    std::function<bool(GestureRecognizer*)> shouldBeginHandler;

    // The centroid of the current touches (the last one after they ended), in `view`'s coordinates.
    Point locationInView(const View* view) const;
    int numberOfTouches() const { return int(m_touches.size()); }
    Point locationOfTouch(int index, const View* view) const;

    // Touch input; the defaults do nothing.
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);
    // Back to possible once the gesture is over; subclasses clear their own state and call the base.
    virtual void reset();

    // Used by the window while delivering touches.
    bool acceptsTouch(const Touch& touch);
    void deliver(TouchPhase phase, const TouchSet& touches, const Event* event);
    void afterEvent();
    bool hasRecognized() const
    {
        return m_state == GestureState::Began || m_state == GestureState::Changed || m_state == GestureState::Ended;
    }

protected:
    const TouchSet& touches() const { return m_touches; }
    // Fails with a delay (multi-tap waits), through the main loop.
    int startTimer(double seconds, std::function<void()> fn);
    void stopTimer(int& id);

private:
    friend class View;
    void setView(View* v) { m_view = v; }
    bool canBegin();
    void failOthers();
    bool simultaneousWith(GestureRecognizer* other);
    std::vector<std::shared_ptr<GestureRecognizer>> peers();

    std::vector<Action> m_actions;
    GestureState m_state = GestureState::Possible;
    bool m_enabled = true, m_cancelsTouchesInView = true;
    View* m_view = nullptr;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    TouchSet m_touches;
    Point m_lastLocation; // window coordinates
    std::weak_ptr<View> m_lastWindow;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int n) { m_tapsRequired = std::max(1, n); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = std::max(1, n); }

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void reset() override;

    static constexpr double kAllowableMovement = 10;  // points
    static constexpr double kMaximumTapInterval = 0.35; // seconds between taps of a multi-tap

private:
    int m_tapsRequired = 1, m_touchesRequired = 1;
    int m_taps = 0;
    int m_maxTouches = 0;
    Point m_start;
    int m_timer = 0;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return m_minimum; }
    void setMinimumPressDuration(double s) { m_minimum = std::max(0.0, s); }
    double allowableMovement() const { return m_allowable; }
    void setAllowableMovement(double p) { m_allowable = std::max(0.0, p); }

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void reset() override;

private:
    double m_minimum = 0.5, m_allowable = 10;
    Point m_start;
    int m_timer = 0;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int minimumNumberOfTouches() const { return m_minTouches; }
    void setMinimumNumberOfTouches(int n) { m_minTouches = std::max(1, n); }
    int maximumNumberOfTouches() const { return m_maxTouches; }
    void setMaximumNumberOfTouches(int n) { m_maxTouches = std::max(1, n); }

    // Movement since the gesture's touches went down (or since setTranslation), in `view`'s coordinates.
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second over the most recent movement.
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void reset() override;

    static constexpr double kHysteresis = 10; // points before a pan begins

private:
    Point centroid() const;
    Point vectorInView(Point windowVector, const View* view) const;
    int m_minTouches = 1, m_maxTouches = 1 << 20;
    Point m_origin; // window coordinates
    Point m_current;
    struct Sample {
        Point p;
        double t;
    };
    std::vector<Sample> m_samples;
};

} // namespace ui
