// The list query over a small fixture list: filters, sorts, paging and the merged rows.
#include "ListTestSupport.h"

#include "data/extras/DictionaryAdditions.h"
#include "data/list/GetItemOperation.h"
#include "data/list/GetListOperation.h"
#include "data/list/GetNativeAttributesForItemsOperation.h"
#include "data/list/GetPendingItemNotificationsOperation.h"
#include "data/list/GetTagsOperation.h"
#include "data/list/Item.h"
#include "data/list/STWNotification.h"
#include "data/list/STWShare.h"
#include "data/services/DeviceServices.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

#include <algorithm>

namespace {

using namespace listtest;

// Seven items. Newest first among status 0: 104, 103, 102, 101, 107. 105 is archived; 106 exists only as a
// friend's pending share (status 3).
void insertFixture()
{
    // The columns that no case varies, such as favorite and word_count, are fixed at 0 in the SQL.
    // The 13 placeholders are filled in the order of the execute call below, where f.url appears
    // twice: once for given_url and once for url. A new column has to be added in both places at
    // the same position.
    const char* items =
        "INSERT INTO items (unique_id, item_id, resolved_id, given_url, url, title, time_added, favorite, domain, "
        "excerpt, has_image, has_video, is_article, word_count, offline_web, offline_text, time_added_to_device, "
        "status, has_pending_share) VALUES (?,?,0,?,?,?,?,0,?,?,?,?,?,0,0,0,0,?,?)";
    struct Fixture {
        int uid, itemId;
        const char *url, *title;
        int timeAdded;
        const char *domain, *excerpt;
        int hasImage, hasVideo, isArticle, status, pending;
    };
    // Many values serve a particular case. The percent sign in 102, the underscore in 103 and the
    // quote in 104 are for the literal searches. The lower-case title of 103 shows the byte order
    // of the title sort, and its excerpt holds Unicode line and paragraph separators. 104 has an
    // item_id of 0. Changing a row can therefore shift expected results far from here.
    const Fixture rows[] = {
        {101, 1001, "https://a.example.com/1", "Alpha news", 1000, "a.example.com", "first", 1, 0, 1, 0, 0},
        {102, 1002, "https://b.example.com/2", "Beta 100% pure", 2000, "b.example.com", "", 0, 1, 0, 0, 0},
        {103, 1003, "https://c.example.com/3", "gamma_under", 3000, "c.example.com", "line\u2028break\u2029end", 2, 0, 0, 0, 0},
        {104, 0, "https://d.example.com/4", "O'Reilly quote", 4000, "d.example.com", "", 0, 0, -1, 0, 0},
        {105, 1005, "https://e.example.com/5", "Archived", 5000, "e.example.com", "", 0, 0, 0, 1, 0},
        {106, 1006, "https://f.example.com/6", "Pending one", 6000, "f.example.com", "", 0, 0, 0, 3, 1},
        {107, 1007, "https://g.example.com/7", "Pending two", 500, "g.example.com", "", 0, 0, 0, 0, 1},
    };
    for (const Fixture& f : rows)
        execute(items, {f.uid, f.itemId, f.url, f.url, QString::fromUtf8(f.title), f.timeAdded, f.domain,
                        QString::fromUtf8(f.excerpt), f.hasImage, f.hasVideo, f.isArticle, f.status, f.pending});
    // 105 carries "news" too but is archived, so the tag filter must still leave it out. The dot
    // in "node.js" checks that a tag is not split like a key path.
    execute("INSERT INTO item_tags (unique_id, tag) VALUES (101,'news'),(101,'node.js'),(102,'news'),(105,'news')");
    // "Zed" and "apple" are on no item, and the names are not inserted in sorted order, so the
    // tags operation has to list and sort them itself.
    execute("INSERT INTO tags (tag) VALUES ('news'),('node.js'),('Zed'),('apple')");
    execute("INSERT INTO scroll (unique_id, view, section, page, node_index, percent, time_updated) VALUES "
            "(101,1,0,1,5,40,20),(101,2,1,2,0,10,10)");
    execute("INSERT INTO item_authors (unique_id, author_id, name, url) VALUES (101, 7, 'Ann Author', 'https://a/ann')");
    execute("INSERT INTO item_images (unique_id, image_id, src, width, height) VALUES (101,1,'https://a/i.png',640,480)");
    execute("INSERT INTO item_videos (unique_id, video_id, src, type, vid) VALUES (102,1,'https://b/v.mp4',1,'v1')");
    execute("INSERT INTO list_meta (unique_id, meta_id, value) VALUES (101, 1, '12345')");
    execute("INSERT INTO friends (local_friend_id, friend_id, username, name, avatar_url) VALUES "
            "(501, 42, 'cy', 'Cy Friend', 'https://a/cy.png')");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (501, 'cy@example.com')");
    // Accepted share of 102; pending shares of 106 (known sender) and 107 (sender without a friends row).
    execute("INSERT INTO shared_items (share_id, unique_id, from_local_friend_id, time_shared, comment, quote, status) "
            "VALUES (9001,102,501,500,'look','q',1),(9002,106,501,300,'new',NULL,0),(9003,107,502,200,NULL,NULL,0)");
}

// The list is a QVariantMap, which iterates in the order of its keys and so loses the order of the
// query. It is rebuilt here from each row's sort_id.
QList<qint64> orderOf(const QVariantMap& list)
{
    QList<QVariantMap> rows;
    for (const QVariant& row : list)
        rows.append(row.toMap());
    std::sort(rows.begin(), rows.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return intValue(a.value("sort_id")) < intValue(b.value("sort_id"));
    });
    QList<qint64> order;
    for (const QVariantMap& row : rows)
        order.append(longLongValue(row.value("unique_id")));
    return order;
}

