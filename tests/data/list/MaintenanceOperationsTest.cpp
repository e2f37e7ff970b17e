// Clean-up, clearing offline files, the start-up check and the download-state operations.
#include "ListTestSupport.h"

#include "data/list/CleanUpOperation.h"
#include "data/list/ClearOfflineFilesOperation.h"
#include "data/list/Item.h"
#include "data/list/SaveRetainDomainsOperation.h"
#include "data/list/StartupOperation.h"
#include "data/list/UpdateImageSizeOperation.h"
#include "data/list/UpdateOfflineStatusOperation.h"
#include "data/list/UpdateResolvedDataFromTextOperation.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using namespace listtest;

// Runs the list's maintenance operations against a small seeded database and checks both the
// tables and the calls the recording services received. Rows go in through insertItem or execute,
// the operation under test goes through runAndWait, and column and value then read the outcome
// back with queries of their own on the same queue. runAndWait says just that an operation
// reported, so success() is checked separately where the outcome matters. Effects that may arrive
// after the report are awaited with waitUntil. The parameterised suites build on the same fixture,
// so a case never sees rows left by another.
void insertItem(int uid, int status, int pending, int offline = 1)
{
    // The ids are derived from uid: 101 gets item_id 1101, and time_added is 101 as well. The
    // single offline value fills both offline_web and offline_text, so a test that needs the two
    // to differ must update the row afterwards.
    execute("INSERT INTO items (unique_id, item_id, given_url, url, title, time_added, status, has_pending_share, "
            "offline_web, offline_text) VALUES (?,?,?,?,'t',?,?,?,?,?)",
            {uid, uid + 1000, QString("https://x.example.com/%1").arg(uid), QString("https://x.example.com/%1").arg(uid),
             uid, status, pending, offline, offline});
}

class MaintenanceTest : public ListDatabaseTest {};

TEST_F(MaintenanceTest, CleanUpKeepsItemsWithPendingSharesAndDomainsInUse)
{
    insertItem(101, 0, 0); // in the list
    insertItem(102, 1, 0); // archived
    insertItem(103, 1, 1); // archived, a friend's share awaits an answer
    insertItem(104, 2, 0); // deleted
    insertItem(105, 2, 0); // deleted; flag not kept up to date, but its share is pending
    // Share 2 is what protects item 105: its has_pending_share is 0, so a clean-up that trusted
    // the flag alone would delete it. Share 1 belongs to 103, where flag and share row agree.
    execute("INSERT INTO shared_items (share_id, unique_id, from_local_friend_id, time_shared, status) VALUES "
            "(1,103,501,10,0),(2,105,501,10,0)");
    // One tag sits on an item that goes and one on an item that stays, to show that tags are
    // removed along with their item and not wholesale.
    execute("INSERT INTO item_tags (unique_id, tag) VALUES (102,'gone'),(101,'kept')");
    // Both domains have an assets row, but just used.example.com is linked to an item, which
    // leaves the other without a user.
    execute("INSERT INTO assets (asset_domain) VALUES ('used.example.com'),('orphan.example.com')");
    execute("INSERT INTO assets_items (unique_id, asset_domain) VALUES (101,'used.example.com')");

    auto operation = std::make_shared<CleanUpOperation>();
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_TRUE(operation->success());

    // 101 stays because its status is 0, 103 and 105 because a share with status 0 is waiting. 102
    // and 104 have neither reason to stay.
    EXPECT_EQ(column("SELECT unique_id FROM items ORDER BY unique_id"), (QStringList{"101", "103", "105"}));
    EXPECT_EQ(column("SELECT unique_id FROM item_tags"), QStringList{"101"});
    EXPECT_EQ(column("SELECT asset_domain FROM assets"), QStringList{"used.example.com"});
    // Sorted before comparing, because the order in which the folders are removed is not part of
    // what is checked.
    QList<qint64> removed = services->removedFolders();
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (QList<qint64>{102, 104}));
    EXPECT_TRUE(services->calls().contains("removeAssetDomain:orphan.example.com"));
    EXPECT_FALSE(services->calls().contains("removeAssetDomain:used.example.com"));
    // These two calls may come after the operation has reported, so they are awaited and not
    // checked at once.
    EXPECT_TRUE(test::waitUntil([this] {
        return services->calls().contains("clearTemp") && services->calls().contains("clearOldCaches");
    }));
}

