/*
 * Turns one flat dictionary into a share and answers simple questions about it. A key that is
 * absent or null leaves its field at the default, so an unset status stays distinguishable from a
 * stored 0, though isPending() treats both alike.
 */
#include "data/list/STWShare.h"

#include "data/social/STWFriend.h"
#include "platform/foundation/Values.h"

std::shared_ptr<STWShare> STWShare::shareFromDictionary(const QVariantMap& d)
{
    // Tests for presence, not value: a `share_id` of 0 still makes a share.
    if (isAbsentOrNull(d.value("share_id")))
        return nullptr;
    auto share = std::make_shared<STWShare>();
    share->shareId_ = longLongValue(d.value("share_id"));
    if (!isAbsentOrNull(d.value("unique_id")))
        share->uniqueId_ = longLongValue(d.value("unique_id"));
    if (!isAbsentOrNull(d.value("item_id")))
        share->itemId_ = longLongValue(d.value("item_id"));
    if (!isAbsentOrNull(d.value("status")))
        share->status_ = intValue(d.value("status"));
    if (!isAbsentOrNull(d.value("comment")))
        share->comment_ = stringValue(d.value("comment"));
    if (!isAbsentOrNull(d.value("quote")))
        share->quote_ = stringValue(d.value("quote"));
    if (!isAbsentOrNull(d.value("time_shared")))
        share->timeShared_ = intValue(d.value("time_shared"));
    // Either id is enough. The sender is built from this same dictionary, which carries the
    // friend's fields beside the share's.
    if (!isAbsentOrNull(d.value("from_local_friend_id")) || !isAbsentOrNull(d.value("from_friend_id")))
        share->fromFriend_ = STWFriend::friendWithShareDictionary(d);
    return share;
}

bool STWShare::isPending() const
{
    return status_.value_or(0) == 0;
}

QString STWShare::fromName() const
{
    return fromFriend_ ? fromFriend_->fullName() : QString();
}
