/*
 * Runs offline downloads on two lanes and carries each finished view's result back to the item,
 * the database and the page. A list pass, a host pass or a refresh is handed to the database queue
 * as an operation. A downloader that ends comes back through itemIsDone, which copies its results
 * into a ViewResult, and viewIsDone then retires its table entry, settles the status and may start
 * another pass. One mutex guards the tables, counters and flags. It is not recursive, so methods
 * release it before calling anything that locks it again. Lost connections are handled by a timed
 * re-check that pauses, resumes or cancels the work.
 */
#include "offline/OfflineQueue.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/list/UpdateOfflineStatusOperation.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/WebAppHostServices.h"
#include "offline/AddHostToOfflineQueueOperation.h"
#include "offline/AddListToOfflineQueueOperation.h"
#include "offline/AssetManager.h"
#include "offline/Assets.h"
#include "offline/OfflineQueueLoadOperation.h"
#include "offline/OfflineScreenServices.h"
#include "offline/TextDownloader.h"
#include "offline/TweetDownloader.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kRescanAllKey = QStringLiteral("offlineRescanAllNextTime");
// Names the timed re-check, so that shouldCheckNetwork can withdraw a waiting one with
// cancelPerform once the connection is back.
const QString kNetworkCheckKey = QStringLiteral("OfflineQueue.shouldCheckNetwork");

// On the main thread fn has finished when this returns; from another thread it is only posted and
// runs later, so callers must not rely on its effects straight after the call.
void runOnMain(Task fn)
{
    if (isMainThread())
        fn();
    else
        dispatchMain(std::move(fn));
}

} // namespace

// A snapshot of one finished view, filled by itemIsDone, so that viewIsDone works from one fixed
// set of values and does not ask the downloader again at each step.
struct OfflineQueue::ViewResult {
    std::shared_ptr<Operation> downloader;
    std::optional<Item> item;
    // 1 is the article and 2 the web view. With another value viewIsDone looks in the text table
    // but changes neither status on the item.
    int type = 0;
    bool success = false;
    int statusCode = 0;
    QString errorMessage;
    QString mimeType;
    QString markupEncodingName;
    Url url;
    bool again = false; // a download again of a view saved before
    // Applies the status (and for the web view the MIME type and encoding) to the downloader's item.
    std::function<void(const Item&)> applyToDownloader;
};

OfflineQueue* OfflineQueue::mainQueue()
{
    // The language runs this initialisation once even if several threads make the first call
    // together, so they all get the same queue.
    static OfflineQueue* queue = new OfflineQueue(); // lives for the process, like the lanes' threads
    return queue;
}

OfflineQueue::OfflineQueue()
    : speedQueue_(std::make_unique<OperationQueue>())
{
    setName(QStringLiteral("offline main lane"));
    setMaxConcurrentOperationCount(maxActiveThreads());
    speedQueue_->setName(QStringLiteral("offline speed lane"));
    speedQueue_->setMaxConcurrentOperationCount(2);
    maxActiveOperations_ = isFastDevice() ? 3 : 2;
    // The store's generation is chosen once, here, before any downloader computes its paths from it (two
    // downloaders starting at once would otherwise each start a generation of their own).
    AssetManager::generalManager();
}

// ---- starting work -----------------------------------------------------------------------------------------

