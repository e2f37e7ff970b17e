/*
 * Draws a picture, or its highlighted variant, into the view's bounds. The setters store a value
 * and request a redraw, and the drawing method then picks the picture, the target rectangle and
 * whether to tint.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame)
{
    // Touches are left to other views, and the view is not opaque since pictures may have
    // transparent parts.
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(ImagePtr image) : ImageView(Rect(Point(), image ? image->size() : Size()))
{
    m_image = std::move(image);
}

void ImageView::setImage(ImagePtr image)
{
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(ImagePtr image)
{
    m_highlightedImage = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h)
{
    m_highlighted = h;
    setNeedsDisplay();
}

void ImageView::setTintColor(const Color& c)
{
    m_tint = c;
    setNeedsDisplay();
}

Rect ImageView::rectForContentMode(ContentMode mode, Size s, const Rect& b)
{
    // The ui:: prefix is needed: without it the method would call itself.
    return ui::rectForContentMode(mode, s, b);
}

Size ImageView::sizeThatFits(Size) const
{
    return m_image ? m_image->size() : Size();
}

void ImageView::drawRect(GraphicsContext& ctx, const Rect&)
{
    // Falls back to the normal picture when no highlighted one is set.
    const ImagePtr& img = m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
    if (!img)
        return;
    Rect b = bounds();
    // Resizable images always stretch to the bounds (their caps keep their size).
    Rect r = img->isResizable() ? b : rectForContentMode(contentMode(), img->size(), b);
    if (img->isTemplate())
        ctx.drawImageTinted(img, r, m_tint);
    else
        ctx.drawImage(img, r);
}

} // namespace ui
