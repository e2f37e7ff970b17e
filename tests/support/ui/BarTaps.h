#pragma once
// Tapping a button of a toolbar as a user does: a touch on the centre of the item's frame.
#include "support/Wait.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"

#include <memory>

namespace uitest {

// False when the item has no frame on the bar (not on it, or the bar not laid out on screen). A toolbar or a
// navigation bar.
template <typename Bar>
bool tapBarButtonItem(Bar& bar, const std::shared_ptr<ui::BarButtonItem>& item)
{
    ui::View::runLayoutPass();
    const ui::Rect frame = bar.frameForItem(item.get());
    if (frame.isEmpty())
        return false;
    ui::Screen::main().tap(
        bar.convertPointToView(ui::Point(frame.minX() + frame.width() / 2, frame.minY() + frame.height() / 2), nullptr));
    test::runEventsFor(20);
    return true;
}

} // namespace uitest
