/*
 * Connects the list layer to the offline queue and the image cache. Saving flags, list passes and
 * view states go to the recording base class first and then to the main queue; thumbnail requests
 * are wrapped as image requests and served by the main image cache. The hooks set by install carry
 * calls from logins, clean-up and sync to the same shared queue and cache.
 */
#include "offline/OfflineQueueServices.h"

#include "data/extras/DeviceHelpers.h"
#include "data/list/Item.h"
#include "data/sync/Subscriptions.h"
#include "data/sync/Sync.h"
#include "offline/AssetManager.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "offline/OfflineQueue.h"
#include "offline/PictureDecoder.h"
#include "platform/foundation/MainQueue.h"

std::shared_ptr<OfflineQueueServices> OfflineQueueServices::install()
{
    auto services = std::make_shared<OfflineQueueServices>();
    ListServices::setShared(services);
    // Each call registers a new instance, but the hooks are set once per process. They capture
    // nothing and look up the shared queue and cache when they run, so they do not depend on which
    // instance is registered.
    static std::once_flag hooks;
    std::call_once(hooks, [] {
        Subscriptions::setRedownloadHandler(
            [](const QString& host) { OfflineQueue::mainQueue()->redownloadItemsFromHost(host); });
        AssetManager::addCancelDownloadsHook([] {
            OfflineQueue::mainQueue()->cancelAllOperations();
            OfflineQueue::mainQueue()->forgetStoredTweets();
        });
        // A sync that went on would start a list pass whose views finish in the generation being left (and be
        // recorded as saved while the clean-up deletes their files). The engine lives on the main thread.
        AssetManager::addCancelDownloadsHook([] { dispatchMainSync([] { Sync::mainDelegate()->cancelSync(); }); });
        // Thumbnail sources and resizes write into the store too: they stop before it moves.
        AssetManager::addCancelDownloadsHook([] { ImageCache::mainCache()->cancelAllOperations(); });
        // The sync engine arms the cellular-data prompt after a large first fetch.
        Sync::setShouldAskAboutDataBeforeDownloadingHook(
            [](bool ask) { OfflineQueue::mainQueue()->setShouldAskAboutDataBeforeDownloading(ask); });
    });
    return services;
}

void OfflineQueueServices::itemIsDownloading(const Item& item, bool downloading)
{
    // The recording base gets the call before the queue does, as in the next two methods.
    // OfflineStoreServices overrides none of the three, so naming the recording base directly
    // skips nothing.
    RecordingListServices::itemIsDownloading(item, downloading);
    OfflineQueue::mainQueue()->itemIsDownloading(item, downloading);
}

void OfflineQueueServices::loadQueueWithReadingList()
{
    RecordingListServices::loadQueueWithReadingList();
    OfflineQueue::mainQueue()->loadQueueWithReadingList();
}

void OfflineQueueServices::offlineViewStateDidChange(qint64 uniqueId, int viewType, int status)
{
    RecordingListServices::offlineViewStateDidChange(uniqueId, viewType, status);
    OfflineQueue::mainQueue()->offlineViewStateDidChange(uniqueId, viewType, status);
}

QString OfflineQueueServices::cachedPathForUrl(const QString& url, qint64 uniqueId, int imageId, const QSizeF& size)
{
    return ImageCache::mainCache()->cachedPathForUrl(url, uniqueId, imageId, size);
}

void OfflineQueueServices::makeImageRequest(const ThumbnailRequest& thumbnail)
{
    const ImageRequestPtr request = ImageRequest::requestWithDictionary(thumbnail.dictionary);
    if (!request)
        return;
    request->setGetUIImage(thumbnail.getUIImage);
    if (thumbnail.imageLoadedBlock) {
        // The callback is copied into the lambda because `thumbnail` is a reference that may be
        // gone by the time the image arrives.
        request->setImageLoadedBlock([block = thumbnail.imageLoadedBlock](const QImage& image) {
            if (image.isNull()) {
                block(QVariant());
                return;
            }
            QImage scaled = image; // thumbnails are made in screen pixels
            // This changes no pixels, only the size they are drawn at: with a scale of 2, a 100 x
            // 100 pixel image covers 50 x 50 points.
            scaled.setDevicePixelRatio(screenScale());
            block(scaled);
        });
    }
    if (isMainThread()) {
        ImageCache::mainCache()->makeImageRequest(request);
        return;
    }
    // Off the main thread the request is posted, so this method can return before the cache has
    // seen it.
    dispatchMain([request] { ImageCache::mainCache()->makeImageRequest(request); });
}

QVariant OfflineQueueServices::imageInCircle(const QByteArray& data, const QSizeF& size)
{
    const double scale = screenScale();
    // Cover leaves no empty edge inside the circle. For 40 x 40 points at scale 2 the target is 80
    // x 80 pixels, and a 300 x 200 picture is decoded to 120 x 80. A picture smaller than the
    // target is not enlarged.
    const QImage picture =
        PictureDecoder::decodeData(data, PictureDecoder::inPixels(size, scale), PictureDecoder::Fit::Cover);
    if (picture.isNull())
        return QVariant();
    QImage round = ImageFetcher::inCircle(picture);
    round.setDevicePixelRatio(scale);
    return round;
}