void OfflineQueue::loadQueueWithReadingList()
{
    if (!isMainThread()) {
        dispatchMain([this] { loadQueueWithReadingList(); });
        return;
    }
    // While the flag is armed the pass starts only on Wi-Fi or after a Yes. On Wi-Fi the flag is
    // dropped and the code falls through to the pass; in the other cases this call returns without
    // starting anything.
    if (shouldAskAboutDataBeforeDownloading()) {
        auto delegate = appDelegate();
        if (delegate->connectedWifi()) {
            setShouldAskAboutDataBeforeDownloading(false);
        } else {
            auto screens = OfflineScreenServices::shared();
            std::shared_ptr<WebAppHostServices> host = delegate->webApp();
            // The question is put now if there is no web app host or the web app is on screen.
            // Otherwise it waits for the host to reappear.
            if (!host || screens->isWebAppVisibleInNavController()) {
                screens->showAlert(
                    QStringLiteral("Not Connected to WiFi"),
                    QStringLiteral("Stowly is about to download your list, but you're not connected to Wifi. "
                                   "Would you still like to download it using cellular data?"),
                    QStringLiteral("No"), {QStringLiteral("Yes")}, [this](int buttonIndex) {
                        // The flag is cleared before the answer is looked at, so the repeated call
                        // after Yes goes straight to the pass instead of showing the same alert
                        // again. Index 1 is Yes, the first of the other buttons; a different index
                        // leads to the postponed notice.
                        setShouldAskAboutDataBeforeDownloading(false);
                        if (buttonIndex == 1)
                            loadQueueWithReadingList();
                        else
                            performAfter(0.6, [this] { showPostponedAlert(); });
                    });
            } else {
                // The flag stays armed here, so the call made on reappearing checks Wi-Fi afresh
                // and can still ask.
                host->reappearCallbacks().append(
                    [](const QVariantList&) { OfflineQueue::mainQueue()->loadQueueWithReadingList(); });
            }
            return;
        }
    }
    // Set before the pass is queued, so that shouldCheckNetwork and viewIsDone already see the
    // queue as busy and do not start a second pass in the gap.
    setIsLoadingList(true);
    DataOperationQueue::mainQueue()->addOperation(std::make_shared<AddListToOfflineQueueOperation>());
}

void OfflineQueue::showPostponedAlert()
{
    const QString message = isPadDevice()
        ? QStringLiteral("When you're ready to download your items to view offline, simply tap the Sync button "
                         "to begin.")
        : QStringLiteral("When you're ready to download your items to view offline, simply pull to refresh to "
                         "begin.");
    OfflineScreenServices::shared()->showAlert(QStringLiteral("Download Postponed"), message,
                                               QStringLiteral("Okay"), {}, nullptr);
}

void OfflineQueue::redownloadItemsFromHost(const QString& host)
{
    setIsLoadingList(true);
    auto pass = std::make_shared<AddHostToOfflineQueueOperation>();
    pass->arguments().insert(QStringLiteral("host"), host);
    DataOperationQueue::mainQueue()->addOperation(pass);
}

void OfflineQueue::downloadTextURL(const Url& url, bool refresh)
{
    // Nothing is entered in the per-view tables or counted here, so this method leaves the status
    // bar's numbers as they are. Results for a bare URL are published by textURLisDone.
    auto downloader = std::make_shared<TextDownloader>(url);
    downloader->setRefresh(refresh);
    downloader->setQueuePriority(OperationQueuePriority::VeryHigh);
    speedQueue_->addOperation(downloader);
}

void OfflineQueue::refreshItem(const Item& item, int view)
{
    // One saved view is enough for the wording to say "redownload", even if the view asked for is
    // the other one.
    const QString action = (item.offlineWeb() == StatusSaved || item.offlineText() == StatusSaved)
        ? QStringLiteral("redownload this page.")
        : QStringLiteral("download this page.");
    if (appDelegate()->connectedPrompt(action))
        refreshItem(item, view, false);
}

void OfflineQueue::refreshItem(const Item& item, int view, bool highest)
{
    // The statuses are lowered on a copy, so the caller's item keeps its own. With both views
    // saved, view 2 gives web 0 and text 1, view 1 gives web 1 and text 0, and view 0 gives 0 for
    // both.
    auto copy = std::make_shared<Item>(item);
    if (view == 0 || view == 2)
        copy->setOfflineWeb(StatusNotDownloaded);
    if (view == 0 || view == 1)
        copy->setOfflineText(StatusNotDownloaded);
    // Done before the pass is queued, so a page watching this item learns of the lowered statuses
    // at once and does not wait for the database queue.
    itemIsDownloading(*copy, copy->savingOffline());
    auto pass = std::make_shared<OfflineQueueLoadOperation>();
    pass->arguments().insert(QStringLiteral("view"), view);
    pass->arguments().insert(QStringLiteral("priority"), highest ? 0 : 4);
    pass->arguments().insert(QStringLiteral("refresh"), 1);
    pass->arguments().insert(QStringLiteral("items"), QVariantList{QVariant::fromValue(copy)});
    DataOperationQueue::mainQueue()->addOperation(pass);
}

