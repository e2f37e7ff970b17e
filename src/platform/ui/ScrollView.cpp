/*
 * Scrolls and zooms content by moving the origin of the view's own bounds, which is the content
 * offset. Drags, timed motions and zooms all end in setContentOffset(Point), which moves the
 * origin and tells the delegate. handlePan follows the finger and on release picks a resting point
 * for startMotion; a timer then runs motionStep until finishMotion reports the end. Pinches and
 * animated zooms go through applyZoom, which sets scale, content size and offset together. The
 * state flags say who owns the offset at the moment, and stopScrolling has to run before a new
 * programmatic motion takes over.
 */
#include "platform/ui/ScrollView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
ScrollView::ContentOffsetFilter& offsetFilter()
{
    // One filter serves every scroll view in the process; it is built on first use.
    static ScrollView::ContentOffsetFilter f;
    return f;
}

// Past an edge the content follows the finger at a falling rate, as a rubber band.
double rubberBand(double excess, double dimension)
{
    // A zero dimension would divide by zero below, so a view without size gets no stretch.
    if (dimension <= 0)
        return 0;
    double sign = excess < 0 ? -1 : 1;
    double x = std::abs(excess);
    // The result starts at 0.55 of the excess and approaches the dimension without reaching it.
    // With a dimension of 480, an excess of 100 gives 480 * (1 - 1 / 1.1146), about 49 points.
    return sign * (1 - 1 / (x * 0.55 / dimension + 1)) * dimension;
}
} // namespace

// The 60 Hz timer that drives deceleration and animated offsets.
class ScrollView::Ticker {
public:
    // Keeps a plain pointer to the view. That holds because the view owns the ticker and deletes
    // it in its destructor, so the timers end with it.
    explicit Ticker(ScrollView* view)
    {
        timer.setInterval(16);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [view] { view->motionStep(); });
        // Redraws the indicators while they fade.
        fade.setInterval(33);
        QObject::connect(&fade, &QTimer::timeout, [view, this] {
            // Redrawing comes before the stop test, so the last tick still asks for a draw at
            // alpha 0 and no faint indicator stays on screen.
            view->setNeedsDisplay();
            if (view->scrollIndicatorAlpha() <= 0 && !view->contentMoving())
                fade.stop();
        });
    }
    QTimer timer;
    QTimer fade;
};

ScrollView::ScrollView(const Rect& frame) : View(frame)
{
    setClipsToBounds(true);
    m_pan = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& r) {
        handlePan(static_cast<PanGestureRecognizer&>(r));
    });
    m_pan->setMaximumNumberOfTouches(2);
    addGestureRecognizer(m_pan);
    m_pinch = std::make_shared<PinchGestureRecognizer>([this](GestureRecognizer& r) {
        handlePinch(static_cast<PinchGestureRecognizer&>(r));
    });
    m_pinch->setEnabled(false); // until the zoom limits differ
    // A pinch also moves the content: it runs with the pan.
    m_pinch->shouldRecognizeSimultaneouslyHandler = [this](GestureRecognizer*, GestureRecognizer* other) {
        // Only this view's own pan may run alongside the pinch; any other recognizer gets a no
        // from this handler.
        return other == m_pan.get();
    };
    // Without a view to zoom the pinch does not begin, even when the limits allow it.
    m_pinch->shouldBeginHandler = [this](GestureRecognizer*) { return zoomingView() != nullptr; };
    addGestureRecognizer(m_pinch);
}

ScrollView::~ScrollView()
{
    delete m_ticker;
}

// Replaces the filter for all scroll views at once; an empty one turns filtering off.
void ScrollView::setContentOffsetFilter(ContentOffsetFilter filter)
{
    offsetFilter() = std::move(filter);
}

