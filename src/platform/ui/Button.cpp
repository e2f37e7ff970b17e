/*
 * Keeps a table of values per control state and shows those of the current state. Setters and
 * state changes lead to refresh(), which resolves each value through lookup(), copies it into the
 * label and image view, and asks for layout and drawing. layoutSubviews() then places the two side
 * by side inside the content insets, while drawRect() paints the background image and the
 * highlight shade. Measuring reads the label, so it reflects the last refresh.
 */
#include "platform/ui/Button.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace ui {

Button::Button(const Rect& frame) : Control(frame)
{
    setOpaque(false);
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setFont(Font::boldSystemFont(15));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
    m_imageView = std::make_shared<ImageView>();
    m_imageView->setContentMode(ContentMode::Center);
    // White is the title colour of a Custom button; buttonWithType() replaces it for the other
    // types.
    m_titleColors[ControlStateNormal] = Color::whiteColor();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type)
{
    auto b = std::make_shared<Button>();
    b->m_type = type;
    if (type != ButtonType::Custom) {
        b->m_titleColors[ControlStateNormal] = Color::rgb255(0, 122, 255);
        b->m_titleColors[ControlStateHighlighted] = Color::rgb255(0, 122, 255, 0.3);
    }
    if (type == ButtonType::RoundedRect) {
        b->setBackgroundColor(Color::whiteColor());
        b->layer().setCornerRadius(8);
    }
    return b;
}

// Tries the exact state, then Selected if the state is selected and highlighted, then Normal, then
// the given fallback. Other combinations, such as disabled with selected, go straight from the
// exact match to Normal.
template <typename T>
T Button::lookup(const std::map<unsigned, T>& table, unsigned state, const T& fallback) const
{
    auto it = table.find(state);
    if (it != table.end())
        return it->second;
    // Selected and highlighted together fall back to selected, then to normal.
    if ((state & ControlStateSelected) && (state & ControlStateHighlighted)) {
        it = table.find(ControlStateSelected);
        if (it != table.end())
            return it->second;
    }
    it = table.find(ControlStateNormal);
    return it != table.end() ? it->second : fallback;
}

void Button::setTitle(const QString& title, unsigned state)
{
    // A null title removes the entry, so the state falls back to the normal title. An empty but
    // non-null one is stored and shows no title in that state.
    if (title.isNull())
        m_titles.erase(state);
    else
        m_titles[state] = title;
    refresh();
}
QString Button::titleForState(unsigned state) const
{
    return lookup(m_titles, state, QString());
}
void Button::setTitleColor(const Color& color, unsigned state)
{
    m_titleColors[state] = color;
    refresh();
}
Color Button::titleColorForState(unsigned state) const
{
    return lookup(m_titleColors, state, Color::whiteColor());
}
void Button::setTitleShadowColor(const Color& color, unsigned state)
{
    m_shadowColors[state] = color;
    refresh();
}
Color Button::titleShadowColorForState(unsigned state) const
{
    return lookup(m_shadowColors, state, Color::clear());
}
void Button::setImage(ImagePtr image, unsigned state)
{
    // Storing a null pointer would count as a found entry and block the fallback in lookup(), so
    // null erases instead.
    if (image)
        m_images[state] = std::move(image);
    else
        m_images.erase(state);
    refresh();
}
ImagePtr Button::imageForState(unsigned state) const
{
    return lookup(m_images, state, ImagePtr());
}
void Button::setBackgroundImage(ImagePtr image, unsigned state)
{
    if (image)
        m_backgrounds[state] = std::move(image);
    else
        m_backgrounds.erase(state);
    refresh();
}
ImagePtr Button::backgroundImageForState(unsigned state) const
{
    return lookup(m_backgrounds, state, ImagePtr());
}

