#pragma once
// Main thread only: toolbars call it from their items' touches.
#include <QString>

class MGNBarButtonItem;
class MGNToolbar;

// The screen that owns a toolbar: receives the taps of its items.
class MGNToolbarController {
public:
    virtual ~MGNToolbarController() = default;
    // `value` is null for items that report no value.
    virtual void toolbarButtonTapped(MGNBarButtonItem& item, const QString& value) = 0;
    // After a selector or toggle item was used.
    virtual void toolbarButtonWasTapped() {}
    // The toolbar's height changed (its colour band came or went): what lies next to it moves.
    virtual void toolbarDidChangeHeight(MGNToolbar& toolbar) { (void)toolbar; }
};
