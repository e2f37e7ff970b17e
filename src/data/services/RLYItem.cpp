#include "data/services/RLYItem.h"

std::shared_ptr<RLYItem> RLYItem::URL(const Url& url, const QString& title)
{
    auto item = std::make_shared<RLYItem>();
    item->shareType_ = ShareTypeURL;
    item->url_ = url;
    item->title_ = title;
    return item;
}

void RLYItem::setCustomValue(const QVariant& value, const QString& key)
{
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
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("1");
}
