/*
 * Passes background drawing to the delegate, which the MGNToolbar's destructor sets to null.
 */
#include "screens/MGNToolbarView.h"

#include "screens/MGNToolbar.h"

void MGNToolbarView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    if (m_drawDelegate)
        m_drawDelegate->drawToolbarRect(context, rect);
}