// Does not clamp, so a rubber-band drag can hold the content past an edge; callers that need a
// legal offset clamp first. A NaN coordinate is ignored, and an offset equal to the current one
// causes no redraw and no callback.
void ScrollView::setContentOffset(Point offset)
{
    if (std::isnan(offset.x) || std::isnan(offset.y))
        return;
    // The filter runs before the comparison, so an offset it maps back to the current one counts
    // as no move.
    if (offsetFilter())
        offset = offsetFilter()(*this, offset);
    Rect b = bounds();
    if (offset == b.origin)
        return;
    setBounds(Rect(offset, b.size));
    indicatorsActivity();
    if (auto d = delegate())
        d->scrollViewDidScroll(this);
}

// Ends any running motion first. The end-of-animation callback comes for animated calls only: at
// once when animations complete immediately, otherwise from finishMotion, and even when the offset
// did not change.
void ScrollView::setContentOffset(Point offset, bool animated)
{
    stopScrolling();
    if (!animated || Animations::completesImmediately()) {
        setContentOffset(offset);
        if (animated)
            if (auto d = delegate())
                d->scrollViewDidEndScrollingAnimation(this);
        return;
    }
    startMotion(offset, 0.3, false);
}

void ScrollView::setContentInset(const EdgeInsets& e)
{
    if (e == m_contentInset)
        return;
    Animator& animator = Animator::instance();
    // The start value has to be read before the field changes, since the animator is then given
    // both ends of the change.
    AnimationValue from = animator.startValue(this, AnimationKey::ContentInset, m_contentInset);
    m_contentInset = e;
    animator.propertyChanged(this, AnimationKey::ContentInset, from, e);
    // An offset the new insets no longer allow moves inside them (in the same animation when in a block), unless
    // a finger or a motion owns the offset.
    if (!m_tracking && !m_dragging && !m_decelerating && !m_animatingOffset && !m_zooming) {
        // Clamping uses the insets just stored. With the content resting at y -60 under a top
        // inset of 60, setting that inset to 0 moves the offset to 0.
        Point clamped = clampOffset(contentOffset());
        if (clamped != contentOffset())
            setContentOffset(clamped);
    }
    setNeedsDisplay();
}

// The insets as they show during an animation; the stored ones when the animator has no value for
// them.
EdgeInsets ScrollView::presentationContentInset() const
{
    if (auto v = Animator::instance().presentationValue(this, AnimationKey::ContentInset))
        if (const EdgeInsets* e = std::get_if<EdgeInsets>(&*v))
            return *e;
    return m_contentInset;
}

void ScrollView::setScrollEnabled(bool e)
{
    m_scrollEnabled = e;
    m_pan->setEnabled(e);
}

void ScrollView::flashScrollIndicators()
{
    m_flashUntil = Animations::now() + kIndicatorFlashDuration;
    // Taking the later time keeps a flash from cutting short activity that already lasts longer.
    m_indicatorsActiveUntil = std::max(m_indicatorsActiveUntil, m_flashUntil);
    indicatorsActivity();
}

bool ScrollView::isFlashingScrollIndicators() const
{
    return Animations::now() < m_flashUntil;
}

// True while a drag, a motion or a zoom is changing the content. A finger merely resting on it
// sets m_tracking, which does not count here.
bool ScrollView::contentMoving() const
{
    return m_dragging || m_decelerating || m_animatingOffset || m_zooming || m_animatingZoom;
}

// Call this whenever the content moves: it pushes the linger time forward, never back, and makes
// sure the fade timer runs. The ticker is made on first need, so a view that never scrolls has no
// timers.
void ScrollView::indicatorsActivity()
{
    m_indicatorsActiveUntil = std::max(m_indicatorsActiveUntil, Animations::now() + kIndicatorLingerDuration);
    setNeedsDisplay();
    if (!m_ticker)
        m_ticker = new Ticker(this);
    if (!m_ticker->fade.isActive())
        m_ticker->fade.start();
}

// Full while the content moves, during a flash and through the linger time, then falls in a
// straight line to 0 over kIndicatorFadeDuration. A negative active time counts as no activity.
double ScrollView::scrollIndicatorAlpha() const
{
    if (m_indicatorsActiveUntil < 0)
        return 0;
    if (contentMoving() || isFlashingScrollIndicators())
        return 1;
    double since = Animations::now() - m_indicatorsActiveUntil;
    if (since <= 0)
        return 1;
    return std::max(0.0, 1 - since / kIndicatorFadeDuration);
}

