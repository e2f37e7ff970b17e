#include "platform/ui/ImageView.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame)
{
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
    if (s.width <= 0 || s.height <= 0)
        return b;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        double fx = b.width() / s.width, fy = b.height() / s.height;
        double f = mode == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
        Size d(s.width * f, s.height * f);
        return Rect(b.midX() - d.width / 2, b.midY() - d.height / 2, d.width, d.height);
    }
    case ContentMode::Center:
        return Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height);
    case ContentMode::Top:
        return Rect(b.midX() - s.width / 2, b.minY(), s.width, s.height);
    case ContentMode::Bottom:
        return Rect(b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height);
    case ContentMode::Left:
        return Rect(b.minX(), b.midY() - s.height / 2, s.width, s.height);
    case ContentMode::Right:
        return Rect(b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height);
    case ContentMode::TopLeft:
        return Rect(b.minX(), b.minY(), s.width, s.height);
    case ContentMode::TopRight:
        return Rect(b.maxX() - s.width, b.minY(), s.width, s.height);
    case ContentMode::BottomLeft:
        return Rect(b.minX(), b.maxY() - s.height, s.width, s.height);
    case ContentMode::BottomRight:
        return Rect(b.maxX() - s.width, b.maxY() - s.height, s.width, s.height);
    }
    return b;
}

Size ImageView::sizeThatFits(Size) const
{
    return m_image ? m_image->size() : Size();
}

void ImageView::drawRect(GraphicsContext& ctx, const Rect&)
{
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
