/*
 * Draws a plain or attributed string, shrinking a single line to the width when asked. Most
 * setters just store a value and request a redraw. No measurement is cached: drawing and measuring
 * each build a fresh TextLayout through layout(). drawRect gets the text's height from
 * textRectForBounds and passes a centred rectangle to drawTextInRect; both use fittedFontSize, so
 * the measured and drawn sizes agree.
 */
#include "platform/ui/Label.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace ui {

Label::Label(const Rect& frame) : View(frame)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

QString Label::text() const
{
    return m_attributed ? m_attributed->text() : m_text;
}

void Label::setText(const QString& text)
{
    m_text = text;
    // text() and layout() prefer the attributed string, so leaving it set would hide the new plain
    // text.
    m_attributed.reset();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> text)
{
    m_attributed = std::move(text);
    // The plain copy lets the characters survive when the attributed text is later cleared with an
    // empty optional.
    if (m_attributed)
        m_text = m_attributed->text();
    setNeedsDisplay();
}

void Label::setFont(const Font& f)
{
    m_font = f;
    setNeedsDisplay();
}
void Label::setTextColor(const Color& c)
{
    m_textColor = c;
    setNeedsDisplay();
}
void Label::setHighlightedTextColor(const Color& c)
{
    m_highlightedColor = c;
    setNeedsDisplay();
}
void Label::setHighlighted(bool h)
{
    m_highlighted = h;
    setNeedsDisplay();
}
void Label::setEnabled(bool e)
{
    m_enabled = e;
    setNeedsDisplay();
}
void Label::setShadowColor(const Color& c)
{
    m_shadowColor = c;
    setNeedsDisplay();
}
void Label::setShadowOffset(Size s)
{
    m_shadowOffset = s;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a)
{
    m_alignment = a;
    setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode m)
{
    m_lineBreak = m;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int n)
{
    // Negative counts become 0, which means unlimited lines.
    m_lines = std::max(0, n);
    setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool a)
{
    m_adjusts = a;
    setNeedsDisplay();
}
void Label::setMinimumScaleFactor(double f)
{
    m_minimumScale = std::clamp(f, 0.0, 1.0);
    setNeedsDisplay();
}

TextLayout Label::layout(const Font& font) const
{
    TextLayout l = m_attributed ? TextLayout(*m_attributed, font, currentColor()) : TextLayout(m_text, font, currentColor());
    // An attributed string that carries its own alignment keeps it; the label's applies otherwise.
    if (!m_attributed || !m_attributed->hasAlignment())
        l.setAlignment(m_alignment);
    l.setLineBreakMode(m_lineBreak);
    return l;
}

Color Label::currentColor() const
{
    if (!m_enabled)
        return Color::white(0.56);
    // A fully transparent highlight colour counts as unset, so the normal colour stays.
    if (m_highlighted && m_highlightedColor.alpha() > 0)
        return m_highlightedColor;
    return m_textColor;
}

double Label::fittedFontSize() const
{
    if (!m_adjusts || m_lines != 1 || text().isEmpty())
        return m_font.pointSize();
    double width = bounds().width();
    double size = m_font.pointSize();
    // The last step lands on the minimum: 17 points with a scale of 0.9 tries 17, 16.5, 16, 15.5,
    // then 15.3, and stops there even if the text is still too wide.
    double minimum = m_minimumScale > 0 ? size * m_minimumScale : std::min(size, 6.0);
    while (size > minimum && m_font.withSize(size).widthOfText(text()) > width)
        size = std::max(minimum, size - 0.5);
    return size;
}

Rect Label::textRectForBounds(const Rect& b, int lines) const
{
    Font f = m_font.withSize(fittedFontSize());
    Size s = layout(f).sizeThatFits(b.width(), lines);
    return Rect(b.minX(), b.minY(), std::min(s.width, b.width()), std::min(s.height, b.height()));
}

Size Label::sizeThatFits(Size size) const
{
    // A single line ignores the offered width; several lines use the preferred width when none is
    // offered. Measuring uses the full font size, not the shrunken one.
    double width = m_lines == 1 ? 0 : (size.width > 0 ? size.width : m_preferredWidth);
    return layout(m_font).sizeThatFits(width, m_lines);
}

void Label::drawTextInRect(GraphicsContext& ctx, const Rect& rect)
{
    Font f = m_font.withSize(fittedFontSize());
    TextLayout l = layout(f);
    // Drawn first so that the text covers it.
    if (m_shadowColor.alpha() > 0) {
        // The label's shadow is a hard copy of the text at the offset.
        TextLayout shadow = m_attributed ? TextLayout(AttributedString(m_attributed->text()), f, m_shadowColor)
                                         : TextLayout(m_text, f, m_shadowColor);
        shadow.setAlignment(m_alignment);
        shadow.setLineBreakMode(m_lineBreak);
        shadow.draw(ctx.painter(), rect.offsetBy(m_shadowOffset.width, m_shadowOffset.height), m_lines);
    }
    l.draw(ctx.painter(), rect, m_lines);
}

void Label::drawRect(GraphicsContext& ctx, const Rect&)
{
    if (text().isEmpty())
        return;
    Rect b = bounds();
    // Its height is capped at the bounds, so the offset below can't go negative: 21 in 44 gives
    // 11.5, floored to 11.
    Rect t = textRectForBounds(b, m_lines);
    // Vertically centred, full width so alignment applies across the bounds.
    Rect r(b.minX(), b.minY() + std::floor((b.height() - t.height()) / 2), b.width(), t.height());
    drawTextInRect(ctx, r);
}

} // namespace ui
