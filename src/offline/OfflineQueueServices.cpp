#include "offline/OfflineQueueServices.h"

#include "data/list/Item.h"
#include "data/sync/Subscriptions.h"
#include "data/sync/Sync.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"

std::shared_ptr<OfflineQueueServices> OfflineQueueServices::install()
{
    auto services = std::make_shared<OfflineQueueServices>();
    ListServices::setShared(services);
    static std::once_flag hooks;
    std::call_once(hooks, [] {
        Subscriptions::setRedownloadHandler(
            [](const QString& host) { OfflineQueue::mainQueue()->redownloadItemsFromHost(host); });
        AssetManager::addCancelDownloadsHook([] { OfflineQueue::mainQueue()->cancelAllOperations(); });
        // The sync engine arms the cellular-data prompt after a large first fetch.
        Sync::setShouldAskAboutDataBeforeDownloadingHook(
            [](bool ask) { OfflineQueue::mainQueue()->setShouldAskAboutDataBeforeDownloading(ask); });
    });
    return services;
}

void OfflineQueueServices::itemIsDownloading(const Item& item, bool downloading)
{
    RecordingListServices::itemIsDownloading(item, downloading);
    OfflineQueue::mainQueue()->itemIsDownloading(item, downloading);
}

void OfflineQueueServices::loadQueueWithReadingList()
{
    RecordingListServices::loadQueueWithReadingList();
    OfflineQueue::mainQueue()->loadQueueWithReadingList();
}

void OfflineQueueServices::offlineViewStateDidChange(qint64 uniqueId, int viewType, int status)
{
    RecordingListServices::offlineViewStateDidChange(uniqueId, viewType, status);
    OfflineQueue::mainQueue()->offlineViewStateDidChange(uniqueId, viewType, status);
}
