/*
 * Turns a list row's dictionary into typed fields and answers questions about them. Construction
 * and later updates share updateWithItemDictionary, which resets most fields when their key is
 * missing but keeps the thumbnail, the has-image and has-video flags and the shares. Replacing or
 * removing shares drops the cached most-recent order, which is rebuilt on demand. For sharing, the
 * fields are packed into an RLYItem that also carries the item itself.
 */
#include "data/list/Item.h"

#include "data/extras/UrlAdditions.h"
#include "data/list/ListServices.h"
#include "data/social/STWFriend.h"
#include "data/list/STWShare.h"
#include "data/services/RLYItem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"

#include <algorithm>

namespace {
Url encodedUrl(const QVariant& value)
{
    return URLWithStringEncode(stringValue(value));
}
} // namespace

Item::Item(const QVariantMap& dictionary)
{
    updateWithItemDictionary(dictionary);
    // A has_image of 2 sets both this and hasImage_, while 1 sets only hasImage_. Later updates
    // leave this flag as it was.
    isImage_ = intValue(dictionary.value("has_image")) == 2;
}

void Item::updateWithItemDictionary(const QVariantMap& d)
{
    uniqueId_ = longLongValue(d.value("unique_id"));
    itemId_ = longLongValue(d.value("item_id"));
    resolvedId_ = longLongValue(d.value("resolved_id"));
    title_ = isTextValue(d.value("title")) ? d.value("title").toString() : QString();
    url_ = encodedUrl(d.value("url"));
    // The fallback to url depends on the key being absent, so a given_url that is present but null
    // does not trigger it.
    givenURL_ = encodedUrl(d.contains("given_url") ? d.value("given_url") : d.value("url"));
    mimeType_ = isTextValue(d.value("mime")) ? d.value("mime").toString() : QString();
    wordCount_ = intValue(d.value("word_count"));
    excerpt_ = isTextValue(d.value("excerpt")) ? d.value("excerpt").toString() : QString();
    if (d.contains("loadedThumbnailURL"))
        thumbnailURL_ = Url::parse(stringValue(d.value("loadedThumbnailURL"))).value_or(Url());
    status_ = d.contains("status") ? intValue(d.value("status")) : 0;
    favorite_ = intValue(d.value("favorite")) != 0;
    offlineWeb_ = intValue(d.value("offline_web"));
    offlineText_ = intValue(d.value("offline_text"));
    isArticle_ = intValue(d.value("is_article"));
    // For example, 2 gives isVideo_ 1 and hasVideo_ true, 1 gives 0 and true, and 0 gives 0 and
    // false. Without the key isVideo_ becomes -1, for unknown, and hasVideo_ keeps its value.
    if (d.contains("has_video")) {
        const int video = intValue(d.value("has_video"));
        isVideo_ = video == 2 ? 1 : 0;
        hasVideo_ = video > 0;
    } else {
        isVideo_ = -1;
    }
    if (d.contains("has_image"))
        hasImage_ = intValue(d.value("has_image")) > 0;
    images_ = mapForKey(d, "images");
    videos_ = mapForKey(d, "videos");

    tags_.clear();
    // Tags come either as a dictionary keyed by tag, as the list query merges them, or as a plain
    // list. Dictionary keys arrive sorted, while a list keeps its own order.
    const QVariant tags = d.value("tags");
    if (tags.typeId() == QMetaType::QVariantMap)
        tags_ = tags.toMap().keys();
    else if (tags.typeId() == QMetaType::QVariantList)
        for (const QVariant& tag : tags.toList())
            tags_.append(stringValue(tag));

    positions_ = mapForKey(d, "positions");
    meta_ = mapForKey(d, "meta");
    // Stored under "1", so getMeta(1) finds the tweet id; a meta key in the dictionary takes
    // precedence.
    if (d.contains("tweet_id") && !d.contains("meta"))
        meta_ = QVariantMap{{"1", d.value("tweet_id")}};

    // An absent or null entry keeps the present shares, whereas an empty dictionary replaces them
    // with none.
    if (d.contains("shares") && !isNullValue(d.value("shares"))) {
        QMap<QString, std::shared_ptr<STWShare>> shares;
        const QVariantMap given = mapForKey(d, "shares");
        for (auto it = given.begin(); it != given.end(); ++it) {
            // Entries that yield no share are dropped, since the sort in sharesOrderedByMostRecent
            // dereferences every share unchecked.
            if (auto share = STWShare::shareFromDictionary(it.value().toMap()))
                shares.insert(it.key(), share);
        }
        setShares(shares);
    }
}

