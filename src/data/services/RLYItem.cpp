/*
 * Builds share items and converts them to and from a property-list dictionary. The factories set a
 * share type with its matching fields and leave the others at their defaults.
 * dictionaryRepresentation writes only fields that are set and passes the custom values through
 * writablePart, which strips what a property list cannot hold. itemFromDictionary reverses this
 * and checks the kind of each text and of the custom map, so what was stripped or never written
 * does not come back.
 */
#include "data/services/RLYItem.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Values.h"

namespace {

// The part of `value` a property list can hold: dictionaries and arrays keep their writable members; nothing
// (an invalid QVariant) when the value itself cannot be written. `path` names the value in the log line.
QVariant writablePart(const QVariant& value, const QString& path)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap in = value.toMap();
        QVariantMap out;
        for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
            // The path grows with each level, so the log names the exact value, for example
            // "custom.people[2]".
            const QVariant kept = writablePart(it.value(), path + QLatin1Char('.') + it.key());
            if (kept.isValid())
                out.insert(it.key(), kept);
        }
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList in = value.toList();
        QVariantList out;
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QVariant kept = writablePart(in.at(i), path + QStringLiteral("[%1]").arg(i));
            // Dropping a member closes the gap: if the middle of three cannot be written, the
            // third moves to index 1. A container that loses all its members stays as an empty
            // one.
            if (kept.isValid())
                out.append(kept);
        }
        return out;
    }
    QString why;
    // Everything that is not a variant map or variant list is judged whole here.
    if (Plist::canHold(value, &why))
        return value;
    qCInfo(lcSharing) << "share item: the custom value" << path << "cannot be stored and is left out:" << why;
    return {};
}

} // namespace

std::shared_ptr<RLYItem> RLYItem::URL(const Url& url, const QString& title)
{
    auto item = std::make_shared<RLYItem>();
    item->shareType_ = ShareTypeURL;
    item->url_ = url;
    item->title_ = title;
    return item;
}

std::shared_ptr<RLYItem> RLYItem::image(const QImage& image, const QString& title)
{
    auto item = std::make_shared<RLYItem>();
    item->shareType_ = ShareTypeImage;
    item->image_ = image;
    item->title_ = title;
    return item;
}

std::shared_ptr<RLYItem> RLYItem::text(const QString& text)
{
    auto item = std::make_shared<RLYItem>();
    item->shareType_ = ShareTypeText;
    item->text_ = text;
    return item;
}

std::shared_ptr<RLYItem> RLYItem::file(const QByteArray& data, const QString& filename, const QString& mimeType,
                                       const QString& title)
{
    auto item = std::make_shared<RLYItem>();
    item->shareType_ = ShareTypeFile;
    item->data_ = data;
    item->filename_ = filename;
    item->mimeType_ = mimeType;
    item->title_ = title;
    return item;
}

void RLYItem::setCustomValue(const QVariant& value, const QString& key)
{
    // Set before the value is examined, so even removing a key from an item without custom values
    // makes hasCustom true.
    hasCustom_ = true;
    if (value.isValid())
        custom_.insert(key, value);
    else
        custom_.remove(key);
}

QVariant RLYItem::customValueForKey(const QString& key) const
{
    return custom_.value(key);
}

bool RLYItem::customBoolForSwitchKey(const QString& key) const
{
    const QVariant v = custom_.value(key);
    // The kind is checked as well as the text, so a boolean true or the number 1 counts as off.
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("1");
}

QVariantMap RLYItem::dictionaryRepresentation() const
{
    QVariantMap form;
    form.insert(QStringLiteral("shareType"), shareType_);
    // An emptied set is written as an empty dictionary, which lets hasCustom survive the round
    // trip.
    if (hasCustom_)
        form.insert(QStringLiteral("custom"), writablePart(custom_, QStringLiteral("custom")));
    // The absolute text as it is: removing the escapes would give a text that no longer parses (an encoded
    // space) or that means another address (an encoded "&" or "#").
    if (url_.isValid())
        form.insert(QStringLiteral("URL"), url_.absoluteString());
    // Tests for null, not for empty: a title set to "" is written, while one never set leaves no
    // key. The text and the tags follow the same rule.
    if (!title_.isNull())
        form.insert(QStringLiteral("title"), title_);
    if (!text_.isNull())
        form.insert(QStringLiteral("text"), text_);
    if (!tags_.isNull())
        form.insert(QStringLiteral("tags"), tags_);
    return form;
}

std::shared_ptr<RLYItem> RLYItem::itemFromDictionary(const QVariantMap& dictionary)
{
    auto item = std::make_shared<RLYItem>();
    item->shareType_ = int(intValue(dictionary.value(QStringLiteral("shareType"))));
    // Accepts only real texts, without conversion: a number stored under "title" gives a null
    // title, the same as a missing key.
    const auto text = [&dictionary](const char* key) {
        const QVariant v = dictionary.value(QLatin1String(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    const QString urlText = text("URL");
    if (!urlText.isEmpty()) {
        // A text that does not parse leaves url_ at its default, and the rest of the item is still
        // read.
        if (const auto url = Url::parse(urlText))
            item->url_ = *url;
    }
    item->title_ = text("title");
    item->text_ = text("text");
    item->tags_ = text("tags");
    const QVariant custom = dictionary.value(QStringLiteral("custom"));
    // hasCustom_ is set only when a dictionary was found, so an item stored without custom values
    // returns without them.
    if (custom.typeId() == QMetaType::QVariantMap) {
        item->custom_ = custom.toMap();
        item->hasCustom_ = true;
    }
    return item;
}