class ListQueryTest : public ListDatabaseTest {
protected:
    void SetUp() override
    {
        ListDatabaseTest::SetUp();
        device = std::make_shared<HeadlessDevice>();
        DeviceServices::setShared(device);
        insertFixture();
    }
    void TearDown() override
    {
        // The shared device is not tied to this test object, so it is cleared here; otherwise the
        // next test would start with this one's device.
        DeviceServices::setShared(nullptr);
        ListDatabaseTest::TearDown();
    }

    // Runs the list operation; the response.
    QVariantMap query(const QVariantMap& params, const QVariantMap& extra = {})
    {
        auto operation = std::make_shared<GetListOperation>();
        // The parameters are nested under "params", while the entries of extra are placed beside
        // them. ArgumentsOverrideParameters depends on that difference.
        operation->arguments().insert("params", params);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            operation->arguments().insert(it.key(), it.value());
        // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
        // in a function that returns a map.
        EXPECT_TRUE(runAndWait(operation));
        // Success is expected even when the page cannot be read: FailedQueries also comes through
        // here and recognizes that failure by the missing "list".
        EXPECT_TRUE(operation->success());
        return operation->response();
    }

    // Kept as a member so that a test can change the device after SetUp, as the tablet test does.
    std::shared_ptr<HeadlessDevice> device;
};

struct ListCase {
    const char* name;
    QVariantMap params;
    QList<qint64> expected; // in the query's order
};

class ListQueryCases : public ListQueryTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListQueryCases, RowsInOrder)
{
    const QVariantMap response = query(GetParam().params);
    // A query that matches no rows must still return "list", as an empty map; PagingPastTheEnd is
    // such a case.
    ASSERT_TRUE(response.contains("list"));
    const QVariantMap list = response.value("list").toMap();
    EXPECT_EQ(orderOf(list), GetParam().expected);
    // Every row carries its position and the digest of everything else.
    int position = 0;
    // Positions count from 0 within the returned page, not within the whole result: Paging skips
    // 104, and its rows 103 and 102 have sort_id 0 and 1.
    for (qint64 uid : orderOf(list)) {
        QVariantMap row = list.value(QString::number(uid)).toMap();
        EXPECT_EQ(intValue(row.value("sort_id")), position++);
        // take() removes the digest from this copy of the row, and sort_id goes next, because the
        // digest covers neither. An item that merely moves in the list therefore keeps its digest.
        const QString sha1 = row.take("sha1").toString();
        row.remove("sort_id");
        EXPECT_EQ(sha1, SHA1Hash(row));
        // A SHA-1 digest has 20 bytes, which makes 40 hexadecimal digits.
        EXPECT_EQ(sha1.size(), 40);
    }
}

