/*
 * Paints a grouped row's background from a single path, which is filled, or used as the clip for
 * the highlight gradient, and then stroked, so the fill and the outline share their edges.
 */
#include "screens/STWGroupedTableCellBackgroundView.h"

#include "data/extras/DeviceHelpers.h"
#include "screens/Gradient.h"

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
    // Rows after the first reach 1 point higher, which lifts their top stroke out of the bounds: a
    // height of 44 becomes 45, starting at -1.
    if (!isFirst())
        r = ui::Rect(r.minX(), r.minY() - 1, r.width(), r.height() + 1);
    // A stroke is centred on its path, so insetting by half its width keeps the outer half within
    // r.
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
        // The clip has to end before the stroke, or it would cut off the outline's outer half.
        context.restore();
    } else {
        context.setFillColor(cellBackgroundColor());
        context.fillPath(path);
    }
    context.setStrokeColor(cellStrokeColor());
    context.setLineWidth(roundToScreenPixel(0.5));
    context.strokePath(path);
}
