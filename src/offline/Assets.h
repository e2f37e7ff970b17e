#pragma once
// The process-wide registry of asset URLs being downloaded. It hands out at most one file downloader per URL
// at a time, lets others wait for a URL already on its way (notification names posted when it ends), and
// collects which item uses which asset domain, so that the clean-up can delete domains no item needs.
//
// A registration ends when its file writer ends, and also on every other ending: a downloader handed out by
// the registry holds an `AssetDownloadClaim`; the writer or stylesheet processor that takes the work over
// shares it, and when the last holder lets go without a writer having ended it (failed or cancelled
// download, stylesheet that could not be read), the URL is released. So no URL stays blocked.
#include "offline/Asset.h"
#include "offline/FileDownloader.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <mutex>

// Keeps one registration of the download registry; releasing it (or destroying the last holder) takes the
// asset off the registry, once.
class AssetDownloadClaim {
public:
    explicit AssetDownloadClaim(AssetPtr asset);
    ~AssetDownloadClaim();
    AssetDownloadClaim(const AssetDownloadClaim&) = delete;
    AssetDownloadClaim& operator=(const AssetDownloadClaim&) = delete;

    void release();
    bool isReleased() const { return released_.load(); }
    const AssetPtr& asset() const { return asset_; }

private:
    AssetPtr asset_;
    std::atomic<bool> released_{false};
};

class Assets {
public:
    // The shared registry.
    static Assets* manager();

    // A file downloader for the asset, or null: null when the same URL is registered already, when the file
    // exists and `refresh` is off, or when the asset's host name could not be found a moment ago
    // (`noteUnreachableHost`). A given unique id records that the item uses the asset's domain (whether or
    // not a downloader is made). The caller queues the downloader.
    static std::shared_ptr<FileDownloader> getAssetDownloader(const AssetPtr& asset, bool refresh,
                                                              std::optional<qint64> uniqueId,
                                                              FileDownloaderDelegate* delegate,
                                                              FileDownloader::Selector selector);
    // Whether the asset's URL is registered; when it is and a name is given, that name is posted when its
    // download ends.
    static bool assetIsBeingDownloaded(const AssetPtr& asset, const QString& notifyKey = QString());
    // Takes the asset's URL off the registry and posts the names waiting for it (userInfo {"asset": the
    // registered asset}) on the calling thread.
    static void removeFromCurrentlyDownloading(const AssetPtr& asset);
    // Empties the registry (every download was cancelled), and forgets the hosts that could not be reached.
    static void clearCurrentlyDownloading();

    // How long a host whose name could not be found is not asked for assets again: those would fail the same
    // way, and a page may name dozens of them (icons, fonts and scripts of another site).
    static constexpr qint64 kUnreachableHostMs = 30000;
    // Remembers that the URL's host name could not be found.
    static void noteUnreachableHost(const QUrl& url);

    // Queues the collected retain records into the database and empties them.
    void flushRetainDomains();
    // Drops the retain records (the offline files were cleared).
    void clearRetainDomains();

    // Snapshots, for the clean-up and for tests.
    QVariantList retainDomains() const;
    int currentlyDownloadingCount() const;

private:
    friend class AssetDownloadClaim;
    Assets() = default;
    // Removes the entry for the asset's URL; with `onlyThis`, only when the registered asset is that object.
    void remove(const AssetPtr& asset, bool onlyThis);

    static QString hostKey(const QUrl& url);
    bool hostRecentlyUnreachable(const AssetPtr& asset); // with lock_ held

    mutable std::mutex lock_;
    QHash<QString, AssetPtr> currentlyDownloading_;
    QHash<QString, qint64> unreachableHosts_; // host and port -> when it was found unreachable (monotonic ms)
    QVariantList retainDomains_;
};