std::shared_ptr<TweetDownloader> OfflineQueue::getTweetDownloaderForItem(Item& item, bool refresh)
{
    // The conditions that need no lock come first and the pending mark is set last, so an early
    // null leaves no mark behind. A caller that gets a downloader must see to it that
    // tweetDownloadEnded is called for the id; until then further requests for it return null,
    // even with refresh.
    const QVariant tweetId = item.getMeta(1);
    if (!tweetId.isValid() || tweetId.isNull() || tweetId.toString().isEmpty())
        return nullptr;
    if (item.getMeta(7).isValid())
        return nullptr;
    if (item.getMeta(2).isValid() && !refresh)
        return nullptr;
    if (!TweetDownloader::canDownloadTweets())
        return nullptr;
    if (item.hasValidUniqueId()) {
        // Testing and marking happen under one lock, so when both views of an item ask at the same
        // moment just one of them gets a downloader. A refresh passes over the stored mark but not
        // over the pending one.
        std::lock_guard lock(mutex_);
        if (pendingTweets_.contains(item.uniqueId()) || (!refresh && storedTweets_.contains(item.uniqueId())))
            return nullptr;
        pendingTweets_.insert(item.uniqueId());
    }
    item.setMeta(QStringLiteral("1"), 7);
    auto downloader = std::make_shared<TweetDownloader>(item);
    downloader->setRefresh(refresh);
    return downloader;
}

void OfflineQueue::tweetDownloadEnded(qint64 uniqueId, bool stored)
{
    // The pending mark goes whatever the outcome, while the stored mark needs success. After a
    // failure a copy of the item without meta 7 can therefore ask again.
    std::lock_guard lock(mutex_);
    pendingTweets_.remove(uniqueId);
    if (stored)
        storedTweets_.insert(uniqueId);
}

void OfflineQueue::forgetStoredTweets()
{
    std::lock_guard lock(mutex_);
    storedTweets_.clear();
}

// ---- results -----------------------------------------------------------------------------------------------

void OfflineQueue::itemIsDone(const std::shared_ptr<DownloaderBase>& d)
{
    if (!d)
        return;
    ViewResult result;
    result.downloader = d;
    result.item = d->item();
    result.type = d->type();
    result.success = d->success();
    result.statusCode = d->statusCode();
    result.errorMessage = d->errorMessage();
    result.mimeType = d->mimeType();
    result.markupEncodingName = d->markupEncodingName();
    result.url = d->url();
    result.again = d->refresh();
    // The function holds the downloader weakly, so it does not keep it alive by itself and does
    // nothing once the downloader is gone.
    std::weak_ptr<DownloaderBase> weak = d;
    result.applyToDownloader = [weak](const Item& updated) {
        // Only these four fields are written back under updateItem, so other changes made to the
        // downloader's item since the snapshot are not overwritten.
        if (auto downloader = weak.lock())
            downloader->updateItem([&](Item& item) {
                item.setOfflineText(updated.offlineText());
                item.setOfflineWeb(updated.offlineWeb());
                item.setMimeType(updated.mimeType());
                item.setEncoding(updated.encoding());
            });
    };
    viewIsDone(result);
}

