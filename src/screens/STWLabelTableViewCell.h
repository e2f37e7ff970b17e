#pragma once
// A cell that draws one attributed text over many lines inside insets, with an optional text shadow; its row
// height follows the text. It never shows a selected or highlighted look, and its background is hidden unless
// asked for. Main thread only.
#include "platform/ui/TextLayout.h"
#include "screens/STWTableViewCell.h"

class STWLabelTableViewCell : public STWTableViewCell {
public:
    explicit STWLabelTableViewCell(const QString& reuseIdentifier);

    void setup() override;
    void updateStyle() override;

    const ui::AttributedString& text() const { return m_text; }
    void setText(const ui::AttributedString& text);
    // Plain text in the theme's text colour and the cell's font.
    void setText(const QString& text);
    unsigned numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(unsigned n);
    bool showsBackground() const { return m_showsBackground; }
    void setShowsBackground(bool show);
    ui::EdgeInsets textInsets() const { return m_textInsets; }
    void setTextInsets(const ui::EdgeInsets& insets) { m_textInsets = insets; setNeedsDisplay(); }
    std::optional<ui::Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<ui::Color> c) { m_shadowColor = std::move(c); setNeedsDisplay(); }
    double shadowSize() const { return m_shadowSize; }
    void setShadowSize(double s) { m_shadowSize = s; setNeedsDisplay(); }
    double shadowOpacity() const { return m_shadowOpacity; }
    // Also marks the opacity as chosen, so the theme leaves it alone.
    void setShadowOpacity(double o);
    bool didChangeShadowOpacity() const { return m_didChangeShadowOpacity; }
    ui::Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(ui::Size s) { m_shadowOffset = s; setNeedsDisplay(); }

    // The bounds less the insets.
    ui::Rect textRect() const;
    // The height the text needs at the text rectangle's width (at most numberOfLines lines), plus the top and
    // bottom insets.
    double rowHeight() override;

    void setSelected(bool, bool) override {}
    void setHighlighted(bool, bool) override {}
    void drawAboveSubviews(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWLabelTableViewCell"); }

private:
    void applyShowsBackground();
    bool m_didChangeShadowOpacity = false;
    bool m_showsBackground = false;
    ui::AttributedString m_text;
    unsigned m_numberOfLines = 1000;
    ui::EdgeInsets m_textInsets;
    std::optional<ui::Color> m_shadowColor;
    double m_shadowSize = 0;
    double m_shadowOpacity = 1.0;
    ui::Size m_shadowOffset;
};
