// Items built from database rows (texts) and server JSON (numbers), their positions, meta and shares.
#include "data/list/Item.h"
#include "data/list/ListServices.h"
#include "data/list/Position.h"
#include "data/social/STWFriend.h"
#include "data/list/STWShare.h"
#include "data/services/RLYItem.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// Pairs one has_video value with the two readings expected from it. isVideo is an int because an
// absent key reads as -1, a third state that a bool could not hold.
struct VideoCase {
    QVariant hasVideo; // invalid: key absent
    int isVideo;
    bool hasVideoFlag;
};

class ItemVideoTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(ItemVideoTest, VideoFlags)
{
    // The id is the row's sole fixed key, so for the invalid case the item sees no has_video key
    // at all, not a key with an empty value.
    QVariantMap row{{"unique_id", "5"}};
    if (GetParam().hasVideo.isValid())
        row.insert("has_video", GetParam().hasVideo);
    const Item item(row);
    EXPECT_EQ(item.isVideo(), GetParam().isVideo);
    EXPECT_EQ(item.hasVideo(), GetParam().hasVideoFlag);
}

// The text "2" and the number 2 must read alike: 1 and true. "1" gives 0 and true, so hasVideo()
// can hold while isVideo() does not. An absent key and "0" both give false for hasVideo(), and
// only isVideo() tells them apart, with -1 against 0.
INSTANTIATE_TEST_SUITE_P(Rows, ItemVideoTest,
                         ::testing::Values(VideoCase{QVariant(), -1, false}, VideoCase{"2", 1, true},
                                           VideoCase{2, 1, true}, VideoCase{"1", 0, true}, VideoCase{"0", 0, false}));

TEST(ItemTest, RowTextsAndServerNumbersGiveTheSameItem)
{
    // Both maps hold the same nine keys. The numeric ones are texts here and numbers in the second
    // map, while the URLs are texts in both. A conversion that took just one of the two types
    // would fail for one pass of the loop.
    const Item fromRow(QVariantMap{{"unique_id", "2041"}, {"item_id", "77"}, {"word_count", "1200"},
                                   {"favorite", "1"}, {"status", "1"}, {"has_image", "2"}, {"is_article", "1"},
                                   {"url", "https://example.com/a b"}, {"given_url", "https://example.com/g"}});
    const Item fromJson(QVariantMap{{"unique_id", 2041}, {"item_id", 77}, {"word_count", 1200}, {"favorite", 1},
                                    {"status", 1}, {"has_image", 2}, {"is_article", 1},
                                    {"url", "https://example.com/a b"}, {"given_url", "https://example.com/g"}});
    for (const Item* item : {&fromRow, &fromJson}) {
        EXPECT_EQ(item->getUniqueId(), 2041);
        EXPECT_EQ(item->itemId(), 77);
        EXPECT_EQ(item->wordCount(), 1200);
        EXPECT_TRUE(item->favorite());
        EXPECT_EQ(item->status(), 1);
        EXPECT_TRUE(item->hasImage());
        // The value 2 turns on both hasImage() and isImage().
        EXPECT_TRUE(item->isImage());
        EXPECT_EQ(item->isArticle(), 1);
        EXPECT_TRUE(item->url().isValid()) << "the tolerant constructor escapes the blank";
        EXPECT_EQ(item->givenURL().absoluteString(), "https://example.com/g");
    }
}

TEST(ItemTest, WithoutAUniqueIdTheItemIsNotValidButReadsZero)
{
    const Item item(QVariantMap{{"url", "https://example.com/"}});
    EXPECT_FALSE(item.hasValidUniqueId());
    // A missing id reads as 0 and not as an error, so hasValidUniqueId() is the call that reveals
    // its absence.
    EXPECT_EQ(item.getUniqueId(), 0);
    EXPECT_EQ(item.givenURL().absoluteString(), "https://example.com/") << "given URL falls back to the URL";
    EXPECT_EQ(item.status(), 0);
}