void OfflineQueue::viewIsDone(const ViewResult& r)
{
    // A cancelled download stops here: it writes no status, posts no notification and leaves the
    // counters alone, which cancelAllOperations may just have reset.
    if (!r.downloader || !r.item || r.downloader->isCancelled())
        return;
    Item item = *r.item;
    const qint64 u = item.uniqueId();
    std::shared_ptr<Operation> otherText;
    std::shared_ptr<Operation> otherWeb;
    bool batchEnded = false;
    {
        std::lock_guard lock(mutex_);
        // Only this downloader's own entry goes: a later download of the same view may have replaced it.
        auto& table = r.type == 2 ? idsInTheWebQueue_ : idsInTheTextQueue_;
        auto it = table.find(u);
        if (it != table.end() && it.value() == r.downloader)
            table.erase(it);
        // Read after the erase, so a non-null entry means that the item's other view, or a newer
        // download of this same view, is still queued or running.
        otherText = idsInTheTextQueue_.value(u);
        otherWeb = idsInTheWebQueue_.value(u);
        // An item leaves the batch with its last view. With 3 items waiting and 1 processed, the
        // first of an item's two views changes nothing and the second makes it 2 and 2. For an
        // uncounted id remove returns false and the numbers stay.
        if (!otherText && !otherWeb && countedItems_.remove(u)) {
            --numberOfItemsInQueue_;
            ++numberOfItemsProcessedInQueue_;
            // Both numbers return to 0 with the last item, so the next batch starts its progress
            // from nothing. The follow-up is only noted here, because it calls methods that take
            // this mutex.
            if (numberOfItemsInQueue_ <= 0) {
                numberOfItemsInQueue_ = 0;
                numberOfItemsProcessedInQueue_ = 0;
                batchEnded = true;
            }
        }
    }

    // A download again that failed leaves the copy saved before it in the store: that view stays saved (what
    // could be read still can), with its file's MIME type and encoding.
    const bool keptCopy = !r.success && r.again && savedCopyInStore(u, r.type);
    // Success gives 1. A failure while connected gives -2 if the status code says refused, else
    // -1. A failure without a connection gives 0, so the view does not count as failed. A failed
    // repeat with a file still in the store gives 1.
    int status;
    if (r.success || keptCopy)
        status = StatusSaved;
    else if (appDelegate()->connected())
        status = r.statusCode == StatusRefused ? StatusRefused : StatusFailed;
    else
        status = StatusNotDownloaded;
    if (status == StatusNotDownloaded && !r.success)
        setRescanAllNextTime(true); // failed while offline: the next pass must look at it again

    if (r.type == 2) {
        if (!keptCopy) {
            item.setMimeType(r.mimeType);
            item.setEncoding(r.markupEncodingName);
        }
        item.setOfflineWeb(status);
    } else if (r.type == 1) {
        item.setOfflineText(status);
    }
    if (r.applyToDownloader)
        r.applyToDownloader(item);

    auto update = std::make_shared<UpdateOfflineStatusOperation>();
    update->setItem(std::make_shared<Item>(item));
    update->setStatus(status);
    update->setViewType(r.type);
    update->setStatusOnly(keptCopy);
    DataOperationQueue::mainQueue()->addOperation(update);

    // The two pointers were taken under the lock and keep their operations alive, so they can be
    // asked here without holding it. A view that is merely queued does not count as running and
    // does not keep the saving flag up.
    const bool otherRunning = (otherText && otherText->isExecuting()) || (otherWeb && otherWeb->isExecuting());
    if (!otherRunning && item.hasValidUniqueId()) {
        if (r.applyToDownloader) {
            // The cast holds because applyToDownloader is set in itemIsDone alone, where the
            // downloader is a DownloaderBase.
            auto downloader = std::static_pointer_cast<DownloaderBase>(r.downloader);
            downloader->updateItem([](Item& own) { own.setSavingOffline(false); });
        } else {
            item.setSavingOffline(false);
        }
    }

    QVariantMap info;
    info.insert(QStringLiteral("unique_id"), u);
    info.insert(QStringLiteral("type"), r.type);
    info.insert(QStringLiteral("success"), r.success);
    info.insert(QStringLiteral("statusCode"), r.statusCode);
    // This can differ from "success": a failed repeat whose old copy was kept posts success false
    // with status 1.
    info.insert(QStringLiteral("status"), status);
    info.insert(QStringLiteral("errorMessage"), r.errorMessage);
    info.insert(QStringLiteral("url"), r.url.absoluteString());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kItemIsDoneNotification), r.downloader.get(), info);

    // Views of this batch that failed while the network was away are tried again once it is back.
    if (batchEnded && rescanAllNextTime() && automaticPassAllowed() && !isLoadingList())
        dispatchMain([this] {
            // Checked again because this runs later: by then another pass may have begun, items
            // may have been counted or the connection may have gone.
            if (!isLoadingList() && numberOfItemsInQueue() == 0 && automaticPassAllowed())
                loadQueueWithReadingList();
        });
}

// Looks at the files on disk and not at an item's status, so it can tell whether an earlier copy
// outlived a failed download.
bool OfflineQueue::savedCopyInStore(qint64 uniqueId, int type)
{
    AssetManager* store = AssetManager::generalManager();
    if (type == 1)
        return QFileInfo(store->pathForText(uniqueId)).isFile();
    if (type != 2)
        return false;
    // The page's file is named by its MIME type ("web.html", "web.pdf"...), which the item at hand may not know.
    const QString folder = store->folderPathForUniqueId(uniqueId);
    // The test for an empty path matters: QDir takes an empty path as the working directory, where
    // an unrelated "web.*" file would pass for a saved page.
    return !folder.isEmpty() &&
           !QDir(folder).entryList({QStringLiteral("web.*")}, QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

void OfflineQueue::textURLisDone(const std::shared_ptr<DownloaderBase>& d)
{
    if (!d)
        return;
    // The maps are stored under the decoded URL before the notification goes out, so a listener
    // can already fetch them through tempImages and tempVideos. An empty result is not inserted,
    // so what an earlier download of the same URL left stays in place.
    const QString key = decoded(d->url());
    const QVariantMap images = d->images();
    const QVariantMap videos = d->videos();
    {
        std::lock_guard lock(mutex_);
        if (!images.isEmpty())
            tempImages_.insert(key, images);
        if (!videos.isEmpty())
            tempVideos_.insert(key, videos);
    }
    QVariantMap info;
    info.insert(QStringLiteral("type"), d->type());
    info.insert(QStringLiteral("success"), d->success());
    info.insert(QStringLiteral("statusCode"), d->statusCode());
    info.insert(QStringLiteral("errorMessage"), d->errorMessage());
    info.insert(QStringLiteral("url"), d->url().absoluteString());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kTextURLIsDoneNotification), d.get(), info);
    Assets::manager()->flushRetainDomains();
}

