#include "account/STWAvatarEditorFrameView.h"

#include "data/extras/ThemeHelpers.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

STWAvatarEditorFrameView::STWAvatarEditorFrameView(const ui::Rect& frame)
    : ui::View(frame)
{
    setOpaque(false);
    setUserInteractionEnabled(false);
    setAlpha(1);
    layer().setShadowColor(ui::Color::rgb255(50, 50, 50, 0.5));
    layer().setShadowOffset(ui::Size(0, 0));
    layer().setShadowOpacity(1);
    layer().setShadowRadius(4);
    updateCrop();
}

ui::Rect STWAvatarEditorFrameView::imageRect() const
{
    const ui::Rect b = bounds();
    // Whole points, and a square still (so the crop is square too).
    const double side = std::ceil(std::max(0.0, std::min(b.width() - 2 * kSideInset, b.height())));
    return ui::Rect(std::floor(b.midX() - side / 2), std::floor(b.midY() - side / 2), side, side);
}

ui::Color STWAvatarEditorFrameView::coverColor()
{
    return isDarkTextStyle() ? ui::Color::rgb255(37, 37, 37) : ui::Color::white(0.91015625);
}

void STWAvatarEditorFrameView::setFrame(const ui::Rect& frame)
{
    ui::View::setFrame(frame);
    updateCrop();
}

void STWAvatarEditorFrameView::updateCrop()
{
    m_cropRect = imageRect();
    // The layer's shadow is the cover's (outside the circle, so it falls into the circle); given as a path it
    // is blurred once per size, not at every frame of a pinch.
    ui::Path cover = ui::Path::rect(bounds());
    cover.addEllipse(m_cropRect);
    cover.qt().setFillRule(Qt::OddEvenFill);
    layer().setShadowPath(cover.qt());
    setNeedsDisplay();
}

void STWAvatarEditorFrameView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    (void)rect;
    const ui::Rect circle = imageRect();
    ui::Path path = ui::Path::rect(bounds());
    path.addEllipse(circle);
    context.setFillColor(coverColor());
    context.fillPath(path, true);
    context.save();
    context.clipToPath(path, true);
    context.setShadow(layer().shadowOffset(), layer().shadowRadius(), layer().shadowColor());
    context.setStrokeColor(ui::Color::whiteColor());
    context.setLineWidth(1);
    context.strokeEllipse(circle);
    context.restore();
}