// Expected ids follow from the fixture. The title sort compares bytes, so "gamma_under" comes
// after "Pending two". Sorting by shares puts 102, with its accepted share, first and the rest
// newest first. newFrom 2500 keeps 104 (4000) and 103 (3000); with the oldest sort it keeps 107
// (500), 101 (1000) and 102 (2000). As wildcards, "a%n" and "a_n" would match "Alpha news", so an
// empty result proves they are literal. The pending state goes by time_shared: 200 for 107, then
// 300 for 106.
INSTANTIATE_TEST_SUITE_P(
    ListQuery, ListQueryCases,
    ::testing::Values(
        ListCase{"NoParametersNewestFirstStatusZero", {}, {104, 103, 102, 101, 107}},
        ListCase{"Oldest", {{"sort", "oldest"}}, {107, 101, 102, 103, 104}},
        ListCase{"TitleBinaryOrder", {{"sort", "title"}}, {101, 102, 104, 107, 103}},
        ListCase{"Site", {{"sort", "site"}}, {101, 102, 103, 104, 107}},
        ListCase{"UnknownSortIsNewest", {{"sort", "bogus"}}, {104, 103, 102, 101, 107}},
        ListCase{"SharesSortWithoutStateDoesNotFail", {{"sort", "shares"}}, {102, 104, 103, 101, 107}},
        ListCase{"Tag", {{"tag", "news"}}, {102, 101}},
        ListCase{"TagWithDotIsOneTag", {{"tag", "node.js"}}, {101}},
        ListCase{"TagInjectionIsJustText", {{"tag", "news' OR '1'='1"}}, {}},
        ListCase{"Untagged", {{"tag", "_untagged_"}}, {104, 103, 107}},
        ListCase{"Articles", {{"contentType", "article"}}, {101}},
        ListCase{"Videos", {{"contentType", "video"}}, {102}},
        ListCase{"Images", {{"contentType", "image"}}, {103}},
        ListCase{"SearchTitle", {{"search", "alpha"}}, {101}},
        ListCase{"SearchUrl", {{"search", "c.example"}}, {103}},
        ListCase{"SearchQuoteIsLiteral", {{"search", "O'Reilly"}}, {104}},
        ListCase{"SearchPercentIsLiteral", {{"search", "100%"}}, {102}},
        ListCase{"SearchPercentIsNoWildcard", {{"search", "a%n"}}, {}},
        ListCase{"SearchUnderscoreIsNoWildcard", {{"search", "a_n"}}, {}},
        ListCase{"SearchUnderscoreIsLiteral", {{"search", "a_u"}}, {103}},
        ListCase{"NewFrom", {{"newFrom", 2500}}, {104, 103}},
        ListCase{"NewFromOldestLooksBack", {{"newFrom", "2500"}, {"sort", "oldest"}}, {107, 101, 102}},
        ListCase{"Paging", {{"offset", 1}, {"count", 2}}, {103, 102}},
        ListCase{"PagingPastTheEnd", {{"offset", 10}}, {}},
        ListCase{"ByUniqueId", {{"unique_id", 103}}, {103}},
        ListCase{"ByItemIdBeforeUniqueId", {{"item_id", "1002"}, {"unique_id", 103}}, {102}},
        ListCase{"ByUrl", {{"url", "https://d.example.com/4"}}, {104}},
        ListCase{"UrlInjectionIsJustText", {{"url", "x' OR 1=1 --"}}, {}},
        ListCase{"SharesState", {{"state", "shares"}}, {102}},
        ListCase{"PendingStateIgnoresSortOldestShareFirst", {{"state", "pending"}, {"sort", "title"}}, {107, 106}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(ListQueryTest, MergedRowContents)
{
    const QVariantMap list = query({}).value("list").toMap();
    const QVariantMap alpha = list.value("101").toMap();
    EXPECT_EQ(alpha.value("title"), "Alpha news");
    EXPECT_EQ(alpha.value("favicon"), "http://a.example.com/favicon.ico");
    EXPECT_FALSE(alpha.contains("encoding")) << "NULL columns are left out";
    EXPECT_FALSE(alpha.contains("faviconPath")) << "phones get no favicon path";

    const QVariantMap tags = alpha.value("tags").toMap();
    EXPECT_EQ(tags.keys(), (QStringList{"news", "node.js"}));
    // Merged rows keep their columns as text, so the expected id is "101" and not a number.
    EXPECT_EQ(tags.value("node.js").toMap(), (QVariantMap{{"unique_id", "101"}, {"tag", "node.js"}}));

    const QVariantMap positions = alpha.value("positions").toMap();
    // Positions are keyed by view, and the fixture has views 1 and 2 for this item.
    ASSERT_EQ(positions.size(), 2);
    EXPECT_EQ(positions.value("1").toMap().value("percent"), "40");
    EXPECT_EQ(positions.value("1").toMap().value("node_index"), "5");
    EXPECT_EQ(positions.value("2").toMap().value("section"), "1");
    EXPECT_EQ(alpha.value("authors").toMap().value("7").toMap().value("name"), "Ann Author");
    EXPECT_EQ(alpha.value("images").toMap().value("1").toMap().value("width"), "640");
    // Meta is flattened to one value per meta_id, whereas tags or authors keep a map for each row.
    EXPECT_EQ(alpha.value("meta").toMap(), (QVariantMap{{"1", "12345"}}));
    // A kind without rows for the item is missing altogether, not present as an empty map.
    EXPECT_FALSE(alpha.contains("shares"));
    EXPECT_FALSE(alpha.contains("videos"));

    const QVariantMap beta = list.value("102").toMap();
    EXPECT_EQ(beta.value("videos").toMap().value("1").toMap().value("vid"), "v1");
    // Rows must be merged into their own item: "node.js" belongs to 101 and may not turn up on
    // 102.
    EXPECT_FALSE(beta.contains("tags") && beta.value("tags").toMap().contains("node.js"));
    const QVariantMap share = beta.value("shares").toMap().value("9001").toMap();
    // The share is put together from several tables: its own columns, the item_id of the item, the
    // sender's friends row and the address from ac_emails. Local friend 501 thus brings friend id
    // 42. The whole map is compared, so an extra column fails the test just like a missing one.
    EXPECT_EQ(share, (QVariantMap{{"share_id", "9001"},
                                  {"unique_id", "102"},
                                  {"item_id", "1002"},
                                  {"from_local_friend_id", "501"},
                                  {"time_shared", "500"},
                                  {"comment", "look"},
                                  {"quote", "q"},
                                  {"status", "1"},
                                  {"from_friend_name", "Cy Friend"},
                                  {"from_friend_username", "cy"},
                                  {"from_friend_id", "42"},
                                  {"avatar_url", "https://a/cy.png"},
                                  {"from_friend_email", "cy@example.com"}}));

    // The separators U+2028 and U+2029 in the stored excerpt come back as plain spaces.
    EXPECT_EQ(list.value("103").toMap().value("excerpt"), "line break end");
}

TEST_F(ListQueryTest, PendingStateMergesPendingSharesOfKnownSendersOnly)
{
    const QVariantMap list = query({{"state", "pending"}}).value("list").toMap();
    // Share 9002 comes from local friend 501, who has a friends row, so it is attached to its
    // item.
    EXPECT_EQ(list.value("106").toMap().value("shares").toMap().keys(), QStringList{"9002"});
    EXPECT_FALSE(list.value("107").toMap().contains("shares")) << "the sender of 9003 has no friends row";
}

TEST_F(ListQueryTest, AnItemMatchedByTwoRowsTakesOnePlace)
{
    // Gives 101 the same tag a second time and 106 a second pending share, so that two rows match
    // each of these items.
    execute("INSERT INTO item_tags (unique_id, tag) VALUES (101,'news')");
    execute("INSERT INTO shared_items (share_id, unique_id, from_local_friend_id, time_shared, status) VALUES "
            "(9004,106,501,100,0)");
    EXPECT_EQ(orderOf(query({{"tag", "news"}, {"count", 2}}).value("list").toMap()), (QList<qint64>{102, 101}));
    const QVariantMap pending = query({{"state", "pending"}}).value("list").toMap();
    QList<qint64> order = orderOf(pending);
    // Sorted by id because the test leaves the order open: 106 now has shares from times 100 and
    // 300, one on either side of 107's 200, and either could decide its place.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (QList<qint64>{106, 107}));
    EXPECT_EQ(pending.value("106").toMap().value("shares").toMap().keys(), (QStringList{"9002", "9004"}));
}

TEST_F(ListQueryTest, FailedQueries)
{
    execute("DROP TABLE item_authors");
    const QVariantMap list = query({}).value("list").toMap();
    // Five is the number of fixture items with status 0.
    EXPECT_EQ(list.size(), 5) << "a failed merge leaves only that kind out";
    EXPECT_FALSE(list.value("101").toMap().contains("authors"));
    EXPECT_TRUE(list.value("101").toMap().contains("tags"));

    // Now the query for the page itself fails, not just one of the merges that follow it.
    execute("ALTER TABLE items RENAME TO items_elsewhere");
    EXPECT_FALSE(query({}).contains("list")) << "no list when the page cannot be read";
}

TEST_F(ListQueryTest, TabletRowsCarryTheCachedFaviconPath)
{
    // This is the device that SetUp made the shared one, so the change reaches the operation
    // without setting it again.
    device->setPad(true);
    services->setCachedPath("http://a.example.com/favicon.ico", "/cache/a.png");
    const QVariantMap list = query({}).value("list").toMap();
    EXPECT_EQ(list.value("101").toMap().value("faviconPath"), "/cache/a.png");
    EXPECT_FALSE(list.value("102").toMap().contains("faviconPath")) << "no cached file, no path";
}

TEST_F(ListQueryTest, ShaChangesWithMergedRows)
{
    const QString before = query({}).value("list").toMap().value("101").toMap().value("sha1").toString();
    // Touches a merged row, not the items row, and changes 40 to 41. The digest must still differ,
    // because it is taken after the merge.
    execute("UPDATE scroll SET percent = 41 WHERE unique_id = 101 AND view = 1");
    const QString after = query({}).value("list").toMap().value("101").toMap().value("sha1").toString();
    EXPECT_NE(before, after);
}

TEST_F(ListQueryTest, ArgumentsOverrideParameters)
{
    // Both places name an item. The id set directly in the arguments, 104, wins over the 101 under
    // "params".
    const QVariantMap list = query({{"unique_id", 101}}, {{"unique_id", 104}}).value("list").toMap();
    EXPECT_EQ(list.keys(), QStringList{"104"});
}

TEST_F(ListQueryTest, NotificationsListPendingSharesAndUnconfirmedOnes)
{
    // The provider in place (the signed-in user's, once an earlier test made the user) is put back afterwards.
    const auto previous = GetListOperation::setUnconfirmedSharesProvider([] {
        // The second entry has an empty sender name, which must come out as "a friend" below.
        return QVariantList{QVariantMap{{"from", "Dee"}}, QVariantMap{{"from", ""}}};
    });
    const QVariantMap response = query({{"notifications", true}, {"unconfirmed_notifications", "1"}});
    // Put back straight after the query, before a failing ASSERT can leave the test.
    GetListOperation::setUnconfirmedSharesProvider(previous);
    const QVariantList entries = response.value("notifications").toList();
    // One pending-share notice (9002 from Cy; 9003's sender has no friends row, so the row carries no share),
    // then the unconfirmed shares.
    ASSERT_EQ(entries.size(), 3);
    // 300 is the time_shared of share 9002.
    EXPECT_EQ(longLongValue(entries.at(0).toMap().value("notification_time")), 300);
    EXPECT_EQ(entries.at(0).toMap().value("friend").toMap().value("name"), "Cy Friend");
    EXPECT_EQ(entries.at(1).toMap().value("friend").toMap().value("name"), "Dee");
    EXPECT_EQ(entries.at(2).toMap().value("friend").toMap().value("name"), "a friend");
    // The notices are returned beside the list, not in place of it.
    EXPECT_TRUE(response.contains("list"));
}

// Without a provider set by hand: the signed-in user, once made, hands the list its unconfirmed shares.
TEST_F(ListQueryTest, UnconfirmedSharesOfTheSignedInUserReachTheInbox)
{
    UserDefaults::standardUserDefaults().removeObjectForKey("didIgnorePromptToAddEmail");
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{QVariantMap{{"from", "Eve"}, {"email", "e@example.com"}}});
    const QVariantList entries =
        query({{"notifications", true}, {"unconfirmed_notifications", "1"}}).value("notifications").toList();
    // The user object outlives this test, so Eve's share is replaced before the checks, where a
    // failing ASSERT could no longer skip it.
    STWUser::loggedInUser()->setUnconfirmedShares(QVariant());
    ASSERT_FALSE(entries.isEmpty());
    // The last entry is examined because the notice for pending share 9002 comes before the
    // unconfirmed ones.
    EXPECT_EQ(entries.last().toMap().value("friend").toMap().value("name"), "Eve");
}

TEST_F(ListQueryTest, PendingNotificationsOperation)
{
    auto operation = std::make_shared<GetPendingItemNotificationsOperation>();
    ASSERT_TRUE(runAndWait(operation));
    // This operation hands out notification objects, whereas the list query above returns its
    // notices as maps.
    const auto notices = operation->response().value("notifications").value<STWNotificationList>();
    // Supplies the sender that share 9003 lacked; nothing else changes between the two runs, so
    // the second notice must come from this row.
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (502, 43, 'Di')");
    auto again = std::make_shared<GetPendingItemNotificationsOperation>();
    ASSERT_TRUE(runAndWait(again));
    const auto both = again->response().value("notifications").value<STWNotificationList>();

    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0)->item()->uniqueId(), 106);
    EXPECT_EQ(notices.at(0)->share()->shareId(), 9002);
    ASSERT_EQ(both.size(), 2) << "with its sender known, 9003 gets a notice too, oldest share first";
    // 107 was shared at 200 and 106 at 300, so 107 moves to the front as soon as its sender is
    // known.
    EXPECT_EQ(both.at(0)->item()->uniqueId(), 107);
    EXPECT_EQ(both.at(1)->item()->uniqueId(), 106);
}

