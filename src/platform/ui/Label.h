#pragma once
// A label: one or more lines of plain or attributed text, vertically centred in its bounds, with font,
// colours, shadow, alignment, line count and truncation at the head, middle or tail, and shrinking to fit.
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

#include <optional>

namespace ui {

class Label : public View {
public:
    explicit Label(const Rect& frame = Rect());

    QString text() const;
    virtual void setText(const QString& text);
    const std::optional<AttributedString>& attributedText() const { return m_attributed; }
    virtual void setAttributedText(std::optional<AttributedString> text);

    const Font& font() const { return m_font; }
    void setFont(const Font& f);
    const Color& textColor() const { return m_textColor; }
    void setTextColor(const Color& c);
    const Color& highlightedTextColor() const { return m_highlightedColor; }
    void setHighlightedTextColor(const Color& c);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    const Color& shadowColor() const { return m_shadowColor; }
    void setShadowColor(const Color& c);
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size s);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return m_lineBreak; }
    void setLineBreakMode(LineBreakMode m);
    // 0 means as many lines as needed.
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int n);
    bool adjustsFontSizeToFitWidth() const { return m_adjusts; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumScaleFactor() const { return m_minimumScale; }
    void setMinimumScaleFactor(double f);
    double preferredMaxLayoutWidth() const { return m_preferredWidth; }
    void setPreferredMaxLayoutWidth(double w) { m_preferredWidth = w; }

    // The rectangle the text takes within `bounds` for at most `lines` lines (0 = unlimited).
    virtual Rect textRectForBounds(const Rect& bounds, int lines) const;
    virtual void drawTextInRect(GraphicsContext& context, const Rect& rect);
    // The font size a single shrinking line ends up drawn with.
    double fittedFontSize() const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

protected:
    // The text laid out in `font` with the label's colour, alignment and line-break mode.
    TextLayout layout(const Font& font) const;
    Color currentColor() const;

private:

    QString m_text;
    std::optional<AttributedString> m_attributed;
    Font m_font = Font::systemFont(17);
    Color m_textColor = Color::black();
    Color m_highlightedColor;
    Color m_shadowColor;
    Size m_shadowOffset{0, -1};
    TextAlignment m_alignment = TextAlignment::Left;
    LineBreakMode m_lineBreak = LineBreakMode::TruncateTail;
    int m_lines = 1;
    bool m_highlighted = false, m_enabled = true, m_adjusts = false;
    double m_minimumScale = 0, m_preferredWidth = 0;
};

} // namespace ui
