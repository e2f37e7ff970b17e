/*
 * Finds or makes a resized file for each thumbnail request and reports it back. makeImageRequest
 * answers from the record, queues a fetcher, or parks the fetcher under the source's absolute URL
 * while that source downloads. When a download ends, imageAssetFinished queues a writer for the
 * bytes or for a failure marker, and the notification about the source then takes the parked
 * fetchers out of the table and queues or answers them. A fetcher that has run comes back through
 * fetcherCallback, which fills the record, posts the notification and runs the callback.
 */
#include "offline/ImageCache.h"

#include "data/extras/DeviceHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "offline/Assets.h"
#include "offline/FileDownloader.h"
#include "offline/FileWriter.h"
#include "offline/PictureDecoder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"

#include <QBuffer>
#include <QFileInfo>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace {

// Set on an asset in memory when its download fails, and read when its parked fetchers are
// released. The marker file below serves later requests instead.
const QString kFailedKey = QStringLiteral("failed");

QString failureMarkerPath(const AssetPtr& asset)
{
    return asset->localPath() + QStringLiteral(".nf");
}

// Scales until the box is covered, so one side may stick out: 400 by 200 into 100 by 100 gives 200
// by 100. Cropping is left to the caller.
QImage aspectFill(const QImage& image, const QSize& pixels)
{
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return QImage();
    return image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

// The source picture decoded no larger than the sizes below need (pixels): to the width, to the height, or
// covering both.
QImage decodedSource(const QString& path, const QSizeF& size, double scale)
{
    // Takes the place of the side a request leaves open, so that in practice just the given side
    // limits the decode.
    constexpr int kUnbounded = 1 << 20;
    const QSize pixels = PictureDecoder::inPixels(size, scale);
    if (size.height() <= 0)
        return PictureDecoder::decodeFile(path, QSize(pixels.width(), kUnbounded));
    if (size.width() <= 0)
        return PictureDecoder::decodeFile(path, QSize(kUnbounded, pixels.height()));
    return PictureDecoder::decodeFile(path, pixels, PictureDecoder::Fit::Cover);
}

// A request whose image will not come gets its callback, on main, without an image.
void answerWithoutImage(const ImageRequestPtr& request)
{
    if (!request || !request->imageLoadedBlock())
        return;
    dispatchMain([request] { request->imageLoadedBlock()(QImage()); });
}

} // namespace

// ---- ImageFetcher ------------------------------------------------------------------------------------------

ImageFetcher::ImageFetcher(ImageRequestPtr request, ImageCache* delegate)
    : request_(std::move(request))
    , delegate_(delegate)
{
}

// Covers the one ending that fetcherCallback does not see: the operation finishes without main
// having run. If main did run, `ran_` is set and the observer stays quiet, so the request is not
// answered twice. The exchange keeps a second call from adding a second observer.
void ImageFetcher::setParked()
{
    if (parked_.exchange(true))
        return;
    // Called on the thread that finishes the operation, while it is still alive.
    addFinishedObserver([this] {
        if (!ran_.load())
            answerWithoutImage(request_);
    });
}

QImage ImageFetcher::image() const
{
    std::lock_guard lock(mutex_);
    return image_;
}

bool ImageFetcher::assetExistsAndPassesAgeTest() const
{
    const QString sized = request_->assetSizedPath();
    if (sized.isEmpty() || !QFileInfo::exists(sized))
        return false;
    const QDateTime sizedDate = Paths::modificationDate(sized);
    const QDateTime sourceDate = Paths::modificationDate(request_->asset()->localPath());
    // Without two valid dates there is nothing to compare, and the sized file that exists is used.
    // Equal dates count as current too.
    if (!sizedDate.isValid() || !sourceDate.isValid())
        return true;
    return sizedDate >= sourceDate;
}

// Covers the target, then cuts out its centre. An 800 by 400 image for 100 by 100 points at scale
// 2 has a target of 200 by 200 pixels: it is scaled to 400 by 200 and cropped from x = 100, y = 0.
QImage ImageFetcher::resizeToFit(const QImage& image, const QSizeF& size, bool allowUpScale, double scale)
{
    const int w = int(std::round(size.width() * scale));
    const int h = int(std::round(size.height() * scale));
    QImage result = image;
    if (allowUpScale || (image.width() >= w && image.height() >= h))
        result = aspectFill(image, QSize(w, h));
    if (result.isNull())
        return result;
    const int x = int(std::round(result.width() / 2.0 - w / 2.0));
    const int y = int(std::round(result.height() / 2.0 - h / 2.0));
    // An image that was not scaled up can be smaller than the target, which makes an offset
    // negative. For a 150 by 300 image and a 200 by 200 target, x is -25 and y is 50, and the
    // intersection leaves 150 by 200. Without it, copy would pad the missing area.
    return result.copy(QRect(x, y, w, h).intersected(result.rect()));
}

