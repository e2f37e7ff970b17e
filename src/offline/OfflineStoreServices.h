#pragma once
// The offline store's side of the list layer's service hooks: item folders, asset domains, cache generations,
// temporary files and retained asset domains go to the real `AssetManager` and `Assets`. The calls of
// subsystems not built on this one keep the recording default's answers here; OfflineQueueServices adds the queue and thumbnails.
#include "data/list/ListServices.h"

class OfflineStoreServices : public RecordingListServices {
public:
    // Registers a new instance as the list layer's services.
    static std::shared_ptr<OfflineStoreServices> install();

    void removeFolderForUniqueId(qint64 uniqueId) override;
    int offlinePathHadToBeCreated() override;
    void clearTemp() override;
    void clearOldCaches() override;
    void removeAssetDomain(const QString& domain) override;
    QString incrementOfflinePrefix() override;
    void setPathPrefixName(const QString& prefix) override;
    void setupPaths(bool create) override;
    QString pathByCreatingTemporaryFileForData(const QByteArray& data, const QString& filename) override;
    void flushRetainDomains() override;
};
