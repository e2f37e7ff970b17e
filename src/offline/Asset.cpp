#include "offline/Asset.h"

#include "data/extras/UrlAdditions.h"
#include "offline/AssetManager.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Values.h"

#include <algorithm>
#include <utility>

#include <QFileInfo>
#include <QTextStream>

namespace {

// Parsed base assets (the stylesheets that refer to other assets), by base URL.
BoundedCache<QString, std::shared_ptr<Asset>>& baseAssetCache()
{
    static BoundedCache<QString, std::shared_ptr<Asset>> cache(250);
    return cache;
}

bool isDotComponent(const QString& component)
{
    return component == QLatin1String(".") || component == QLatin1String("..");
}

// Stands for a "/" of the query while the path is split (no address holds it: control characters are escaped).
constexpr QChar kQuerySlash = QChar(0x1F);

// The asset folder of a host: the host and port as written, cleaned (host:8080 gives host8080). Where that
// would run two addresses together, "=" (which cleaning removes from every other name) keeps the parts apart:
// between a host that ends in a digit and its port (1.2.3.4:5 is not 1.2.3.45), and for each colon of a
// bracketed IPv6 address ([1::]:5 is not [::1]:5).
QString domainFolder(const QString& authority)
{
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const QString user = authority.left(at + 1);
    QString host = authority.mid(at + 1);
    if (host.startsWith(QLatin1Char('['))) {
        host.replace(QLatin1Char(':'), kQuerySlash);
    } else {
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && colon + 1 < host.size() && host.at(colon - 1).isDigit())
            host[colon] = kQuerySlash;
    }
    return AssetManager::cleanPathName(user + host).replace(kQuerySlash, QLatin1Char('='));
}

} // namespace

Asset::Asset()
    : assetManager_(AssetManager::generalManager())
{
}

Asset::~Asset() = default;

std::shared_ptr<Asset> Asset::assetFromUrl(const QString& urlString)
{
    if (urlString.isNull())
        return nullptr;
    return assetFromLiteral(urlString, URLWithStringEncode(urlString), ForceTypeNone);
}

std::shared_ptr<Asset> Asset::assetFromLiteral(const QString& literal, const Url& baseURL, int forceType)
{
    return make<Asset>(literal, baseURL, forceType);
}

bool Asset::initWithLiteral(const QString& literal, const Url& baseURL, int forceType)
{
    baseURL_ = baseURL;
    const QString trimmed = literal.trimmed();
    setObject(trimmed, QStringLiteral("literal"));
    return parseLiteral(trimmed, baseURL, forceType);
}

bool Asset::parseLiteral(const QString& literal, const Url& baseURL, int forceType)
{
    if (!assetManager_)
        return false;
    const Url url = URLWithStringEncode(literal, baseURL);
    if (!url.isValid())
        return false;
    // The fragment names a place in the fetched file, not another file: it is neither fetched nor stored.
    absolute_ = url.absoluteString();
    const qsizetype fragment = absolute_.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        absolute_.truncate(fragment);
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;

    // A "/" of the query is no folder: it is held aside while the path is split.
    QString text = absolute_;
    const qsizetype queryStart = text.indexOf(QLatin1Char('?'));
    if (queryStart >= 0)
        std::replace(text.begin() + queryStart, text.end(), QChar(u'/'), kQuerySlash);
    QStringList components = pathComponents(text);
    if (components.size() < 2)
        return false;

    // The last component: name before the first "?", query between the first and a second "?".
    const QString last = components.last();
    const qsizetype firstMark = last.indexOf(QLatin1Char('?'));
    QString name = firstMark < 0 ? last : last.left(firstMark);
    QString query;
    if (firstMark >= 0) {
        const qsizetype secondMark = last.indexOf(QLatin1Char('?'), firstMark + 1);
        query = secondMark < 0 ? last.mid(firstMark + 1) : last.mid(firstMark + 1, secondMark - firstMark - 1);
    }
    query.replace(kQuerySlash, QLatin1Char('_'));

    QString extension = QStringLiteral(".") + pathExtension(name);
    QString filename = QString(name).remove(extension) + query;
    if (forceType == ForceTypeStylesheet)
        extension = QStringLiteral(".css");
    if (filename.isEmpty() || filename == QLatin1String("/"))
        filename = QStringLiteral("_noname_");

    const QString authority = components.at(1);
    components.last() = filename + extension;
    const QString path = AssetManager::cleanPathName(pathWithComponents(components));
    extension_ = AssetManager::cleanPathName(extension);
    filename_ = AssetManager::cleanPathName(filename);

    QStringList parts = pathComponents(path);
    if (parts.isEmpty())
        return false;
    parts.removeFirst(); // the scheme
    if (parts.isEmpty() || parts.first() == QLatin1String("/"))
        return false;

    parts.removeFirst(); // the host, named below
    domain_ = domainFolder(authority);
    if (domain_.isEmpty() || isDotComponent(domain_))
        return false;
    // Dots that would climb out of the folder are not names: drop them.
    parts.removeIf([](const QString& component) { return isDotComponent(component) || component == QLatin1String("/"); });
    // A file directly at the domain's place would block the domain's folder.
    if (parts.isEmpty())
        return false;

    const QString assets = assetManager_->PATH_ASSETS();
    const QString local = AssetManager::placedPath(appendingPathComponent(assets, domain_), parts);
    localPathHead_ = local.left(local.lastIndexOf(QLatin1Char('/')));
    // Whatever the URL held, the file lies below the asset folder. The names above cannot climb out, so
    // a path that starts with the folder is inside it; any other (an asset folder written unusually) gets
    // the full check.
    const bool below = local.size() > assets.size() + 1 && local.startsWith(assets)
        && local.at(assets.size()) == QLatin1Char('/') && !assets.endsWith(QLatin1Char('/'))
        && !local.contains(QChar(0));
    if (!below) {
        const std::optional<QString> confined = confinedPath(assets, local.mid(assets.size() + 1));
        if (!confined || *confined != local)
            return false;
    }
    localPath_ = local;
    return true;
}

