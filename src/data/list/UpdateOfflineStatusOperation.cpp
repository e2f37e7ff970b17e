/*
 * Queues at most one UPDATE for the item, then reports the same id, view and status to the offline
 * queue. A view type other than 1 or 2 writes no row, but the report and the flush still happen.
 */
#include "data/list/UpdateOfflineStatusOperation.h"

#include "data/list/ListServices.h"
#include "platform/foundation/MainQueue.h"

bool UpdateOfflineStatusOperation::operation()
{
    if (!item_)
        return false;
    const qint64 uniqueId = item_->uniqueId();
    if (viewType_ == 1) {
        addQuery("UPDATE items SET offline_text = ? WHERE unique_id = ?", {status_, uniqueId});
    } else if (viewType_ == 2 && statusOnly_) {
        addQuery("UPDATE items SET offline_web = ? WHERE unique_id = ?", {status_, uniqueId});
    } else if (viewType_ == 2) {
        addQuery("UPDATE items SET offline_web = ?, mime = ?, encoding = ? WHERE unique_id = ?",
                 {status_, item_->mimeType().isNull() ? QString("") : item_->mimeType(),
                  item_->encoding().isNull() ? QString("") : item_->encoding(), uniqueId});
    }
    // Copied into locals so that the main-thread call does not depend on this operation still
    // existing.
    const int view = viewType_;
    const int status = status_;
    dispatchMain([uniqueId, view, status] { ListServices::shared()->offlineViewStateDidChange(uniqueId, view, status); });
    ListServices::shared()->flushRetainDomains();
    return true;
}
