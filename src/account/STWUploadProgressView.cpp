/*
 * Draws a progress bar as a stroked capsule with a filled one over it, both computed from the
 * current bounds and the progress shown at that moment.
 */
#include "account/STWUploadProgressView.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

STWUploadProgressView::STWUploadProgressView(const ui::Rect& frame)
    : ui::ProgressView(frame)
{
}

ui::Rect STWUploadProgressView::outlineRect() const
{
    // A stroke is centred on its path; the inset keeps its outer half inside the bounds.
    const double inset = roundToScreenPixel(0.5);
    return bounds().insetBy(inset, inset);
}

ui::Rect STWUploadProgressView::filledRect() const
{
    const ui::Rect r = outlineRect();
    ui::Rect filled = r;
    // For a 200 x 10 outline, 0.5 fills 100 points, while 0.02 gives 4 and is raised to 10.
    filled.size.width = std::max(displayProgress() * r.size.width, r.size.height);
    return filled;
}

void STWUploadProgressView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    (void)rect;
    const ui::Rect r = outlineRect();
    if (r.size.width <= 0 || r.size.height <= 0)
        return;
    // A corner radius as large as the height gives a capsule (the path clamps it to half the height).
    const double radius = r.size.height;
    context.setStrokeColor(ui::Color::whiteColor());
    context.setLineWidth(1);
    context.strokePath(ui::Path::roundedRect(r, radius));
    context.setFillColor(ui::Color::whiteColor());
    context.fillPath(ui::Path::roundedRect(filledRect(), radius));
}
