/*
 * Paints four fixed colours side by side over the full height of the view, sized from its current
 * bounds at each draw.
 */
#include "screens/MGNRainbowBar.h"

#include "platform/ui/GraphicsContext.h"
#include "screens/ColorAdditions.h"

#include <cmath>

MGNRainbowBar::MGNRainbowBar(const ui::Rect& frame) : ui::View(frame)
{
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                        ui::FlexibleBottomMargin);
}

void MGNRainbowBar::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    static const ui::Color colors[] = {MGNColor::r(131, 237, 184), MGNColor::r(80, 188, 182),
                                       MGNColor::r(238, 66, 86), MGNColor::r(252, 182, 75)};
    const ui::Rect b = bounds();
    // Rounding puts the band edges on whole points: a width of 320 gives 80, so bands start at 0,
    // 80, 160 and 240.
    const double band = std::round(b.width() * 0.25);
    for (int i = 0; i < 4; ++i)
        context.fillRect(ui::Rect(i * band, 0, band, b.height()), colors[i]);
}
