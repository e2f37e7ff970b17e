#pragma once
// App-wide helpers of the screens: drawing (snapshots, saved graphics state) and the state questions the
// status bar, pull to refresh, the reader and the web-app host ask.
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <functional>

class STWUser;

// The view as it shows now, as an image of its bounds' size at the screen's scale.
ui::ImagePtr snapshotOfView(ui::View& view, bool opaque);
// Saves the context's state, runs `draw`, restores the state.
void withSavedGState(ui::GraphicsContext& context, const std::function<void()>& draw);

STWUser* currentUser();
bool userIsLoggedIn();
// The sync engine is syncing.
bool isSyncing();
// The custom status bar is on, or the offline queue is loading the list.
bool isDownloading();
bool isSyncingOrDownloading();
