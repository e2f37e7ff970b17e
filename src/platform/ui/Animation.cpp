/*
 * Turns property changes made inside animation blocks into timed records kept on the views, and
 * reports to each block when its records are over. A block pushed on the stack supplies the
 * duration, delay, options and completion group for changes made while it is on top; closing it
 * lets the group complete once its pending count is zero. A timer on the main thread ticks while
 * some view has records or spins, retires finished records and asks for redraws. The values shown
 * are computed from the clock on demand, so a tick stores no intermediate values. The animator
 * holds raw view pointers, so a view must be reported through viewDestroyed before it goes.
 */
#include "platform/ui/Animation.h"

#include "platform/ui/Screen.h"
#include "platform/ui/UiDispatch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace ui {

namespace {

bool g_completesImmediately = false;
bool g_enabled = true;
bool g_spinnersAtRest = false;

// Cubic Bézier timing through (0,0), (x1,y1), (x2,y2), (1,1): solve x(t) = time, return y(t).
double bezier(double x1, double y1, double x2, double y2, double time)
{
    // The end points 0 and 1 are built in, so only the two inner control values are passed. For
    // ease-in-out at time 0.5, x comes to 0.1575 + 0.2175 + 0.125 = 0.5, which matches at once,
    // and y is 0.5 too.
    auto sample = [](double a1, double a2, double t) {
        double u = 1 - t;
        return 3 * u * u * t * a1 + 3 * u * t * t * a2 + t * t * t;
    };
    auto derivative = [](double a1, double a2, double t) {
        double u = 1 - t;
        return 3 * u * u * a1 + 6 * u * t * (a2 - a1) + 3 * t * t * (1 - a2);
    };
    // Newton's method starts from t = time and usually settles in a few steps. It gives up where
    // the curve is nearly flat, since dividing by a tiny slope would throw t far away.
    double t = time;
    for (int i = 0; i < 8; ++i) {
        double x = sample(x1, x2, t) - time;
        if (std::abs(x) < 1e-7)
            return sample(y1, y2, t);
        double dx = derivative(x1, x2, t);
        if (std::abs(dx) < 1e-6)
            break;
        t -= x / dx;
    }
    // Bisection is the fallback: x grows with t for the curves used here, so halving the interval
    // closes in on the answer without needing a slope.
    double lo = 0, hi = 1;
    t = time;
    for (int i = 0; i < 40; ++i) {
        double x = sample(x1, x2, t);
        if (std::abs(x - time) < 1e-7)
            break;
        (x < time ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return sample(y1, y2, t);
}

// Seconds since the first call, so values mean something only relative to each other. Record begin
// times and ticks must both come from here.
double clock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

// Only the curve bits of options are read, so a whole option set can be passed. A curve value not
// listed falls back to ease-in-out.
double animationCurveValue(unsigned options, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (options & AnimationCurveMask) {
    case AnimationCurveEaseIn:
        return bezier(0.42, 0, 1, 1, t);
    case AnimationCurveEaseOut:
        return bezier(0, 0, 0.58, 1, t);
    case AnimationCurveLinear:
        return t;
    case AnimationCurveKeyboard:
        return bezier(0.1, 0.76, 0.55, 0.9, t);
    default:
        return bezier(0.42, 0, 0.58, 1, t);
    }
}

void AnimationGroup::animationEnded(bool ok)
{
    if (!ok)
        finished = false;
    --pending;
    fireIfDone();
}

// Completes a group at most once, and only after its block has closed; otherwise a record replaced
// while the block still runs could bring pending to zero too early. The completion is posted to
// the main loop instead of called here, so it cannot change views or records while the animator is
// walking them.
void AnimationGroup::fireIfDone()
{
    if (!closed || pending > 0 || fired)
        return;
    fired = true;
    if (completion) {
        auto fn = std::move(completion);
        completion = nullptr;
        bool ok = finished;
        postToMainLoop([fn = std::move(fn), ok] { fn(ok); });
    }
}

// Before begin the result is 0, so a delayed animation holds its starting value. A zero duration
// counts as complete as soon as the delay is over.
double PropertyAnimation::fraction(double now, bool* done) const
{
    if (done)
        *done = false;
    if (now < begin)
        return 0;
    double t = duration > 0 ? (now - begin) / duration : 1;
    // A repeating animation never reports done, so it lasts until it is removed or replaced. With
    // autoreverse a cycle is two durations long: t = 3.25 wraps to 1.25 and folds back to 0.75.
    if (options & AnimationRepeat) {
        double cycle = (options & AnimationAutoreverse) ? 2 : 1;
        t = std::fmod(t, cycle);
        if (t > 1)
            t = 2 - t;
    } else if (options & AnimationAutoreverse) {
        // Forward and back take two durations, so the end is at t = 2 and at fraction 0. With
        // begin 10 and duration 0.5, a time of 10.75 gives t = 1.5, folded to 0.5 on the way back.
        if (t >= 2) {
            if (done)
                *done = true;
            return 0;
        }
        if (t > 1)
            t = 2 - t;
    } else if (t >= 1) {
        if (done)
            *done = true;
        return 1;
    }
    return animationCurveValue(options, t);
}

AnimationValue PropertyAnimation::valueAt(double now) const
{
    double f = fraction(now, nullptr);
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            // Both ends must hold the same variant type; std::get throws if they differ.
            const T& b = std::get<T>(to);
            return lerp(a, b, f);
        },
        from);
}

void Animations::setCompletesImmediately(bool on)
{
    g_completesImmediately = on;
}
bool Animations::completesImmediately()
{
    return g_completesImmediately;
}
void Animations::setSpinnersAtRest(bool on)
{
    if (on == g_spinnersAtRest)
        return;
    g_spinnersAtRest = on;
    Screen::main().setNeedsDisplay();
}
bool Animations::spinnersAtRest()
{
    return g_spinnersAtRest;
}
void Animations::setAnimationsEnabled(bool on)
{
    g_enabled = on;
}
bool Animations::animationsEnabled()
{
    return g_enabled;
}
double Animations::now()
{
    return clock();
}
int Animations::runningCount()
{
    return Animator::instance().runningCount();
}
int Animations::inSightCount()
{
    return Animator::instance().inSightCount();
}

// ---- Animator ---------------------------------------------------------------------------------------------

struct Animator::Block {
    double duration, delay;
    unsigned options;
    std::shared_ptr<AnimationGroup> group;
};

// A view is in animating while its own map has records, and the two must be changed together. The
// disabled count is a depth, so nested pushes need as many pops. The QPointer becomes null when
// the application object deletes the timer, which lets ensureTimer make a new one.
struct Animator::Impl {
    std::vector<Block> blocks;
    int disabled = 0;
    std::set<View*> animating;
    std::set<View*> spinning;
    QPointer<QTimer> timer; // owned by the application object
};

Animator& Animator::instance()
{
    static Animator a;
    return a;
}

Animator::Animator() : d(new Impl) {}

bool Animator::inAnimationBlock() const
{
    return !d->blocks.empty() && d->disabled == 0;
}

bool Animator::beginsFromCurrentState() const
{
    return inAnimationBlock() && (d->blocks.back().options & AnimationBeginFromCurrentState);
}

std::optional<AnimationValue> Animator::presentationValue(const View* view, AnimationKey key) const
{
    auto it = view->m_animations.find(int(key));
    if (it == view->m_animations.end())
        return std::nullopt;
    return it->second->valueAt(clock());
}

void Animator::beginBlock(double duration, double delay, unsigned options, std::function<void(bool)> completion)
{
    auto group = std::make_shared<AnimationGroup>();
    group->completion = std::move(completion);
    if (!d->blocks.empty()) {
        // Nested blocks inherit duration and curve unless told otherwise.
        const Block& outer = d->blocks.back();
        if (!(options & AnimationOverrideInheritedDuration) && outer.duration > 0)
            duration = outer.duration;
        if (!(options & AnimationOverrideInheritedCurve) && (options & AnimationCurveMask) == 0)
            options |= outer.options & AnimationCurveMask;
    }
    d->blocks.push_back({std::max(0.0, duration), std::max(0.0, delay), options, group});
}

// The group is copied out first because popping destroys the block. A block that animated nothing
// has no pending records, so its completion is posted right here.
void Animator::endBlock()
{
    if (d->blocks.empty())
        return;
    auto group = d->blocks.back().group;
    d->blocks.pop_back();
    group->closed = true;
    group->fireIfDone();
}

void Animator::pushDisabled()
{
    ++d->disabled;
}
void Animator::popDisabled()
{
    if (d->disabled > 0)
        --d->disabled;
}

// Records a change in the innermost block, replacing a running record of the same property. A
// block with a delay but no duration still gets a record, which holds the old value until the
// delay has passed.
void Animator::propertyChanged(View* view, AnimationKey key, const AnimationValue& from, const AnimationValue& to)
{
    if (!inAnimationBlock() || !g_enabled)
        return;
    const Block& block = d->blocks.back();
    if (g_completesImmediately || (block.duration <= 0 && block.delay <= 0))
        return; // applied at once; the group completes with finished = YES when the block closes
    auto anim = std::make_shared<PropertyAnimation>();
    anim->from = from;
    anim->to = to;
    anim->begin = clock() + block.delay;
    anim->duration = block.duration;
    anim->options = block.options;
    anim->group = block.group;
    // Counted before the replaced record is ended, so the new record is already pending if both
    // belong to one group.
    ++block.group->pending;
    auto& slot = view->m_animations[int(key)];
    std::shared_ptr<PropertyAnimation> old = slot;
    slot = anim;
    d->animating.insert(view);
    if (old && old->group)
        old->group->animationEnded(false); // interrupted by a new animation of the same property
    ensureTimer();
}

void Animator::remove(View* view, int key, bool finished)
{
    auto it = view->m_animations.find(key);
    if (it == view->m_animations.end())
        return;
    // This copy keeps the record alive after the erase, since its group is told last.
    auto anim = it->second;
    view->m_animations.erase(it);
    if (view->m_animations.empty())
        d->animating.erase(view);
    if (anim->group)
        anim->group->animationEnded(finished);
    Screen::main().setNeedsDisplay();
}

void Animator::removeAll(View* view, bool finished)
{
    // The records are moved out and the view is unlisted before any group hears of it, so the
    // bookkeeping is already consistent by then.
    auto anims = std::move(view->m_animations);
    view->m_animations.clear();
    d->animating.erase(view);
    for (auto& [key, anim] : anims)
        if (anim->group)
            anim->group->animationEnded(finished);
    if (!anims.empty())
        Screen::main().setNeedsDisplay();
}

// Switching off leaves the timer running; the next tick stops it if nothing else needs frames.
void Animator::setSpinning(View* view, bool on)
{
    if (on) {
        d->spinning.insert(view);
        ensureTimer();
    } else {
        d->spinning.erase(view);
    }
}

// Drops the raw pointers to a dying view, so it must run while the view's record map still exists.
// Groups waiting on its records are ended as unfinished, or their completions would never come.
void Animator::viewDestroyed(View* view)
{
    d->spinning.erase(view);
    if (d->animating.erase(view)) {
        auto anims = std::move(view->m_animations);
        view->m_animations.clear();
        for (auto& [key, anim] : anims)
            if (anim->group)
                anim->group->animationEnded(false);
    }
}

int Animator::runningCount() const
{
    int n = 0;
    for (View* v : d->animating)
        n += int(v->m_animations.size());
    return n;
}

// Whether `view` shows: in a shown window, with neither it nor any view around it hidden or faded out (as drawn
// now and as it ends, so a view fading in or out shows).
bool Animator::showsOnScreen(const View* view)
{
    for (; view; view = view->m_superviewRaw) {
        if (view->isHidden() || std::max(view->alpha(), view->presentationAlpha()) < 0.01)
            return false;
        if (!view->m_superviewRaw)
            return dynamic_cast<const Window*>(view) != nullptr; // windows start hidden: this one is shown
    }
    return false;
}

int Animator::inSightCount() const
{
    int n = 0;
    for (View* v : d->animating)
        if (showsOnScreen(v))
            n += int(v->m_animations.size());
    return n;
}

void Animator::ensureTimer()
{
    // A timer needs the application object. Without one, records are still kept, but no tick
    // retires them.
    if (!QCoreApplication::instance())
        return;
    if (!d->timer) {
        d->timer = new QTimer(QCoreApplication::instance());
        d->timer->setTimerType(Qt::PreciseTimer);
        d->timer->setInterval(16); // 60 Hz
        QObject::connect(d->timer, &QTimer::timeout, [this] { tick(); });
    }
    if (!d->timer->isActive())
        d->timer->start();
}

void Animator::tick()
{
    const double now = clock();
    // Finished records are gathered first because remove edits the very map and set being walked.
    // The single reading of the clock judges all records at the same instant.
    std::vector<std::pair<View*, int>> ended;
    for (View* v : d->animating)
        for (auto& [key, anim] : v->m_animations) {
            bool done = false;
            anim->fraction(now, &done);
            if (done)
                ended.emplace_back(v, key);
        }
    for (auto& [v, key] : ended)
        if (d->animating.count(v))
            remove(v, key, true);
    // Animations of views that do not show still run to their ends (and their completions), but move nothing
    // on the screen: a frame is drawn only for those that show. An animation's end redraws anyway (remove).
    if (std::any_of(d->animating.begin(), d->animating.end(), showsOnScreen)
        || std::any_of(d->spinning.begin(), d->spinning.end(), showsOnScreen))
        Screen::main().setNeedsDisplay();
    // An idle animator costs no wakeups; the next record or spinning view starts the timer again
    // through ensureTimer.
    if (d->animating.empty() && d->spinning.empty() && d->timer)
        d->timer->stop();
}

} // namespace ui