// The height follows from the image's proportions: 800 by 600 at a width of 100 points and scale 2
// becomes 200 by 150 pixels. Without allowUpScale, an image that is already narrow enough comes
// back unchanged.
QImage ImageFetcher::resizeToFitWidth(const QImage& image, double width, bool allowUpScale, double scale)
{
    const int w = int(std::round(width * scale));
    if ((allowUpScale || image.width() > w) && image.width() > 0)
        return aspectFill(image, QSize(w, int(std::round(double(w) * image.height() / image.width()))));
    return image;
}

QImage ImageFetcher::resizeToFitHeight(const QImage& image, double height, bool allowUpScale, double scale)
{
    const int h = int(std::round(height * scale));
    // The test for a height above zero keeps the division below from dividing by zero for a null
    // image.
    if ((allowUpScale || image.height() > h) && image.height() > 0)
        return aspectFill(image, QSize(int(std::round(double(h) * image.width() / image.height())), h));
    return image;
}

QImage ImageFetcher::inCircle(const QImage& image)
{
    if (image.isNull())
        return image;
    // Masked pixel for pixel: a picture that carries a screen scale would otherwise be drawn at its smaller
    // logical size into the mask (a quarter of it at 2x). The result keeps the picture's scale.
    QImage pixels = image;
    pixels.setDevicePixelRatio(1.0);
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    // Uses the full width and height, so a picture that is not square gets an ellipse.
    circle.addEllipse(QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.setClipPath(circle);
    painter.drawImage(0, 0, pixels);
    // The painter must let go of the result before its pixel ratio is changed and it is returned.
    painter.end();
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

// Uses the current sized file if there is one, otherwise decodes, resizes, masks, encodes and
// writes a new one. No path returns early, so the report at the end is sent for cancelled and
// failed runs as well.
void ImageFetcher::main()
{
    // Set even when the operation is already cancelled: from here on the answer comes through
    // fetcherCallback and not from the observer in setParked.
    ran_ = true;
    if (!isCancelled() && request_ && request_->asset()) {
        if (assetExistsAndPassesAgeTest()) {
            // The file is loaded just for a request that wants the picture; for others its
            // existence is enough. A file that does not load leaves the flag false, and the block
            // below makes it anew.
            if (request_->getUIImage()) {
                QImage sized(request_->assetSizedPath());
                if (!sized.isNull()) {
                    std::lock_guard lock(mutex_);
                    image_ = sized;
                    imageResourceExists_ = true;
                }
            } else {
                imageResourceExists_ = true;
            }
        }
        if (!imageResourceExists_) {
            const QSizeF size = request_->size();
            const double scale = screenScale();
            const QImage source = decodedSource(request_->asset()->localPath(), size, scale);
            if (!source.isNull()) {
                QImage resized;
                if (size.height() <= 0)
                    resized = resizeToFitWidth(source, size.width(), request_->allowUpScale(), scale);
                else if (size.width() <= 0)
                    resized = resizeToFitHeight(source, size.height(), request_->allowUpScale(), scale);
                else
                    resized = resizeToFit(source, size, request_->allowUpScale(), scale);
                if (request_->circleMask())
                    resized = inCircle(resized);
                if (!resized.isNull()) {
                    QByteArray encoded;
                    QBuffer buffer(&encoded);
                    buffer.open(QIODevice::WriteOnly);
                    // A circle needs transparency around it, which JPEG cannot store, so a masked
                    // picture is saved as PNG whatever the request prefers.
                    const bool png = request_->wantsPNG() || request_->circleMask();
                    const bool ok = png ? resized.save(&buffer, "PNG") : resized.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 80);
                    // Only a file that really was written counts as present.
                    if (ok && Paths::writeFileAtomically(request_->assetSizedPath(), encoded)) {
                        if (request_->getUIImage()) {
                            std::lock_guard lock(mutex_);
                            image_ = resized;
                        }
                        imageResourceExists_ = true;
                    }
                }
            }
        }
    }
    // The shared pointer keeps the fetcher and its image alive until the main thread has read
    // them, even after the queue has dropped the operation.
    auto self = std::static_pointer_cast<ImageFetcher>(shared_from_this());
    ImageCache* delegate = delegate_;
    dispatchMain([self, delegate] {
        if (delegate)
            delegate->fetcherCallback(self);
    });
}

// ---- ImageCache --------------------------------------------------------------------------------------------

ImageCache* ImageCache::mainCache()
{
    static ImageCache* cache = new ImageCache(); // lives for the process
    return cache;
}

ImageCache::ImageCache()
    : cache_(isFastDevice() ? 150 : 50)
    , queue_(std::make_unique<OperationQueue>())
    , downloadQueue_(std::make_unique<OperationQueue>())
{
    queue_->setName(QStringLiteral("thumbnail resize"));
    queue_->setMaxConcurrentOperationCount(isFastDevice() ? 2 : 1);
    downloadQueue_->setName(QStringLiteral("thumbnail sources"));
    downloadQueue_->setMaxConcurrentOperationCount(2);
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(kWaitingForThumbnailSourceDownload), nullptr,
        [this](const Notification& notification) { thumbnailSourceDownloadedViaNotification(notification); });
}

