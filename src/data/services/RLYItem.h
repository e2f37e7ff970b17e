#pragma once
// The sharing layer's item: what is being shared (a link, a text, an image or a file) with its title, text,
// tags and the custom values through which other subsystems pass extra facts to individual sharers. It also has
// a property-list form, in which the offline share queue keeps a share until the network returns.
#include "platform/foundation/Url.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class RLYItem {
public:
    enum ShareType { ShareTypeNone = 0, ShareTypeURL = 1, ShareTypeText = 2, ShareTypeImage = 3, ShareTypeFile = 4 };

    RLYItem() = default;
    RLYItem(const RLYItem&) = default;
    RLYItem& operator=(const RLYItem&) = default;
    virtual ~RLYItem() = default;

    // New items of each type; each sets the share type together with the field that belongs to it.
    static std::shared_ptr<RLYItem> URL(const Url& url, const QString& title = QString());
    static std::shared_ptr<RLYItem> image(const QImage& image, const QString& title = QString());
    static std::shared_ptr<RLYItem> text(const QString& text);
    static std::shared_ptr<RLYItem> file(const QByteArray& data, const QString& filename, const QString& mimeType,
                                         const QString& title);

    int shareType() const { return shareType_; }
    void setShareType(int type) { shareType_ = type; }
    Url URL() const { return url_; }
    void setURL(const Url& url) { url_ = url; }
    QImage image() const { return image_; }
    void setImage(const QImage& image) { image_ = image; }
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    QString text() const { return text_; }
    void setText(const QString& text) { text_ = text; }
    // The tags as one text ("a, b").
    QString tags() const { return tags_; }
    void setTags(const QString& tags) { tags_ = tags; }
    QByteArray data() const { return data_; }
    void setData(const QByteArray& data) { data_ = data; }
    QString mimeType() const { return mimeType_; }
    void setMimeType(const QString& mimeType) { mimeType_ = mimeType; }
    QString filename() const { return filename_; }
    void setFilename(const QString& filename) { filename_ = filename; }

    // Stores `value` under `key` (making the custom values when there are none yet); an invalid value removes
    // the key.
    void setCustomValue(const QVariant& value, const QString& key);
    // The value, or an invalid QVariant.
    QVariant customValueForKey(const QString& key) const;
    // The custom value is the text "1" (a form switch that is on).
    bool customBoolForSwitchKey(const QString& key) const;
    QVariantMap custom() const { return custom_; }
    // Whether custom values were ever made (an item with an emptied set still has them).
    bool hasCustom() const { return hasCustom_; }

    // The property-list form: "shareType" always; "URL" (the URL's absolute text, escapes kept), "title",
    // "text", "tags" when set; "custom" when made, without the values a property list cannot hold (objects such
    // as the saved item or people: each dropped key is logged by name). Image, data, MIME type and file name are
    // not part of it.
    QVariantMap dictionaryRepresentation() const;
    // A new item from that form. Values of the wrong kind are ignored; a URL text that does not parse gives no URL.
    static std::shared_ptr<RLYItem> itemFromDictionary(const QVariantMap& dictionary);

protected:
    int shareType_ = ShareTypeNone;
    Url url_;
    QImage image_;
    QString title_;
    QString text_;
    QString tags_;
    QByteArray data_;
    QString mimeType_;
    QString filename_;
    QVariantMap custom_;
    bool hasCustom_ = false;
};
