/*
 * Builds inbox entries from dictionaries and turns them back into dictionaries. The type and time
 * are copied out of the dictionary at construction, so later setter calls leave `data_` as it was;
 * dictionaryRepresentation() brings the two together again. Equality and hash look at `data_`
 * alone.
 */
#include "data/list/STWNotification.h"

#include "data/list/Item.h"
#include "data/social/STWFriend.h"
#include "data/list/STWShare.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Values.h"

#include <QHash>

STWNotification::STWNotification(const QVariantMap& dictionary)
    : notificationType_(intValue(dictionary.value("notification_type"))),
      time_(intValue(dictionary.value("notification_time"))), data_(dictionary)
{
}

std::shared_ptr<STWNotification> STWNotification::notificationWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<STWNotification>(dictionary);
}

std::shared_ptr<STWNotification> STWNotification::pendingItemNotificationWithItem(std::shared_ptr<Item> item,
                                                                                  std::shared_ptr<STWShare> share)
{
    // The values go in under the keys the constructor reads, so a local entry takes the same path
    // as a server one. The cast drops fractions: 12.9 is stored as 12, and no share gives 0.
    QVariantMap d{{"notification_type", QStringLiteral("0")},
                  {"notification_time", share ? qint64(share->timeShared()) : qint64(0)}};
    if (share && share->fromFriend() && share->fromFriend()->localFriendId())
        d.insert("local_friend_id", *share->fromFriend()->localFriendId());
    auto notification = notificationWithDictionary(d);
    // Moved last, because the share's time and sender are read above.
    notification->item_ = std::move(item);
    notification->share_ = std::move(share);
    return notification;
}

std::shared_ptr<STWFriend> STWNotification::friendRecord() const
{
    return share_ ? share_->fromFriend() : nullptr;
}

QVariantMap STWNotification::dictionaryRepresentation() const
{
    // Works on a copy, so `data_`, and with it equality and hash, stays unchanged.
    QVariantMap d = data_;
    d.insert("notification_type", uint(notificationType_));
    d.insert("notification_time", time_);
    if (const auto person = friendRecord())
        d.insert("friend", person->dictionary());
    return d;
}

bool STWNotification::isEqual(const STWNotification& other) const
{
    if (data_.isEmpty() || other.data_.isEmpty())
        return false;
    return data_ == other.data_;
}

size_t STWNotification::hash() const
{
    static const size_t classSalt = 0x5354574eu; // fixed per class
    return size_t(qHash(writeJson(data_))) ^ classSalt;
}
