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
    static ScrollView::ContentOffsetFilter f;
    return f;
}

// Past an edge the content follows the finger at a falling rate, as a rubber band.
double rubberBand(double excess, double dimension)
{
    if (dimension <= 0)
        return 0;
    double sign = excess < 0 ? -1 : 1;
    double x = std::abs(excess);
    return sign * (1 - 1 / (x * 0.55 / dimension + 1)) * dimension;
}
} // namespace

// The 60 Hz timer that drives deceleration and animated offsets.
class ScrollView::Ticker {
public:
    explicit Ticker(ScrollView* view)
    {
        timer.setInterval(16);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [view] { view->motionStep(); });
    }
    QTimer timer;
};

ScrollView::ScrollView(const Rect& frame) : View(frame)
{
    setClipsToBounds(true);
    m_pan = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& r) {
        handlePan(static_cast<PanGestureRecognizer&>(r));
    });
    m_pan->setMaximumNumberOfTouches(2);
    addGestureRecognizer(m_pan);
}

ScrollView::~ScrollView()
{
    delete m_ticker;
}

void ScrollView::setContentOffsetFilter(ContentOffsetFilter filter)
{
    offsetFilter() = std::move(filter);
}

void ScrollView::setContentOffset(Point offset)
{
    if (std::isnan(offset.x) || std::isnan(offset.y))
        return;
    if (offsetFilter())
        offset = offsetFilter()(*this, offset);
    Rect b = bounds();
    if (offset == b.origin)
        return;
    setBounds(Rect(offset, b.size));
    if (auto d = delegate())
        d->scrollViewDidScroll(this);
}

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
    m_contentInset = e;
}

void ScrollView::setScrollEnabled(bool e)
{
    m_scrollEnabled = e;
    m_pan->setEnabled(e);
}

void ScrollView::flashScrollIndicators()
{
    m_flashUntil = Animations::now() + 0.5;
    setNeedsDisplay();
}

bool ScrollView::isFlashingScrollIndicators() const
{
    return Animations::now() < m_flashUntil;
}

Point ScrollView::minimumContentOffset() const
{
    return Point(-m_contentInset.left, -m_contentInset.top);
}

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

void ScrollView::stopScrolling()
{
    if (m_ticker)
        m_ticker->timer.stop();
    bool wasDecelerating = m_decelerating;
    m_decelerating = false;
    m_animatingOffset = false;
    if (wasDecelerating)
        if (auto d = delegate())
            d->scrollViewDidEndDecelerating(this);
}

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
    double t = (Animations::now() - m_motionStart) / m_motionDuration;
    if (t >= 1) {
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
    if (m_decelerating) {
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
        // The pan began some points in: start the drag from here, without a jump.
        pan.setTranslation(Point(), nullptr);
        if (d)
            d->scrollViewWillBeginDragging(this);
        break;
    }
    case GestureState::Changed: {
        Point t = pan.translationInView(nullptr);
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
        Point velocity(canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0); // offset points/s
        if (pan.state() == GestureState::Cancelled)
            velocity = Point();
        Point offset = contentOffset();
        Point target;
        if (m_paging) {
            Size page = bounds().size;
            auto pageFor = [](double o, double vel, double size) {
                if (size <= 0)
                    return o;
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
        target = clampOffset(target);
        bool decelerate = std::hypot(target.x - offset.x, target.y - offset.y) > 0.5;
        if (d)
            d->scrollViewDidEndDragging(this, decelerate);
        if (decelerate) {
            double speed = std::hypot(velocity.x, velocity.y);
            double distance = std::hypot(target.x - offset.x, target.y - offset.y);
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