// The frame is in the view's own coordinates, whose origin is the content offset, so it is built
// from b.minY() and b.maxX() to stay put on screen. It is empty when hidden, faded out, or when
// the content with its insets fits the height.
Rect ScrollView::verticalScrollIndicatorFrame() const
{
    const Rect b = bounds();
    const double total = m_contentSize.height + m_contentInset.top + m_contentInset.bottom;
    if (!m_showsVertical || total <= b.height() || scrollIndicatorAlpha() <= 0)
        return Rect();
    // When the horizontal indicator is needed too, the track ends earlier so that the two don't
    // meet in the corner.
    const bool both = m_showsHorizontal && m_contentSize.width + m_contentInset.left + m_contentInset.right > b.width();
    const double top = b.minY() + m_indicatorInsets.top + kIndicatorMargin;
    const double bottom = b.maxY() - m_indicatorInsets.bottom - kIndicatorMargin - (both ? kIndicatorThickness + 1 : 0);
    const double track = bottom - top;
    // Beyond this check the track is longer than the indicator, so track - length below stays
    // positive.
    if (track <= kIndicatorMinLength)
        return Rect();
    // The indicator takes the same share of the track as the view does of the content: a view 480
    // high over 960 points gets half the track, unless that falls below the minimum length.
    double length = std::max(kIndicatorMinLength, track * b.height() / total);
    const double minY = minimumContentOffset().y, maxY = maximumContentOffset().y;
    const double y = b.minY();
    double pos = maxY > minY ? (y - minY) / (maxY - minY) : 0;
    // Past an edge the indicator shortens at that edge.
    if (pos < 0) {
        // pos * (maxY - minY) is the distance past the edge in points, so pulling 30 points beyond
        // the top takes 30 points off the length, down to the minimum.
        length = std::max(kIndicatorMinLength, length + pos * (maxY - minY));
        pos = 0;
    } else if (pos > 1) {
        length = std::max(kIndicatorMinLength, length - (pos - 1) * (maxY - minY));
        pos = 1;
    }
    const double x = b.maxX() - m_indicatorInsets.right - kIndicatorMargin - kIndicatorThickness;
    return Rect(x, top + pos * (track - length), kIndicatorThickness, length);
}

// The same reckoning as for the vertical indicator, along the bottom edge.
Rect ScrollView::horizontalScrollIndicatorFrame() const
{
    const Rect b = bounds();
    const double total = m_contentSize.width + m_contentInset.left + m_contentInset.right;
    if (!m_showsHorizontal || total <= b.width() || scrollIndicatorAlpha() <= 0)
        return Rect();
    const bool both = m_showsVertical && m_contentSize.height + m_contentInset.top + m_contentInset.bottom > b.height();
    const double left = b.minX() + m_indicatorInsets.left + kIndicatorMargin;
    const double right = b.maxX() - m_indicatorInsets.right - kIndicatorMargin - (both ? kIndicatorThickness + 1 : 0);
    const double track = right - left;
    if (track <= kIndicatorMinLength)
        return Rect();
    double length = std::max(kIndicatorMinLength, track * b.width() / total);
    const double minX = minimumContentOffset().x, maxX = maximumContentOffset().x;
    double pos = maxX > minX ? (b.minX() - minX) / (maxX - minX) : 0;
    if (pos < 0) {
        length = std::max(kIndicatorMinLength, length + pos * (maxX - minX));
        pos = 0;
    } else if (pos > 1) {
        length = std::max(kIndicatorMinLength, length - (pos - 1) * (maxX - minX));
        pos = 1;
    }
    const double y = b.maxY() - m_indicatorInsets.bottom - kIndicatorMargin - kIndicatorThickness;
    return Rect(left + pos * (track - length), y, length, kIndicatorThickness);
}

