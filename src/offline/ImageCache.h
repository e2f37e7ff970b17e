#pragma once
// The thumbnail service: turns a source image from the web into a resized file of a requested size, optionally
// masked to a circle, stored next to the source in the offline store. The source is downloaded once into the
// asset store (download queue); each size is made by an `ImageFetcher` on the resize queue. A record of sized
// files known to exist answers repeated requests without touching the disk. Requests for a source that is on
// its way wait ("parked") until it arrives. Each request is answered at most once, on the main thread: the
// notification "imageInfoFetched" (when it has a notification key) and its callback. A parked request is
// answered on every ending: when its source fails or never arrives, or the service is cancelled or cleared,
// its callback gets no image.
//
// Threads: `makeImageRequest` and the answers on the main thread; fetchers and source writers on the resize
// queue; source downloads on the download queue. The parked table is guarded by a mutex (the registry's
// notification arrives on the writer's thread).
#include "offline/FileDownloader.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QtGui/QImage>

#include <atomic>
#include <memory>
#include <mutex>

class ImageCache;

inline constexpr char kImageInfoFetchedNotification[] = "imageInfoFetched";
inline constexpr char kWaitingForThumbnailSourceDownload[] = "waitingForThumbnailSourceDownload";

// Makes one sized file (or reads it when it is current) and reports to the service.
class ImageFetcher : public Operation {
public:
    ImageFetcher(ImageRequestPtr request, ImageCache* delegate);

    // The sized file exists and is not older than its source.
    bool assetExistsAndPassesAgeTest() const;
    void main() override;

    const ImageRequestPtr& request() const { return request_; }
    // The request waited for its source download: it is answered whatever the ending (without an image when
    // there is none).
    bool wasParked() const { return parked_.load(); }
    // Marks the request as waiting for its source. Such a fetcher, if later queued and cancelled before it
    // runs, still answers its request (without an image).
    void setParked();
    bool imageResourceExists() const { return imageResourceExists_.load(); }
    QImage image() const;

    // The resizes (sizes in points; `scale` pixels per point). Aspect-fill means scaled to cover the size.
    static QImage resizeToFit(const QImage& image, const QSizeF& size, bool allowUpScale, double scale);
    static QImage resizeToFitWidth(const QImage& image, double width, bool allowUpScale, double scale);
    static QImage resizeToFitHeight(const QImage& image, double height, bool allowUpScale, double scale);
    // The image masked to the circle inscribed in it (transparent outside), at the image's own scale.
    static QImage inCircle(const QImage& image);

private:
    ImageRequestPtr request_;
    ImageCache* delegate_;
    std::atomic<bool> imageResourceExists_{false};
    std::atomic<bool> parked_{false};
    std::atomic<bool> ran_{false};
    mutable std::mutex mutex_;
    QImage image_;
};

class ImageCache : public FileDownloaderDelegate {
public:
    // The shared service, made on first use; lives for the process.
    static ImageCache* mainCache();

    ImageCache();
    ~ImageCache() override;

    // Serves a request (main thread).
    void makeImageRequest(const ImageRequestPtr& request);
    // The sized file when the record knows it; never touches the disk.
    QString cachedPathForRequest(const ImageRequest& request) const;
    QString cachedPathForUrl(const QString& url, const QVariant& uniqueId, const QVariant& imageId,
                             const QSizeF& size) const;

    // A source download started here ended (download-queue thread).
    void imageAssetFinished(FileDownloader* downloader);
    // A source download ended (any thread): its parked requests go to the resize queue.
    void thumbnailSourceDownloadedViaNotification(const Notification& notification);
    // A fetcher finished (main thread).
    void fetcherCallback(const std::shared_ptr<ImageFetcher>& fetcher);

    // Empties the record and the parked table; every parked request is answered without an image.
    void clearCache();
    void cancelAllOperations();

    OperationQueue* queue() const { return queue_.get(); }
    OperationQueue* downloadQueue() const { return downloadQueue_.get(); }
    int parkedCount(const QString& absoluteUrl) const;

private:
    // Calls each request's callback with no image, on the main thread (a request that waited and will get
    // no thumbnail: its cell shows that there is none).
    static void answerWithoutImage(const QList<std::shared_ptr<ImageFetcher>>& fetchers);

    BoundedCache<QString, int> cache_;
    std::unique_ptr<OperationQueue> queue_;
    std::unique_ptr<OperationQueue> downloadQueue_;
    mutable std::mutex mutex_;
    QHash<QString, QList<std::shared_ptr<ImageFetcher>>> pendingThumbnailRequests_;
};
