/*
 * Turns the download settings into an SQL condition, queues the matching rows and moves the time
 * mark from which a later pass starts. `operation` takes the queue's two one-time flags, asks
 * `condition` for the WHERE text and keeps the pass time in `passTime_`; `passQueued` only stores
 * that value, so it has to come afterwards.
 */
#include "offline/AddListToOfflineQueueOperation.h"

#include "data/extras/DefaultsHelpers.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Dates.h"

QString AddListToOfflineQueueOperation::condition(bool sinceLastPass, bool retryFailed) const
{
    // Views not downloaded yet; when failed and refused views are retried too, every view not saved.
    const QString missing = retryFailed ? QStringLiteral(" < 1") : QStringLiteral(" = 0");
    // A status of -1 passes " < 1" but not " = 0"; a status of 1 passes neither.
    const QString text = QStringLiteral("offline_text") + missing;
    const QString web = QStringLiteral("offline_web") + missing;
    QString c;
    // The automatic setting wins over the other two and judges one view per item: an article with
    // offline_text 0 is selected whatever its offline_web. The OR forms are bracketed because the
    // time condition joined below uses AND, which binds tighter.
    if (downloadAuto())
        c = QStringLiteral("((%1 AND is_article != 0) OR (%2 AND is_article = 0))").arg(text, web);
    else if (downloadWeb() && downloadText())
        c = QStringLiteral("(%1 OR %2)").arg(web, text);
    else if (downloadWeb())
        c = web;
    else if (downloadText())
        c = text;
    if (!c.isEmpty() && sinceLastPass)
        c += QStringLiteral(" AND time_added_to_device >= %1")
                 .arg(getDefault(QStringLiteral("lastDownloadListTime")).toLongLong());
    return c;
}

bool AddListToOfflineQueueOperation::operation()
{
    // Views that failed while offline or were cancelled are older than the last pass: look at every item.
    const bool rescan = offlineQueue_->rescanAllNextTime();
    // Cleared before the query, so a request raised while it runs is kept for the next pass.
    if (rescan)
        offlineQueue_->setRescanAllNextTime(false);
    const bool retry = offlineQueue_->retryAllNextTime();
    // Either flag lifts the time limit.
    const QString where = condition(!retry && !rescan, retry);
    bool ok = false;
    if (!where.isEmpty()) {
        const QString order = getDefault(QStringLiteral("queueSort")).toString() == QLatin1String("oldest")
            ? QStringLiteral("ASC")
            : QStringLiteral("DESC");
        const auto rows = selectRows(
            QStringLiteral("SELECT i.unique_id, i.item_id, i.resolved_id, i.given_url, i.offline_text, "
                                 "i.offline_web, i.is_article, m.value AS tweet_id FROM items i LEFT OUTER JOIN "
                                 "list_meta m ON (m.unique_id = i.unique_id AND m.meta_id = '1') WHERE %1 "
                                 "ORDER BY time_added %2")
                      .arg(where, order));
        if (rows) {
            ok = true;
            for (const QVariantMap& row : *rows)
                addItemToQueue(itemFromRow(row));
        } else if (rescan) {
            // A failed query looked at nothing, so the full look is asked for again.
            offlineQueue_->setRescanAllNextTime(true);
        }
    }
    offlineQueue_->setRetryAllNextTime(false);
    offlineQueue_->setIsLoadingList(false);
    // Taken now, written once the lane runs again: the next pass looks from here on.
    passTime_ = downloadTimeValue();
    return ok;
}

void AddListToOfflineQueueOperation::passQueued()
{
    setDefault(QStringLiteral("lastDownloadListTime"), passTime_);
}
