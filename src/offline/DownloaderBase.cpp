#include "offline/DownloaderBase.h"

#include "offline/OfflineQueue.h"
#include "platform/foundation/MainQueue.h"

DownloaderBase::DownloaderBase(int type, std::optional<Item> item)
    : type_(type)
    , item_(std::move(item))
    , operations_(std::make_unique<OperationQueue>())
    , writers_(std::make_unique<OperationQueue>())
{
    operations_->setName(QStringLiteral("view assets"));
    writers_->setName(QStringLiteral("view writers"));
    writers_->setMaxConcurrentOperationCount(1);
}

DownloaderBase::~DownloaderBase()
{
    operations_->cancelAllOperations();
    writers_->cancelAllOperations();
    // Asset callbacks reach this object through a plain pointer: let them end before it goes, unless the
    // last reference was dropped on one of those threads (waiting there would never end).
    OperationQueue* current = OperationQueue::currentQueue();
    if (current != operations_.get())
        operations_->waitUntilAllOperationsAreFinished();
    if (current != writers_.get())
        writers_->waitUntilAllOperationsAreFinished();
}

void DownloaderBase::lazyLoadObjects()
{
    // The queue first: making it sets up the store's generation, which every downloader's paths then share.
    OfflineQueue* queue = OfflineQueue::mainQueue();
    assetManager_ = AssetManager::initAndCheckForOfflinePath(false);
    operations_->setMaxConcurrentOperationCount(queue->maxActiveOperations());
    writers_->setMaxConcurrentOperationCount(queue->maxActiveWriters());
}

bool DownloaderBase::shouldStillRun() const
{
    return !isCancelled() && !isFinished() && (!readyToFinish_.load() || waitForOpsAtEnd_.load());
}

void DownloaderBase::main()
{
    lazyLoadObjects();
    if (!shouldStillRun())
        return;
    {
        // Reports to the offline queue (which never calls back into a downloader while it holds its own lock).
        std::lock_guard lock(mutex_);
        if (item_ && item_->url().isValid())
            item_->setSavingOffline(true);
    }
    opThread_.store(QThread::currentThread());
}

void DownloaderBase::awaitEvents()
{
    opThread_.store(QThread::currentThread());
    spinRunLoop();
    if (isCancelled()) {
        runWasCancelled();
        return;
    }
    if (!readyToFinish_.load()) {
        checkIfReadyToFinish();
        // The markup write just queued reports through the writer queue: wait for it here, as the operation
        // (the writer's delegate) stops listening once `main` returns.
        writers_->waitUntilAllOperationsAreFinished();
    }
    if (waitForOpsAtEnd_.load()) {
        operations_->waitUntilAllOperationsAreFinished();
        writers_->waitUntilAllOperationsAreFinished();
    }
    // A cancel that arrived while the writes were awaited is handled as one that ended the run loop.
    if (isCancelled()) {
        runWasCancelled();
        return;
    }
    // A writer dropped without running reports nothing: never leave the view unreported.
    if (!readyToFinish_.load())
        finish(false, StatusFailed);
}

void DownloaderBase::writeMarkupToFile()
{
    QString text;
    QString path;
    QString encoding;
    {
        std::lock_guard lock(mutex_);
        text = markup_.value_or(QString());
        path = markupPath_;
        encoding = markupEncoding_;
    }
    auto writer = std::make_shared<FileWriter>(text, path);
    // Replaced whole but not flushed to disk, as its assets are: a saved view can be fetched again, and a
    // flush would hold the view (and the lane's place it lent) for as long as the disk takes, which on a busy
    // disk is many times the page's own download.
    writer->setDurable(false);
    if (!encoding.isEmpty())
        writer->setEncoding(encoding);
    writer->setDelegate(shared_from_this(), [this](int result) { markupFinished(result); });
    writer->setQueuePriority(queuePriority());
    writers_->addOperation(writer);
}

