#include "offline/ViewDownloader.h"

#include "offline/Assets.h"
#include "offline/OfflineQueue.h"
#include "offline/TweetDownloader.h"


ViewDownloader::~ViewDownloader()
{
    if (operations())
        operations()->cancelAllOperations();
}

bool ViewDownloader::requestAsset(const AssetPtr& asset, int type)
{
    if (!shouldStillRun() || !asset)
        return false;
    std::lock_guard lock(requestMutex_);
    FileDownloader::Selector selector;
    if (type == AssetProcessor::TypeImage) {
        if (imageCount_.load() >= kMaximumImages)
            return false;
        selector = [this](FileDownloader* f) { imageAssetFinished(f); };
    } else if (type == AssetProcessor::TypeStylesheet) {
        if (stylesheetCount_.load() >= kMaximumStylesheets)
            return false;
        selector = [this](FileDownloader* f) { stylesheetAssetFinished(f); };
    } else {
        return false;
    }
    const std::optional<Item> current = item();
    const std::optional<qint64> uniqueId = current ? current->uniqueIdIfSet() : std::nullopt;
    auto downloader = Assets::getAssetDownloader(asset, refresh(), uniqueId, this, std::move(selector));
    if (!downloader)
        return false;
    downloader->setQueuePriority(queuePriority());
    operations()->addOperation(downloader);
    if (type == AssetProcessor::TypeImage)
        ++imageCount_;
    else
        ++stylesheetCount_;
    return true;
}

void ViewDownloader::getTweet()
{
    std::shared_ptr<TweetDownloader> tweet;
    const bool again = refresh();
    updateItem([&](Item& item) { tweet = OfflineQueue::mainQueue()->getTweetDownloaderForItem(item, again); });
    if (tweet)
        operations()->addOperation(tweet);
}

void ViewDownloader::imageAssetFinished(FileDownloader* f)
{
    if (!shouldStillRun() || !f->success() || f->data().isEmpty() || !f->asset())
        return;
    // Written here, on the thread that has the bytes: a hop to the view's one writer would only queue the
    // picture behind the others. The download's operation (and so this view's asset queue) ends once it is on
    // disk, so the page's own write still comes after every asset's.
    auto writer = std::make_shared<FileWriter>(f->data(), f->asset()->localPath());
    writer->setAsset(f->asset(), f->assetClaim());
    writer->start();
}

void ViewDownloader::stylesheetAssetFinished(FileDownloader* f)
{
    if (!shouldStillRun() || !f->success() || f->data().isEmpty() || !f->asset())
        return;
    // UTF-8 when the bytes are valid UTF-8, else ISO Latin-1; written back in the same set.
    const DecodedText decoded = decodeWithFallback(f->data(), QStringLiteral("UTF-8"));
    if (decoded.text.isEmpty())
        return;
    auto processor = std::make_shared<AssetProcessor>(decoded.text, this, AssetProcessor::ProcessStylesheet);
    processor->setDecodedSource(decoded);
    processor->setUrl(Url(f->asset()->absolute()));
    processor->setBaseAsset(f->asset(), f->assetClaim());
    processor->setQueuePriority(priorityAbove());
    operations()->addOperation(processor);
}

void ViewDownloader::stylesheetProcessed(AssetProcessor* processor)
{
    if (!shouldStillRun() || !processor->baseAsset())
        return;
    // The stylesheet's own bytes where it is unchanged, else its text in the set it was read with (its local
    // paths are plain ASCII, which every set holds).
    std::optional<QByteArray> bytes;
    if (processor->decodedSource())
        bytes = encodeBack(*processor->decodedSource(), processor->markup());
    auto writer = bytes ? std::make_shared<FileWriter>(*bytes, processor->baseAsset()->localPath())
                        : std::make_shared<FileWriter>(processor->markup(), processor->baseAsset()->localPath());
    writer->setAsset(processor->baseAsset(), processor->baseAssetClaim());
    writer->start(); // on the processor's thread, as a picture is written on its download's
}

void ViewDownloader::awaitQueueEvents()
{
    operations()->waitUntilAllOperationsAreFinished();
    exitAwait();
}

void ViewDownloader::exitAwait()
{
    if (isCancelled()) {
        runWasCancelled();
        return;
    }
    if (isFinished() || readyToFinish())
        return;
    checkIfReadyToFinish();
    writers()->waitUntilAllOperationsAreFinished();
    // A cancel that arrived while the writes were awaited still takes the view out of "downloading".
    if (isCancelled()) {
        runWasCancelled();
        return;
    }
    if (!readyToFinish())
        finish(false, StatusWriteFailed);
}

bool ViewDownloader::checkIfReadyToFinish()
{
    if (readyToFinish() || finishing())
        return true;
    if (operations()->operationCount() > 0)
        return false;
    // Only one thread gets to complete the page.
    if (!setFinishing())
        return true;
    if (markup())
        writeMarkupToFile();
    else
        finish(false, StatusFailed);
    return true;
}

void ViewDownloader::cancel()
{
    const bool wasExecuting = isExecuting();
    DownloaderBase::cancel();
    if (wasExecuting && operations()) {
        operations()->cancelAllOperations();
        writers()->cancelAllOperations();
    }
}

Url ViewDownloader::processorBaseURL() const
{
    return url();
}

bool ViewDownloader::acceptsAssetRequests() const
{
    return !isFinished() && !readyToFinish();
}

bool ViewDownloader::requestAssetPackage(const AssetPtr& asset, int type)
{
    return requestAsset(asset, type);
}