// ---- the list page -----------------------------------------------------------------------------------------

void OfflineQueue::itemIsDownloading(const Item& item, bool downloading)
{
    {
        // The inner block ends the lock before offlineStateDidChange is called. That method asks
        // isDownloading, which takes the same mutex, and would deadlock if it were still held.
        std::lock_guard lock(mutex_);
        if (downloading)
            idsDownloading_.insert(item.uniqueId(), item);
        else
            idsDownloading_.remove(item.uniqueId());
    }
    offlineStateDidChange(item);
}

void OfflineQueue::offlineStateDidChange(const Item& item)
{
    std::shared_ptr<WebAppHostServices> host = appDelegate()->webApp();
    // Nothing is sent without a host, for an item that has no unique id yet, or for an id the page
    // does not watch.
    if (!host || !item.uniqueIdIfSet())
        return;
    const QString key = QString::number(item.uniqueId());
    if (!host->itemsToWatch().contains(key))
        return;
    QVariantMap state;
    state.insert(QStringLiteral("unique_id"), item.uniqueId());
    state.insert(QStringLiteral("item_id"), item.itemId() ? QVariant(*item.itemId()) : QVariant());
    state.insert(QStringLiteral("is_downloading"), isDownloading(item.uniqueId()) ? 1 : 0);
    state.insert(QStringLiteral("offline_web"), item.offlineWeb());
    state.insert(QStringLiteral("offline_text"), item.offlineText());
    // A null string is sent as an empty one, so the page gets text for both fields and not a null.
    state.insert(QStringLiteral("encoding"), item.encoding().isNull() ? QStringLiteral("") : item.encoding());
    state.insert(QStringLiteral("mime"), item.mimeType().isNull() ? QStringLiteral("") : item.mimeType());
    host->postNotification(QStringLiteral("offline_state"), state);
}

void OfflineQueue::offlineViewStateDidChange(qint64 uniqueId, int viewType, int status)
{
    std::shared_ptr<WebAppHostServices> host = appDelegate()->webApp();
    if (!host || !host->itemsToWatch().contains(QString::number(uniqueId)))
        return;
    QVariantMap state;
    state.insert(QStringLiteral("unique_id"), uniqueId);
    state.insert(QStringLiteral("view_type"), viewType);
    state.insert(QStringLiteral("status"), status);
    host->postNotification(QStringLiteral("offline_view_state"), state);
}

// ---- control -----------------------------------------------------------------------------------------------

void OfflineQueue::setSuspended(bool suspended)
{
    OperationQueue::setSuspended(suspended);
    // Each downloader has queues of its own for assets and writes, which pausing the lane does not
    // reach. Without this loop a running download would go on fetching and writing.
    for (const std::shared_ptr<Operation>& operation : operations()) {
        if (auto downloader = std::dynamic_pointer_cast<DownloaderBase>(operation)) {
            downloader->operations()->setSuspended(suspended);
            downloader->writers()->setSuspended(suspended);
        }
    }
}