void DownloaderBase::markupFinished(int result)
{
    finish(result == StatusWritten, result);
}

bool DownloaderBase::checkIfReadyToFinish()
{
    return false;
}

void DownloaderBase::finish(bool success, int statusCode)
{
    if (readyToFinish_.exchange(true))
        return;
    finishing_ = true;
    success_ = success;
    if (statusCode == 0)
        statusCode = success ? StatusWritten : StatusFailed;
    statusCode_ = statusCode;
    setStopRunLoop(true);

    DoneHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = doneHook_;
    }
    auto self = selfPtr();
    const bool textURL = reportsAsTextURL_;
    dispatchMain([self, hook, textURL] {
        if (hook)
            hook(self);
        else if (textURL)
            OfflineQueue::mainQueue()->textURLisDone(self);
        else
            OfflineQueue::mainQueue()->itemIsDone(self);
    });
}

void DownloaderBase::wasCancelled()
{
    {
        std::lock_guard lock(mutex_);
        if (item_ && item_->savingOffline())
            item_->setSavingOffline(false);
    }
    operations_->cancelAllOperations();
}

void DownloaderBase::runWasCancelled()
{
    if (!cancelHandled_.exchange(true))
        wasCancelled();
}

void DownloaderBase::setReadyToFinish(bool ready)
{
    readyToFinish_ = ready;
    setStopRunLoop(true);
}

void DownloaderBase::setIsDoneHook(DoneHook hook)
{
    std::lock_guard lock(mutex_);
    doneHook_ = std::move(hook);
}

std::optional<Item> DownloaderBase::item() const
{
    std::lock_guard lock(mutex_);
    return item_;
}

void DownloaderBase::updateItem(const std::function<void(Item&)>& change)
{
    std::lock_guard lock(mutex_);
    if (item_)
        change(*item_);
}

#define STW_GUARDED_ACCESSORS(Type, getter, setter, field)                                                    \
    Type DownloaderBase::getter() const                                                                        \
    {                                                                                                          \
        std::lock_guard lock(mutex_);                                                                          \
        return field;                                                                                          \
    }                                                                                                          \
    void DownloaderBase::setter(const Type& value)                                                             \
    {                                                                                                          \
        std::lock_guard lock(mutex_);                                                                          \
        field = value;                                                                                         \
    }

STW_GUARDED_ACCESSORS(QString, errorMessage, setErrorMessage, errorMessage_)
STW_GUARDED_ACCESSORS(QString, mimeType, setMimeType, mimeType_)
STW_GUARDED_ACCESSORS(QString, markupPath, setMarkupPath, markupPath_)
STW_GUARDED_ACCESSORS(QString, markupEncoding, setMarkupEncoding, markupEncoding_)
STW_GUARDED_ACCESSORS(QString, markupEncodingName, setMarkupEncodingName, markupEncodingName_)
STW_GUARDED_ACCESSORS(QVariantMap, images, setImages, images_)
STW_GUARDED_ACCESSORS(QVariantMap, videos, setVideos, videos_)
#undef STW_GUARDED_ACCESSORS

std::optional<QString> DownloaderBase::markup() const
{
    std::lock_guard lock(mutex_);
    return markup_;
}

void DownloaderBase::setMarkup(std::optional<QString> markup)
{
    std::lock_guard lock(mutex_);
    markup_ = std::move(markup);
}

Url DownloaderBase::url() const
{
    std::lock_guard lock(mutex_);
    if (!item_)
        return Url();
    return item_->givenURL().isValid() ? item_->givenURL() : item_->url();
}

OperationQueuePriority DownloaderBase::priorityAbove() const
{
    switch (queuePriority()) {
    case OperationQueuePriority::VeryLow:
        return OperationQueuePriority::Low;
    case OperationQueuePriority::Low:
        return OperationQueuePriority::Normal;
    case OperationQueuePriority::Normal:
        return OperationQueuePriority::High;
    default:
        return OperationQueuePriority::VeryHigh;
    }
}
