/*
 * Keeps gradient stops and unit end points, asks for a redraw when a setter changes them, and
 * scales the points to the current bounds at each paint.
 */
#include "platform/ui/GradientView.h"

namespace ui {

GradientView::GradientView(const Rect& frame) : View(frame)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

void GradientView::setStops(std::vector<GradientStop> stops)
{
    m_stops = std::move(stops);
    setNeedsDisplay();
}

void GradientView::setColors(const std::vector<Color>& colors)
{
    std::vector<GradientStop> stops;
    // Three colours land at 0, 0.5 and 1; a single colour takes 0, which avoids dividing by zero.
    for (size_t i = 0; i < colors.size(); ++i)
        stops.push_back({colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0.0, colors[i]});
    setStops(std::move(stops));
}

void GradientView::setPoints(Point start, Point end)
{
    m_start = start;
    m_end = end;
    setNeedsDisplay();
}

void GradientView::drawRect(GraphicsContext& context, const Rect&)
{
    if (m_stops.empty())
        return;
    const Rect b = bounds();
    context.save();
    // The gradient call fills the whole current clip, so the clip has to be narrowed to the bounds
    // first.
    context.clipToRect(b);
    context.drawLinearGradient(m_stops, Point(b.minX() + m_start.x * b.width(), b.minY() + m_start.y * b.height()),
                               Point(b.minX() + m_end.x * b.width(), b.minY() + m_end.y * b.height()), false, false);
    context.restore();
}

} // namespace ui