TEST_F(MaintenanceTest, ClearOfflineFilesResetsStatesAndAnnouncesInOrder)
{
    // Both kinds of non-zero state are present, 1 and -1, so the reset must clear failures as well
    // as finished downloads. Item 102 is also archived with no share, which makes it the marker
    // for the clean-up that follows.
    insertItem(101, 0, 0, 1);
    insertItem(102, 1, 0, -1);
    execute("INSERT INTO assets (asset_domain) VALUES ('a.example.com')");
    execute("INSERT INTO assets_items (unique_id, asset_domain) VALUES (101,'a.example.com')");
    QStringList heard;
    // Just the address of this variable matters: it identifies the observer when adding and again
    // when removing.
    const int observer = 0;
    for (const char* name : {"listNeedsRefresh", "cacheWasCleared"})
        NotificationCenter::defaultCenter().addObserver(&observer, name, nullptr,
                                                        [&heard](const Notification& n) { heard.append(n.name); });

    ASSERT_TRUE(runAndWait(std::make_shared<ClearOfflineFilesOperation>()));
    // The notifications can arrive later than the operation's report, so both must be in before
    // their order is compared.
    ASSERT_TRUE(test::waitUntil([&heard] { return heard.size() >= 2; }));
    drainQueue(); // the queued clean-up
    // The handlers hold a reference to the local list, so they have to be gone before the test
    // returns; otherwise a later notification would write to a dead object.
    NotificationCenter::defaultCenter().removeObserver(&observer);

    EXPECT_EQ(heard, (QStringList{"listNeedsRefresh", "cacheWasCleared"}));
    EXPECT_EQ(value("SELECT COUNT(1) FROM items WHERE offline_web != 0 OR offline_text != 0"), "0");
    EXPECT_EQ(value("SELECT COUNT(1) FROM assets"), "0");
    EXPECT_EQ(value("SELECT COUNT(1) FROM assets_items"), "0");
    const QStringList calls = services->calls();
    const auto at = [&calls](const QString& call) { return calls.indexOf(call); };
    // indexOf gives -1 for a call that was not made, and -1 would pass the first less-than check
    // below. A missing second or third call needs no such guard, since an index of 0 or more is
    // not less than -1.
    ASSERT_GE(at("incrementOfflinePrefix"), 0);
    EXPECT_LT(at("incrementOfflinePrefix"), at("setPathPrefixName:1"));
    EXPECT_LT(at("setPathPrefixName:1"), at("setupPaths:1"));
    EXPECT_EQ(column("SELECT unique_id FROM items"), QStringList{"101"}) << "the queued clean-up removed 102";
}

// One start-up: the value the services report about the offline folder, and the two offline
// columns expected afterwards, joined by a comma.
struct StartupCase {
    int hadToBeCreated;
    const char* expectedOffline;
};

class StartupCases : public MaintenanceTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupCases, ResetsStatesOnlyForANewOfflineFolder)
{
    // Both columns start at 1, so an untouched row reads "1,1" and a reset one "0,0".
    insertItem(101, 0, 0, 1);
    services->setOfflinePathHadToBeCreated(GetParam().hadToBeCreated);
    auto operation = std::make_shared<StartupOperation>();
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_TRUE(operation->success());
    EXPECT_EQ(value("SELECT offline_web || ',' || offline_text FROM items"), GetParam().expectedOffline);
}

// The value is compared with 1 and not just tested for non-zero: 1 resets the states, while 0 and
// 2 both leave them alone.
INSTANTIATE_TEST_SUITE_P(Startup, StartupCases,
                         ::testing::Values(StartupCase{1, "0,0"}, StartupCase{0, "1,1"}, StartupCase{2, "1,1"}));

