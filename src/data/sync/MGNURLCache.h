#pragma once
// The application's shared URL cache, which caches nothing: it never answers a request with a stored reply
// and never stores one, so every request reaches the network. Installed at launch with zero memory and disk
// capacity and the disk path "mgn_url_cache": every network manager of the application gets one, and the
// web views keep no HTTP cache of their own while it is installed.
#include <QAbstractNetworkCache>
#include <QString>

class MGNURLCache : public QAbstractNetworkCache {
public:
    MGNURLCache(qint64 memoryCapacity, qint64 diskCapacity, const QString& diskPath);

    qint64 memoryCapacity() const { return memoryCapacity_; }
    qint64 diskCapacity() const { return diskCapacity_; }
    QString diskPath() const { return diskPath_; }

    // `cachedResponseForRequest`: nothing.
    QNetworkCacheMetaData metaData(const QUrl& url) override;
    QIODevice* data(const QUrl& url) override;
    // `storeCachedResponse`: nothing is stored.
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
    void insert(QIODevice* device) override;
    void updateMetaData(const QNetworkCacheMetaData& metaData) override;
    bool remove(const QUrl& url) override;
    qint64 cacheSize() const override;
    void clear() override;

    // Installs an MGNURLCache with these capacities and path as the shared URL cache (the launch step).
    static void setSharedURLCache(qint64 memoryCapacity, qint64 diskCapacity, const QString& diskPath);
    // The launch's values: 0, 0, "mgn_url_cache".
    static void installShared();

private:
    qint64 memoryCapacity_;
    qint64 diskCapacity_;
    QString diskPath_;
};
