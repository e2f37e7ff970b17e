#pragma once
// Cell backgrounds of the native tables, themed by the reading theme and re-themed on
// MGNAppStyleChangedNotification: a fill, a one-pixel stroke and a highlight gradient. Plain rows draw
// separators (the bottom edge, and the top edge of a section's first row); grouped rows draw a rounded outline
// whose top corners round on the first row and bottom corners on the last (the two kinds in their own headers).
// Main thread only.
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

#include <memory>

class STWGradient;

class STWTableCellBackgroundView : public ui::View {
public:
    ~STWTableCellBackgroundView() override;

    // Made, then themed and observing the theme (a view cannot be themed from its constructor).
    template <typename T>
    static std::shared_ptr<T> create(const ui::Rect& frame = ui::Rect())
    {
        auto v = std::make_shared<T>(frame);
        v->startObservingTheme();
        return v;
    }

    virtual void updateStyle();

    // Highlighted only when it can highlight.
    bool isHighlighted() const { return m_canHighlight && m_highlighted; }
    void setHighlighted(bool h);
    bool canHighlight() const { return m_canHighlight; }
    void setCanHighlight(bool c) { m_canHighlight = c; setNeedsDisplay(); }
    bool isFirst() const { return m_first; }
    void setFirst(bool f);
    bool isLast() const { return m_last; }
    void setLast(bool l);
    void setFrame(const ui::Rect& frame) override;

    const ui::Color& cellBackgroundColor() const { return m_cellBackgroundColor; }
    void setCellBackgroundColor(const ui::Color& c) { m_cellBackgroundColor = c; setNeedsDisplay(); }
    const ui::Color& cellStrokeColor() const { return m_cellStrokeColor; }
    void setCellStrokeColor(const ui::Color& c) { m_cellStrokeColor = c; setNeedsDisplay(); }
    std::shared_ptr<STWGradient> highlightedBackgroundGradient() const { return m_gradient; }
    void setHighlightedBackgroundGradient(std::shared_ptr<STWGradient> g) { m_gradient = std::move(g); setNeedsDisplay(); }

    QString className() const override { return QStringLiteral("STWTableCellBackgroundView"); }

    explicit STWTableCellBackgroundView(const ui::Rect& frame);

protected:
    void startObservingTheme();

private:
    bool m_highlighted = false;
    bool m_canHighlight = true;
    ui::Color m_cellBackgroundColor, m_cellStrokeColor;
    std::shared_ptr<STWGradient> m_gradient;
    bool m_first = false, m_last = false;
};
