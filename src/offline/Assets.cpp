/*
 * Tracks which asset URLs are being downloaded, which hosts were lately not found and which
 * domains items use, with one lock over all three tables. `getAssetDownloader` registers a URL and
 * gives the downloader a claim; the entry goes when the claim is released, on direct removal or
 * when the registry is emptied. Domain records are kept apart from this until a flush queues them
 * for the database.
 */
#include "offline/Assets.h"

#include "data/DataOperationQueue.h"
#include "data/list/SaveRetainDomainsOperation.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDeadlineTimer>

AssetDownloadClaim::AssetDownloadClaim(AssetPtr asset)
    : asset_(std::move(asset))
{
}

AssetDownloadClaim::~AssetDownloadClaim()
{
    release();
}

// The exchange lets one caller through, so an explicit release followed by the destructor removes
// once. Passing true spares a newer entry: if the URL was meanwhile registered again with another
// asset object, this late release leaves it alone.
void AssetDownloadClaim::release()
{
    if (released_.exchange(true) || !asset_)
        return;
    Assets::manager()->remove(asset_, true);
}

Assets* Assets::manager()
{
    // Never deleted, so a claim released while the process shuts down still finds the registry.
    static Assets* const shared = new Assets();
    return shared;
}

std::shared_ptr<FileDownloader> Assets::getAssetDownloader(const AssetPtr& asset, bool refresh,
                                                           std::optional<qint64> uniqueId,
                                                           FileDownloaderDelegate* delegate,
                                                           FileDownloader::Selector selector)
{
    if (!asset)
        return nullptr;
    Assets* registry = manager();
    std::shared_ptr<FileDownloader> downloader;
    {
        std::lock_guard lock(registry->lock_);
        // Test and insertion share one lock, so of two threads asking for the same URL only one
        // gets a downloader.
        if (!registry->currentlyDownloading_.contains(asset->absolute()) && (refresh || !asset->exists())
            && !registry->hostRecentlyUnreachable(asset)) {
            registry->currentlyDownloading_.insert(asset->absolute(), asset);
            downloader = std::make_shared<FileDownloader>(asset, delegate, std::move(selector));
        }
        // Recorded even when another item's download already covers the file, since this item
        // needs the domain kept too. Repeats are not filtered here.
        if (uniqueId) {
            registry->retainDomains_.append(
                QVariantMap{{QStringLiteral("domain"), asset->domain()}, {QStringLiteral("unique_id"), *uniqueId}});
        }
    }
    // Made outside the lock: the claim's release takes it.
    if (downloader)
        downloader->setAssetClaim(std::make_shared<AssetDownloadClaim>(asset));
    return downloader;
}

bool Assets::assetIsBeingDownloaded(const AssetPtr& asset, const QString& notifyKey)
{
    if (!asset)
        return false;
    Assets* registry = manager();
    std::lock_guard lock(registry->lock_);
    const auto it = registry->currentlyDownloading_.constFind(asset->absolute());
    if (it == registry->currentlyDownloading_.constEnd())
        return false;
    if (!notifyKey.isEmpty()) {
        // The name goes on the registered object, which may differ from the one passed in, because
        // `remove` reads the waiting names from there.
        const AssetPtr& registered = it.value();
        QVariantList keys = registered->objectForKey(QStringLiteral("notifyKeys")).toList();
        keys.append(notifyKey);
        registered->setObject(keys, QStringLiteral("notifyKeys"));
    }
    return true;
}

void Assets::removeFromCurrentlyDownloading(const AssetPtr& asset)
{
    manager()->remove(asset, false);
}

void Assets::remove(const AssetPtr& asset, bool onlyThis)
{
    if (!asset)
        return;
    AssetPtr registered;
    QVariantList keys;
    {
        std::lock_guard lock(lock_);
        const auto it = currentlyDownloading_.find(asset->absolute());
        if (it == currentlyDownloading_.end() || (onlyThis && it.value() != asset))
            return;
        registered = it.value();
        currentlyDownloading_.erase(it);
        keys = registered->objectForKey(QStringLiteral("notifyKeys")).toList();
    }
    // Posted after the lock is dropped: an observer that called back into the registry would
    // otherwise deadlock, as the mutex is not recursive.
    for (const QVariant& key : keys) {
        NotificationCenter::defaultCenter().post(key.toString(), nullptr,
                                                 QVariantMap{{QStringLiteral("asset"), QVariant::fromValue(registered)}});
    }
}

void Assets::clearCurrentlyDownloading()
{
    Assets* registry = manager();
    std::lock_guard lock(registry->lock_);
    registry->currentlyDownloading_.clear();
    registry->unreachableHosts_.clear();
}

QString Assets::hostKey(const QUrl& url)
{
    // Host IMG.Example over https without a port gives `img.example:443`; other schemes fall back
    // to 80.
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

void Assets::noteUnreachableHost(const QUrl& url)
{
    if (url.host().isEmpty())
        return;
    Assets* registry = manager();
    std::lock_guard lock(registry->lock_);
    registry->unreachableHosts_.insert(hostKey(url), QDeadlineTimer::current().deadline());
}

bool Assets::hostRecentlyUnreachable(const AssetPtr& asset)
{
    if (unreachableHosts_.isEmpty())
        return false;
    const auto it = unreachableHosts_.find(hostKey(QUrl(asset->absolute())));
    if (it == unreachableHosts_.end())
        return false;
    // Noted at 10000 ms, a host is still skipped at 39999 and tried again at 40000, when the old
    // entry is dropped.
    if (QDeadlineTimer::current().deadline() - it.value() < kUnreachableHostMs)
        return true;
    unreachableHosts_.erase(it);
    return false;
}

void Assets::flushRetainDomains()
{
    QVariantList records;
    {
        std::lock_guard lock(lock_);
        if (retainDomains_.isEmpty())
            return;
        // The swap takes the records and empties the list in one step; records added afterwards
        // wait for the next flush.
        records.swap(retainDomains_);
    }
    auto operation = std::make_shared<SaveRetainDomainsOperation>();
    operation->arguments().insert(QStringLiteral("retainDomains"), records);
    DataOperationQueue::mainQueue()->addOperation(operation);
}

void Assets::clearRetainDomains()
{
    std::lock_guard lock(lock_);
    retainDomains_.clear();
}

QVariantList Assets::retainDomains() const
{
    std::lock_guard lock(lock_);
    return retainDomains_;
}

int Assets::currentlyDownloadingCount() const
{
    std::lock_guard lock(lock_);
    return int(currentlyDownloading_.size());
}