bool Asset::exists()
{
    if (!checkedExists_) {
        // An empty file is what a power loss can leave of an asset written without a flush: fetch it again.
        const QFileInfo file(localPath_);
        doesExist_ = !localPath_.isEmpty() && file.isFile() && file.size() > 0;
        checkedExists_ = true;
    }
    return doesExist_;
}

QString Asset::truncatedPath()
{
    if (truncatedPath_.isNull()) {
        const QString prefix = AssetManager::generalManager()->PATH_CACHE() + QLatin1Char('/');
        truncatedPath_ = localPath_.startsWith(prefix) ? localPath_.mid(prefix.size()) : localPath_;
    }
    return truncatedPath_;
}

QString Asset::relativePath()
{
    if (!relativePath_.isNull())
        return relativePath_;
    // The base is a stylesheet, placed as its own download placed it: from its address as it is (decoding its
    // escapes first would turn an escaped "/" into one more folder).
    const QString key = baseURL_.isValid() ? baseURL_.absoluteString() : QString();
    std::shared_ptr<Asset> base;
    if (!key.isEmpty()) {
        if (auto cached = baseAssetCache().object(key))
            base = *cached;
        else if ((base = Asset::assetFromLiteral(key, baseURL_, ForceTypeStylesheet)))
            baseAssetCache().setObject(key, base);
    }
    if (!base)
        return truncatedPath();
    const qsizetype depth = pathComponents(base->truncatedPath()).size() - 1;
    QString relative;
    for (qsizetype i = 0; i < depth; ++i)
        relative += QLatin1String("../");
    relativePath_ = relative + truncatedPath();
    return relativePath_;
}

void Asset::remove()
{
    if (!localPath_.isEmpty())
        Paths::removeRecursively(localPath_);
}

void Asset::addImageDimensionCheckData(const QVariant& imageId, const QVariant& uniqueId, const QSizeF& currentSize)
{
    if (isAbsentOrNull(imageId) || isAbsentOrNull(uniqueId))
        return;
    if (longLongValue(uniqueId) <= 0)
        return;
    if (currentSize.width() > 0 && currentSize.height() > 0)
        return;
    setObject(imageId, QStringLiteral("image_id"));
    setObject(uniqueId, QStringLiteral("unique_id"));
}

QVariantMap Asset::info() const
{
    std::lock_guard lock(infoMutex_);
    return info_;
}

QVariant Asset::objectForKey(const QString& key) const
{
    std::lock_guard lock(infoMutex_);
    return info_.value(key);
}

void Asset::setObject(const QVariant& value, const QString& key)
{
    std::lock_guard lock(infoMutex_);
    if (!value.isValid())
        info_.remove(key);
    else
        info_.insert(key, value);
}

QString Asset::description() const
{
    QString text;
    QTextStream out(&text);
    out << "absolute: " << absolute_ << '\n'
        << "domain: " << domain_ << '\n'
        << "localPath: " << localPath_ << '\n'
        << "localPathHead: " << localPathHead_ << '\n'
        << "filename: " << filename_ << '\n'
        << "extension: " << extension_ << '\n'
        << "info: ";
    const QVariantMap entries = info();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        out << it.key() << '=' << it.value().toString() << ' ';
    out << '\n' << "baseURL: " << baseURL_.absoluteString();
    return text;
}
