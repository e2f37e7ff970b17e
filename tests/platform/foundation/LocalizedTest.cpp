/*
 * Points the resources directory at a temporary folder with one string table and checks that a
 * lookup returns the table's text, or the key itself when table, entry or text is missing.
 */
#include "platform/foundation/Localized.h"

#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(Localized, LooksUpTheTableAndFallsBackToTheKey)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    qputenv("STW_RESOURCES", resources.path().toUtf8());
    ASSERT_EQ(Paths::resourcesDirectory(), resources.path());
    ASSERT_TRUE(QDir(resources.path()).mkpath("strings"));
    QFile sync(resources.path() + "/strings/sync.json");
    ASSERT_TRUE(sync.open(QIODevice::WriteOnly));
    sync.write(R"({"sending Article View report": "Artikelansicht melden", "n": 3})");
    // Closing flushes the buffered text to disk, where the lookups below must find it.
    sync.close();

    EXPECT_EQ(localizedString("sending Article View report", "sync"), "Artikelansicht melden");
    EXPECT_EQ(localizedString("not in table", "sync"), "not in table");
    EXPECT_EQ(localizedString("n", "sync"), "n"); // a value that is not text is ignored
    // Without a table name the sync table is not searched, although it has this key.
    EXPECT_EQ(localizedString("sending Article View report"), "sending Article View report");
    EXPECT_EQ(localizedString("Cancel", "no-such-table"), "Cancel");
    qunsetenv("STW_RESOURCES");
}

} // namespace