struct ItemCase {
    const char* name;
    QVariantMap arguments;
    // Finding no item is still a success; of the cases below, the one without any lookup argument
    // is the one that fails.
    bool success;
    qint64 expectedUid; // 0: no item
};

class GetItemCases : public ListQueryTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(GetItemCases, FindsTheItem)
{
    // Each case runs twice, because returnDictionary decides whether the response holds a plain
    // map or an ItemPtr.
    for (bool asDictionary : {true, false}) {
        auto operation = std::make_shared<GetItemOperation>();
        operation->setArguments(GetParam().arguments);
        // Also set in the NoArguments case, which must fail all the same: this flag does not count
        // as something to look up.
        operation->arguments().insert("returnDictionary", asDictionary);
        ASSERT_TRUE(runAndWait(operation));
        EXPECT_EQ(operation->success(), GetParam().success);
        const QVariant item = operation->response().value("item");
        if (GetParam().expectedUid == 0) {
            // Without a match the value is invalid in both forms, so a caller can test it before
            // converting.
            EXPECT_FALSE(item.isValid());
        } else if (asDictionary) {
            EXPECT_EQ(longLongValue(item.toMap().value("unique_id")), GetParam().expectedUid);
        } else {
            // Must be an ASSERT, since the next check dereferences the pointer.
            ASSERT_TRUE(item.value<ItemPtr>());
            EXPECT_EQ(item.value<ItemPtr>()->uniqueId(), GetParam().expectedUid);
        }
    }
}

