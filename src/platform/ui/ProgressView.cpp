/*
 * Draws a bar from a shown value that follows a stored target. setProgress ends the running
 * movement, stores the new target and then either jumps to it or starts a display link. On a frame
 * of the link, updateDisplayProgress works out the shown value from the time elapsed, so skipped
 * frames don't change the movement's length. drawRect reads the shown value, not the target.
 */
#include "platform/ui/ProgressView.h"

#include "platform/foundation/DisplayLink.h"
#include "platform/ui/GraphicsContext.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

std::function<double()>& progressClockOverride()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

ProgressView::ProgressView(const Rect& frame)
    : View(frame)
{
    setOpaque(false);
    setUserInteractionEnabled(false);
}

ProgressView::~ProgressView()
{
    // The link's callback holds a bare `this`, so it must stop before the object goes.
    stopMovement();
}

double ProgressView::clockNow()
{
    if (const auto& clock = progressClockOverride())
        return clock();
    // The timer is not deleted, so it still works during static destruction.
    static QElapsedTimer* const timer = [] {
        auto* t = new QElapsedTimer;
        t->start();
        return t;
    }();
    return double(timer->nsecsElapsed()) / 1e9;
}

void ProgressView::setClockForTesting(std::function<double()> clock)
{
    progressClockOverride() = std::move(clock);
}

double ProgressView::easedProgress(double start, double target, double t)
{
    // Negated so that NaN also gives the target. From 0.2 to 0.6 at 0.25 s the result is 0.2 + 0.4
    // x 0.146, about 0.259.
    if (!(t < kMovementDuration))
        return target;
    if (t <= 0)
        return start;
    return start + (target - start) * (1 - std::cos(M_PI * t / kMovementDuration)) / 2;
}

void ProgressView::stopMovement()
{
    if (m_link) {
        m_link->invalidate();
        m_link.reset();
    }
    m_displayDate = -1;
}

void ProgressView::setProgress(double progress, bool animated)
{
    stopMovement();
    // std::clamp would let NaN through, so it becomes 0 first.
    m_progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
    if (!animated)
        m_displayProgress = m_progress;
    m_displayDate = clockNow();
    if (animated) {
        m_startProgress = m_displayProgress;
        m_link = std::make_unique<DisplayLink>([this](DisplayLink&) { updateDisplayProgress(); });
        m_link->setFrameInterval(1);
        m_link->start();
    }
}

void ProgressView::updateDisplayProgress()
{
    if (m_displayDate < 0)
        return;
    const double t = clockNow() - m_displayDate;
    // A frame in the last millisecond counts as the end, and the shown value becomes exactly the
    // target.
    if (t > kMovementDuration - 0.001) {
        stopMovement();
        m_displayProgress = m_progress;
    } else {
        m_displayProgress = easedProgress(m_startProgress, m_progress, t);
    }
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(const Color& c)
{
    m_progressTint = c;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(const Color& c)
{
    m_trackTint = c;
    setNeedsDisplay();
}

Size ProgressView::sizeThatFits(Size size) const
{
    return Size(size.width > 0 ? size.width : 150, 9);
}

void ProgressView::drawRect(GraphicsContext& context, const Rect& rect)
{
    (void)rect;
    const Rect b = bounds();
    const double radius = std::min(b.size.height, b.size.width) / 2;
    context.setFillColor(m_trackTint);
    context.fillPath(Path::roundedRect(b, radius));
    Rect filled = b;
    filled.size.width = b.size.width * m_displayProgress;
    if (filled.size.width > 0) {
        context.setFillColor(m_progressTint);
        // A short filled part gets a smaller radius: a bar 9 high has 4.5, but a part 4 wide uses
        // 2.
        context.fillPath(Path::roundedRect(filled, std::min(radius, filled.size.width / 2)));
    }
}

} // namespace ui