TEST_F(MaintenanceTest, SaveRetainDomains)
{
    auto operation = std::make_shared<SaveRetainDomainsOperation>();
    // Eight records shrink to three links. The id may be text or a number, so "101" and 101 name
    // the same item and a repeated pair is stored once. The record with id 0 adds no link, and the
    // one without a domain leaves nothing behind for item 5.
    operation->arguments().insert("retainDomains",
                                  QVariantList{QVariantMap{{"domain", "a.example.com"}, {"unique_id", "101"}},
                                               QVariantMap{{"domain", "b.example.com"}, {"unique_id", 0}},
                                               QVariantMap{{"unique_id", 5}},
                                               QVariantMap{{"domain", "a.example.com"}, {"unique_id", 102}},
                                               // A page names its domain once per asset: repeats, and a domain
                                               // or an item shared by two records, each keep their rows.
                                               QVariantMap{{"domain", "a.example.com"}, {"unique_id", 101}},
                                               QVariantMap{{"domain", "a.example.com"}, {"unique_id", "102"}},
                                               QVariantMap{{"domain", "b.example.com"}, {"unique_id", 102}},
                                               QVariantMap{{"domain", "a.example.com"}, {"unique_id", 101}}});
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_TRUE(operation->success());
    EXPECT_EQ(column("SELECT asset_domain FROM assets ORDER BY asset_domain"),
              (QStringList{"a.example.com", "b.example.com"}));
    EXPECT_EQ(column("SELECT unique_id || ':' || asset_domain FROM assets_items ORDER BY unique_id, asset_domain"),
              (QStringList{"101:a.example.com", "102:a.example.com", "102:b.example.com"}));

    // Without the retainDomains argument the operation still reports, which is why runAndWait
    // passes, but it reports failure.
    auto missing = std::make_shared<SaveRetainDomainsOperation>();
    ASSERT_TRUE(runAndWait(missing));
    EXPECT_FALSE(missing->success());
}

// A set of arguments with the outcome expected for image 1; "0x0" there means the row kept its
// starting size.
struct ImageSizeCase {
    const char* name;
    QVariantMap arguments;
    bool success;
    const char* expectedSize;
};

class ImageSizeCases : public MaintenanceTest, public ::testing::WithParamInterface<ImageSizeCase> {};

TEST_P(ImageSizeCases, StoresOnlyCompleteSizes)
{
    // Two images of the same item: an update that matched on unique_id and forgot image_id would
    // change the second one too, which the last check would catch.
    execute("INSERT INTO item_images (unique_id, image_id, src, width, height) VALUES (101, 1, 'i', 0, 0), (101, 2, 'j', 0, 0)");
    auto operation = std::make_shared<UpdateImageSizeOperation>();
    operation->setArguments(GetParam().arguments);
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_EQ(operation->success(), GetParam().success);
    EXPECT_EQ(value("SELECT width || 'x' || height FROM item_images WHERE image_id = 1"), GetParam().expectedSize);
    EXPECT_EQ(value("SELECT width || 'x' || height FROM item_images WHERE image_id = 2"), "0x0");
}

// The stored case mixes numbers and text, image_id "1" and height "480", and both are accepted. A
// zero or absent dimension makes the whole update fail, so the valid height of 480 is not written
// on its own.
INSTANTIATE_TEST_SUITE_P(
    ImageSize, ImageSizeCases,
    ::testing::Values(
        ImageSizeCase{"Stored", {{"unique_id", 101}, {"image_id", "1"}, {"width", 640}, {"height", "480"}}, true, "640x480"},
        ImageSizeCase{"ZeroWidth", {{"unique_id", 101}, {"image_id", 1}, {"width", 0}, {"height", 480}}, false, "0x0"},
        ImageSizeCase{"MissingHeight", {{"unique_id", 101}, {"image_id", 1}, {"width", 10}}, false, "0x0"}),
    [](const ::testing::TestParamInfo<ImageSizeCase>& info) { return std::string(info.param.name); });

// One download result: the view and status handed to the operation, the item it concerns, and the
// row expected afterwards.
struct OfflineStatusCase {
    const char* name;
    int view;
    int status;
    QVariantMap item;
    const char* expectedRow; // offline_web|offline_text|mime|encoding
};

class OfflineStatusCases : public MaintenanceTest, public ::testing::WithParamInterface<OfflineStatusCase> {};

