/*
 * Passes the list layer's storage calls straight on to the shared asset manager, or to Assets for
 * the retained domains, and keeps no state of its own.
 */
#include "offline/OfflineStoreServices.h"

#include "offline/AssetManager.h"
#include "offline/Assets.h"

// OfflineQueueServices hides this static function with its own, so the class named at the call
// decides which kind of object is registered.
std::shared_ptr<OfflineStoreServices> OfflineStoreServices::install()
{
    auto services = std::make_shared<OfflineStoreServices>();
    ListServices::setShared(services);
    return services;
}

void OfflineStoreServices::removeFolderForUniqueId(qint64 uniqueId)
{
    // Here the recording base is told as well; the other overrides only forward.
    RecordingListServices::removeFolderForUniqueId(uniqueId);
    AssetManager::generalManager()->removeFolderForUniqueId(uniqueId);
}

int OfflineStoreServices::offlinePathHadToBeCreated()
{
    return AssetManager::generalManager()->offlinePathHadToBeCreated();
}

void OfflineStoreServices::clearTemp()
{
    AssetManager::generalManager()->clearTemp();
}

void OfflineStoreServices::clearOldCaches()
{
    AssetManager::generalManager()->clearOldCaches();
}

void OfflineStoreServices::removeAssetDomain(const QString& domain)
{
    AssetManager::generalManager()->removeAssetDomain(domain);
}

QString OfflineStoreServices::incrementOfflinePrefix()
{
    // Called on the class, not on the general manager. The returned string is not applied here;
    // setPathPrefixName is a separate call.
    return AssetManager::incrementOfflinePrefix();
}

void OfflineStoreServices::setPathPrefixName(const QString& prefix)
{
    AssetManager::generalManager()->setPATH_PREFIX_NAME(prefix);
}

void OfflineStoreServices::setupPaths(bool create)
{
    AssetManager::generalManager()->setupPaths(create);
}

QString OfflineStoreServices::pathByCreatingTemporaryFileForData(const QByteArray& data, const QString& filename)
{
    return AssetManager::generalManager()->pathByCreatingTemporaryFileForData(data, filename);
}

void OfflineStoreServices::flushRetainDomains()
{
    Assets::manager()->flushRetainDomains();
}