// An update always sets the id, even from a dictionary without one, so being set is not enough and
// it must also be above zero.
bool Item::hasValidUniqueId() const
{
    return uniqueId_ && *uniqueId_ > 0;
}

// An unset id is logged and stops a build with assertions on; elsewhere the caller gets 0.
qint64 Item::getUniqueId() const
{
    if (!uniqueId_) {
        const QString message = QStringLiteral(
            "Item.uniqueId is nil. Attempted to access an Item with an undefined uniqueId. There is no way to "
            "identify this item from others. Item: %1 : %2 : %3")
                                    .arg(itemId_ ? QString::number(*itemId_) : QStringLiteral("(null)"), title_,
                                         url_.absoluteString());
        qCCritical(lcData).noquote() << message;
        Q_ASSERT_X(false, "data/list/Item", qPrintable(message));
        return 0;
    }
    return *uniqueId_;
}

void Item::setShares(std::optional<QMap<QString, std::shared_ptr<STWShare>>> shares)
{
    shares_ = std::move(shares);
    sharesByMostRecent_.reset();
}

void Item::setSavingOffline(bool savingOffline)
{
    savingOffline_ = savingOffline;
    ListServices::shared()->itemIsDownloading(*this, savingOffline);
}

QVariant Item::getMeta(int metaId) const
{
    return meta_.value(QString::number(metaId));
}

void Item::setMeta(const QVariant& value, int metaId)
{
    if (isAbsentOrNull(value))
        meta_.remove(QString::number(metaId));
    else
        meta_.insert(QString::number(metaId), value);
}

std::optional<Position> Item::position(int view) const
{
    const QVariant entry = positions_.value(QString::number(view));
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return Position::positionWithDictionary(entry.toMap());
}

QVariantMap Item::thumbImageDictionary() const
{
    return mapForKey(images_, "1");
}

// Takes the first share in text order of the map's keys, where "10" comes before "9", so it need
// not be the latest.
std::shared_ptr<STWFriend> Item::avatarFriend() const
{
    if (!shares_)
        return nullptr;
    for (const auto& share : *shares_)
        if (share)
            return share->fromFriend();
    return nullptr;
}

std::optional<QList<std::shared_ptr<STWShare>>> Item::sharesOrderedByMostRecent() const
{
    if (!shares_)
        return std::nullopt;
    if (!sharesByMostRecent_) {
        QList<std::shared_ptr<STWShare>> sorted = shares_->values();
        // Newest first; the stable sort leaves shares with equal times in the map's key order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a->timeShared() > b->timeShared();
        });
        sharesByMostRecent_ = sorted;
    }
    return sharesByMostRecent_;
}

void Item::removeShare(const std::shared_ptr<STWShare>& share)
{
    if (shares_) {
        for (auto it = shares_->begin(); it != shares_->end();) {
            // Compares pointers, so another object describing the same share stays.
            if (it.value() == share)
                it = shares_->erase(it);
            else
                ++it;
        }
    }
    sharesByMostRecent_.reset();
}

std::shared_ptr<RLYItem> Item::shareItem() const
{
    auto share = RLYItem::URL(url_, title_);
    if (givenURL_.isValid())
        share->setCustomValue(decoded(givenURL_), QStringLiteral("givenUrl"));
    if (wordCount_)
        share->setCustomValue(QString::number(*wordCount_), QStringLiteral("wordCount"));
    share->setCustomValue(QStringLiteral("(via @Stowly)"), QStringLiteral("appAttribution"));
    if (!excerpt_.isNull())
        share->setCustomValue(excerpt_, QStringLiteral("excerpt"));
    if (thumbnailURL_.isValid())
        share->setCustomValue(thumbnailURL_.absoluteString(), QStringLiteral("thumbnailURL"));
    // The payload needs an owning pointer to this item. When no shared_ptr owns it, lock() gives
    // null and a copy is sent, which does not follow later changes.
    ItemPtr self = std::const_pointer_cast<Item>(weak_from_this().lock());
    if (!self)
        self = std::make_shared<Item>(*this);
    share->setCustomValue(QVariant::fromValue(self), QStringLiteral("STWItem"));
    share->setTags(tags_.join(QStringLiteral(", ")));
    return share;
}

QString Item::description() const
{
    return QStringLiteral("<Item unique_id=%1 item_id=%2 url=%3>")
        .arg(uniqueId_ ? QString::number(*uniqueId_) : QStringLiteral("(null)"),
             itemId_ ? QString::number(*itemId_) : QStringLiteral("(null)"), url_.absoluteString());
}
