/*
 * Turns a dictionary into a resize request and works out where its sized file goes. Size and
 * circle flag are stored first, because setAsset builds the file name from them and does not
 * rebuild it when they change later. Ids and the remaining flags are filled in only once a sized
 * path exists.
 */
#include "offline/ImageRequest.h"

#include "platform/foundation/Digest.h"

namespace {

bool flagForKey(const QVariantMap& map, const QString& key)
{
    // A missing key gives false; the text "true" converts to the integer 0 and counts through
    // toBool.
    return map.value(key).toInt() != 0 || map.value(key).toBool();
}

bool isNullMarker(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

std::shared_ptr<ImageRequest> ImageRequest::requestWithDictionary(const QVariantMap& dictionary)
{
    auto request = std::make_shared<ImageRequest>();
    const QVariant width = dictionary.value(QStringLiteral("width"));
    const QVariant height = dictionary.value(QStringLiteral("height"));
    // Unless both sides are present and not null, the size stays 0 by 0 and the name ends in
    // "_0-0.jpg".
    if (dictionary.contains(QStringLiteral("width")) && !isNullMarker(width) && !isNullMarker(height))
        request->setSize(QSizeF(width.toFloat(), height.toFloat()));
    request->setCircleMask(flagForKey(dictionary, QStringLiteral("circleMask")));
    const QString src = dictionary.value(QStringLiteral("src")).toString();
    const Url srcUrl(src);
    if (!srcUrl.isValid() || (srcUrl.scheme() != QLatin1String("http") && srcUrl.scheme() != QLatin1String("https")))
        return nullptr;
    AssetPtr asset = Asset::assetFromUrl(src);
    if (!asset || !request->setAsset(asset))
        return nullptr;
    request->setUniqueId(dictionary.value(QStringLiteral("uniqueId")));
    request->setImageId(dictionary.value(QStringLiteral("imageId")));
    request->setAllowUpScale(flagForKey(dictionary, QStringLiteral("allowUpScale")));
    request->setImageRequestId(dictionary.value(QStringLiteral("imageRequestId")).toString());
    request->setNotificationKey(dictionary.value(QStringLiteral("notificationKey")).toString());
    request->setTryToFetchFromSource(flagForKey(dictionary, QStringLiteral("tryToFetchFromSource")));
    request->setWantsPNG(flagForKey(dictionary, QStringLiteral("wantsPNG")));
    return request;
}

bool ImageRequest::setAsset(const AssetPtr& asset)
{
    asset_ = asset;
    // Cleared before the checks, so a failed call leaves no path of the previous asset, though the
    // asset itself is already replaced.
    assetSizedPath_.clear();
    if (!asset || asset->filename().isEmpty() || asset->localPathHead().isEmpty())
        return false;
    QString base = asset->filename();
    // Fractions are cut off: "a" at 320.7 by 240 with a circle gives "a_320-240-circle.png". JPEG
    // holds no transparency, so masked images are PNG; wantsPNG plays no part here.
    const QString tail = QStringLiteral("_%1-%2%3.%4")
                             .arg(int(size_.width()))
                             .arg(int(size_.height()))
                             .arg(circleMask_ ? QStringLiteral("-circle") : QString())
                             .arg(circleMask_ ? QStringLiteral("png") : QStringLiteral("jpg"));
    // The limit counts UTF-8 bytes, not characters. The digest covers the whole base, so long
    // names sharing their first 64 characters stay apart, and the tail is kept whole.
    if ((base + tail).toUtf8().size() > kMaximumNameBytes)
        base = base.left(64) + QLatin1Char('-') + md5Hex(base);
    assetSizedPath_ = asset->localPathHead() + QLatin1Char('/') + base + tail;
    return true;
}
