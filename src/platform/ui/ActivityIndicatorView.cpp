/*
 * Draws twelve spokes and leaves the turning to a layer rotation, so the drawing itself has no
 * notion of time. Visibility follows startAnimating and stopAnimating, and a style sets size and
 * colour together.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/ui/GraphicsContext.h"

#include <cmath>

namespace ui {

namespace {
const QString kSpinKey = QStringLiteral("spin");
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : m_style(style)
{
    setOpaque(false);
    setUserInteractionEnabled(false);
    setStyle(style);
    // Nothing is animating yet, so the view starts hidden.
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s)
{
    m_style = s;
    // Replaces any colour set before, so setColor has to come after setStyle.
    m_color = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor();
    Size size = sizeThatFits(Size());
    // Saved and restored so that going from 37 to 20 points does not shift the view.
    Point c = center();
    setBounds(Rect(Point(), size));
    setCenter(c);
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(const Color& c)
{
    m_color = c;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h)
{
    m_hidesWhenStopped = h;
    if (!m_animating)
        setHidden(h);
}

void ActivityIndicatorView::startAnimating()
{
    if (m_animating)
        return;
    m_animating = true;
    setHidden(false);
    layer().addRotation(kSpinKey, 2 * M_PI);
}

void ActivityIndicatorView::stopAnimating()
{
    if (!m_animating)
        return;
    m_animating = false;
    layer().removeAnimation(kSpinKey);
    if (m_hidesWhenStopped)
        setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const
{
    return m_style == ActivityIndicatorStyle::WhiteLarge ? Size(37, 37) : Size(20, 20);
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&)
{
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    ctx.setLineCap(LineCap::Round);
    ctx.setLineWidth(std::max(1.5, r * 0.2));
    for (int i = 0; i < 12; ++i) {
        double angle = i * M_PI / 6;
        Point c = b.center();
        Point from(c.x + std::cos(angle) * r * 0.45, c.y + std::sin(angle) * r * 0.45);
        Point to(c.x + std::cos(angle) * r * 0.9, c.y + std::sin(angle) * r * 0.9);
        // Rises evenly from a quarter of the colour's alpha at i = 0 to all of it at i = 11.
        ctx.setStrokeColor(m_color.withAlpha(m_color.alpha() * (0.25 + 0.75 * i / 11.0)));
        ctx.strokeLine(from, to);
    }
}

} // namespace ui
