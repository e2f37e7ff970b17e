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

// Parsed base assets (the stylesheets that refer to other assets), by decoded base URL.
BoundedCache<QString, std::shared_ptr<Asset>>& baseAssetCache()
{
    static BoundedCache<QString, std::shared_ptr<Asset>> cache(250);
    return cache;
}

bool isDotComponent(const QString& component)
{
    return component == QLatin1String(".") || component == QLatin1String("..");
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
    absolute_ = url.absoluteString();
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;

    QStringList components = pathComponents(absolute_);
    if (components.isEmpty())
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

    QString extension = QStringLiteral(".") + pathExtension(name);
    QString filename = QString(name).remove(extension) + query;
    if (forceType == ForceTypeStylesheet)
        extension = QStringLiteral(".css");
    if (filename.isEmpty() || filename == QLatin1String("/"))
        filename = QStringLiteral("_noname_");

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

    domain_ = parts.takeFirst();
    if (isDotComponent(domain_))
        return false;
    // Dots that would climb out of the folder are not names: drop them.
    parts.removeIf([](const QString& component) { return isDotComponent(component) || component == QLatin1String("/"); });
    // A file directly at the domain's place would block the domain's folder.
    if (parts.isEmpty())
        return false;

    const QString assets = assetManager_->PATH_ASSETS();
    // The components are single, non-empty names without "." or "..": joining them with "/" is what
    // appending them one by one gives, without cleaning the growing path again for each.
    QString local = appendingPathComponent(assets, domain_);
    qsizetype length = local.size();
    for (const QString& part : std::as_const(parts))
        length += 1 + std::min<qsizetype>(part.size(), kMaximumComponentLength);
    local.reserve(length);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i == parts.size() - 1)
            localPathHead_ = local;
        local += QLatin1Char('/');
        local += QStringView(parts.at(i)).left(kMaximumComponentLength);
    }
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
    const QString key = decoded(baseURL_);
    std::shared_ptr<Asset> base;
    if (!key.isEmpty()) {
        if (auto cached = baseAssetCache().object(key))
            base = *cached;
        else if ((base = Asset::assetFromLiteral(key, baseURL_, ForceTypeNone)))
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
