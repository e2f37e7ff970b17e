#pragma once
// The one queue that downloads saved items for offline reading. The queue itself is the main lane (2 wide);
// `speedQueue` is a second lane (2 wide) for the high priorities (4 and 8). A view's download hands its place
// in the lane on once its page (or its article's text) is in and only its assets and writes are left, so the
// next view starts meanwhile; a lane runs at most its width of such downloads besides, and a view that found
// them all under way hands its place on as soon as one of them ends. Two tables record which downloader is
// queued or running for each item's article and web view, so no view is downloaded twice at once; the items
// of a batch are counted for the custom status bar; a lost connection pauses the main lane
// and, after 15 re-checks a second apart, cancels everything; each finished view's status goes back to the
// item, the database and the list page.
//
// Threads: the passes run on the database queue and the downloaders on their lanes, while the done hooks and
// the screen work run on the main thread. Every table, counter, flag and map here is guarded by one mutex, and
// the queue never calls into a downloader or a screen while holding it. Screen work called from another
// thread hops to the main thread.
//
// Notifications (object: the downloader's identity; user info: "unique_id", "type", "success", "statusCode",
// "errorMessage", "url"): "itemIsDone", "textURLIsDone"; without object: "offlineWasCancelled",
// "offlineSyncStatusChanged".
#include "data/list/Item.h"
#include "data/services/STWStatusBarDelegate.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Url.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class DownloaderBase;
class TextDownloader;
class TweetDownloader;

inline constexpr char kItemIsDoneNotification[] = "itemIsDone";
inline constexpr char kTextURLIsDoneNotification[] = "textURLIsDone";
inline constexpr char kOfflineWasCancelledNotification[] = "offlineWasCancelled";

class OfflineQueue : public OperationQueue, public STWStatusBarDelegate {
public:
    // `OfflineViewStatus`
    static constexpr int StatusSaved = 1;
    static constexpr int StatusNotDownloaded = 0;
    static constexpr int StatusFailed = -1;
    static constexpr int StatusRefused = -2;
    // Network re-checks before everything is cancelled.
    static constexpr int kMaximumNetworkChecks = 15;

    // The shared queue, made on first use; lives for the process.
    static OfflineQueue* mainQueue();

    int maxActiveThreads() const { return 2; }
    // 3 on fast devices, else 2.
    int maxActiveOperations() const { return maxActiveOperations_; }
    int maxActiveWriters() const { return 1; }
    OperationQueue* speedQueue() const { return speedQueue_.get(); }

    // Starts a list pass (after the cellular-data prompt when it is armed). Main thread.
    void loadQueueWithReadingList();
    // Starts a host pass that downloads every item of the host again. Any thread.
    void redownloadItemsFromHost(const QString& host);
    // The article of a bare URL, in the speed lane at priority 8; not counted.
    void downloadTextURL(const Url& url, bool refresh);
    // Asks (connection notice when offline) and downloads the item's views again. Main thread.
    void refreshItem(const Item& item, int view = 0);
    // Downloads the item's view again (0 both): highest -> main lane at 0, else speed lane at 4. Main thread.
    void refreshItem(const Item& item, int view, bool highest);
    // A tweet downloader for the item, marking the item's tweet as pending (meta 7); null when there is
    // nothing to fetch or no way to fetch it.
    std::shared_ptr<TweetDownloader> getTweetDownloaderForItem(Item& item, bool refresh);

    // A tweet download handed out for the item ended (its pending mark goes); `stored`: its text was stored,
    // so the item's other view need not fetch it again. Any thread.
    void tweetDownloadEnded(qint64 uniqueId, bool stored);
    // The offline files were cleared (their tweets with them, and after a sign-out the next list reuses the
    // same local ids): no item's tweet counts as stored any more.
    void forgetStoredTweets();

    // Done hooks, main thread.
    void itemIsDone(const std::shared_ptr<DownloaderBase>& downloader);
    void textURLisDone(const std::shared_ptr<DownloaderBase>& downloader);

