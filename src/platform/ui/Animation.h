#pragma once
// View property animations: the animation-block context, per-property animation records with the
// platform's timing curves, and the animator that advances them at 60 Hz on the main thread.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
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

// The animatable properties: a view's geometry, alpha and background, its layer's shadow opacity, and a scroll
// view's content inset.
enum class AnimationKey : int { Center, Bounds, Alpha, Transform, BackgroundColor, ShadowOpacity, ContentInset };

using AnimationValue = std::variant<double, Point, Rect, AffineTransform, Color, EdgeInsets>;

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
    // Tests: spinning views (Layer::addRotation) are drawn at their starting angle while on, so a screen with a
    // spinner stops changing once everything else has and can be compared with a stored picture.
    static void setSpinnersAtRest(bool on);
    static bool spinnersAtRest();
    // Animations turned off globally (changes apply at once).
    static void setAnimationsEnabled(bool on);
    static bool animationsEnabled();
    // The animator's clock in seconds.
    static double now();
    // Number of running property animations (all views).
    static int runningCount();
    // Number of running property animations of views that show: in a shown window, with neither the view nor
    // any view around it hidden or faded out (as drawn now and as it ends, so a view fading in or out shows). The
    // others move nothing on the screen, such as a pass of a bar that is off or of a screen that was closed.
    static int inSightCount();
};

// Internal: the animation-block stack and the 60 Hz driver.
class Animator {
public:
    static Animator& instance();
    // Called by a view's setters after the model value changed from `from` to `to`.
    void propertyChanged(View* view, AnimationKey key, const AnimationValue& from, const AnimationValue& to);
    // Whether a change of `key` right now would start from the presentation value (begin from current state).
    bool beginsFromCurrentState() const;
    // The value a running animation of `key` shows now, none when that property of the view is not animating.
    std::optional<AnimationValue> presentationValue(const View* view, AnimationKey key) const;
    // What an animation of `key` starts from when the model value changes from `model`: the value on screen
    // when beginning from the current state, else the model value (the previous animation's target).
    template <typename T>
    AnimationValue startValue(const View* view, AnimationKey key, const T& model) const
    {
        if (beginsFromCurrentState())
            if (auto v = presentationValue(view, key))
                if (const T* t = std::get_if<T>(&*v))
                    return *t;
        return model;
    }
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
    int inSightCount() const;
    void tick();

private:
    Animator();
    static bool showsOnScreen(const View* view);
    void ensureTimer();
    struct Block;
    struct Impl;
    Impl* d;
};

} // namespace ui
