/*
 * Renders a two-tone symbol into a bitmap and draws that bitmap with a shadow. setPercentFilled
 * scales and stores the level and requests a redraw; drawRect then has newFrameForRect build a
 * fresh image from the current level, colours and mask. No frame is kept between draws.
 */
#include "screens/SyncSpinnerView.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/ui/GraphicsContext.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"

#include <QPainter>

#include <cmath>

SyncSpinnerView::SyncSpinnerView(const ui::Rect& frame)
    : ui::View(frame), m_mask(MGNImage::newAlphaMask(MGNImage::cachedResource(QStringLiteral("toolbar_sync")))),
      m_bgColor(MGNColor::gray(169)), m_fillColor(MGNColor::gray(46)), m_shadowColor(ui::Color::whiteColor())
{
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
}

void SyncSpinnerView::setPercentFilled(double value)
{
    // With 0.0 as the first argument, a NaN also becomes 0. An input of 0.5 is stored as 0.46; 1
    // and 3 both give 0.92, so going from one to the other causes no redraw.
    const double level = std::max(0.0, value);
    const double stored = level > 1 ? kMaximumFill : level * kMaximumFill;
    if (stored == m_percentFilled)
        return;
    m_percentFilled = stored;
    setNeedsDisplay();
}

ui::Size SyncSpinnerView::sizeThatFits(ui::Size) const
{
    const ui::Size mask = m_mask ? m_mask->size() : ui::Size();
    return ui::Size(mask.width + 10, mask.height + 10);
}

ui::ImagePtr SyncSpinnerView::newFrameForRect(const ui::Rect& rect) const
{
    const double scale = screenScale();
    // The bitmap is measured in pixels, at least one each way, since a QImage without area is null
    // and cannot be painted on.
    const int w = std::max(1, int(std::lround(rect.width() * scale)));
    const int h = std::max(1, int(std::lround(rect.height() * scale)));
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::GraphicsContext context(painter);
        if (m_mask) {
            const ui::Size m = m_mask->size();
            const ui::Rect maskRect(std::round(w / 2.0 - m.width * scale / 2), std::round(h / 2.0 - m.height * scale / 2),
                                    m.width * scale, m.height * scale);
            // Everything painted after this shows only through the symbol; without a mask the
            // whole rectangle is coloured.
            context.clipToMask(maskRect, m_mask);
        }
        context.fillRect(ui::Rect(0, 0, w, h), m_bgColor);
        if (m_percentFilled > 0.001) {
            const ui::Point centre(w / 2.0, h / 2.0);
            const double radius = w / 2.0;
            // Each wedge covers up to half a turn: a stored 0.46 sweeps 82.8 degrees, and the
            // maximum 0.92 sweeps 165.6, leaving 14.4 degrees before the other wedge.
            const double sweep = m_percentFilled * M_PI;
            context.setFillColor(m_fillColor);
            context.setStrokeColor(m_fillColor);
            // One wedge from 9 o'clock, one from 3 o'clock, each sweeping clockwise on screen.
            for (double start : {M_PI, 0.0}) {
                ui::Path wedge;
                wedge.moveTo(centre);
                wedge.addArc(centre, radius, start, start + sweep, true);
                wedge.close();
                context.fillPath(wedge);
                context.strokePath(wedge);
            }
        }
    }
    return std::make_shared<ui::Image>(bitmap, scale);
}

void SyncSpinnerView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    context.save();
    // The shadow is set for the finished image, outside the mask clip, so it can fall beyond the
    // symbol's edge.
    context.setShadow(ui::Size(0, 1), 1, m_shadowColor);
    context.drawImage(newFrameForRect(bounds()), bounds());
    context.restore();
}
