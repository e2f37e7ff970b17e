/*
 * Resets the download records by query, then points the offline store at a new path prefix before
 * the screens are told and the clean-up is queued.
 */
#include "data/list/ClearOfflineFilesOperation.h"

#include "data/DataOperationQueue.h"
#include "data/list/CleanUpOperation.h"
#include "data/list/ListServices.h"
#include "platform/foundation/NotificationCenter.h"

bool ClearOfflineFilesOperation::operation()
{
    addQuery("UPDATE items SET offline_web = 0, offline_text = 0");
    addQuery("DELETE FROM assets");
    addQuery("DELETE FROM assets_items");

    const auto store = ListServices::shared();
    const QString prefix = store->incrementOfflinePrefix();
    store->setPathPrefixName(prefix);
    store->setupPaths(true);

    NotificationCenter::defaultCenter().postOnMain(QStringLiteral("listNeedsRefresh"));
    NotificationCenter::defaultCenter().postOnMain(QStringLiteral("cacheWasCleared"));

    // Queued last, so the store already uses the new prefix when this operation asks for old
    // caches to be cleared.
    DataOperationQueue::mainQueue()->addOperation(std::make_shared<CleanUpOperation>());
    return true;
}
