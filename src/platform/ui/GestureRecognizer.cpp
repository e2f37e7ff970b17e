/*
 * Arbitrates between gestures that share touches and implements the tap, long press, pan, pinch
 * and swipe recognisers. Touches enter through deliver(), which records them and calls the
 * subclass's touch methods; those, or a timer, call setState(). There a recognition may be
 * refused, held back for a required recogniser, or accepted, which fails competing peers, informs
 * dependents and runs the actions. afterEvent() must follow delivery, because it resets finished
 * gestures once their touches are up and fails those that recognised nothing. Recognisers must be
 * owned by shared_ptr, since these paths use shared_from_this().
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/UiDispatch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
double distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}
bool isActive(GestureState s)
{
    return s == GestureState::Began || s == GestureState::Changed;
}
} // namespace

GestureRecognizer::GestureRecognizer(Action action)
{
    // An empty std::function throws when called, so it is dropped here and setState() can call
    // each action without checking.
    if (action)
        m_actions.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action)
{
    if (action)
        m_actions.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool e)
{
    m_enabled = e;
    // An active gesture is cancelled, so its actions hear of the end. One still possible with
    // touches down fails silently, which also releases recognisers waiting for it.
    if (!e && isActive(m_state))
        setState(GestureState::Cancelled);
    else if (!e && m_state == GestureState::Possible && !m_touches.empty())
        setState(GestureState::Failed);
}

// Collects the other recognisers listed on this one's current touches. Two fingers on one view
// list the same recognisers twice, hence the duplicate check. The result holds strong references,
// so peers stay alive while the caller runs handlers on them. With no touches left the list is
// empty.
std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::peers()
{
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (const TouchPtr& t : m_touches)
        for (const auto& weak : t->gestureRecognizers())
            if (auto r = weak.lock())
                if (r.get() != this && std::find(out.begin(), out.end(), r) == out.end())
                    out.push_back(r);
    return out;
}

// One yes from either side is enough. Each side is asked with itself as the first argument, and
// its handler, when set, decides without its delegate being consulted.
bool GestureRecognizer::simultaneousWith(GestureRecognizer* other)
{
    auto ask = [](GestureRecognizer* a, GestureRecognizer* b) {
        if (a->shouldRecognizeSimultaneouslyHandler)
            return a->shouldRecognizeSimultaneouslyHandler(a, b);
        if (auto d = a->delegate())
            return d->shouldRecognizeSimultaneously(a, b);
        return false;
    };
    return ask(this, other) || ask(other, this);
}

bool GestureRecognizer::excludes(GestureRecognizer* other)
{
    // The direction matters: this one must be able to prevent, and the other must accept being
    // prevented. canBegin() asks it of an active peer against this one, failOthers() of this one
    // against its peers.
    return !simultaneousWith(other) && canPreventGestureRecognizer(other) && other->canBePreventedByGestureRecognizer(this);
}

bool GestureRecognizer::canBegin()
{
    // A set handler replaces the delegate's answer entirely. With neither present, the gesture may
    // begin unless an active peer excludes it.
    if (shouldBeginHandler ? !shouldBeginHandler(this) : (delegate() && !delegate()->gestureRecognizerShouldBegin(this)))
        return false;
    for (auto& other : peers())
        if (isActive(other->m_state) && other->excludes(this))
            return false; // another gesture already owns these touches
    return true;
}

// Only peers still possible are failed. An active peer that excludes this one has already stopped
// it in canBegin(), and one that does not may run alongside.
void GestureRecognizer::failOthers()
{
    for (auto& other : peers())
        if (other->m_state == GestureState::Possible && excludes(other.get()))
            other->markFailed();
}

// Bypasses setState(), so no action runs and reset() is not called here. Subclass timers therefore
// keep running, and their callbacks must check the state. The state changes before dependents are
// told, because they look at it to decide whether they are still blocked.
void GestureRecognizer::markFailed()
{
    if (m_state != GestureState::Possible)
        return;
    auto keep = shared_from_this();
    m_state = GestureState::Failed;
    m_pending = GestureState::Possible;
    notifyDependents(true);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other)
{
    if (!other || other.get() == this)
        return;
    // Both links are weak, so neither recogniser keeps the other alive. The forward link is read
    // when this one tries to recognise, the backward one when the other fails or recognises.
    m_requiredToFail.push_back(other);
    other->m_dependents.push_back(weak_from_this());
}

GestureRecognizer* GestureRecognizer::blockingRequirement() const
{
    for (const auto& weak : m_requiredToFail)
        if (auto r = weak.lock())
            if (r->m_enabled && r->m_state == GestureState::Possible && r->m_engaged)
                return r.get();
    return nullptr;
}

bool GestureRecognizer::requirementRecognized() const
{
    for (const auto& weak : m_requiredToFail)
        if (auto r = weak.lock())
            if (r->hasRecognized())
                return true;
    return false;
}

void GestureRecognizer::notifyDependents(bool failed)
{
    // Strong references are gathered before any call, since a dependent's actions may add
    // requirements or release recognisers and so change m_dependents during the loop.
    std::vector<std::shared_ptr<GestureRecognizer>> dependents;
    for (const auto& weak : m_dependents)
        if (auto d = weak.lock())
            dependents.push_back(d);
    m_dependents.erase(std::remove_if(m_dependents.begin(), m_dependents.end(), [](auto& w) { return w.expired(); }),
                       m_dependents.end());
    for (auto& d : dependents) {
        if (failed)
            d->requiredFailed();
        else
            d->requiredRecognized();
    }
}

void GestureRecognizer::requiredFailed()
{
    // Continues only if a recognition is held back and no other requirement still blocks it. With
    // two requirements, the first failure returns here and the second lets the gesture through.
    if (m_pending == GestureState::Possible || m_state != GestureState::Possible || blockingRequirement())
        return;
    // The last requirement failed: the held-back recognition happens now.
    GestureState s = m_pending;
    m_pending = GestureState::Possible;
    // Going through setState() again repeats the arbitration, so the held recognition can still be
    // refused by canBegin().
    setState(s);
}

void GestureRecognizer::requiredRecognized()
{
    if (m_state != GestureState::Possible)
        return;
    auto keep = shared_from_this();
    markFailed();
    // With the fingers already up, as for a single tap waiting on a double tap, there may be no
    // later event to reset this one, so it is done now.
    if (m_touches.empty())
        reset();
}

void GestureRecognizer::setState(GestureState s)
{
    // An action may drop the last outside reference to this recogniser; this one keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    const GestureState old = m_state;
    if (old == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended)) {
        // The order matters. A required recogniser that has recognised settles the matter, one
        // still undecided postpones it, and only then does canBegin() ask the handler or delegate,
        // so they are not asked about a recognition that is merely held back.
        if (requirementRecognized()) {
            s = GestureState::Failed;
        } else if (blockingRequirement()) {
            m_pending = s; // held back until the requirement fails
            return;
        } else if (!canBegin()) {
            s = GestureState::Failed;
        }
    }
    if (s == GestureState::Failed || s == GestureState::Possible)
        m_pending = GestureState::Possible;
    // Only legal moves: from possible to anything; from began/changed to changed, ended or cancelled.
    bool legal = old == GestureState::Possible || (isActive(old) && s != GestureState::Possible &&
                                                   s != GestureState::Began && s != GestureState::Failed) ||
                 s == GestureState::Possible;
    // Late calls end here: once a gesture has failed or ended, a stray Ended or Changed is ignored
    // until reset() brings it back to possible.
    if (!legal)
        return;
    // Stored before anyone is told, because dependents and peers read this state. With the old
    // value, requiredFailed() would still find this recogniser blocking.
    m_state = s;
    if (old == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended)) {
        failOthers();
        notifyDependents(false);
    } else if (old == GestureState::Possible && s == GestureState::Failed) {
        notifyDependents(true);
    }
    bool fire = s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
                (s == GestureState::Cancelled && isActive(old));
    if (fire) {
        // Runs over a copy so that an action can add or remove targets. A change made during the
        // loop applies from the next firing.
        auto actions = m_actions;
        for (auto& a : actions)
            a(*this);
    }
    // During touchesEnded() the lifting touches are still in m_touches, so this applies mainly to
    // timers and released recognitions. Otherwise afterEvent() does the reset.
    if ((s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed) && m_touches.empty()) {
        // Nothing is down any more: over at once.
        reset();
    }
}

Point GestureRecognizer::locationInView(const View* view) const
{
    // Falls back to the last delivered location when no touch is down. Without a view, or once the
    // window is gone, the result stays in window coordinates.
    Point p = m_lastLocation;
    if (!m_touches.empty()) {
        double x = 0, y = 0;
        for (auto& t : m_touches) {
            x += t->locationInWindow().x;
            y += t->locationInWindow().y;
        }
        p = Point(x / m_touches.size(), y / m_touches.size());
    }
    auto window = m_lastWindow.lock();
    if (!view || !window)
        return p;
    return window->convertPointToView(p, view);
}

Point GestureRecognizer::locationOfTouch(int index, const View* view) const
{
    if (index < 0 || index >= int(m_touches.size()))
        return Point();
    return m_touches[size_t(index)]->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event*) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event*) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event*) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event*) {}

// Returns to idle without telling dependents, so a failure has to be announced before this runs.
// Overrides must stop their timers, or a callback from this attempt could act on the next one.
void GestureRecognizer::reset()
{
    m_state = GestureState::Possible;
    m_touches.clear();
    m_engaged = false;
    m_pending = GestureState::Possible;
}

bool GestureRecognizer::acceptsTouch(const Touch& touch)
{
    // A disabled or unattached recogniser refuses before any handler or delegate is asked.
    if (!m_enabled || !m_view)
        return false;
    if (shouldReceiveTouchHandler)
        return shouldReceiveTouchHandler(this, touch);
    if (auto d = delegate())
        return d->shouldReceiveTouch(this, touch);
    return true;
}

void GestureRecognizer::deliver(TouchPhase phase, const TouchSet& touches, const Event* event)
{
    if (touches.empty())
        return;
    auto keep = shared_from_this();
    for (auto& t : touches) {
        m_lastLocation = t->locationInWindow();
        m_lastWindow = t->window();
    }
    // New touches are added before the subclass is called, so numberOfTouches() already counts
    // them in touchesBegan().
    if (phase == TouchPhase::Began) {
        m_engaged = true;
        for (auto& t : touches)
            if (std::find(m_touches.begin(), m_touches.end(), t) == m_touches.end())
                m_touches.push_back(t);
    }
    // A recognition held back for a requirement takes no more input.
    const bool interested = (m_state == GestureState::Possible && m_pending == GestureState::Possible) ||
                            isActive(m_state);
    // After a failure or an end, later events still update the touch list but no longer reach the
    // subclass. Touch methods can therefore assume the state is possible, began or changed.
    if (interested) {
        switch (phase) {
        case TouchPhase::Began:
            touchesBegan(touches, event);
            break;
        case TouchPhase::Moved:
            touchesMoved(touches, event);
            break;
        case TouchPhase::Ended:
            touchesEnded(touches, event);
            break;
        case TouchPhase::Cancelled:
            touchesCancelled(touches, event);
            break;
        case TouchPhase::Stationary:
            break;
        }
    }
    // Lifted touches are removed only after the subclass has run. In touchesEnded(),
    // numberOfTouches() minus the size of the set is thus the number of fingers remaining.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        for (auto& t : touches)
            m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
}

void GestureRecognizer::afterEvent()
{
    // A held-back recognition is neither reset nor failed here, even with no touches left; it
    // waits for its requirement.
    if (m_touches.empty() && (m_state == GestureState::Ended || m_state == GestureState::Cancelled ||
                              m_state == GestureState::Failed))
        reset();
    else if (m_touches.empty() && m_state == GestureState::Possible && m_pending == GestureState::Possible &&
             m_engaged && !waitsForMoreTouches()) {
        // All touches are up and nothing was recognised: this gesture failed.
        setState(GestureState::Failed);
    }
}

int GestureRecognizer::startTimer(double seconds, std::function<void()> fn)
{
    // The callback holds only a weak reference, so a pending timer does not keep the recogniser
    // alive. Locking it also keeps the raw this captured by the subclasses valid while fn runs.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    return performDelayed(seconds, [weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn();
    });
}

void GestureRecognizer::stopTimer(int& id)
{
    // Zero means no timer, so this can be called repeatedly and from reset() whether or not one is
    // pending.
    if (id)
        cancelDelayed(id);
    id = 0;
}

// ---- tap ----------------------------------------------------------------------------------------------------

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    stopTimer(m_timer);
    if (numberOfTouches() > m_touchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    // Remembers the most fingers down at once during this tap, as they may lift one at a time and
    // the count at the end would be too low.
    m_maxTouches = std::max(m_maxTouches, numberOfTouches());
    // True only when every touch is new, so a second finger does not move the reference point, but
    // each tap of a multi-tap sets its own.
    if (numberOfTouches() == int(touches.size()))
        m_start = touches.front()->locationInWindow();
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    for (auto& t : touches)
        if (distance(t->locationInWindow(), m_start) > kAllowableMovement) {
            setState(GestureState::Failed);
            return;
        }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event*)
{
    // With two fingers lifting separately, the first end sees 2 > 1 and returns. The second sees 1
    // > 1, goes on, and compares the remembered maximum of 2 with the required number.
    if (numberOfTouches() > int(touches.size()))
        return; // wait for the other fingers
    if (m_maxTouches < m_touchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    m_maxTouches = 0;
    ++m_taps;
    // For a double tap the first lift makes m_taps 1 and starts the timer; the second makes it 2
    // and recognises.
    if (m_taps >= m_tapsRequired) {
        setState(GestureState::Recognized);
        return;
    }
    // Wait for the next tap; fail when it does not come in time.
    m_timer = startTimer(kMaximumTapInterval, [this] {
        // While m_timer is nonzero, waitsForMoreTouches() keeps afterEvent() from failing the
        // gesture between taps. It is cleared first because the timer has already fired. The
        // failure below then releases a single tap waiting on this one.
        m_timer = 0;
        if (state() == GestureState::Possible)
            setState(GestureState::Failed);
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event*)
{
    setState(GestureState::Failed);
}

void TapGestureRecognizer::reset()
{
    stopTimer(m_timer);
    m_taps = 0;
    m_maxTouches = 0;
    GestureRecognizer::reset();
}

// ---- long press ---------------------------------------------------------------------------------------------

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    // A finger joining others already down neither restarts the press nor moves its starting
    // point.
    if (numberOfTouches() != int(touches.size()))
        return;
    m_start = touches.front()->locationInWindow();
    stopTimer(m_timer);
    m_timer = startTimer(m_minimum, [this] {
        m_timer = 0;
        // Arbitration can fail this recogniser without stopping the timer, so the state is checked
        // again before beginning.
        if (state() == GestureState::Possible && numberOfTouches() > 0)
            setState(GestureState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    // The movement limit applies only until the press begins. After that, movement of any size
    // reports a change.
    if (state() == GestureState::Possible) {
        for (auto& t : touches)
            if (distance(t->locationInWindow(), m_start) > m_allowable) {
                stopTimer(m_timer);
                setState(GestureState::Failed);
                return;
            }
    } else {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event*)
{
    stopTimer(m_timer);
    // Lifting any finger finishes the press: too early it fails, and once begun it ends.
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const Event*)
{
    stopTimer(m_timer);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void LongPressGestureRecognizer::reset()
{
    stopTimer(m_timer);
    GestureRecognizer::reset();
}

// ---- pan ----------------------------------------------------------------------------------------------------

Point PanGestureRecognizer::centroid() const
{
    if (touches().empty())
        return m_current;
    double x = 0, y = 0;
    for (auto& t : touches()) {
        x += t->locationInWindow().x;
        y += t->locationInWindow().y;
    }
    return Point(x / touches().size(), y / touches().size());
}

Point PanGestureRecognizer::vectorInView(Point v, const View* view) const
{
    if (!view)
        return v;
    // Map the vector through the view's coordinates (rotation and scale, no translation).
    Point a = view->convertPointFromView(Point(0, 0), nullptr);
    Point b = view->convertPointFromView(v, nullptr);
    // Any offset of the view is present in both converted points and cancels out, leaving just
    // rotation and scale.
    return b - a;
}

Point PanGestureRecognizer::translationInView(const View* view) const
{
    return vectorInView(m_current - m_origin, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view)
{
    Point inWindow = translation;
    if (view) {
        Point a = view->convertPointToView(Point(0, 0), nullptr);
        Point b = view->convertPointToView(translation, nullptr);
        inWindow = b - a;
    }
    // Translation is always m_current minus m_origin, so moving the origin sets it. With the
    // current point at (50, 20) and a translation of (5, 0), the origin becomes (45, 20) and later
    // movement adds to 5.
    m_origin = m_current - inWindow;
}

Point PanGestureRecognizer::velocityInView(const View* view) const
{
    if (m_samples.size() < 2)
        return Point();
    const Sample& last = m_samples.back();
    // Use the oldest sample within the last 0.1 s (at least the one before the last).
    size_t i = m_samples.size() - 2;
    // With samples at 0, 0.04, 0.08 and 0.12 s, the search goes back to 0.04, as 0.12 s would be
    // too long. A move of 16 points over those 0.08 s gives 200 points per second.
    while (i > 0 && last.t - m_samples[i - 1].t <= 0.1)
        --i;
    const Sample& first = m_samples[i];
    double dt = last.t - first.t;
    // Samples can share a timestamp; zero is returned rather than dividing by it.
    if (dt <= 0)
        return Point();
    return vectorInView(Point((last.p.x - first.p.x) / dt, (last.p.y - first.p.y) / dt), view);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    if (numberOfTouches() > m_maxTouches) {
        // Too many fingers fail a pan that has not begun, but do not interrupt one in progress.
        if (state() == GestureState::Possible)
            setState(GestureState::Failed);
        return;
    }
    Point c = centroid();
    if (state() == GestureState::Possible) {
        // Before the pan begins, each new finger restarts the measurement, so the jump of the
        // centroid does not count as movement.
        m_origin = c;
    } else {
        // A finger joined: keep the translation continuous.
        m_origin = m_origin + (c - m_current);
    }
    // In one dimension: with origin 80 and current 100, a finger that moves the centroid to 150
    // shifts the origin to 130, and the translation stays 20.
    m_current = c;
    m_samples.push_back({c, touches.front()->timestamp()});
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    Point c = centroid();
    m_current = c;
    m_samples.push_back({c, touches.front()->timestamp()});
    // Bounds the history: the 33rd sample drops the 16 oldest, leaving 17 for velocityInView().
    if (m_samples.size() > 32)
        m_samples.erase(m_samples.begin(), m_samples.begin() + 16);
    if (state() == GestureState::Possible) {
        // The origin is not moved on beginning, so the first action already sees a translation of
        // more than kHysteresis. Position and sample are stored earlier because setState() runs
        // the actions at once.
        if (numberOfTouches() >= m_minTouches && distance(c, m_origin) > kHysteresis)
            setState(GestureState::Began);
    } else {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event*)
{
    if (numberOfTouches() > int(touches.size())) {
        // Some fingers remain: keep going from their centroid.
        return;
    }
    if (!touches.empty()) {
        m_current = touches.front()->locationInWindow();
        // Recorded before the state changes, so actions handling the end get a velocity that
        // includes the lift.
        m_samples.push_back({m_current, touches.front()->timestamp()});
    }
    if (state() == GestureState::Possible)
        setState(GestureState::Failed);
    else
        setState(GestureState::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event*)
{
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PanGestureRecognizer::reset()
{
    // Runs after the actions for the end, so translation and velocity are readable inside them but
    // are zero once the gesture is reset.
    m_samples.clear();
    m_origin = m_current = Point();
    GestureRecognizer::reset();
}

// ---- pinch --------------------------------------------------------------------------------------------------

double PinchGestureRecognizer::spread() const
{
    // Measures between the two touches that have been down longest; further fingers are ignored.
    if (touches().size() < 2)
        return 0;
    return distance(touches()[0]->locationInWindow(), touches()[1]->locationInWindow());
}

void PinchGestureRecognizer::setScale(double s)
{
    // Rebase so the next movement continues from `s`.
    double d = spread();
    // At a distance of 200, setting the scale to 1 makes m_initial 200, so spreading to 250 then
    // gives 1.25. Without a positive distance and scale there is nothing to divide, and the old
    // base stays.
    if (d > 0 && s > 0)
        m_initial = d / s;
    m_scale = s;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    if (numberOfTouches() == 2 && state() == GestureState::Possible) {
        // If one finger lifts and another lands before the pinch begins, the base distance is
        // measured afresh here.
        m_initial = spread();
        m_lastTime = touches.front()->timestamp();
    } else if (numberOfTouches() > 2 && state() == GestureState::Possible) {
        setState(GestureState::Failed);
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    // m_initial is zero before a second finger lands, or when both touch the same point; returning
    // avoids dividing by it.
    if (numberOfTouches() < 2 || m_initial <= 0)
        return;
    const double d = spread();
    if (state() == GestureState::Possible) {
        if (std::abs(d - m_initial) <= kHysteresis)
            return;
        // From a base of 100, a distance of 108 is still within kHysteresis, while 110 begins the
        // pinch with a scale of 1.1.
        m_scale = d / m_initial;
        setState(GestureState::Began);
        return;
    }
    const double t = touches.front()->timestamp();
    const double s = d / m_initial;
    // Events with the same timestamp keep the previous velocity, as there is no time to divide by.
    if (t > m_lastTime)
        m_velocity = (s - m_scale) / (t - m_lastTime);
    m_lastTime = t;
    m_scale = s;
    setState(GestureState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const Event*)
{
    const int remaining = numberOfTouches() - int(touches.size());
    if (state() == GestureState::Possible) {
        if (remaining == 0)
            setState(GestureState::Failed);
        return;
    }
    // A begun pinch needs two fingers: going from three to two continues it, from two to one ends
    // it. Before it begins, one remaining finger may still be joined by another.
    if (remaining < 2)
        setState(GestureState::Ended);
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, const Event*)
{
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PinchGestureRecognizer::reset()
{
    m_initial = 0;
    m_scale = 1;
    m_velocity = 0;
    GestureRecognizer::reset();
}

// ---- swipe --------------------------------------------------------------------------------------------------

Point SwipeGestureRecognizer::startLocationInView(const View* view) const
{
    // The start is kept when the gesture resets, as this class has no reset() of its own, and is
    // replaced by the next first touch. Without a view or window it is returned in window
    // coordinates.
    auto window = m_startWindow.lock();
    if (!view || !window)
        return m_start;
    return window->convertPointToView(m_start, view);
}

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*)
{
    if (numberOfTouches() > 1) {
        setState(GestureState::Failed);
        return;
    }
    m_start = touches.front()->locationInWindow();
    m_startTime = touches.front()->timestamp();
    m_startWindow = touches.front()->window();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*)
{
    const Touch& t = *touches.front();
    const Point d = t.locationInWindow() - m_start;
    if (t.timestamp() - m_startTime > kMaximumDuration) {
        setState(GestureState::Failed);
        return;
    }
    const bool horizontal = std::abs(d.x) >= std::abs(d.y);
    const double along = horizontal ? std::abs(d.x) : std::abs(d.y);
    const double across = horizontal ? std::abs(d.y) : std::abs(d.x);
    // Small sideways wobble is tolerated up to half of kMinimumDistance. Beyond that the ratio
    // counts: a move of (40, 20) passes since 20 is below 24, but (30, 20) fails since 20 exceeds
    // 18.
    if (across > kMinimumDistance / 2 && across > along * kStraightness) {
        setState(GestureState::Failed); // not a straight stroke
        return;
    }
    if (along < kMinimumDistance)
        return;
    SwipeDirection dir = horizontal ? (d.x > 0 ? SwipeDirectionRight : SwipeDirectionLeft)
                                    : (d.y > 0 ? SwipeDirectionDown : SwipeDirectionUp);
    // Directions are single bits, so m_direction may allow several. A full stroke in a direction
    // that is not allowed fails instead of waiting for the finger to turn.
    if (!(m_direction & dir)) {
        setState(GestureState::Failed);
        return;
    }
    // Set before the state changes, because the actions run inside setState() and may ask for the
    // direction.
    m_recognized = dir;
    setState(GestureState::Recognized);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event*)
{
    // Recognition happens during movement, so a finger that lifts while the state is still
    // possible did not complete the stroke.
    if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, const Event*)
{
    if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

} // namespace ui
