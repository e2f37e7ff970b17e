#pragma once
// One saved page in memory, built from a dictionary whose keys are the list database's columns or the
// server's item JSON (both use the same names; rows carry texts, the server numbers, and every numeric field
// is read through an int conversion so both work). Handed to the reader, the download passes, sharing and the
// inbox; carries the local mirror of actions committed on it. Holds no connection and writes nothing itself.
#include "data/list/Position.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class STWShare;
class STWFriend;
class RLYItem;

class Item : public std::enable_shared_from_this<Item> {
public:
    Item() = default;
    // updateWithItemDictionary, then the is-image flag (`has_image` 2).
    explicit Item(const QVariantMap& dictionary);
    void updateWithItemDictionary(const QVariantMap& dictionary);

    // The unique id is set and above 0.
    bool hasValidUniqueId() const;
    // The unique id; asking an item that never had one is a programming error (asserts, then gives 0).
    qint64 getUniqueId() const;
    std::optional<qint64> uniqueIdIfSet() const { return uniqueId_; }
    qint64 uniqueId() const { return uniqueId_.value_or(0); }
    void setUniqueId(std::optional<qint64> uniqueId) { uniqueId_ = uniqueId; }

    std::optional<qint64> itemId() const { return itemId_; }
    void setItemId(std::optional<qint64> itemId) { itemId_ = itemId; }
    std::optional<qint64> resolvedId() const { return resolvedId_; }
    void setResolvedId(std::optional<qint64> resolvedId) { resolvedId_ = resolvedId; }

    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    // Invalid when unset.
    Url url() const { return url_; }
    void setUrl(const Url& url) { url_ = url; }
    Url givenURL() const { return givenURL_; }
    void setGivenURL(const Url& url) { givenURL_ = url; }
    QString domain() const { return domain_; }
    void setDomain(const QString& domain) { domain_ = domain; }
    QString mimeType() const { return mimeType_; }
    void setMimeType(const QString& mimeType) { mimeType_ = mimeType; }
    QString encoding() const { return encoding_; }
    void setEncoding(const QString& encoding) { encoding_ = encoding; }
    std::optional<int> wordCount() const { return wordCount_; }
    void setWordCount(std::optional<int> wordCount) { wordCount_ = wordCount; }
    QString excerpt() const { return excerpt_; }
    void setExcerpt(const QString& excerpt) { excerpt_ = excerpt; }
    Url thumbnailURL() const { return thumbnailURL_; }
    void setThumbnailURL(const Url& url) { thumbnailURL_ = url; }

    // 0 in the list, 1 archived, 2 deleted, 3 only a friend's share.
    int status() const { return status_; }
    void setStatus(int status) { status_ = status; }
    bool favorite() const { return favorite_; }
    void setFavorite(bool favorite) { favorite_ = favorite; }
    int offlineWeb() const { return offlineWeb_; }
    void setOfflineWeb(int status) { offlineWeb_ = status; }
    int offlineText() const { return offlineText_; }
    void setOfflineText(int status) { offlineText_ = status; }
    int isArticle() const { return isArticle_; }
    void setIsArticle(int isArticle) { isArticle_ = isArticle; }
    // 1 when the item is a video, 0 when not, -1 when unknown.
    int isVideo() const { return isVideo_; }
    void setIsVideo(int isVideo) { isVideo_ = isVideo; }
    bool hasVideo() const { return hasVideo_; }
    void setHasVideo(bool hasVideo) { hasVideo_ = hasVideo; }
    bool hasImage() const { return hasImage_; }
    void setHasImage(bool hasImage) { hasImage_ = hasImage; }
    bool isImage() const { return isImage_; }

    QVariantMap images() const { return images_; }
    void setImages(const QVariantMap& images) { images_ = images; }
    QVariantMap videos() const { return videos_; }
    void setVideos(const QVariantMap& videos) { videos_ = videos; }
    QStringList tags() const { return tags_; }
    void setTags(const QStringList& tags) { tags_ = tags; }
    // View number as text ("1", "2") -> position dictionary.
    QVariantMap positions() const { return positions_; }
    void setPositions(const QVariantMap& positions) { positions_ = positions; }
    // Meta id as text -> value.
    QVariantMap meta() const { return meta_; }
    void setMeta(const QVariantMap& meta) { meta_ = meta; }

    // Share id -> share; unset (nothing) when the dictionary had no shares.
    const std::optional<QMap<QString, std::shared_ptr<STWShare>>>& shares() const { return shares_; }
    void setShares(std::optional<QMap<QString, std::shared_ptr<STWShare>>> shares);

    bool savingOffline() const { return savingOffline_; }
    // Stores the flag and tells the offline queue that a download of this item started or ended.
    void setSavingOffline(bool savingOffline);

    // The meta value under the id ("%i"); invalid when there is none.
    QVariant getMeta(int metaId) const;
    // Sets the value; an invalid or null value removes it.
    void setMeta(const QVariant& value, int metaId);

    // The stored position of a view (1 article, 2 web); nothing when none.
    std::optional<Position> position(int view) const;
    // The thumbnail's image dictionary (image id "1"); empty when none.
    QVariantMap thumbImageDictionary() const;

    // The sender of any one of the item's shares (the first the dictionary yields); null when none.
    std::shared_ptr<STWFriend> avatarFriend() const;
    // Every share, most recent first (computed once, dropped by removeShare); nothing when `shares` is unset.
    std::optional<QList<std::shared_ptr<STWShare>>> sharesOrderedByMostRecent() const;
    // Removes every entry holding that share object.
    void removeShare(const std::shared_ptr<STWShare>& share);

    // The sharing layer's link item for this page: its URL and title, the tags as one text ("a, b"), and the
    // custom values the sharers read: "givenUrl" (the given URL with its escapes decoded), "wordCount",
    // "appAttribution", "excerpt", "thumbnailURL" and "STWItem" (this item; a copy when the item is not held by a
    // shared pointer). Values the item does not have are left out.
    std::shared_ptr<RLYItem> shareItem() const;

    QString description() const;

private:
    std::optional<qint64> uniqueId_;
    std::optional<qint64> itemId_;
    std::optional<qint64> resolvedId_;
    QString title_;
    Url url_;
    Url givenURL_;
    QString domain_;
    QString mimeType_;
    QString encoding_;
    std::optional<int> wordCount_;
    QString excerpt_;
    Url thumbnailURL_;
    int status_ = 0;
    bool favorite_ = false;
    int offlineWeb_ = 0;
    int offlineText_ = 0;
    int isArticle_ = 0;
    int isVideo_ = -1;
    bool hasVideo_ = false;
    bool hasImage_ = false;
    bool isImage_ = false;
    QVariantMap images_;
    QVariantMap videos_;
    QStringList tags_;
    QVariantMap positions_;
    QVariantMap meta_;
    std::optional<QMap<QString, std::shared_ptr<STWShare>>> shares_;
    bool savingOffline_ = false;
    mutable std::optional<QList<std::shared_ptr<STWShare>>> sharesByMostRecent_;
};

using ItemPtr = std::shared_ptr<Item>;
Q_DECLARE_METATYPE(ItemPtr)
