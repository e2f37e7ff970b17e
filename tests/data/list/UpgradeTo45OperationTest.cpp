// The schema upgrade of lists from before shares: adds what is missing, changes nothing that is there.
#include "data/list/UpgradeTo45Operation.h"
#include "data/list/ListTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace listtest;

namespace {

using UpgradeTo45OperationTest = ListDatabaseTest;

// Runs the schema upgrade on two kinds of list: a hand-built old database passed to the operation,
// and the fixture's current one. The first must gain the share columns and tables while its row
// survives; the second must come out with its values intact. Both go through the database queue
// with runAndWait, so the tables are read after the upgrade has reported.
TEST_F(UpgradeTo45OperationTest, AddsTheShareColumnsAndTablesToAnOldList)
{
    QTemporaryDir folder;
    // Declared after the folder and so destroyed before it, which keeps the file's directory in
    // place as long as the database object lives.
    auto old = Database::databaseWithPath(folder.filePath("old.sqlite"));
    ASSERT_TRUE(old->open());
    // The items table lacks status and has_pending_share, and one row exists beforehand to show
    // what it gets for them.
    ASSERT_TRUE(old->executeStatements(
        "CREATE TABLE items (unique_id INTEGER PRIMARY KEY, item_id INTEGER, resolved_id INTEGER, normalized_url "
        "VARCHAR, given_url VARCHAR, url VARCHAR, title VARCHAR, time_added INTEGER, favorite INTEGER, domain "
        "VARCHAR, excerpt VARCHAR, has_image INTEGER, has_video INTEGER, is_article INTEGER, word_count INTEGER, "
        "offline_web INTEGER, offline_text INTEGER, encoding VARCHAR, mime VARCHAR, time_added_to_device INTEGER);"
        "INSERT INTO items (unique_id, item_id, url) VALUES (101, 5, 'https://example.com/');"));

    auto upgrade = std::make_shared<UpgradeTo45Operation>(old);
    ASSERT_TRUE(runAndWait(upgrade));
    EXPECT_TRUE(upgrade->success());

    const auto row = old->executeQuery("SELECT * FROM items WHERE unique_id = 101");
    ASSERT_TRUE(row && row->next());
    const QVariantMap item = row->resultDict();
    row->close();
    // Existing rows must read 0 and not NULL in the new columns.
    EXPECT_EQ(item.value("status"), "0");
    EXPECT_EQ(item.value("has_pending_share"), "0");
    // sqlite_master lists tables and indexes alike, so one count covers all four names.
    const auto tables = old->executeQuery(
        "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ac_emails', 'friends', 'shared_items', 'idx_unique_id')");
    ASSERT_TRUE(tables && tables->next());
    EXPECT_EQ(tables->intForColumnIndex(0), 4);
    tables->close();
    old->close();
}

TEST_F(UpgradeTo45OperationTest, RunningItOnACurrentListChangesNothing)
{
    // Both values differ from the 0 that the upgrade gives new columns, so a column reset by a
    // second run would show.
    execute("INSERT INTO items (unique_id, item_id, url, status, has_pending_share) VALUES (7, 1, 'https://a.com/', 1, 1)");
    execute("INSERT INTO shared_items (share_id, unique_id, status) VALUES (3, 7, 0)");
    auto upgrade = std::make_shared<UpgradeTo45Operation>();
    ASSERT_TRUE(runAndWait(upgrade));
    EXPECT_EQ(value("SELECT status FROM items WHERE unique_id = 7"), "1");
    EXPECT_EQ(value("SELECT has_pending_share FROM items WHERE unique_id = 7"), "1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM shared_items"), "1");
}

} // namespace