void ScrollView::drawAboveSubviews(GraphicsContext& ctx, const Rect&)
{
    const double alpha = scrollIndicatorAlpha();
    if (alpha <= 0 || !drawsScrollIndicators())
        return;
    Color fill, edge = Color::clear();
    switch (m_indicatorStyle) {
    case ScrollIndicatorStyle::Default: // dark with a light rim: shows on light and dark content
        fill = Color::white(0, 0.35 * alpha);
        edge = Color::white(1, 0.15 * alpha);
        break;
    case ScrollIndicatorStyle::Black:
        fill = Color::white(0, 0.5 * alpha);
        break;
    case ScrollIndicatorStyle::White:
        fill = Color::white(1, 0.5 * alpha);
        break;
    }
    for (const Rect& r : {verticalScrollIndicatorFrame(), horizontalScrollIndicatorFrame()}) {
        if (r.isEmpty())
            continue;
        const double radius = std::min(r.width(), r.height()) / 2;
        if (edge.alpha() > 0) {
            ctx.setFillColor(edge);
            // The rim is a shape half a point larger on each side, filled first so that the
            // indicator covers all but its border.
            ctx.fillPath(Path::roundedRect(r.insetBy(-0.5, -0.5), radius + 0.5));
        }
        ctx.setFillColor(fill);
        ctx.fillPath(Path::roundedRect(r, radius));
    }
}

// ---- zooming ------------------------------------------------------------------------------------------------

ViewPtr ScrollView::zoomingView()
{
    auto d = delegate();
    return d ? d->viewForZoomingInScrollView(this) : nullptr;
}

void ScrollView::setMinimumZoomScale(double s)
{
    // Written as a negated test so that NaN is rejected along with zero and negative values.
    if (!(s > 0))
        return;
    m_minZoom = s;
    // The other limit moves along, so the minimum never exceeds the maximum; std::clamp in the
    // zoom methods depends on that order. The current zoom scale is left as it is.
    m_maxZoom = std::max(m_maxZoom, s);
    m_pinch->setEnabled(m_maxZoom > m_minZoom);
}

void ScrollView::setMaximumZoomScale(double s)
{
    if (!(s > 0))
        return;
    m_maxZoom = s;
    m_minZoom = std::min(m_minZoom, s);
    m_pinch->setEnabled(m_maxZoom > m_minZoom);
}

// Clamps against the size the content will have at the given scale, because m_contentSize still
// holds the old size when an animated zoom works out its target. Without a zooming view it falls
// back to the present content size.
Point ScrollView::clampOffsetForZoom(Point o, double scale)
{
    ViewPtr zv = zoomingView();
    Size content = zv ? Size(zv->bounds().width() * scale, zv->bounds().height() * scale) : m_contentSize;
    Point min = minimumContentOffset();
    Size b = bounds().size;
    Point max(std::max(min.x, content.width + m_contentInset.right - b.width),
              std::max(min.y, content.height + m_contentInset.bottom - b.height));
    return Point(std::clamp(o.x, min.x, max.x), std::clamp(o.y, min.y, max.y));
}

// The single place where the zoom scale changes; pinches, animation steps and direct calls all use
// it. Does nothing without a zooming view or for a scale that is not positive.
void ScrollView::applyZoom(double scale, Point offset)
{
    ViewPtr zv = zoomingView();
    if (!zv || !(scale > 0))
        return;
    m_zoomScale = scale;
    const Size base = zv->bounds().size;
    // The view keeps its bounds; the transform scales it about its centre, which sits so the scaled view
    // starts at the content's origin.
    zv->setTransform(AffineTransform::scale(scale, scale));
    // A view of 200 x 100 at scale 2 gets its centre at (200, 100) and so covers 0 to 400 by 0 to
    // 200.
    zv->setCenter(Point(base.width * scale / 2, base.height * scale / 2));
    setContentSize(Size(base.width * scale, base.height * scale));
    setContentOffset(clampOffsetForZoom(offset, scale));
    indicatorsActivity();
    if (auto d = delegate())
        d->scrollViewDidZoom(this);
}

