#pragma once
// Main thread only, as the alert it serves.
#include "platform/ui/AlertView.h"
#include "screens/MGNCallbackHolder.h"

// The alert's delegate: calls the callback, when set, as the alert is about to be dismissed, with the index of
// the button that dismisses it.
class MGNResponder_UIAlertView : public ui::AlertViewDelegate, public MGNCallbackHolder<ui::AlertView> {
public:
    void willDismissWithButtonIndex(ui::AlertView* alert, int index) override { fire(alert, index); }
};
