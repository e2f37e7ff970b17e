#pragma once
// What the article and web downloaders share: image and stylesheet requests with per-page limits (150 images,
// 20 stylesheets), writing downloaded images, rewriting downloaded stylesheets, the tweet of a tweet item, and
// the decision that the page is complete (asset queue drained -> markup written -> reported).
#include "offline/AssetProcessor.h"
#include "offline/DownloaderBase.h"

class ViewDownloader : public DownloaderBase, public AssetProcessorDelegate {
public:
    static constexpr int kMaximumImages = 150;
    static constexpr int kMaximumStylesheets = 20;

    using DownloaderBase::DownloaderBase;
    // Cancels every operation left in the asset queue.
    ~ViewDownloader() override;

    // One asset download within the limits; whether one was queued. Any thread.
    bool requestAsset(const AssetPtr& asset, int type);
    // Adds the item's tweet download (when the offline queue hands one out) to the asset queue.
    void getTweet();

    void imageAssetFinished(FileDownloader* downloader);
    void stylesheetAssetFinished(FileDownloader* downloader);

    // Waits until the asset queue is empty, then `exitAwait`.
    void awaitQueueEvents();
    // Cancelled: `wasCancelled`; otherwise, unless reported, completes the page and waits for its writes.
    void exitAwait();
    bool checkIfReadyToFinish() override;
    // The inherited cancel; a running downloader also cancels its queues.
    void cancel() override;

    int imageCount() const { return imageCount_.load(); }
    int stylesheetCount() const { return stylesheetCount_.load(); }

    // AssetProcessorDelegate
    Url processorBaseURL() const override;
    bool acceptsAssetRequests() const override;
    bool requestAssetPackage(const AssetPtr& asset, int type) override;
    void stylesheetProcessed(AssetProcessor* processor) override;

private:
    // Serialises the limit check and the count, so the limits are exact under concurrent requests.
    std::mutex requestMutex_;
    std::atomic<int> imageCount_{0};
    std::atomic<int> stylesheetCount_{0};
};