void ScrollView::setZoomScale(double scale, bool animated)
{
    ViewPtr zv = zoomingView();
    if (!zv || std::isnan(scale))
        return;
    scale = std::clamp(scale, m_minZoom, m_maxZoom);
    // Keep the visible centre where it is.
    const Size b = bounds().size;
    // Read before stopScrolling, which may jump a running zoom to its end; the centre kept is the
    // one on screen now.
    const Point o = contentOffset();
    // Dividing by the scale gives a point in unscaled content. In a view 320 wide at offset 0,
    // going from scale 1 to 2, the centre is 160 and the new offset 160 * 2 - 160 = 160.
    const Point centre((o.x + b.width / 2) / m_zoomScale, (o.y + b.height / 2) / m_zoomScale);
    const Point target(centre.x * scale - b.width / 2, centre.y * scale - b.height / 2);
    if (!animated || Animations::completesImmediately()) {
        stopScrolling();
        applyZoom(scale, target);
        if (animated)
            if (auto d = delegate())
                d->scrollViewDidEndZooming(this, zv.get(), m_zoomScale);
        return;
    }
    // Has to come before the zoom fields are set, or stopScrolling would take the new zoom for a
    // running one and jump straight to its end.
    stopScrolling();
    m_zoomFrom = m_zoomScale;
    m_zoomTo = scale;
    m_animatingZoom = true;
    startMotion(clampOffsetForZoom(target, scale), 0.3, false);
}

// The rectangle is in the zooming view's unscaled coordinates. An empty one is ignored, as it
// gives no scale.
void ScrollView::zoomToRect(const Rect& rect, bool animated)
{
    ViewPtr zv = zoomingView();
    if (!zv || rect.width() <= 0 || rect.height() <= 0)
        return;
    const Size b = bounds().size;
    // The smaller ratio lets the whole rectangle fit: 100 x 100 in a view of 320 x 480 gives 3.2
    // rather than 4.8, if the limits allow it.
    const double scale = std::clamp(std::min(b.width / rect.width(), b.height / rect.height()), m_minZoom, m_maxZoom);
    const Point target(rect.midX() * scale - b.width / 2, rect.midY() * scale - b.height / 2);
    stopScrolling();
    if (!animated || Animations::completesImmediately()) {
        applyZoom(scale, target);
        if (animated)
            if (auto d = delegate())
                d->scrollViewDidEndZooming(this, zv.get(), m_zoomScale);
        return;
    }
    m_zoomFrom = m_zoomScale;
    m_zoomTo = scale;
    m_animatingZoom = true;
    startMotion(clampOffsetForZoom(target, scale), 0.3, false);
}

