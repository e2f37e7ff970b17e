#pragma once
// What the list layer asks of subsystems built on top of it: the sync engine (send the action queue), the
// offline store (`AssetManager`: item folders, asset domains, cache generations, temporary files), the offline
// queue (download bookkeeping), the asset registry (`Assets`: retained domains) and the thumbnail service
// (`ImageCache`: cached favicons, avatar requests). Those subsystems register their implementation at
// start-up; until then a recording default takes the calls, so the list layer runs (and is tested) on its own.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include <memory>
#include <mutex>

class Item;

// A request to the thumbnail service: the request dictionary (width, height, src, notificationKey, allowUpScale,
// tryToFetchFromSource, circleMask, wantsPNG), whether an image object is wanted, and the callback that
// receives it (an image value of the UI layer; a null QVariant when there is none).
struct ThumbnailRequest {
    QVariantMap dictionary;
    bool getUIImage = false;
    std::function<void(const QVariant& image)> imageLoadedBlock;
};

class ListServices {
public:
    virtual ~ListServices() = default;

    // Sync engine: send the queued actions now. Called on the main thread.
    virtual void send() = 0;
    // Offline store: remove the downloaded files of an item. Called on the database queue.
    virtual void removeFolderForUniqueId(qint64 uniqueId) = 0;
    // Offline queue: a download of the item started (YES) or ended (NO). Called on any thread.
    virtual void itemIsDownloading(const Item& item, bool downloading) = 0;
    // Offline queue: reload its work from the list. Called on the main thread.
    virtual void loadQueueWithReadingList() = 0;

    // Offline store (`AssetManager` `generalManager`). Called on the database queue unless stated.
    // 1 when the offline folder had to be created at this launch.
    virtual int offlinePathHadToBeCreated() = 0;
    // Removes the temporary folder / leftover cache generations. Called on a background thread.
    virtual void clearTemp() = 0;
    virtual void clearOldCaches() = 0;
    // Removes the asset folder of one domain.
    virtual void removeAssetDomain(const QString& domain) = 0;
    // The next cache generation's prefix; it becomes `PATH_PREFIX_NAME`, then `setupPaths(true)` makes its
    // folders.
    virtual QString incrementOfflinePrefix() = 0;
    virtual void setPathPrefixName(const QString& prefix) = 0;
    virtual void setupPaths(bool create) = 0;
    // Writes `data` to a temporary file of that name; its path, or empty when it could not be written.
    // Called on any thread.
    virtual QString pathByCreatingTemporaryFileForData(const QByteArray& data, const QString& filename) = 0;

    // Offline queue: a view's download ended with `status` (`OfflineViewStatus`). Called on the main thread.
    virtual void offlineViewStateDidChange(qint64 uniqueId, int viewType, int status) = 0;

    // Asset registry (`Assets` `manager`): store the domains retained during a download.
    virtual void flushRetainDomains() = 0;

    // Thumbnail service (`ImageCache` `mainCache`). Called on any thread.
    // The cached file of an image at a size; empty when there is none.
    virtual QString cachedPathForUrl(const QString& url, qint64 uniqueId, int imageId, const QSizeF& size) = 0;
    // Starts a request; the callback runs on the main thread when the image is ready.
    virtual void makeImageRequest(const ThumbnailRequest& request) = 0;
    // The picture in `data` (PNG or JPEG) cropped to a circle, as an image value, decoded for showing at `size`
    // (points); null when it is no image.
    virtual QVariant imageInCircle(const QByteArray& data, const QSizeF& size) = 0;

    // The registered implementation (the recording default until one is registered). Thread-safe.
    static std::shared_ptr<ListServices> shared();
    static void setShared(std::shared_ptr<ListServices> services);

    // Who sends the queued actions is registered on its own (the sync engine), so that services registered
    // before or after it never take the sends away: `sendQueuedActions` calls the send hook when one is
    // registered, else the services' `send`. Thread-safe; null removes the hook.
    static void setSendHook(std::function<void()> hook);
    static void sendQueuedActions();
};

// Records every call; the default until the real subsystems register themselves.
class RecordingListServices : public ListServices {
public:
    void send() override;
    void removeFolderForUniqueId(qint64 uniqueId) override;
    void itemIsDownloading(const Item& item, bool downloading) override;
    void loadQueueWithReadingList() override;
    int offlinePathHadToBeCreated() override;
    void clearTemp() override;
    void clearOldCaches() override;
    void removeAssetDomain(const QString& domain) override;
    QString incrementOfflinePrefix() override;
    void setPathPrefixName(const QString& prefix) override;
    void setupPaths(bool create) override;
    // Really writes the file, into the application's temporary folder (the name confined to it).
    QString pathByCreatingTemporaryFileForData(const QByteArray& data, const QString& filename) override;
    void offlineViewStateDidChange(qint64 uniqueId, int viewType, int status) override;
    void flushRetainDomains() override;
    // The path set with setCachedPath, else empty.
    QString cachedPathForUrl(const QString& url, qint64 uniqueId, int imageId, const QSizeF& size) override;
    // Recorded; never calls back (there is no thumbnail service to make the image).
    void makeImageRequest(const ThumbnailRequest& request) override;
    // The data itself, or null when it is empty (nothing here can decode pictures).
    QVariant imageInCircle(const QByteArray& data, const QSizeF& size) override;

    // What the recording default answers.
    void setOfflinePathHadToBeCreated(int value);
    void setCachedPath(const QString& url, const QString& path);

    // Calls, in order, as texts: "clearTemp", "clearOldCaches", "removeAssetDomain:<d>",
    // "incrementOfflinePrefix", "setPathPrefixName:<p>", "setupPaths:<0|1>", "flushRetainDomains",
    // "offlineViewStateDidChange:<uid>:<view>:<status>".
    QStringList calls() const;
    QList<ThumbnailRequest> imageRequests() const;

    int sendCount() const;
    QList<qint64> removedFolders() const;
    int loadQueueCount() const;
    QList<QPair<qint64, bool>> downloadingChanges() const;

private:
    mutable std::mutex mutex_;
    int sends_ = 0;
    int loadQueues_ = 0;
    QList<qint64> removedFolders_;
    QList<QPair<qint64, bool>> downloading_;
    QStringList calls_;
    QList<ThumbnailRequest> imageRequests_;
    QMap<QString, QString> cachedPaths_;
    int offlinePathHadToBeCreated_ = 0;
    int prefixCounter_ = 0;
};