void OfflineQueue::cancelAllOperations()
{
    // The main lane is paused first so that no waiting download starts while the others are being
    // cancelled. It is released again further down; otherwise work added later would never run.
    setSuspended(true);
    OperationQueue::cancelAllOperations();
    for (const std::shared_ptr<Operation>& operation : speedQueue_->operations()) {
        if (operation->isFinished())
            continue;
        if (auto downloader = std::dynamic_pointer_cast<DownloaderBase>(operation))
            downloader->updateItem([](Item& item) {
                if (item.savingOffline())
                    item.setSavingOffline(false);
            });
    }
    speedQueue_->cancelAllOperations();
    bool hadWork;
    {
        std::lock_guard lock(mutex_);
        // Worked out before the tables are emptied, since afterwards there would be no sign that
        // anything was cut short. The rescan flag it leads to lets shouldCheckNetwork start the
        // pass again later.
        hadWork = !idsInTheTextQueue_.isEmpty() || !idsInTheWebQueue_.isEmpty() || numberOfItemsInQueue_ > 0;
        idsInTheTextQueue_.clear();
        idsInTheWebQueue_.clear();
        countedItems_.clear();
        numberOfItemsInQueue_ = 0;
        numberOfItemsProcessedInQueue_ = 0;
    }
    if (hadWork)
        setRescanAllNextTime(true); // the cancelled views are still undownloaded
    setSuspended(false);
    Assets::clearCurrentlyDownloading();
    // The status bar and the notification belong to the main thread (clearing the offline files calls this
    // on a background thread).
    runOnMain([this] {
        // The bar is turned off only if this queue is its delegate, so one shown for something
        // else stays up. The notification is posted either way.
        if (OfflineScreenServices::shared()->statusBarDelegate() == this)
            appDelegate()->setCustomStatusBarOn(false);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kOfflineWasCancelledNotification));
    });
}

void OfflineQueue::shouldCheckNetwork()
{
    if (!isMainThread()) {
        dispatchMain([this] { shouldCheckNetwork(); });
        return;
    }
    auto delegate = appDelegate();
    const bool connected = delegate->connected();
    // Read once at the start, so the branches below decide from the same picture even if a
    // download ends meanwhile.
    const bool busy = isLoadingList() || numberOfItemsInQueue() > 0;
    if (connected && !busy && rescanAllNextTime() && automaticPassAllowed()) {
        // Back online with views that failed or were cancelled while offline: finish them now.
        loadQueueWithReadingList();
        return;
    }
    // A visible custom status bar also counts as downloading, so the re-checks go on for it even
    // when no item is counted.
    const bool downloading = busy || delegate->customStatusBarOn();
    if (!downloading)
        return;
    if (connected) {
        {
            std::lock_guard lock(mutex_);
            networkCheckCount_ = 0;
        }
        // The waiting re-check is withdrawn and the count is back at 0, so the next loss of
        // connection gets its full allowance.
        cancelPerform(kNetworkCheckKey);
        if (isSuspended())
            setSuspended(false);
        return;
    }
    int count;
    {
        std::lock_guard lock(mutex_);
        count = networkCheckCount_;
    }
    // Counts 0 to 14 each pause the lane and schedule another look; the call that finds 15
    // cancels. At one second apart that is about 15 seconds after the loss. Calls from elsewhere
    // while offline use up the same count, so the limit can come sooner.
    if (count < kMaximumNetworkChecks) {
        if (!isSuspended())
            setSuspended(true);
        {
            std::lock_guard lock(mutex_);
            ++networkCheckCount_;
        }
        performAfter(kNetworkCheckKey, networkCheckInterval_.load(), [this] { shouldCheckNetwork(); });
    } else {
        // Called before the lock is taken, because it locks the same mutex itself.
        cancelAllOperations();
        std::lock_guard lock(mutex_);
        networkCheckCount_ = 0;
    }
}

bool OfflineQueue::automaticPassAllowed()
{
    auto delegate = appDelegate();
    return delegate->connected()
        && (!UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("autoOnlyWifi")) || delegate->connectedWifi());
}

void OfflineQueue::checkIfNeedsStart()
{
    if (!isMainThread()) {
        dispatchMain([this] { checkIfNeedsStart(); });
        return;
    }
    auto screens = OfflineScreenServices::shared();
    // The queue becomes the delegate before the bar is turned on or refreshed, since the delegate
    // supplies the processed and total numbers.
    if (screens->hasStatusBar() && screens->statusBarDelegate() != this)
        screens->setStatusBarDelegate(this);
    auto delegate = appDelegate();
    // This method turns the bar on but not off; with no counted items it just passes on the
    // update.
    if (numberOfItemsInQueue() > 0 && !delegate->customStatusBarOn())
        delegate->setCustomStatusBarOn(true, this);
    screens->statusBarQueueUpdated();
}