void ScrollView::handlePinch(PinchGestureRecognizer& pinch)
{
    // Holds a reference for the length of the call, so a delegate that lets go of the view in a
    // callback does not destroy it midway.
    auto keep = sharedAs<ScrollView>();
    ViewPtr zv = zoomingView();
    auto d = delegate();
    switch (pinch.state()) {
    case GestureState::Began: {
        if (!zv)
            return;
        stopScrolling();
        m_zooming = true;
        // Outlasts the pinch on purpose: a finger still down would otherwise resume the drag from
        // its old start offset. The end of the pan clears it.
        m_zoomedDuringDrag = true;
        m_pinchStartScale = m_zoomScale;
        // The content point under the fingers stays under them.
        const Point loc = pinch.locationInView(this);
        // The anchor is stored in unscaled content coordinates, so it stays valid as the scale
        // changes.
        m_pinchAnchor = Point(loc.x / m_zoomScale, loc.y / m_zoomScale);
        if (d)
            d->scrollViewWillBeginZooming(this, zv.get());
        [[fallthrough]];
    }
    case GestureState::Changed: {
        if (!zv || !m_zooming)
            return;
        const double scale = std::clamp(m_pinchStartScale * pinch.scale(), m_minZoom, m_maxZoom);
        // locationInView counts from the content's origin, so taking off the offset gives the
        // place within the visible area. With the anchor at 150, scale 2 and the fingers at 100,
        // the offset becomes 200.
        const Point inViewport = pinch.locationInView(this) - contentOffset();
        applyZoom(scale, Point(m_pinchAnchor.x * scale - inViewport.x, m_pinchAnchor.y * scale - inViewport.y));
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled:
        // A pinch that never started zooming gets no end callback.
        if (!m_zooming)
            return;
        m_zooming = false;
        indicatorsActivity();
        if (d && zv)
            d->scrollViewDidEndZooming(this, zv.get(), m_zoomScale);
        break;
    default:
        break;
    }
}

// Insets extend the range below zero: a top inset of 64 lets the content rest at y -64.
Point ScrollView::minimumContentOffset() const
{
    return Point(-m_contentInset.left, -m_contentInset.top);
}

// Never less than the minimum, which std::clamp needs. Content 200 high in a view of 480 would
// give -280; it becomes the minimum instead, so short content has a single resting place.
Point ScrollView::maximumContentOffset() const
{
    Point min = minimumContentOffset();
    Size s = bounds().size;
    return Point(std::max(min.x, m_contentSize.width + m_contentInset.right - s.width),
                 std::max(min.y, m_contentSize.height + m_contentInset.bottom - s.height));
}

Point ScrollView::clampOffset(Point p) const
{
    Point min = minimumContentOffset(), max = maximumContentOffset();
    return Point(std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y));
}

