#pragma once
// The life cycle shared by every download of one item view: set-up on the lane thread, the thread's run loop
// spun until the work is over, a queue for the page's assets (each asset is written on the thread that
// fetched or rewrote it) and one for the page's own write, and the result reported exactly once (on the main
// thread, to the offline queue or to a done hook), whichever thread gets there first.
//
// Threads: `main` and the run loop on the lane thread (`opThread`); asset callbacks on the asset queue's
// threads; the writer's result on the writer's thread; the report on the main thread. The flags are atomics
// and the texts are guarded by one mutex, so observers may read the results from any thread.
#include "data/extras/NSOperationAwaiter.h"
#include "data/list/Item.h"
#include "data/sync/APIRequest.h"
#include "offline/AssetManager.h"
#include "offline/FileDownloader.h"
#include "offline/FileWriter.h"
#include "platform/foundation/OperationQueue.h"

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class OfflineQueue;

class DownloaderBase : public NSOperationAwaiter,
                       public FileDownloaderDelegate,
                       public OpThreadDelegate,
                       public APIRequestDelegate {
public:
    // `OfflineViewType`
    static constexpr int ViewArticle = 1;
    static constexpr int ViewWeb = 2;

    // Result codes in `statusCode`.
    static constexpr int StatusWritten = 1;
    static constexpr int StatusWriteFailed = 0;
    static constexpr int StatusFailed = -1;
    static constexpr int StatusRefused = -2;
    static constexpr int StatusNoRequest = 404;

    // Performed on the main thread, once, with the downloader when it reports. Without one the offline
    // queue's `itemIsDone` (or `textURLisDone` for a bare-URL article) is called.
    using DoneHook = std::function<void(const std::shared_ptr<DownloaderBase>&)>;

    // Keeps the item (nothing for a bare URL).
    DownloaderBase(int type, std::optional<Item> item);
    ~DownloaderBase() override;

    // The set-up made at the start of `main`, on the operation's thread.
    virtual void lazyLoadObjects();
    // Unless cancelled, finished or reported (the last unless waiting for the queues at the end).
    bool shouldStillRun() const override;
    // Set-up, the item marked as saving, `opThread` = this thread. Subclasses call it first.
    void main() override;

    // Spins this thread's run loop until `stopRunLoop`, then ends the download (see the .cpp).
    void awaitEvents();
    virtual void writeMarkupToFile();
    void markupFinished(int result);
    virtual bool checkIfReadyToFinish();
    void finish() { finish(false); }
    void finish(bool success) { finish(success, 0); }
    // Reports once: `success`, the code (0 becomes 1 on success and -1 on failure), the done hook.
    void finish(bool success, int statusCode);
    // The item stops saving; the asset queue is cancelled. Runs once.
    virtual void wasCancelled();
    // Stores the flag and stops the run loop.
    void setReadyToFinish(bool ready);

    // OpThreadDelegate / APIRequestDelegate: replies and writer results come to the lane thread.
    QThread* opThread() const override { return opThread_.load(); }
    QThread* opThread() override { return opThread_.load(); }

    void setIsDoneHook(DoneHook hook);
    // Marks a bare-URL download: reports through the queue's `textURLisDone`.
    void setReportsAsTextURL(bool value) { reportsAsTextURL_ = value; }
    bool reportsAsTextURL() const { return reportsAsTextURL_; }

    // Results and settings, readable from any thread.
    int type() const { return type_; }
    std::optional<Item> item() const;
    // Changes the downloader's own copy of the item (the offline queue applies the view's status to it).
    void updateItem(const std::function<void(Item&)>& change);
    bool refresh() const { return refresh_.load(); }
    void setRefresh(bool refresh) { refresh_ = refresh; }
    bool isPartOfMainQueue() const { return isPartOfMainQueue_.load(); }
    void setIsPartOfMainQueue(bool value) { isPartOfMainQueue_ = value; }
    bool readyToFinish() const { return readyToFinish_.load(); }
    bool finishing() const { return finishing_.load(); }
    // Marks the final write as under way; false when it already was.
    bool setFinishing() { return !finishing_.exchange(true); }
    bool waitForOpsAtEnd() const { return waitForOpsAtEnd_.load(); }
    void setWaitForOpsAtEnd(bool value) { waitForOpsAtEnd_ = value; }
    bool success() const { return success_.load(); }
    int statusCode() const { return statusCode_.load(); }
    QString errorMessage() const;
    void setErrorMessage(const QString& message);
    QString mimeType() const;
    void setMimeType(const QString& value);
    QString markupPath() const;
    void setMarkupPath(const QString& path);
    // Nothing until the page's markup is known.
    std::optional<QString> markup() const;
    void setMarkup(std::optional<QString> markup);
    // An IANA character set name; empty: UTF-8.
    QString markupEncoding() const;
    void setMarkupEncoding(const QString& encoding);
    QString markupEncodingName() const;
    void setMarkupEncodingName(const QString& name);
    QVariantMap images() const;
    void setImages(const QVariantMap& images);
    QVariantMap videos() const;
    void setVideos(const QVariantMap& videos);
    // The page a bare-URL article is for (the item's URL otherwise).
    virtual Url url() const;

    const std::shared_ptr<AssetManager>& assetManager() const { return assetManager_; }
    OperationQueue* operations() const { return operations_.get(); }
    OperationQueue* writers() const { return writers_.get(); }

protected:
    std::shared_ptr<DownloaderBase> selfPtr() { return std::static_pointer_cast<DownloaderBase>(shared_from_this()); }
    // One priority step above the downloader's own (asset processors rewrite before further downloads).
    OperationQueuePriority priorityAbove() const;
    // Runs `wasCancelled` once.
    void runWasCancelled();

    mutable std::mutex mutex_; // guards the item and the texts below

private:
    const int type_;
    std::optional<Item> item_;
    DoneHook doneHook_;
    bool reportsAsTextURL_ = false;
    std::atomic<bool> refresh_{false};
    std::atomic<bool> isPartOfMainQueue_{false};
    QString markupPath_;
    std::optional<QString> markup_;
    QString markupEncoding_;
    QString markupEncodingName_;
    QString errorMessage_;
    QString mimeType_;
    QVariantMap images_;
    QVariantMap videos_;

    std::shared_ptr<AssetManager> assetManager_;
    std::unique_ptr<OperationQueue> operations_;
    std::unique_ptr<OperationQueue> writers_;
    std::atomic<QThread*> opThread_{nullptr};

    std::atomic<bool> readyToFinish_{false};
    std::atomic<bool> finishing_{false};
    std::atomic<bool> waitForOpsAtEnd_{false};
    std::atomic<bool> success_{false};
    std::atomic<int> statusCode_{0};
    std::atomic<bool> cancelHandled_{false};
};

using DownloaderBasePtr = std::shared_ptr<DownloaderBase>;
