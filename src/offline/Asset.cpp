#include "offline/Asset.h"

#include "data/extras/UrlAdditions.h"
#include "offline/AssetManager.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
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

// The asset folder of a host: the host as written, then "=" and the port when there is one (host:8080 gives
// host=8080, 1.2.3.4:5 gives 1.2.3.4=5); the colons of a bracketed IPv6 address become "=" as well ([::1]:5
// gives [==1]=5). Cleaning removes "=" from every other name, so a host and its port never run together into
// another host's folder. `plain` tells whether the folder names this authority alone: no user part, and
// nothing of the host removed by cleaning.
QString domainFolder(const QString& authority, bool* plain)
{
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const QString user = authority.left(at + 1);
    QString host = authority.mid(at + 1);
    QString port;
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    const bool hasPort = colon > host.lastIndexOf(QLatin1Char(']'));
    if (hasPort) {
        port = host.mid(colon + 1);
        host.truncate(colon);
    }
    if (host.startsWith(QLatin1Char('[')))
        host.replace(QLatin1Char(':'), kQuerySlash);
    const QString cleanedHost = AssetManager::cleanPathName(host);
    *plain = at < 0 && cleanedHost == host && (!hasPort || !port.isEmpty());
    QString folder = AssetManager::cleanPathName(user) + cleanedHost;
    if (!port.isEmpty())
        folder += kQuerySlash + AssetManager::cleanPathName(port);
    return folder.replace(kQuerySlash, QLatin1Char('='));
}

// Whether the path the store has always given an address (`parts`: its components below the domain folder)
// belongs to that address alone, so that it can stay: the address has no query, and every component is the
// address's own path segment, unchanged and not cut; the last one keeps its extension as written or, when it
// has no dot, gains the "." the store adds. Such paths never meet: the two kinds differ in their last character.
bool plainPathNamesItAlone(const QString& absolute, const QStringList& parts)
{
    if (absolute.contains(QLatin1Char('?')))
        return false;
    const qsizetype authority = absolute.indexOf(QLatin1String("://"));
    const qsizetype pathStart = authority < 0 ? -1 : absolute.indexOf(QLatin1Char('/'), authority + 3);
    if (pathStart < 0)
        return false;
    for (const QString& part : parts) {
        if (part.size() > AssetManager::kMaximumComponentLength)
            return false;
    }
    const QString raw = absolute.mid(pathStart);
    const QString stored = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    const QString lastSegment = raw.mid(raw.lastIndexOf(QLatin1Char('/')) + 1);
    if (!lastSegment.contains(QLatin1Char('.')))
        return stored == raw + QLatin1Char('.');
    return !pathExtension(lastSegment).isEmpty() && stored == raw;
}

// Sets an address apart whose plain path may be another's: "=" and the first 16 hexadecimal digits of the SHA-1
// of the whole address. No plain name holds "=".
QString addressMark(const QString& absolute)
{
    return QLatin1Char('=') + sha1Hex(absolute).left(16);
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
    const QString plainName = filename + extension;
    components.last() = plainName;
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
    bool plainDomain = false;
    domain_ = domainFolder(authority, &plainDomain);
    if (domain_.isEmpty() || isDotComponent(domain_))
        return false;
    // Dots that would climb out of the folder are not names: drop them.
    parts.removeIf([](const QString& component) { return isDotComponent(component) || component == QLatin1String("/"); });
    // A file directly at the domain's place would block the domain's folder.
    if (parts.isEmpty())
        return false;

    // Where the plain path could be another address's (a query run into the name, characters removed, a
    // stylesheet's ".css" put in place of its own extension, a name cut short), the file's name carries the
    // address's mark, within the length of a component.
    if (!plainDomain || !plainPathNamesItAlone(absolute_, parts)) {
        const int room = AssetManager::kMaximumComponentLength;
        const QString mark = addressMark(absolute_);
        const QString tail = safeLeft(extension_, room - mark.size());
        filename_ = safeLeft(filename_, room - mark.size() - tail.size()) + mark;
        if (parts.last() == AssetManager::cleanPathName(plainName))
            parts.last() = filename_ + tail;
        else
            parts.append(filename_ + tail); // the name itself was dropped as a dot
    }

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
