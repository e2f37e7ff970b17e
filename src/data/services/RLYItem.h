#pragma once
// The sharing layer's item: what is being shared (here a link with its title), its tags and the custom values
// through which other subsystems pass extra facts to individual sharers. The sharing subsystem extends it with
// its other share types.
#include "platform/foundation/Url.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class RLYItem {
public:
    enum ShareType { ShareTypeNone = 0, ShareTypeURL = 1, ShareTypeText = 2, ShareTypeImage = 3, ShareTypeFile = 4 };

    RLYItem() = default;
    virtual ~RLYItem() = default;

    // A new link item (share type 1).
    static std::shared_ptr<RLYItem> URL(const Url& url, const QString& title = QString());

    int shareType() const { return shareType_; }
    Url URL() const { return url_; }
    void setURL(const Url& url) { url_ = url; }
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    QString text() const { return text_; }
    void setText(const QString& text) { text_ = text; }
    // The tags as one text ("a, b").
    QString tags() const { return tags_; }
    void setTags(const QString& tags) { tags_ = tags; }

    // Stores `value` under `key`; an invalid value removes the key.
    void setCustomValue(const QVariant& value, const QString& key);
    // The value, or an invalid QVariant.
    QVariant customValueForKey(const QString& key) const;
    // The custom value is the text "1" (a form switch that is on).
    bool customBoolForSwitchKey(const QString& key) const;
    QVariantMap custom() const { return custom_; }

protected:
    int shareType_ = ShareTypeNone;
    Url url_;
    QString title_;
    QString text_;
    QString tags_;
    QVariantMap custom_;
};
