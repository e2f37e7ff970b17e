#pragma once
// The one blocking loading overlay of the program: a half-transparent black view over a whole view (usually the
// main window) that takes every touch meant for what lies beneath, with a large white spinner and an optional
// caption. At most one exists at a time. Main thread only.
#include "platform/ui/View.h"

#include <QString>

#include <memory>

// Over the main window (the screen's key window); nothing when there is none.
void showLoadingOverlay(const QString& caption = QString());
// Shows the overlay over `view`. When it is already over this view nothing changes (its caption stays); when it
// is over another view it moves here.
void showLoadingOverlayInView(ui::View& view, const QString& caption = QString());
// Removes the overlay; nothing when none is shown.
void hideLoadingOverlay();
// The overlay shown now, or null.
ui::ViewPtr loadingOverlay();