void Button::setContentEdgeInsets(const EdgeInsets& e)
{
    m_contentInsets = e;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(const EdgeInsets& e)
{
    m_titleInsets = e;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(const EdgeInsets& e)
{
    m_imageInsets = e;
    setNeedsLayout();
}

void Button::stateChanged()
{
    refresh();
}

// Safe to repeat: each pass derives everything from the tables and the current state, and touches
// the view tree only when a part appears or disappears.
void Button::refresh()
{
    const unsigned s = state();
    QString title = titleForState(s);
    m_titleLabel->setText(title);
    m_titleLabel->setTextColor(titleColorForState(s));
    Color shadow = titleShadowColorForState(s);
    m_titleLabel->setShadowColor(shadow);
    // Reversing flips the label's own shadow offset while highlighted, and back afterwards.
    bool reverse = m_reversesShadow && (s & ControlStateHighlighted);
    // Acts only on a change, or each refresh while highlighted would flip the offset again. An
    // offset of (0, -1) becomes (0, 1) on highlight and returns to (0, -1) afterwards.
    if (reverse != m_shadowReversed) {
        Size o = m_titleLabel->shadowOffset();
        m_titleLabel->setShadowOffset(Size(-o.width, -o.height));
        m_shadowReversed = reverse;
    }
    m_imageView->setImage(imageForState(s));
    // Without a highlighted image the normal one darkens; without a disabled one it fades.
    m_imageView->setAlpha((s & ControlStateDisabled) && m_adjustsImageWhenDisabled && !m_images.count(s) ? 0.5 : 1);
    if (!title.isEmpty() && !m_titleLabel->superview())
        addSubview(m_titleLabel);
    if (title.isEmpty() && m_titleLabel->superview())
        m_titleLabel->removeFromSuperview();
    // Index 0 puts the image behind the title.
    if (m_imageView->image() && !m_imageView->superview())
        insertSubview(m_imageView, 0);
    if (!m_imageView->image() && m_imageView->superview())
        m_imageView->removeFromSuperview();
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::titleSize() const
{
    QString t = m_titleLabel->text();
    // An empty title takes no room, so an image alone is centred by itself.
    if (t.isEmpty())
        return Size();
    return m_titleLabel->sizeThatFits(Size());
}

Rect Button::contentRectForBounds(const Rect& b) const
{
    return b.inset(m_contentInsets);
}

// Image and title are aligned as one group with the image first. In content from 0 to 100, a 20
// wide image and a 40 wide title total 60, so the image starts at 50 - 30 = 20 and the title at
// 40.
Rect Button::imageRectForContentRect(const Rect& content) const
{
    ImagePtr img = currentImage();
    if (!img)
        return Rect(content.midX(), content.midY(), 0, 0);
    Size is = img->size();
    Size ts = titleSize();
    double total = is.width + ts.width;
    double x;
    switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left:
        x = content.minX();
        break;
    case ContentHorizontalAlignment::Right:
        x = content.maxX() - total;
        break;
    default:
        x = content.midX() - total / 2;
    }
    double y = contentVerticalAlignment() == ContentVerticalAlignment::Top      ? content.minY()
               : contentVerticalAlignment() == ContentVerticalAlignment::Bottom ? content.maxY() - is.height
                                                                                : content.midY() - is.height / 2;
    // The insets apply after rounding, so they shift or shrink only this rectangle and leave the
    // title's place alone.
    return Rect(std::round(x), std::round(y), is.width, is.height).inset(m_imageInsets);
}

Rect Button::titleRectForContentRect(const Rect& content) const
{
    Size ts = titleSize();
    ImagePtr img = currentImage();
    double iw = img ? img->size().width : 0;
    // The image keeps its full width and the title gives way: with 50 of content and a 20 wide
    // image, a 40 wide title gets 30 and the label truncates it in the middle. The lower bound of
    // 0 covers an image wider than the content.
    double available = std::max(0.0, content.width() - iw);
    double w = std::min(ts.width, available);
    double x;
    switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left:
        x = content.minX() + iw;
        break;
    case ContentHorizontalAlignment::Right:
        x = content.maxX() - w;
        break;
    case ContentHorizontalAlignment::Fill:
        x = content.minX() + iw;
        // Fill gives the label all the width beside the image, even when the text is shorter.
        w = available;
        break;
    default:
        x = content.midX() - (iw + w) / 2 + iw;
    }
    double y = contentVerticalAlignment() == ContentVerticalAlignment::Top      ? content.minY()
               : contentVerticalAlignment() == ContentVerticalAlignment::Bottom ? content.maxY() - ts.height
                                                                                : content.midY() - ts.height / 2;
    return Rect(std::round(x), std::round(y), w, ts.height).inset(m_titleInsets);
}

// The proposed size is ignored. A 40 by 18 title, a 20 by 20 image and content insets of 8 left
// and right give 76 by 20. Title and image insets do not count, and a background image sets a
// minimum in both directions.
Size Button::sizeThatFits(Size) const
{
    Size ts = titleSize();
    ImagePtr img = currentImage();
    Size is = img ? img->size() : Size();
    double w = ts.width + is.width + m_contentInsets.left + m_contentInsets.right;
    double h = std::max(ts.height, is.height) + m_contentInsets.top + m_contentInsets.bottom;
    if (ImagePtr bg = currentBackgroundImage()) {
        w = std::max(w, bg->size().width);
        h = std::max(h, bg->size().height);
    }
    return Size(w, h);
}

// Both frames are set even when a part is not attached, and both rectangle methods are virtual, so
// a subclass can move either part.
void Button::layoutSubviews()
{
    Rect content = contentRectForBounds(bounds());
    m_imageView->setFrame(imageRectForContentRect(content));
    m_titleLabel->setFrame(titleRectForContentRect(content));
}

void Button::drawRect(GraphicsContext& ctx, const Rect&)
{
    if (ImagePtr bg = currentBackgroundImage())
        ctx.drawImage(bg, backgroundRectForBounds(bounds()));
    // A highlighted custom button without its own highlighted image darkens its image.
    if (isHighlighted() && m_adjustsImageWhenHighlighted && !m_images.count(state()) &&
        !m_backgrounds.count(state()) && (currentImage() || currentBackgroundImage())) {
        // The tests above ask for an entry of the exact state instead of using lookup(), because
        // an image borrowed from the normal state still needs the darkening.
        ctx.save();
        ctx.fillRect(bounds(), Color::white(0, 0.3));
        ctx.restore();
    }
}

} // namespace ui
