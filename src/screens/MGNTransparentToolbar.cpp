/*
 * Clears the background and replaces the platform's drawing with nothing, so what lies behind
 * shows.
 */
#include "screens/MGNTransparentToolbar.h"

MGNTransparentToolbar::MGNTransparentToolbar(const ui::Rect& frame) : ui::Toolbar(frame)
{
    setOpaque(false);
    setBackgroundColor(ui::Color::clear());
}

void MGNTransparentToolbar::drawRect(ui::GraphicsContext&, const ui::Rect&) {}
