/*
 * Resolves web-app file names to local paths or file URLs, starting from the base URL kept by
 * `AppCache`. The scheme of an asset's base URL picks the way: a file URL maps the name straight
 * into the folder, another goes through `Asset` parsing. The shipped folder is the fallback when
 * no asset results.
 */
#include "offline/AppAsset.h"

#include "offline/AppCache.h"
#include "offline/AssetManager.h"
#include "platform/foundation/PathString.h"

AppAsset::AppAsset()
{
    // Replaces the general manager set by the base constructor, since `Asset::parseLiteral` takes
    // its asset folder from the manager.
    setAssetManager(AssetManager::appCacheManager());
}

std::shared_ptr<AppAsset> AppAsset::assetFromLiteral(const QString& literal, const Url& baseURL, int forceType)
{
    return make<AppAsset>(literal, baseURL, forceType);
}

std::shared_ptr<AppAsset> AppAsset::assetForLiteral(const QString& name)
{
    return assetFromLiteral(name, AppCache::mainCache()->baseURL(), ForceTypeNone);
}

QString AppAsset::localPathForLiteral(const QString& name)
{
    if (const auto asset = assetForLiteral(name))
        return asset->localPath();
    const QString folder = AppCache::shippedFolder();
    if (folder.isEmpty())
        return QString();
    return confinedPath(folder, name).value_or(QString());
}

Url AppAsset::preloadedBaseURL()
{
    const QString folder = AppCache::shippedFolder();
    return folder.isEmpty() ? Url() : Url::fromLocalFile(folder);
}

Url AppAsset::preloadedURLForLiteral(const QString& name)
{
    const Url base = preloadedBaseURL();
    if (!base.isValid())
        return Url();
    return Url::fromLocalFile(appendingPathComponent(base.path(), name));
}

bool AppAsset::parseLiteral(const QString& literal, const Url& baseURL, int forceType)
{
    if (this->baseURL().scheme() != QLatin1String("file"))
        return Asset::parseLiteral(literal, baseURL, forceType);
    const QString head = AppCache::mainCache()->baseURL().path();
    if (head.isEmpty() || literal.isEmpty())
        return false;
    // The name may hold folders (toolbar files do) but never leads out of the web-app folder.
    const std::optional<QString> path = confinedPath(head, literal);
    // A name that resolves to the folder itself names no file.
    if (!path || *path == head)
        return false;
    setAbsolute(QString());
    // For "toolbar/main.json" the extension is ".json" and the filename "main"; the "toolbar"
    // folder survives only in the local path.
    setExtension(QStringLiteral(".") + pathExtension(literal));
    setFilename(deletingPathExtension(lastPathComponent(literal)));
    setDomain(QStringLiteral("localhost"));
    // The head is the whole web-app folder here, not the file's own folder as in `Asset`.
    setLocalPathHead(head);
    setLocalPath(*path);
    return true;
}
