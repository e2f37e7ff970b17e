// Share records and inbox notices.
#include "data/list/Item.h"
#include "data/social/STWFriend.h"
#include "data/list/STWNotification.h"
#include "data/list/STWShare.h"
#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

namespace {

// Checks how shares, friends and inbox notices are built from dictionaries, without a database or
// an event loop. The factories take loosely typed values, so numbers arrive as text and fields can
// be an explicit null, and they answer with a null pointer when the identifying field is missing.
// A share builds its sender from its own from_ fields, and a notice for a pending item is in turn
// built from a share.
TEST(STWShareTest, FromDictionary)
{
    // A missing share_id and an explicit null are treated alike: no share is made.
    EXPECT_EQ(STWShare::shareFromDictionary({{"comment", "hi"}}), nullptr);
    EXPECT_EQ(STWShare::shareFromDictionary({{"share_id", nullValue()}}), nullptr);

    const auto share = STWShare::shareFromDictionary({{"share_id", "15"},
                                                      {"comment", nullValue()},
                                                      {"quote", "a quote"},
                                                      {"time_shared", "1700000000"},
                                                      {"from_local_friend_id", "301"},
                                                      {"from_friend_name", "Ann"},
                                                      {"from_friend_email", "ann@example.com"}});
    ASSERT_TRUE(share);
    EXPECT_EQ(share->shareId(), 15);
    EXPECT_TRUE(share->comment().isNull());
    EXPECT_EQ(share->quote(), "a quote");
    EXPECT_EQ(share->timeShared(), 1700000000.0);
    EXPECT_TRUE(share->isPending()) << "a share without status awaits an answer";
    EXPECT_FALSE(share->status());
    EXPECT_EQ(share->fromName(), "Ann");
    ASSERT_TRUE(share->fromFriend());
    EXPECT_EQ(share->fromFriend()->localFriendId(), 301);

    // Any test of pending has to look at the value: status 2 counts as answered, while an absent
    // status does not.
    EXPECT_FALSE(STWShare::shareFromDictionary({{"share_id", 1}, {"status", 2}})->isPending());
    // Without the from_ fields there is no sender, so callers have to check fromFriend() before
    // using it.
    EXPECT_EQ(STWShare::shareFromDictionary({{"share_id", 1}})->fromFriend(), nullptr);
}

TEST(STWFriendTest, NameThatRepeatsTheEmailIsDroppedAndFullNameFallsBack)
{
    const auto person = STWFriend::friendWithDictionary({{"email", "bo@example.com"}, {"name", "bo@example.com"},
                                                         {"username", "bo"}});
    ASSERT_TRUE(person);
    EXPECT_TRUE(person->name().isNull());
    // With the name dropped, the e-mail address is used ahead of the username "bo".
    EXPECT_EQ(person->fullName(), "bo@example.com");
    // A username alone is not enough to make a friend.
    EXPECT_EQ(STWFriend::friendWithDictionary({{"username", "nobody"}}), nullptr);
}

TEST(STWNotificationTest, EqualDataMeansEqualWhateverTheItem)
{
    const QVariantMap data{{"notification_type", "3"}, {"notification_time", "1700000000"}, {"text", "hello"}};
    const auto a = STWNotification::notificationWithDictionary(data);
    const auto b = STWNotification::notificationWithDictionary(data);
    // Only b gets an item, so equality and hash must both come from the data and ignore the item.
    b->setItem(std::make_shared<Item>(QVariantMap{{"unique_id", 1}}));
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(a->notificationType(), 3);
    EXPECT_EQ(a->time(), 1700000000.0);
    const auto c = STWNotification::notificationWithDictionary({{"notification_type", "4"}});
    EXPECT_FALSE(a->isEqual(*c));
}

TEST(STWNotificationTest, AnEntryWithoutDataEqualsNothingItselfIncluded)
{
    // Entries made on the device have no data: a list holding them always differs from any other, so it is
    // always replaced when loaded again.
    const auto a = std::make_shared<STWNotification>();
    const auto b = std::make_shared<STWNotification>();
    EXPECT_FALSE(a->isEqual(*b));
    // Not even the same object matches, so a search that relies on isEqual cannot find such an
    // entry.
    EXPECT_FALSE(a->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*STWNotification::notificationWithDictionary({{"text", "hello"}})));
    // Asked from the other side as well, so that the answer does not depend on which entry has the
    // data.
    EXPECT_FALSE(STWNotification::notificationWithDictionary({{"text", "hello"}})->isEqual(*a));
}

TEST(STWNotificationTest, PendingShareNotice)
{
    const auto share = STWShare::shareFromDictionary(
        {{"share_id", 9}, {"time_shared", "1700000123"}, {"from_local_friend_id", 44}, {"from_friend_name", "Cy"}});
    const auto item = std::make_shared<Item>(QVariantMap{{"unique_id", 5}});
    const auto notice = STWNotification::pendingItemNotificationWithItem(item, share);
    const QVariantMap form = notice->dictionaryRepresentation();
    // The notice takes type 0, and the share's fields move to new keys: time_shared becomes
    // notification_time, from_local_friend_id becomes local_friend_id, and from_friend_name ends
    // up as name inside friend.
    EXPECT_EQ(intValue(form.value("notification_type")), 0);
    EXPECT_EQ(longLongValue(form.value("notification_time")), 1700000123);
    EXPECT_EQ(longLongValue(form.value("local_friend_id")), 44);
    EXPECT_EQ(form.value("friend").toMap().value("name"), "Cy");
    EXPECT_EQ(notice->item(), item);
}

} // namespace
