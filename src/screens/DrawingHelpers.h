#pragma once
// App-wide helpers of the screens: image contexts at the screen's scale, snapshots, the saved graphics state,
// the frame that stays above the keyboard, and the state questions the status bar, pull to refresh, the reader
// and the web-app host ask. Main thread, where the screens draw and the states they ask about live.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

class STWUser;

// An image being drawn: a bitmap of `size` points with a drawing context over it, in points. On a
// double-density screen it has the screen's scale (and, when `opaque`, starts black as an opaque context does);
// on a single-density screen it is a plain, see-through bitmap at scale 1.
class ScaledImageContext {
public:
    ScaledImageContext(ui::Size size, bool opaque);
    ScaledImageContext(const ScaledImageContext&) = delete;
    ScaledImageContext& operator=(const ScaledImageContext&) = delete;
    ui::GraphicsContext& context() { return *m_context; }
    double scale() const { return m_scale; }
    // What has been drawn so far, as an image at the context's scale.
    ui::ImagePtr image();

private:
    double m_scale;
    QImage m_pixels;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<ui::GraphicsContext> m_context;
};
std::unique_ptr<ScaledImageContext> beginScaledImageContext(ui::Size size, bool opaque);

// The view as it shows now, as an image of its bounds' size drawn in a scaled image context.
ui::ImagePtr snapshotOfView(ui::View& view, bool opaque);
// Saves the context's state, runs `draw`, restores the state.
void withSavedGState(ui::GraphicsContext& context, const std::function<void()>& draw);

// The view's frame with its height changed so that it ends at the top of the keyboard (keyboard-will-show), or at
// the bottom of its superview (any other keyboard notification). A view without a superview keeps its frame.
ui::Rect frameAboveKeyboard(const ui::View& view, const Notification& keyboardNotification);

STWUser* currentUser();
bool userIsLoggedIn();
// The sync engine is syncing.
bool isSyncing();
// The custom status bar is on, or the offline queue is loading the list.
bool isDownloading();
bool isSyncingOrDownloading();
