/*
 * Gives the screens bitmap drawing in points, view snapshots, the frame left beside the keyboard
 * and yes-or-no answers about login, sync and download. A snapshot runs through the scaled
 * context: the bitmap is sized in pixels, the painter is scaled to points, the view draws, and a
 * copy of the pixels becomes the image. The state questions keep nothing themselves and ask the
 * shared objects on each call.
 */
#include "screens/DrawingHelpers.h"

#include "data/extras/DeviceHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/OfflineQueue.h"

#include <algorithm>
#include <cmath>

ScaledImageContext::ScaledImageContext(ui::Size size, bool opaque)
{
    // The retina flag of the image additions: the screen's scale when it is above 1.
    const double screen = screenScale();
    const bool scaled = screen > 1;
    m_scale = scaled ? screen : 1;
    // Rounds up so a fractional edge keeps its pixel: 10.2 points at scale 2 is 20.4, so 21
    // pixels. The minimum of 1 keeps the bitmap paintable for an empty size.
    m_pixels = QImage(std::max(1, int(std::ceil(size.width * m_scale))),
                      std::max(1, int(std::ceil(size.height * m_scale))), QImage::Format_ARGB32_Premultiplied);
    m_pixels.fill(scaled && opaque ? Qt::black : Qt::transparent);
    // The painter draws into the m_pixels member, which is declared before it and therefore
    // outlives it.
    m_painter = std::make_unique<QPainter>(&m_pixels);
    m_painter->scale(m_scale, m_scale);
    m_context = std::make_unique<ui::GraphicsContext>(*m_painter);
}

ui::ImagePtr ScaledImageContext::image()
{
    // Copy while the painter stays active: the context can go on drawing.
    return std::make_shared<ui::Image>(m_pixels.copy(), m_scale);
}

std::unique_ptr<ScaledImageContext> beginScaledImageContext(ui::Size size, bool opaque)
{
    return std::make_unique<ScaledImageContext>(size, opaque);
}

ui::ImagePtr snapshotOfView(ui::View& view, bool opaque)
{
    // Settles pending layout first, so the bounds read next and the drawing agree.
    ui::View::runLayoutPass();
    const ui::Rect bounds = view.presentationBounds();
    auto context = beginScaledImageContext(bounds.size, opaque);
    // Moves the bounds' origin to the bitmap's corner: in a view scrolled to y 100, content at 100
    // lands at 0.
    context->context().translate(-bounds.minX(), -bounds.minY());
    view.renderContent(context->context());
    return context->image();
}

ui::Rect frameAboveKeyboard(const ui::View& view, const Notification& notification)
{
    ui::Rect frame = view.frame();
    const ui::ViewPtr superview = view.superview();
    if (!superview)
        return frame;
    const ui::Rect area = superview->bounds();
    if (notification.name == UIKeyboardWillShowNotification) {
        const ui::Rect keyboard = ui::Rect::fromQt(notification.userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF());
        // The keyboard's frame is in screen (window) points.
        const ui::Rect inSuperview = superview->convertRectFromView(keyboard, nullptr).intersected(area);
        // No overlap with the superview counts as a keyboard top at its bottom edge. With a
        // superview 480 high, a keyboard from 264 and a view at 44, the height becomes 220.
        const double keyboardTop = inSuperview.isNull() ? area.maxY() : inSuperview.minY();
        frame.size.height = keyboardTop - frame.minY();
    } else {
        frame.size.height = area.height() - frame.minY();
    }
    return frame;
}

void withSavedGState(ui::GraphicsContext& context, const std::function<void()>& draw)
{
    context.save();
    draw();
    context.restore();
}

STWUser* currentUser()
{
    return STWUser::loggedInUser();
}

bool userIsLoggedIn()
{
    STWUser* user = currentUser();
    return user && user->isLoggedIn();
}

bool isSyncing()
{
    Sync* sync = Sync::mainDelegate();
    return sync && sync->syncing();
}

bool isDownloading()
{
    // Without an app object the answer rests on the queue alone, and without a queue it is false.
    auto app = AppDelegateServices::shared();
    if (app && app->customStatusBarOn())
        return true;
    OfflineQueue* queue = OfflineQueue::mainQueue();
    return queue && queue->isLoadingList();
}

bool isSyncingOrDownloading()
{
    return isSyncing() || isDownloading();
}