TEST_P(OfflineStatusCases, StoresTheViewAndTellsTheQueue)
{
    insertItem(101, 0, 0, 0);
    // Known old values show whether mime and encoding were overwritten or left as they were.
    execute("UPDATE items SET mime = 'old', encoding = 'old' WHERE unique_id = 101");
    auto operation = std::make_shared<UpdateOfflineStatusOperation>();
    auto item = std::make_shared<Item>(GetParam().item);
    if (GetParam().item.contains("encoding")) // set by the download, not read from rows
        item->setEncoding(GetParam().item.value("encoding").toString());
    operation->setItem(item);
    operation->setViewType(GetParam().view);
    operation->setStatus(GetParam().status);
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_TRUE(operation->success());
    // In SQLite, joining with NULL yields NULL, so an expected "-1|0||" also proves that mime and
    // encoding were stored as empty text and not as NULL.
    EXPECT_EQ(value("SELECT offline_web || '|' || offline_text || '|' || mime || '|' || encoding FROM items"),
              GetParam().expectedRow);
    // For view 2 and status -1 this gives "offlineViewStateDidChange:101:2:-1".
    const QString told = QString("offlineViewStateDidChange:101:%1:%2").arg(GetParam().view).arg(GetParam().status);
    EXPECT_TRUE(test::waitUntil([&] { return services->calls().contains(told); }));
    EXPECT_TRUE(services->calls().contains("flushRetainDomains"));
}

// View 1 writes offline_text and leaves mime and encoding alone; view 2 writes offline_web
// together with both of them. View 3 changes no column, yet the operation succeeds and the
// services are still told.
INSTANTIATE_TEST_SUITE_P(
    OfflineStatus, OfflineStatusCases,
    ::testing::Values(
        OfflineStatusCase{"ArticleView", 1, 1, {{"unique_id", 101}}, "0|1|old|old"},
        OfflineStatusCase{"WebViewWithoutMimeStoresEmpty", 2, -1, {{"unique_id", 101}}, "-1|0||"},
        OfflineStatusCase{"WebView", 2, 1, {{"unique_id", 101}, {"mime", "text/html"}, {"encoding", "utf-8"}},
                          "1|0|text/html|utf-8"},
        OfflineStatusCase{"OtherViewWritesNothing", 3, 1, {{"unique_id", 101}}, "0|0|old|old"}),
    [](const ::testing::TestParamInfo<OfflineStatusCase>& info) { return std::string(info.param.name); });

TEST_F(MaintenanceTest, UpdateOfflineStatusWithoutItemFails)
{
    auto operation = std::make_shared<UpdateOfflineStatusOperation>();
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_FALSE(operation->success());
}

TEST_F(MaintenanceTest, ResolvedDataFromText)
{
    insertItem(101, 0, 0);
    auto operation = std::make_shared<UpdateResolvedDataFromTextOperation>();
    operation->arguments().insert("unique_id", "101");
    // The item_id 1101 is the one insertItem gave to 101. Images come as a map keyed by text, with
    // the image's own id repeated inside the entry.
    operation->arguments().insert(
        "JSONResponse", QVariantMap{{"item", QVariantMap{{"item_id", "1101"}, {"title", "Resolved"}, {"word_count", 321},
                                                         {"images", QVariantMap{{"1", QVariantMap{{"image_id", 1}, {"src", "s"}}}}}}}});
    ASSERT_TRUE(runAndWait(operation));
    EXPECT_TRUE(operation->success());
    EXPECT_EQ(value("SELECT title || '|' || word_count FROM items WHERE unique_id = 101"), "Resolved|321");
    EXPECT_EQ(value("SELECT src FROM item_images WHERE unique_id = 101"), "s");

    // Three replies that must be refused: no item at all, an item that is text and not a map, and
    // an item with a title but no item_id.
    for (const QVariantMap& reply : {QVariantMap{}, QVariantMap{{"item", "text"}}, QVariantMap{{"item", QVariantMap{{"title", "x"}}}}}) {
        auto refused = std::make_shared<UpdateResolvedDataFromTextOperation>();
        refused->arguments().insert("unique_id", 101);
        refused->arguments().insert("JSONResponse", reply);
        ASSERT_TRUE(runAndWait(refused));
        EXPECT_FALSE(refused->success());
    }
    // The last refused reply carried the title "x"; finding "Resolved" here shows that nothing of
    // it was written.
    EXPECT_EQ(value("SELECT title FROM items WHERE unique_id = 101"), "Resolved");
}

} // namespace
