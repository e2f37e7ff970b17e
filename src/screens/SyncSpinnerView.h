#pragma once
// The sync icon of the pull-to-refresh header: the sync symbol in a background colour, with two opposite pie
// wedges of it in a fill colour that grow with the fill level (never quite full), under a one-point shadow.
// Main thread only.
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class SyncSpinnerView : public ui::View {
public:
    explicit SyncSpinnerView(const ui::Rect& frame = ui::Rect());

    // The stored level: max(0, value) x 0.92, and 0.92 above 1. Redraws only when it changes.
    double percentFilled() const { return m_percentFilled; }
    void setPercentFilled(double value);
    ui::ImagePtr mask() const { return m_mask; }
    const ui::Color& bgColor() const { return m_bgColor; }
    void setBgColor(const ui::Color& c) { m_bgColor = c; setNeedsDisplay(); }
    const ui::Color& fillColor() const { return m_fillColor; }
    void setFillColor(const ui::Color& c) { m_fillColor = c; setNeedsDisplay(); }
    const ui::Color& shadowColor() const { return m_shadowColor; }
    void setShadowColor(const ui::Color& c) { m_shadowColor = c; setNeedsDisplay(); }

    // The mask's size plus 10 points each way.
    ui::Size sizeThatFits(ui::Size size) const override;
    // The icon rendered for a rectangle of that size, at the screen's scale.
    ui::ImagePtr newFrameForRect(const ui::Rect& rect) const;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("SyncSpinnerView"); }

    static constexpr double kMaximumFill = 0.92;

private:
    double m_percentFilled = 0;
    ui::ImagePtr m_mask;
    ui::Color m_bgColor, m_fillColor, m_shadowColor;
};