bool ScrollView::canScrollHorizontally() const
{
    return m_alwaysBounceHorizontal || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const
{
    return m_alwaysBounceVertical || maximumContentOffset().y > minimumContentOffset().y;
}

// Moves as little as needed on each axis, and not at all where the rectangle already shows. One
// too big for the view is lined up at its start: 100 to 600 in a width of 320 gives min(100, 280)
// = 100.
void ScrollView::scrollRectToVisible(const Rect& rect, bool animated)
{
    Rect visible = bounds();
    Point o = visible.origin;
    if (rect.minX() < visible.minX())
        o.x = rect.minX();
    else if (rect.maxX() > visible.maxX())
        o.x = std::min(rect.minX(), rect.maxX() - visible.width());
    if (rect.minY() < visible.minY())
        o.y = rect.minY();
    else if (rect.maxY() > visible.maxY())
        o.y = std::min(rect.minY(), rect.maxY() - visible.height());
    setContentOffset(clampOffset(o), animated);
}

// Keeps the horizontal offset and goes to the top including the inset. Returns false, without
// moving, when the view opts out or the delegate declines.
bool ScrollView::scrollToTop()
{
    if (!m_scrollsToTop)
        return false;
    auto d = delegate();
    if (d && !d->scrollViewShouldScrollToTop(this))
        return false;
    setContentOffset(Point(contentOffset().x, minimumContentOffset().y), true);
    if (d)
        d->scrollViewDidScrollToTop(this);
    return true;
}

// Flags are cleared before any callback, so a delegate that calls back in finds the motion already
// over. A deceleration reports its end; an interrupted offset animation does not.
void ScrollView::stopScrolling()
{
    if (m_ticker)
        m_ticker->timer.stop();
    bool wasDecelerating = m_decelerating;
    m_decelerating = false;
    m_animatingOffset = false;
    if (m_animatingZoom) {
        // Settle the zoom where it was heading, as the platform does.
        m_animatingZoom = false;
        applyZoom(m_zoomTo, m_motionTo);
    }
    if (wasDecelerating)
        if (auto d = delegate())
            d->scrollViewDidEndDecelerating(this);
}

// Replaces whatever motion the timer was running. The duration has a floor of 0.05 s, which also
// keeps motionStep from dividing by zero.
void ScrollView::startMotion(Point target, double duration, bool deceleration)
{
    if (!m_ticker)
        m_ticker = new Ticker(this);
    m_motionFrom = contentOffset();
    m_motionTo = target;
    m_motionStart = Animations::now();
    m_motionDuration = std::max(0.05, duration);
    m_decelerating = deceleration;
    m_animatingOffset = !deceleration;
    m_ticker->timer.start();
}

void ScrollView::motionStep()
{
    // Progress comes from the clock and not from counting ticks, so late ticks make the motion
    // coarser but not longer.
    double t = (Animations::now() - m_motionStart) / m_motionDuration;
    if (m_animatingZoom) {
        const double f = t >= 1 ? 1 : animationCurveValue(AnimationCurveEaseInOut, t);
        applyZoom(m_zoomFrom + (m_zoomTo - m_zoomFrom) * f, lerp(m_motionFrom, m_motionTo, f));
        if (t >= 1)
            finishMotion(true);
        return;
    }
    if (t >= 1) {
        // Lands exactly on the target, free of rounding from the curve.
        setContentOffset(m_motionTo);
        finishMotion(true);
        return;
    }
    // Deceleration eases out (the velocity decays); an animated offset eases in and out.
    double f = m_decelerating ? 1 - std::pow(1 - t, 3) : animationCurveValue(AnimationCurveEaseInOut, t);
    setContentOffset(lerp(m_motionFrom, m_motionTo, f));
}

void ScrollView::finishMotion(bool)
{
    if (m_ticker)
        m_ticker->timer.stop();
    auto keep = sharedAs<ScrollView>();
    auto d = delegate();
    indicatorsActivity();
    // Tested first because a zoom motion also has m_animatingOffset set. Each branch clears its
    // flags before the callback, so a new motion the delegate starts there is not wiped.
    if (m_animatingZoom) {
        m_animatingZoom = false;
        m_animatingOffset = false;
        if (d)
            if (ViewPtr zv = zoomingView())
                d->scrollViewDidEndZooming(this, zv.get(), m_zoomScale);
    } else if (m_decelerating) {
        m_decelerating = false;
        if (d)
            d->scrollViewDidEndDecelerating(this);
    } else if (m_animatingOffset) {
        m_animatingOffset = false;
        if (d)
            d->scrollViewDidEndScrollingAnimation(this);
    }
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event* event)
{
    m_tracking = true;
    if (m_animatingZoom) {
        m_animatingZoom = false;
        // A zoom jumps to its end instead of stopping halfway. Its motion also set
        // m_animatingOffset, so the block below stops the timer.
        applyZoom(m_zoomTo, m_motionTo);
    }
    // A touch stops the content where it is.
    if (m_decelerating || m_animatingOffset) {
        if (m_ticker)
            m_ticker->timer.stop();
        m_animatingOffset = false;
        if (m_decelerating) {
            m_decelerating = false;
            if (auto d = delegate())
                d->scrollViewDidEndDecelerating(this);
        }
    }
    View::touchesBegan(touches, event);
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event* event)
{
    // From here setContentInset may pull the offset inside the limits again.
    m_tracking = false;
    View::touchesEnded(touches, event);
}

void ScrollView::touchesCancelled(const TouchSet& touches, const Event* event)
{
    m_tracking = false;
    View::touchesCancelled(touches, event);
}

void ScrollView::handlePan(PanGestureRecognizer& pan)
{
    auto keep = sharedAs<ScrollView>();
    auto d = delegate();
    switch (pan.state()) {
    case GestureState::Began: {
        if (m_ticker)
            m_ticker->timer.stop();
        m_decelerating = m_animatingOffset = false;
        m_tracking = true;
        m_dragging = true;
        m_dragStartOffset = contentOffset();
        m_zoomedDuringDrag = m_zooming;
        // The pan began some points in: start the drag from here, without a jump.
        pan.setTranslation(Point(), nullptr);
        if (d)
            d->scrollViewWillBeginDragging(this);
        break;
    }
    case GestureState::Changed: {
        if (m_zooming || m_zoomedDuringDrag)
            break; // the pinch moves the content
        Point t = pan.translationInView(nullptr);
        // Reckoned from the offset at the start of the drag, not the current one, so the rubber
        // band is not applied on top of itself. An axis that can't scroll keeps its starting
        // value.
        Point proposed(m_dragStartOffset.x - (canScrollHorizontally() ? t.x : 0),
                       m_dragStartOffset.y - (canScrollVertically() ? t.y : 0));
        Point min = minimumContentOffset(), max = maximumContentOffset();
        auto axis = [&](double v, double lo, double hi, double dimension) {
            if (v < lo)
                return m_bounces ? lo + rubberBand(v - lo, dimension) : lo;
            if (v > hi)
                return m_bounces ? hi + rubberBand(v - hi, dimension) : hi;
            return v;
        };
        Size s = bounds().size;
        setContentOffset(Point(axis(proposed.x, min.x, max.x, s.width), axis(proposed.y, min.y, max.y, s.height)));
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
        m_dragging = false;
        m_tracking = false;
        Point v = pan.velocityInView(nullptr);
        // The offset grows as the finger moves up or left, hence the minus signs.
        Point velocity(canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0); // offset points/s
        // A cancelled pan or one mixed with a pinch gets no momentum, but still goes on to settle
        // on a page or return from past an edge.
        if (pan.state() == GestureState::Cancelled || m_zoomedDuringDrag)
            velocity = Point();
        m_zoomedDuringDrag = false;
        Point offset = contentOffset();
        Point target;
        if (m_paging) {
            Size page = bounds().size;
            auto pageFor = [](double o, double vel, double size) {
                if (size <= 0)
                    return o;
                // A slow release goes to the nearest page, a fast one to the next in its
                // direction. With pages of 320 and offset 100, a slow release returns to 0, while
                // 500 points/s gives floor(0.31) + 1 = page 1, at 320.
                double current = std::round(o / size);
                if (vel > 300)
                    current = std::floor(o / size) + 1;
                else if (vel < -300)
                    current = std::ceil(o / size) - 1;
                return current * size;
            };
            target = clampOffset(Point(pageFor(offset.x, velocity.x, page.width), pageFor(offset.y, velocity.y, page.height)));
        } else {
            // Distance covered while the velocity decays by the rate per millisecond.
            double k = m_decelerationRate / (1 - m_decelerationRate) / 1000;
            target = clampOffset(Point(offset.x + velocity.x * k, offset.y + velocity.y * k));
        }
        if (d)
            d->scrollViewWillEndDragging(this, Point(velocity.x / 1000, velocity.y / 1000), &target);
        // The delegate may have rewritten the target, so it is brought back within the limits.
        target = clampOffset(target);
        // Half a point or less counts as already there and starts no motion.
        bool decelerate = std::hypot(target.x - offset.x, target.y - offset.y) > 0.5;
        const EdgeInsets insetsBefore = m_contentInset;
        // Noted before the callback, because new insets change what counts as past the edge.
        const bool pastEdge = clampOffset(offset) != offset;
        if (d)
            d->scrollViewDidEndDragging(this, decelerate);
        if (m_contentInset != insetsBefore) {
            // The delegate changed the insets as the finger lifted (a pull-to-refresh header making room for
            // itself): a bounce back ends at the new edge.
            offset = contentOffset();
            // Pulled to y -80 while the top inset goes from 0 to 60, the content comes to rest at
            // -60 and not at 0.
            target = clampOffset(pastEdge ? offset : target);
            decelerate = std::hypot(target.x - offset.x, target.y - offset.y) > 0.5;
        }
        if (decelerate) {
            double speed = std::hypot(velocity.x, velocity.y);
            double distance = std::hypot(target.x - offset.x, target.y - offset.y);
            // The easing curve sets off at 3 * distance / duration, so this duration makes the
            // content leave the finger at the finger's speed: 499 points at 1000 points/s take
            // about 1.5 s. A release without speed, such as a plain bounce back, takes 0.3 s.
            double duration = m_paging ? 0.3 : std::clamp(speed > 0 ? 3 * distance / speed : 0.3, 0.2, 2.5);
            if (d)
                d->scrollViewWillBeginDecelerating(this);
            startMotion(target, duration, true);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace ui