// An id of 0 or an empty url counts as an argument that matches nothing, so those cases succeed
// without an item. ZeroIdsAndEmptyUrl is stricter than it looks: fixture item 104 has an item_id
// of 0 and must still not be found. 105 exists but is archived, and this lookup does not return
// it.
INSTANTIATE_TEST_SUITE_P(
    GetItem, GetItemCases,
    ::testing::Values(ItemCase{"ByUniqueId", {{"unique_id", "101"}}, true, 101},
                      ItemCase{"ByItemId", {{"item_id", 1003}}, true, 103},
                      ItemCase{"ByUrl", {{"url", "https://b.example.com/2"}}, true, 102},
                      ItemCase{"NoMatch", {{"unique_id", 999}}, true, 0},
                      ItemCase{"ArchivedIsNotListed", {{"unique_id", 105}}, true, 0},
                      ItemCase{"NoArguments", {}, false, 0},
                      ItemCase{"UniqueIdZero", {{"unique_id", 0}}, true, 0},
                      ItemCase{"UniqueIdZeroText", {{"unique_id", "0"}}, true, 0},
                      ItemCase{"EmptyUrl", {{"url", ""}}, true, 0},
                      ItemCase{"ZeroIdsAndEmptyUrl", {{"unique_id", 0}, {"item_id", 0}, {"url", ""}}, true, 0}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

TEST_F(ListQueryTest, TagsSortedIgnoringCase)
{
    auto operation = std::make_shared<GetTagsOperation>();
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_TRUE(operation->success());
    // In byte order "Zed" would come first, because capitals sort before lower-case letters.
    // Ignoring case moves it to the end. The two tags that are on no item are listed as well.
    EXPECT_EQ(operation->response().value("tags").toStringList(), (QStringList{"apple", "news", "node.js", "Zed"}));
}

TEST_F(ListQueryTest, NativeAttributes)
{
    // Moves both columns away from the fixture's 0, so the expected values below cannot come from
    // the defaults.
    execute("UPDATE items SET offline_web = 1, offline_text = -1 WHERE unique_id = 101");
    auto operation = std::make_shared<GetNativeAttributesForItemsOperation>();
    // The keys a to d play no part in the answer, which is keyed by item_id. Ids are accepted as
    // text and as numbers. The unknown id 4242 and the entry without an id are left out and do not
    // make the operation fail.
    operation->arguments().insert("list", QVariantMap{{"a", QVariantMap{{"item_id", "1001"}}},
                                                      {"b", QVariantMap{{"item_id", 1002}}},
                                                      {"c", QVariantMap{{"item_id", 4242}}},
                                                      {"d", QVariantMap{{"title", "no id"}}}});
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_TRUE(operation->success());
    const QVariantMap attributes = operation->response().value("attributes").toMap();
    EXPECT_EQ(attributes.keys(), (QStringList{"1001", "1002"}));
    EXPECT_EQ(attributes.value("1001").toMap(),
              (QVariantMap{{"unique_id", "101"}, {"offline_web", "1"}, {"offline_text", "-1"}}));

    // With no "list" argument at all the operation fails, unlike above, where some entries of the
    // list were unusable.
    auto missing = std::make_shared<GetNativeAttributesForItemsOperation>();
    ASSERT_TRUE(runAndWait(missing));
    EXPECT_FALSE(missing->success());
}

} // namespace
