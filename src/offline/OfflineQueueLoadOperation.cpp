/*
 * Turns items into running downloads. main suspends the queue, loads the settings, lets operation
 * choose the items and then resumes the queue. Each item passes through addItemToQueue, which asks
 * shouldTryAddingView about the article view and then the web view, and addItemViewToQueue builds,
 * registers and queues a downloader for a view that is accepted. loadSettings has to run before
 * items are added, because it fills the queue pointer and the flags that the later steps read.
 */
#include "offline/OfflineQueueLoadOperation.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "offline/OfflineQueue.h"
#include "offline/TextDownloader.h"
#include "offline/WebDownloader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

namespace {

// Bands are tested from the top and the first match wins: 8 and above is VeryHigh, 5 is High, 0 to
// 3 is Normal, -4 is still Low and -5 is VeryLow.
OperationQueuePriority toPriority(int value)
{
    if (value >= 8)
        return OperationQueuePriority::VeryHigh;
    if (value >= 4)
        return OperationQueuePriority::High;
    if (value >= 0)
        return OperationQueuePriority::Normal;
    if (value >= -4)
        return OperationQueuePriority::Low;
    return OperationQueuePriority::VeryLow;
}

} // namespace

void OfflineQueueLoadOperation::main()
{
    if (!checkSafety())
        return;
    OfflineQueue* queue = OfflineQueue::mainQueue();
    // Without a connection the pass ends before the queue is suspended, so there is nothing to
    // resume. The loading flag is cleared here, and neither a result nor a callback follows.
    if (!appDelegate()->connected()) {
        queue->setIsLoadingList(false);
        return;
    }
    queue->setSuspended(true);
    loadSettings();
    // The result is stored rather than acted on at once, so the queue resumes after a failed pass
    // too. A return placed between the two setSuspended calls would leave the queue suspended.
    const bool ok = operation();
    setSuccess(ok);
    queue->setSuspended(false);
    passQueued();
    // With no operation in the queue, the pass announces the status change itself. Otherwise a
    // successful pass asks the queue to check whether to start; a failed one does neither.
    if (queue->operationCount() == 0)
        NotificationCenter::defaultCenter().postOnMain(QString::fromLatin1(kOfflineSyncStatusChangedNotification));
    else if (ok)
        queue->checkIfNeedsStart();
    sendCallback();
}

bool OfflineQueueLoadOperation::operation()
{
    // Without "items" the base class's operation does the work. A list that is present but empty
    // queues nothing and still counts as success.
    if (!arguments().contains(QStringLiteral("items")))
        return ListDataOperation::operation();
    const QVariant priorityArgument = arguments().value(QStringLiteral("priority"));
    // An absent priority becomes -4, which toPriority maps to Low. A value that is present but not
    // numeric converts to 0, which maps to Normal.
    const int priority = priorityArgument.isValid() ? priorityArgument.toInt() : -4;
    const bool refresh = arguments().value(QStringLiteral("refresh")).toBool();
    for (const QVariant& value : arguments().value(QStringLiteral("items")).toList()) {
        const ItemPtr item = value.value<ItemPtr>();
        if (item)
            addItemToQueue(*item, priority, refresh);
    }
    return true;
}

void OfflineQueueLoadOperation::loadSettings()
{
    offlineQueue_ = OfflineQueue::mainQueue();
    downloadAuto_ = getDefault(QStringLiteral("downloadAuto")).toBool();
    // Automatic mode overrides the two explicit settings: with it on, both flags are false
    // whatever is stored, and shouldTryAddingView chooses by the kind of item alone.
    downloadWeb_ = !downloadAuto_ && getDefault(QStringLiteral("downloadWeb")).toBool();
    downloadText_ = !downloadAuto_ && getDefault(QStringLiteral("downloadText")).toBool();
}

bool OfflineQueueLoadOperation::shouldTryAddingView(int view, const Item& item) const
{
    // A missing argument converts to 0. When a view is named, the match alone decides: neither the
    // stored state nor the settings are consulted, so a view can be fetched even if its setting is
    // off.
    const int onlyView = arguments().value(QStringLiteral("view")).toInt();
    if (onlyView != 0)
        return view == onlyView;
    const bool retry = offlineQueue_ && offlineQueue_->retryAllNextTime();
    if (view == 2) {
        const int state = item.offlineWeb();
        // State 0 goes on to the settings. A positive state blocks the view, and a negative one
        // blocks it unless a retry is on: -1 passes with retry and is refused without, 1 is
        // refused either way.
        if (state != 0 && (!retry || state > 0))
            return false;
        return downloadWeb_ || (downloadAuto_ && !item.isArticle());
    }
    if (view == 1) {
        const int state = item.offlineText();
        if (state != 0 && (!retry || state > 0))
            return false;
        // In automatic mode an article gets the text view and other items the web view, so an item
        // with both states at 0 gets exactly one of them.
        return downloadText_ || (downloadAuto_ && item.isArticle());
    }
    return false;
}

