#include "screens/STWTableCellBackgroundView.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"
#include "screens/Styles.h"

STWTableCellBackgroundView::STWTableCellBackgroundView(const ui::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
}

STWTableCellBackgroundView::~STWTableCellBackgroundView()
{
    stopObservingStyleChanges(this);
}

void STWTableCellBackgroundView::startObservingTheme()
{
    updateStyle();
    std::weak_ptr<STWTableCellBackgroundView> weak = sharedAs<STWTableCellBackgroundView>();
    observeStyleChanges(this, [weak] {
        if (auto self = weak.lock())
            self->updateStyle();
    });
}

void STWTableCellBackgroundView::updateStyle()
{
    if (isDarkTextStyle()) {
        m_cellBackgroundColor = MGNColor::gray(82);
        m_cellStrokeColor = ui::Color::black();
        m_gradient = STWGradient::gradientWithLocations({0, 1}, {MGNColor::r(191, 147, 76), MGNColor::r(191, 147, 76)});
    } else {
        m_cellBackgroundColor = ui::Color::whiteColor();
        m_cellStrokeColor = MGNColor::gray(182);
        m_gradient = STWGradient::gradientWithLocations({0, 1}, {MGNColor::r(254, 244, 142), MGNColor::r(249, 225, 142)});
    }
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setHighlighted(bool h)
{
    m_highlighted = h;
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setFirst(bool f)
{
    m_first = f;
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setLast(bool l)
{
    m_last = l;
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setFrame(const ui::Rect& frame)
{
    ui::View::setFrame(frame);
    setNeedsDisplay();
}

STWPlainTableCellBackgroundView::STWPlainTableCellBackgroundView(const ui::Rect& frame)
    : STWTableCellBackgroundView(frame)
{
    setOpaque(true);
    setBackgroundColor(ui::Color::whiteColor());
}

void STWPlainTableCellBackgroundView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    const ui::Rect b = bounds();
    if (isHighlighted() && highlightedBackgroundGradient())
        highlightedBackgroundGradient()->drawInContext(context, b);
    else
        context.fillRect(b, cellBackgroundColor());
    const double pixel = 1.0 / screenScale();
    context.fillRect(ui::Rect(b.minX(), b.maxY() - pixel, b.width(), pixel), cellStrokeColor());
    if (isFirst())
        context.fillRect(ui::Rect(b.minX(), b.minY(), b.width(), pixel), cellStrokeColor());
}

STWGroupedTableCellBackgroundView::STWGroupedTableCellBackgroundView(const ui::Rect& frame)
    : STWTableCellBackgroundView(frame)
{
}

double STWGroupedTableCellBackgroundView::cornerRadius() const
{
    return roundToScreenPixel(4.5);
}

ui::Path STWGroupedTableCellBackgroundView::bezierPath() const
{
    ui::Rect r = bounds();
    if (!isFirst())
        r = ui::Rect(r.minX(), r.minY() - 1, r.width(), r.height() + 1);
    const double inset = roundToScreenPixel(0.5) / 2;
    r = ui::Rect(r.minX() + inset, r.minY() + inset, r.width() - 2 * inset, r.height() - 2 * inset);
    unsigned corners = 0;
    if (isFirst())
        corners |= ui::CornerTopLeft | ui::CornerTopRight;
    if (isLast())
        corners |= ui::CornerBottomLeft | ui::CornerBottomRight;
    if (!corners)
        return ui::Path::rect(r);
    const double radius = cornerRadius();
    return ui::Path::roundedRect(r, corners, ui::Size(radius, radius));
}

void STWGroupedTableCellBackgroundView::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    const ui::Path path = bezierPath();
    if (isHighlighted() && highlightedBackgroundGradient()) {
        context.save();
        context.clipToPath(path);
        highlightedBackgroundGradient()->drawInContext(context, bounds());
        context.restore();
    } else {
        context.setFillColor(cellBackgroundColor());
        context.fillPath(path);
    }
    context.setStrokeColor(cellStrokeColor());
    context.setLineWidth(roundToScreenPixel(0.5));
    context.strokePath(path);
}
