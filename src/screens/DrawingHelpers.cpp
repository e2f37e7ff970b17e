#include "screens/DrawingHelpers.h"

#include "data/services/AppDelegateServices.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/OfflineQueue.h"

#include <QPainter>

ui::ImagePtr snapshotOfView(ui::View& view, bool opaque)
{
    ui::ImagePtr image = view.snapshotImage();
    if (!opaque || !image)
        return image;
    // An opaque context starts black where nothing is drawn.
    QImage pixels(image->qimage().size(), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::black);
    {
        QPainter p(&pixels);
        p.drawImage(0, 0, image->qimage());
    }
    return std::make_shared<ui::Image>(pixels, image->scale());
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
