#pragma once
// View property animations: the animation-block context, per-property animation records with the
// platform's timing curves, and the animator that advances them at 60 Hz on the main thread.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <variant>

class QTimer;

namespace ui {

class View;

enum AnimationOptions : unsigned {
    AnimationLayoutSubviews = 1 << 0,
    AnimationAllowUserInteraction = 1 << 1,
    AnimationBeginFromCurrentState = 1 << 2,
    AnimationRepeat = 1 << 3,
    AnimationAutoreverse = 1 << 4,
    AnimationOverrideInheritedDuration = 1 << 5,
    AnimationOverrideInheritedCurve = 1 << 6,
    AnimationCurveEaseInOut = 0 << 16,
    AnimationCurveEaseIn = 1 << 16,
    AnimationCurveEaseOut = 2 << 16,
    AnimationCurveLinear = 3 << 16,
    AnimationCurveKeyboard = 7 << 16, // the keyboard's own curve
    AnimationCurveMask = 0xf << 16,
    AnimationTransitionNone = 0 << 20,
    AnimationTransitionCrossDissolve = 5 << 20,
};

enum class AnimationKey : int { Center, Bounds, Alpha, Transform, BackgroundColor };

using AnimationValue = std::variant<double, Point, Rect, AffineTransform, Color>;

// The value of a timing curve at time fraction t (0...1).
double animationCurveValue(unsigned curveOption, double t);

// One animation block's completion bookkeeping.
struct AnimationGroup {
    std::function<void(bool)> completion;
    int pending = 0;
    bool finished = true;
    bool closed = false; // the block has returned; no more animations join
    bool fired = false;
    void animationEnded(bool finished);
    void fireIfDone();
};

struct PropertyAnimation {
    AnimationValue from, to;
    double begin = 0, duration = 0; // seconds on the animator's clock
    unsigned options = 0;
    std::shared_ptr<AnimationGroup> group;
    // The fraction of the change at `now`, after the curve; done is set once the animation is over.
    double fraction(double now, bool* done) const;
    AnimationValue valueAt(double now) const;
};

class Animations {
public:
    // Tests: animations jump to their end values and completions run on the next turn with finished = true.
    static void setCompletesImmediately(bool on);
    static bool completesImmediately();
    // Animations turned off globally (changes apply at once).
    static void setAnimationsEnabled(bool on);
    static bool animationsEnabled();
    // The animator's clock in seconds.
    static double now();
    // Number of running property animations (all views).
    static int runningCount();
};

// Internal: the animation-block stack and the 60 Hz driver.
class Animator {
public:
    static Animator& instance();
    // Called by a view's setters after the model value changed from `from` to `to`.
    void propertyChanged(View* view, AnimationKey key, const AnimationValue& from, const AnimationValue& to);
    // Whether a change of `key` right now would start from the presentation value (begin from current state).
    bool beginsFromCurrentState() const;
    bool inAnimationBlock() const;
    void beginBlock(double duration, double delay, unsigned options, std::function<void(bool)> completion);
    void endBlock();
    void pushDisabled();
    void popDisabled();
    // Removes the animations of one key or all keys of a view (finished = NO for their groups).
    void remove(View* view, int key, bool finished);
    void removeAll(View* view, bool finished);
    // A view with layer rotations wants frames even without property animations.
    void setSpinning(View* view, bool on);
    void viewDestroyed(View* view);
    int runningCount() const;
    void tick();

private:
    Animator();
    void ensureTimer();
    struct Block;
    struct Impl;
    Impl* d;
};

} // namespace ui
