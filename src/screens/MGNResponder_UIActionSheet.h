#pragma once
// Main thread only, as the sheet it serves.
#include "platform/ui/ActionSheet.h"
#include "screens/MGNCallbackHolder.h"

// The sheet's delegate: calls the callback, when set, with the index of the tapped button.
class MGNResponder_UIActionSheet : public ui::ActionSheetDelegate, public MGNCallbackHolder<ui::ActionSheet> {
public:
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int index) override { fire(sheet, index); }
};
