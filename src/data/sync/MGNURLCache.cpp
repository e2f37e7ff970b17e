/*
 * Implements Qt's network cache interface with empty answers, so lookups miss and replies are not
 * kept. The capacities and path are only remembered for their accessors; no directory or buffer is
 * made from them. Installing it registers a factory rather than an instance.
 */
#include "data/sync/MGNURLCache.h"

#include "platform/net/UrlConnection.h"

#include <QNetworkCacheMetaData>

MGNURLCache::MGNURLCache(qint64 memoryCapacity, qint64 diskCapacity, const QString& diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(diskPath)
{
}

QNetworkCacheMetaData MGNURLCache::metaData(const QUrl&)
{
    // Default-constructed metadata is invalid, which tells the network manager that there is no
    // entry.
    return {};
}

QIODevice* MGNURLCache::data(const QUrl&)
{
    return nullptr;
}

QIODevice* MGNURLCache::prepare(const QNetworkCacheMetaData&)
{
    return nullptr; // the network manager then keeps nothing of the reply
}

void MGNURLCache::insert(QIODevice*) {}

void MGNURLCache::updateMetaData(const QNetworkCacheMetaData&) {}

bool MGNURLCache::remove(const QUrl&)
{
    return false;
}

qint64 MGNURLCache::cacheSize() const
{
    return 0;
}

void MGNURLCache::clear() {}

void MGNURLCache::setSharedURLCache(qint64 memoryCapacity, qint64 diskCapacity, const QString& diskPath)
{
    // Each call makes a new cache, because a QNetworkAccessManager takes ownership of the cache it
    // is given.
    UrlConnection::setSharedURLCache(
        [memoryCapacity, diskCapacity, diskPath] { return new MGNURLCache(memoryCapacity, diskCapacity, diskPath); },
        true);
}

void MGNURLCache::installShared()
{
    setSharedURLCache(0, 0, QStringLiteral("mgn_url_cache"));
}