// ---- state -------------------------------------------------------------------------------------------------

int OfflineQueue::processedForStatusBar() const
{
    return numberOfItemsProcessedInQueue();
}

int OfflineQueue::totalForStatusBar() const
{
    // Both numbers are read under one lock. An item finishing between two separate reads would
    // move from one to the other and could be counted twice or missed. With 3 waiting and 2
    // processed the total is 5.
    std::lock_guard lock(mutex_);
    return numberOfItemsInQueue_ + numberOfItemsProcessedInQueue_;
}

std::shared_ptr<Operation> OfflineQueue::downloaderForView(int view, qint64 uniqueId) const
{
    std::lock_guard lock(mutex_);
    // A view other than 2 means the text table, here and in the two methods below. An unknown id
    // gives a null pointer.
    return (view == 2 ? idsInTheWebQueue_ : idsInTheTextQueue_).value(uniqueId);
}

void OfflineQueue::setDownloaderForView(int view, qint64 uniqueId, const std::shared_ptr<Operation>& downloader)
{
    // An existing entry is replaced, and the earlier downloader is not cancelled here. When that
    // one ends, viewIsDone compares pointers and leaves the newer entry alone.
    std::lock_guard lock(mutex_);
    (view == 2 ? idsInTheWebQueue_ : idsInTheTextQueue_).insert(uniqueId, downloader);
}

QList<qint64> OfflineQueue::uniqueIdsInView(int view) const
{
    std::lock_guard lock(mutex_);
    return (view == 2 ? idsInTheWebQueue_ : idsInTheTextQueue_).keys();
}

void OfflineQueue::countItem(qint64 uniqueId)
{
    // The set and the counter must change together: viewIsDone lowers the counter only for an id
    // it can take out of the set, so a raise without an entry would never be undone.
    std::lock_guard lock(mutex_);
    if (countedItems_.contains(uniqueId))
        return;
    countedItems_.insert(uniqueId);
    ++numberOfItemsInQueue_;
}

int OfflineQueue::numberOfItemsInQueue() const
{
    std::lock_guard lock(mutex_);
    return numberOfItemsInQueue_;
}

int OfflineQueue::numberOfItemsProcessedInQueue() const
{
    std::lock_guard lock(mutex_);
    return numberOfItemsProcessedInQueue_;
}

bool OfflineQueue::isDownloading(qint64 uniqueId) const
{
    // Answers from the items recorded by itemIsDownloading, not from the per-view tables, so a
    // queued downloader alone does not make this true.
    std::lock_guard lock(mutex_);
    return idsDownloading_.contains(uniqueId);
}

bool OfflineQueue::retryAllNextTime() const
{
    std::lock_guard lock(mutex_);
    return retryAllNextTime_;
}

void OfflineQueue::setRetryAllNextTime(bool value)
{
    std::lock_guard lock(mutex_);
    retryAllNextTime_ = value;
}

bool OfflineQueue::isLoadingList() const
{
    std::lock_guard lock(mutex_);
    return isLoadingList_;
}

void OfflineQueue::setIsLoadingList(bool value)
{
    std::lock_guard lock(mutex_);
    isLoadingList_ = value;
}

bool OfflineQueue::shouldAskAboutDataBeforeDownloading() const
{
    std::lock_guard lock(mutex_);
    return shouldAskAboutDataBeforeDownloading_;
}

void OfflineQueue::setShouldAskAboutDataBeforeDownloading(bool value)
{
    std::lock_guard lock(mutex_);
    shouldAskAboutDataBeforeDownloading_ = value;
}

bool OfflineQueue::rescanAllNextTime() const
{
    // Read from the user defaults and not from a member, so no lock on the mutex is taken here or
    // in the setter.
    return getDefault(kRescanAllKey).toBool();
}

void OfflineQueue::setRescanAllNextTime(bool value)
{
    if (rescanAllNextTime() != value)
        setDefault(kRescanAllKey, value);
}

int OfflineQueue::networkCheckCount() const
{
    std::lock_guard lock(mutex_);
    return networkCheckCount_;
}

QVariantMap OfflineQueue::tempImages() const
{
    // Returned by value, so a caller can go through the map without the lock while textURLisDone
    // adds further entries.
    std::lock_guard lock(mutex_);
    return tempImages_;
}

QVariantMap OfflineQueue::tempVideos() const
{
    std::lock_guard lock(mutex_);
    return tempVideos_;
}
