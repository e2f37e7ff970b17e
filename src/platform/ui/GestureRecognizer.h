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

    // This recogniser recognises only after `other` has failed: a recognition while `other` still follows
    // touches (or waits for more, as a double tap between its taps) is held back and takes effect when `other`
    // fails; it fails when `other` recognises.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    // Whether a recognition is held back waiting for a required recogniser to fail.
    bool isWaitingForFailure() const { return m_pending != GestureState::Possible; }

    // Arbitration overrides: when one recogniser recognises, another on the same touches fails (and an
    // active one keeps another from beginning) only when the first can prevent the second and the second can
    // be prevented by the first. A subclass answering NO to both never blocks and is never blocked.
    virtual bool canPreventGestureRecognizer(const GestureRecognizer* other) const
    {
        (void)other;
        return true;
    }
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer* other) const
    {
        (void)other;
        return true;
    }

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
    // Whether the gesture, with all its touches up and nothing recognised, still waits for more (a multi-tap
    // between taps). When it does not, it has failed.
    virtual bool waitsForMoreTouches() const { return false; }
    // Fails with a delay (multi-tap waits), through the main loop.
    int startTimer(double seconds, std::function<void()> fn);
    void stopTimer(int& id);

private:
    friend class View;
    void setView(View* v) { m_view = v; }
    bool canBegin();
    void failOthers();
    bool simultaneousWith(GestureRecognizer* other);
    // Whether this one, recognising, excludes `other` (not simultaneous, and both agree it may).
    bool excludes(GestureRecognizer* other);
    std::vector<std::shared_ptr<GestureRecognizer>> peers();
    // Marks this one failed (arbitration) and tells the recognisers that wait for it.
    void markFailed();
    void notifyDependents(bool failed);
    void requiredFailed();
    void requiredRecognized();
    // The first required recogniser that may still recognise; nullptr when none.
    GestureRecognizer* blockingRequirement() const;
    bool requirementRecognized() const;

    std::vector<Action> m_actions;
    GestureState m_state = GestureState::Possible;
    bool m_enabled = true, m_cancelsTouchesInView = true;
    View* m_view = nullptr;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    TouchSet m_touches;
    Point m_lastLocation; // window coordinates
    std::weak_ptr<View> m_lastWindow;
    // Touches came since the last reset: the gesture may still recognise.
    bool m_engaged = false;
    GestureState m_pending = GestureState::Possible; // a recognition held back
    std::vector<std::weak_ptr<GestureRecognizer>> m_requiredToFail, m_dependents;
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

protected:
    bool waitsForMoreTouches() const override { return m_timer != 0; }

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

// Two fingers moving apart or together: `scale` is their distance over the distance when the gesture began.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale() const { return m_scale; }
    void setScale(double s);
    // Scale change per second over the most recent movement.
    double velocity() const { return m_velocity; }

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void reset() override;

    static constexpr double kHysteresis = 8; // points of distance change before a pinch begins

private:
    double spread() const;
    double m_initial = 0, m_scale = 1, m_velocity = 0, m_lastTime = 0;
};

enum SwipeDirection : unsigned { SwipeDirectionRight = 1, SwipeDirectionLeft = 2, SwipeDirectionUp = 4,
                                 SwipeDirectionDown = 8 };

// A quick straight stroke in one of the allowed directions: recognised once the finger has gone
// kMinimumDistance along it, mostly straight, within kMaximumDuration; fails otherwise.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return m_direction; }
    void setDirection(unsigned d) { m_direction = d ? d : unsigned(SwipeDirectionRight); }
    // The direction of the stroke that was recognised.
    SwipeDirection recognizedDirection() const { return m_recognized; }
    // Where the stroke started, in `view`'s coordinates.
    Point startLocationInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

    static constexpr double kMinimumDistance = 30;  // points
    static constexpr double kMaximumDuration = 0.6; // seconds
    static constexpr double kStraightness = 0.6;    // largest cross movement per point along

private:
    unsigned m_direction = SwipeDirectionRight;
    SwipeDirection m_recognized = SwipeDirectionRight;
    Point m_start; // window coordinates
    double m_startTime = 0;
    std::weak_ptr<View> m_startWindow;
};

} // namespace ui