TEST(ItemTest, TweetIdBecomesMetaOneUnlessMetaIsGiven)
{
    Item item(QVariantMap{{"unique_id", 1}, {"tweet_id", "99887766"}});
    EXPECT_EQ(item.getMeta(1), "99887766");
    // The value comes first and the meta id second. Setting an invalid QVariant under the same id
    // makes the next read invalid again, so it clears the entry.
    item.setMeta(QVariant("x"), 4);
    EXPECT_EQ(item.getMeta(4), "x");
    item.setMeta(QVariant(), 4);
    EXPECT_FALSE(item.getMeta(4).isValid());

    // The given meta wins as a whole: tweet_id is not merged in, even though the map has no entry
    // 1. The map's keys are texts, while getMeta() takes the number, so "2" is read with
    // getMeta(2).
    const Item withMeta(QVariantMap{{"tweet_id", "1"}, {"meta", QVariantMap{{"2", "kept"}}}});
    EXPECT_FALSE(withMeta.getMeta(1).isValid());
    EXPECT_EQ(withMeta.getMeta(2), "kept");
}

TEST(ItemTest, TagsPositionsAndThumbnail)
{
    // Here the tags are the keys of a map, and QVariantMap keeps its keys sorted, so "news" comes
    // before "tech". The sharing test further down passes a plain list instead.
    const Item item(QVariantMap{
        {"tags", QVariantMap{{"news", QVariantMap{}}, {"tech", QVariantMap{}}}},
        {"positions", QVariantMap{{"2", QVariantMap{{"view", "2"}, {"percent", "40"}, {"time_updated", "10"}}}}},
        {"images", QVariantMap{{"1", QVariantMap{{"src", "https://example.com/t.png"}}}}}});
    EXPECT_EQ(item.tags(), (QStringList{"news", "tech"}));
    // position() gives an empty result for a view without an entry, as view 1 shows below, so this
    // must stop the test before the result is dereferenced.
    ASSERT_TRUE(item.position(2));
    EXPECT_EQ(item.position(2)->percent(), 40);
    EXPECT_FALSE(item.position(1));
    EXPECT_EQ(item.thumbImageDictionary().value("src"), "https://example.com/t.png");
}

TEST(ItemTest, SharesByMostRecentKeepEqualTimesAndForgetRemovedOnes)
{
    // Shares 1 and 2 have the same time, so an ordering keyed by time alone would lose one of
    // them. Share 3 has its time as text and still sorts first, with 300 over 100. The fourth
    // entry has no share_id and is dropped, which leaves three.
    Item item(QVariantMap{
        {"unique_id", 3},
        {"shares", QVariantMap{{"1", QVariantMap{{"share_id", 1}, {"time_shared", 100}, {"from_friend_id", 8}}},
                               {"2", QVariantMap{{"share_id", 2}, {"time_shared", 100}}},
                               {"3", QVariantMap{{"share_id", 3}, {"time_shared", "300"}}},
                               {"4", QVariantMap{{"comment", "no share id"}}}}}});
    ASSERT_TRUE(item.shares());
    EXPECT_EQ(item.shares()->size(), 3);
    // This is a copy of the list, so it does not follow later changes to the item and has to be
    // fetched again after removeShare().
    auto ordered = *item.sharesOrderedByMostRecent();
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[0]->shareId(), 3);
    ASSERT_TRUE(item.avatarFriend());
    // Share 1 alone names a friend, so the 8 comes from there although share 3 is more recent.
    EXPECT_EQ(item.avatarFriend()->friendId(), 8);

    // Either of the two shares from time 100 may stand here, so the checks below rely only on the
    // new size and on share 3 staying in front.
    item.removeShare(ordered[1]);
    ordered = *item.sharesOrderedByMostRecent();
    ASSERT_EQ(ordered.size(), 2);
    EXPECT_EQ(ordered[0]->shareId(), 3);
    // Without shares the result is empty itself, not a pointer to an empty list, so callers must
    // test it before dereferencing.
    EXPECT_FALSE(Item(QVariantMap{}).sharesOrderedByMostRecent());
}

TEST(ItemTest, SavingOfflineIsForwardedToTheOfflineQueue)
{
    auto services = std::make_shared<RecordingListServices>();
    // The recorder must be in place before setSavingOffline() is called, as the item reaches it
    // through the shared services.
    ListServices::setShared(services);
    Item item(QVariantMap{{"unique_id", 12}});
    item.setSavingOffline(true);
    item.setSavingOffline(false);
    EXPECT_FALSE(item.savingOffline());
    EXPECT_EQ(services->downloadingChanges(), (QList<QPair<qint64, bool>>{{12, true}, {12, false}}));
    // The shared services outlive this test, so the recorder is taken out again. The checks above
    // are EXPECTs, which let the test run on to this line even when they fail.
    ListServices::setShared(nullptr);
}