// The observer goes first, so that later notifications do not reach an object being destroyed.
// Both queues are cancelled before either is waited for, and the waits matter because running
// operations still use this object as their delegate or in their callbacks.
ImageCache::~ImageCache()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    queue_->cancelAllOperations();
    downloadQueue_->cancelAllOperations();
    queue_->waitUntilAllOperationsAreFinished();
    downloadQueue_->waitUntilAllOperationsAreFinished();
}

QString ImageCache::cachedPathForRequest(const ImageRequest& request) const
{
    const QString path = request.assetSizedPath();
    if (path.isEmpty() || !cache_.contains(path))
        return QString();
    return path;
}

// Builds a request from the parts so that the lookup uses the same sized path as a real one.
// Fractions of the size are cut off: 99.6 is looked up as 99.
QString ImageCache::cachedPathForUrl(const QString& url, const QVariant& uniqueId, const QVariant& imageId,
                                     const QSizeF& size) const
{
    const ImageRequestPtr request = ImageRequest::requestWithDictionary(
        {{QStringLiteral("src"), url},
         {QStringLiteral("uniqueId"), uniqueId},
         {QStringLiteral("imageId"), imageId},
         {QStringLiteral("width"), int(size.width())},
         {QStringLiteral("height"), int(size.height())}});
    return request ? cachedPathForRequest(*request) : QString();
}

void ImageCache::makeImageRequest(const ImageRequestPtr& request)
{
    if (!request || !request->asset())
        return;
    const QString known = cachedPathForRequest(*request);
    if (!known.isEmpty()) {
        NotificationCenter::defaultCenter().postOnMain(QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                       {{QStringLiteral("request"), QVariant::fromValue(request)}});
        // The picture is read from the recorded path here, on the calling thread, whether or not
        // the request asked for one.
        if (request->imageLoadedBlock())
            request->imageLoadedBlock()(QImage(known));
        return;
    }

    const AssetPtr& asset = request->asset();
    auto fetcher = std::make_shared<ImageFetcher>(request, this);
    const QString waitingKey = QString::fromLatin1(kWaitingForThumbnailSourceDownload);
    {
        // Parked under the lock, so a source that arrives meanwhile finds the request.
        std::lock_guard lock(mutex_);
        bool waits = false;
        if (!asset->exists()) {
            // Another request has already started this download, so the fetcher just joins the
            // list and no second download is made.
            if (Assets::assetIsBeingDownloaded(asset, waitingKey)) {
                waits = true;
            } else if (request->tryToFetchFromSource()) {
                // This is the file imageAssetFinished writes after a failure. While it exists and
                // the source does not, the source is not requested again.
                if (QFileInfo::exists(failureMarkerPath(asset)))
                    return; // failed before while online: no answer
                std::optional<qint64> uniqueId;
                if (request->uniqueId().isValid() && !request->uniqueId().isNull())
                    uniqueId = request->uniqueId().toLongLong();
                auto downloader = Assets::getAssetDownloader(asset, false, uniqueId, this,
                                                             [this](FileDownloader* f) { imageAssetFinished(f); });
                // Asked again because getting the downloader may have registered the download. If
                // it did not, there is nothing to wait for, and the fetcher goes to the resize
                // queue below.
                waits = Assets::assetIsBeingDownloaded(asset, waitingKey);
                if (waits) {
                    fetcher->setParked();
                    // Entered in the table before the download is queued, so that even one that
                    // ends at once finds its fetcher there.
                    pendingThumbnailRequests_[asset->absolute()].append(fetcher);
                }
                if (downloader) {
                    downloader->setShouldBeImage(true);
                    downloadQueue_->addOperation(downloader);
                }
                if (waits)
                    return;
            }
        }
        if (waits) {
            fetcher->setParked();
            pendingThumbnailRequests_[asset->absolute()].append(fetcher);
            return;
        }
    }
    // Reached when the source is present, may not be fetched, or has no download to wait for.
    // Without a source, an existing sized file can still serve the request; failing that, a
    // fetcher that was not parked ends without an answer.
    queue_->addOperation(fetcher);
}

