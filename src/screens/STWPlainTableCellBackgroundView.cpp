/*
 * Paints the whole row on each draw, the highlight gradient or a flat fill first and the
 * separators after it, since they would otherwise be covered.
 */
#include "screens/STWPlainTableCellBackgroundView.h"

#include "data/extras/DeviceHelpers.h"
#include "screens/Gradient.h"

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
    // One device pixel in points: at a screen scale of 2 the line is 0.5 points high.
    const double pixel = 1.0 / screenScale();
    context.fillRect(ui::Rect(b.minX(), b.maxY() - pixel, b.width(), pixel), cellStrokeColor());
    if (isFirst())
        context.fillRect(ui::Rect(b.minX(), b.minY(), b.width(), pixel), cellStrokeColor());
}