TEST(PositionTest, DictionaryRoundTripAndTextsEqualNumbers)
{
    const Position fromText = Position::positionWithDictionary(
        {{"view", "2"}, {"section", "3"}, {"page", "4"}, {"node_index", "5"}, {"percent", "60"},
         {"time_updated", "1700000000"}});
    const Position fromNumbers = Position::positionWithDictionary(
        {{"view", 2}, {"section", 3}, {"page", 4}, {"node_index", 5}, {"percent", 60}, {"time_updated", 1700000000}});
    EXPECT_EQ(fromText, fromNumbers);
    EXPECT_EQ(Position::positionWithDictionary(fromText.dictionaryRepresentation()), fromText);
    // A key mixed up in the same way when reading and when writing would survive the round trip,
    // so two of the keys are also checked directly.
    EXPECT_EQ(fromText.dictionaryRepresentation().value("section"), "3");
    EXPECT_EQ(fromText.dictionaryRepresentation().value("node_index"), "5");
}

TEST(PositionTest, MissingTimeIsNow)
{
    // The clock is read before and after, and the default time must lie between the two, so the
    // test still holds when a second passes in the middle.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Position position = Position::positionWithDictionary({{"view", 1}});
    EXPECT_GE(position.timeUpdated(), before);
    EXPECT_LE(position.timeUpdated(), QDateTime::currentSecsSinceEpoch());
}

} // namespace

// The sharing item carries what the sharers read; the item reached through "STWItem" is the item itself.
TEST(ItemShareTest, ShareItemCarriesTheLinkTagsAndCustomValues)
{
    // The item must be owned by a shared pointer here, because the check at the end expects the
    // share to hand back this very object.
    auto item = std::make_shared<Item>(QVariantMap{
        {"url", "https://example.com/a%20b?x=1"},
        {"given_url", "https://example.com/caf%C3%A9%20menu"},
        {"title", "A title"},
        {"word_count", "1234"},
        {"excerpt", "First lines"},
        {"loadedThumbnailURL", "https://img.example.com/t.png"},
        {"tags", QVariantList{"news", "tech"}}});
    const std::shared_ptr<RLYItem> share = item->shareItem();
    ASSERT_TRUE(share);
    EXPECT_EQ(share->shareType(), RLYItem::ShareTypeURL);
    EXPECT_EQ(share->URL(), item->url());
    EXPECT_EQ(share->title(), "A title");
    EXPECT_EQ(share->tags(), "news, tech");
    // The given URL is passed on percent-decoded: %C3%A9 becomes é and %20 a blank. The share's
    // own URL above stays equal to the item's.
    EXPECT_EQ(share->customValueForKey("givenUrl").toString(), QString::fromUtf8("https://example.com/café menu"));
    EXPECT_EQ(share->customValueForKey("wordCount").toString(), "1234");
    EXPECT_EQ(share->customValueForKey("appAttribution").toString(), "(via @Stowly)");
    EXPECT_EQ(share->customValueForKey("excerpt").toString(), "First lines");
    EXPECT_EQ(share->customValueForKey("thumbnailURL").toString(), "https://img.example.com/t.png");
    EXPECT_EQ(share->customValueForKey("STWItem").value<ItemPtr>(), item) << "the item itself, not a copy";
}

TEST(ItemShareTest, AbsentValuesAreLeftOutAndAnUnsharedItemIsCopied)
{
    // No shared pointer owns this local item, so the share cannot hold on to it and carries a
    // copy: the same URL at a different address.
    Item item;
    item.setUrl(Url("https://example.com/"));
    item.setTags({"solo"});
    const std::shared_ptr<RLYItem> share = item.shareItem();
    EXPECT_EQ(share->tags(), "solo");
    // The keys themselves must be missing. Reading their values would not show this, since an
    // absent key and an empty value both read as empty text.
    for (const char* key : {"givenUrl", "excerpt", "thumbnailURL"})
        EXPECT_FALSE(share->custom().contains(key)) << key;
    const ItemPtr copy = share->customValueForKey("STWItem").value<ItemPtr>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->url(), item.url());
    EXPECT_NE(copy.get(), &item);
}