void ImageCache::imageAssetFinished(FileDownloader* f)
{
    const AssetPtr asset = f->asset();
    if (!asset)
        return;
    std::shared_ptr<FileWriter> writer;
    // A successful download with no bytes is treated as a failure, so no empty source file is
    // stored.
    if (f->success() && !f->data().isEmpty()) {
        writer = std::make_shared<FileWriter>(f->data(), asset->localPath());
    } else if (!appDelegate()->connected()) {
        return; // tried again later: no marker
    } else {
        // Set before the writer is queued, because the fetchers released after the write look at
        // this flag to choose between running and being answered without an image.
        asset->setObject(1, kFailedKey);
        writer = std::make_shared<FileWriter>(QByteArrayLiteral("1"), failureMarkerPath(asset));
    }
    writer->setAsset(asset, f->assetClaim());
    queue_->addOperation(writer);
}

void ImageCache::thumbnailSourceDownloadedViaNotification(const Notification& notification)
{
    const AssetPtr asset = notification.userInfo.value(QStringLiteral("asset")).value<AssetPtr>();
    if (!asset)
        return;
    QList<std::shared_ptr<ImageFetcher>> parked;
    {
        std::lock_guard lock(mutex_);
        // Taking the list out under the lock hands each parked fetcher to one caller, this one or
        // clearCache. The answers and the queueing follow once the lock is released.
        parked = pendingThumbnailRequests_.take(asset->absolute());
    }
    if (asset->objectForKey(kFailedKey).isValid()) {
        answerWithoutImage(parked);
        return;
    }
    // A source that ended without arriving (a cancelled or dropped download) is answered by the fetchers
    // themselves: they find no source.
    for (const auto& fetcher : parked)
        queue_->addOperation(fetcher);
}

void ImageCache::answerWithoutImage(const QList<std::shared_ptr<ImageFetcher>>& fetchers)
{
    for (const auto& fetcher : fetchers) {
        // The leading :: selects the function at the top of the file that takes one request; the
        // member of the same name would hide it.
        if (fetcher)
            ::answerWithoutImage(fetcher->request());
    }
}

void ImageCache::fetcherCallback(const std::shared_ptr<ImageFetcher>& fetcher)
{
    if (!fetcher || !fetcher->request())
        return;
    const ImageRequestPtr& request = fetcher->request();
    if (!fetcher->imageResourceExists()) {
        // A request that waited for its source is answered even when the source never came.
        if (fetcher->wasParked())
            answerWithoutImage({fetcher});
        return;
    }
    const QImage image = fetcher->image();
    // A request without a notification key is neither announced nor recorded, and just gets its
    // callback.
    if (!request->notificationKey().isEmpty()) {
        QVariantMap info{{QStringLiteral("request"), QVariant::fromValue(request)}};
        if (!image.isNull()) {
            info.insert(QStringLiteral("image"), image);
        } else {
            // The one place where the record is filled. The value 1 is a mere mark, as lookups
            // test the key alone. A request that got its picture is not recorded here.
            cache_.setObject(request->assetSizedPath(), 1);
        }
        NotificationCenter::defaultCenter().postOnMain(QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                       info);
    }
    // The image is null for a request that did not ask for one, although its file exists.
    if (request->imageLoadedBlock())
        request->imageLoadedBlock()(image);
}

void ImageCache::clearCache()
{
    cache_.clear();
    QHash<QString, QList<std::shared_ptr<ImageFetcher>>> parked;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the table in one step, so the callbacks can be sent without holding the
        // lock.
        parked.swap(pendingThumbnailRequests_);
    }
    // Their sources will not be waited for any more: every waiting request gets its answer.
    for (const auto& fetchers : std::as_const(parked))
        answerWithoutImage(fetchers);
}

// A waiting request is in one of two places. Fetchers already released to the resize queue are
// answered by their finished observer when cancelled before they run, and those still in the table
// are answered by clearCache.
void ImageCache::cancelAllOperations()
{
    downloadQueue_->cancelAllOperations();
    queue_->cancelAllOperations();
    clearCache();
}

int ImageCache::parkedCount(const QString& absoluteUrl) const
{
    std::lock_guard lock(mutex_);
    // A URL with no entry yields an empty list, so the count is 0.
    return int(pendingThumbnailRequests_.value(absoluteUrl).size());
}