    // An item's download started or ended (its saving flag). Any thread.
    void itemIsDownloading(const Item& item, bool downloading);
    // Page notifications for items the list page watches. Any thread.
    void offlineStateDidChange(const Item& item);
    void offlineViewStateDidChange(qint64 uniqueId, int viewType, int status);

    // Suspends the main lane and the asset and writer queues of its article downloaders.
    void setSuspended(bool suspended);
    // Stops every download, empties the tables and counters, turns the status bar off. Any thread.
    void cancelAllOperations();
    // The network re-check; sent on every reachability change. Main thread.
    void shouldCheckNetwork();
    // Whether a pass that the user did not ask for may start now: connected, and on Wi-Fi when the user asked
    // for downloads over Wi-Fi only ("autoOnlyWifi").
    static bool automaticPassAllowed();
    // Seconds between re-checks while offline (1 second; tests shorten it).
    void setNetworkCheckInterval(double seconds) { networkCheckInterval_ = seconds; }
    // Shows and refreshes the status bar. Any thread (hops to the main thread).
    void checkIfNeedsStart();

    // STWStatusBarDelegate
    bool showNumbersInStatusBar() const override { return true; }
    QString verbForStatusBar() const override { return QStringLiteral("Downloading"); }
    int processedForStatusBar() const override;
    int totalForStatusBar() const override;

    // The per-view tables (view 1 article, 2 web): the downloader queued or running for an item, or null.
    std::shared_ptr<Operation> downloaderForView(int view, qint64 uniqueId) const;
    void setDownloaderForView(int view, qint64 uniqueId, const std::shared_ptr<Operation>& downloader);
    QList<qint64> uniqueIdsInView(int view) const;
    // Whether the store holds a saved copy of the item's view (1 article, 2 web), whatever its row says.
    static bool savedCopyInStore(qint64 uniqueId, int type);
    // Counts an item into the batch once (a second view of a counted item is not counted again).
    void countItem(qint64 uniqueId);

    int numberOfItemsInQueue() const;
    int numberOfItemsProcessedInQueue() const;
    bool isDownloading(qint64 uniqueId) const;
    bool retryAllNextTime() const;
    void setRetryAllNextTime(bool value);
    bool isLoadingList() const;
    void setIsLoadingList(bool value);
    bool shouldAskAboutDataBeforeDownloading() const;
    void setShouldAskAboutDataBeforeDownloading(bool value);
    // Views that failed while offline or were cancelled are waiting: the next list pass looks at every item,
    // not only those added since the last pass. Kept in the user defaults across launches.
    bool rescanAllNextTime() const;
    void setRescanAllNextTime(bool value);
    int networkCheckCount() const;
    // Decoded URL text -> images / videos of a finished bare-URL article.
    QVariantMap tempImages() const;
    QVariantMap tempVideos() const;

private:
    OfflineQueue();
    struct ViewResult;
    void viewIsDone(const ViewResult& result);
    void showPostponedAlert();

    int maxActiveOperations_ = 3;
    std::unique_ptr<OperationQueue> speedQueue_;

    mutable std::mutex mutex_;
    QHash<qint64, std::shared_ptr<Operation>> idsInTheTextQueue_;
    QHash<qint64, std::shared_ptr<Operation>> idsInTheWebQueue_;
    QHash<qint64, Item> idsDownloading_;
    QSet<qint64> countedItems_;
    // Items whose tweet is being fetched: both views of an item ask, and each has its own copy of the item.
    QSet<qint64> pendingTweets_;
    QSet<qint64> storedTweets_;
    int numberOfItemsInQueue_ = 0;
    int numberOfItemsProcessedInQueue_ = 0;
    bool retryAllNextTime_ = false;
    bool isLoadingList_ = false;
    bool shouldAskAboutDataBeforeDownloading_ = false;
    QVariantMap tempImages_;
    QVariantMap tempVideos_;
    int networkCheckCount_ = 0;
    std::atomic<double> networkCheckInterval_{1.0};
};