void OfflineQueueLoadOperation::addItemToQueue(Item item, int priority, bool refresh)
{
    if (!item.hasValidUniqueId())
        return;
    const qint64 u = item.uniqueId();
    if (refresh) {
        // Only the views downloaded again start over: the other view's stored state stays as it is (the item
        // may be a screen's older copy).
        const int w = arguments().value(QStringLiteral("view")).toInt();
        // The reset is made in the local item as well as in the table, because shouldTryAddingView
        // reads the local item below. If a state of 1 stayed there, a refresh that names no view
        // would be refused.
        if (w == 0 || w == 2) {
            item.setOfflineWeb(0);
            addQuery(QStringLiteral("UPDATE items SET offline_web = 0 WHERE unique_id = ?"), {u});
        }
        if (w == 0 || w == 1) {
            item.setOfflineText(0);
            addQuery(QStringLiteral("UPDATE items SET offline_text = 0 WHERE unique_id = ?"), {u});
        }
    }
    int c = NothingDone;
    // An ordinary pass leaves a view alone when the table already holds a downloader for it. A
    // refresh skips that test and lets addItemViewToQueue deal with the existing one.
    if (shouldTryAddingView(1, item) && (refresh || !offlineQueue_->downloaderForView(1, u)))
        c = addItemViewToQueue(1, item, priority, refresh);
    int d = NothingDone;
    if (shouldTryAddingView(2, item) && (refresh || !offlineQueue_->downloaderForView(2, u)))
        d = addItemViewToQueue(2, item, priority, refresh);
    // Counted once per item, however many of its views are queued.
    if (c == Queued || d == Queued)
        offlineQueue_->countItem(u);
}

int OfflineQueueLoadOperation::addItemViewToQueue(int view, Item& item, int priority, bool refresh)
{
    const qint64 u = item.uniqueId();
    const OperationQueuePriority queuePriority = toPriority(priority);
    std::shared_ptr<Operation> existing = offlineQueue_->downloaderForView(view, u);
    // A downloader that is already executing is not doubled: at most its priority changes, and the
    // caller does not count that as a queued item.
    if (existing && !existing->isFinished() && existing->isExecuting()) {
        if (existing->queuePriority() != queuePriority && !(existing->isFinished() && existing->isCancelled())) {
            existing->setQueuePriority(queuePriority);
            return PriorityChanged;
        }
        return NothingDone;
    }

    if (refresh)
        item.setSavingOffline(true);

    std::shared_ptr<ViewDownloader> downloader;
    if (view == 2)
        downloader = std::make_shared<WebDownloader>(item);
    else
        downloader = std::make_shared<TextDownloader>(item);
    // These settings come before the downloader is registered and queued, since it may start
    // running as soon as it is added.
    downloader->setRefresh(refresh);
    downloader->setIsPartOfMainQueue(true);
    downloader->setQueuePriority(queuePriority);
    // The table entry first: the downloader may finish before `addOperation` returns.
    offlineQueue_->setDownloaderForView(view, u, downloader);
    // The raw number picks the lane, not the band from toPriority: 4 and 8 go to the speed queue,
    // while 5, also High, goes to the main one.
    if (priority == 4 || priority == 8)
        offlineQueue_->speedQueue()->addOperation(downloader);
    else
        offlineQueue_->addOperation(downloader);
    return Queued;
}

Item OfflineQueueLoadOperation::itemFromRow(const QVariantMap& row)
{
    Item item(row);
    // An absent or null column reads as an empty string, and the item's meta then stays as it was.
    const QString tweetId = row.value(QStringLiteral("tweet_id")).toString();
    if (!tweetId.isEmpty()) {
        QVariantMap meta = item.meta();
        meta.insert(QStringLiteral("1"), tweetId);
        item.setMeta(meta);
    }
    return item;
}

// An empty list means the select ran and matched nothing; nullopt means it failed, so callers can
// tell the two apart.
std::optional<QList<QVariantMap>> OfflineQueueLoadOperation::selectRows(const QString& sql, const QVariantList& arguments)
{
    const std::shared_ptr<Database> connection = db();
    if (!connection)
        return std::nullopt;
    std::shared_ptr<ResultSet> rows = connection->executeQuery(sql, arguments);
    if (!rows)
        return std::nullopt;
    QList<QVariantMap> result;
    while (rows->next())
        result.append(rows->resultDict());
    // Asked after the loop, so that rows read before an error are dropped instead of passing for
    // the complete result.
    if (connection->hadError())
        return std::nullopt;
    return result;
}
