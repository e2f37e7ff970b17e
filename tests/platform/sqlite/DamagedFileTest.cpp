// A database file is outside input too: a file that is not a database, or one whose pages were damaged,
// gives errors through hadError and empty answers, never a crash or an endless loop.
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kRows = 2000;

class DamagedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("list.sqlite"));
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(DamagedFileTest, AFileThatIsNotADatabaseFailsEveryStatementWithAnError)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();

    auto db = Database::databaseWithPath(path);
    if (!db->open()) {
        EXPECT_TRUE(db->hadError());
        return;
    }
    EXPECT_FALSE(db->executeQuery(QStringLiteral("SELECT * FROM items")));
    EXPECT_TRUE(db->hadError());
    EXPECT_FALSE(db->executeUpdate(QStringLiteral("CREATE TABLE t (x)")));
    EXPECT_TRUE(db->hadError());
    EXPECT_FALSE(db->lastErrorMessage().isEmpty());
    EXPECT_TRUE(db->close());
}

TEST_F(DamagedFileTest, DamagedPagesEndAQueryWithAnErrorInsteadOfACrash)
{
    {
        auto db = Database::databaseWithPath(path);
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT)")));
        ASSERT_TRUE(db->beginTransaction());
        for (int i = 0; i < kRows; ++i) {
            ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO items (title) VALUES (?)"),
                                          {QStringLiteral("title %1 ").arg(i).repeated(4)}));
        }
        ASSERT_TRUE(db->commit());
        ASSERT_TRUE(db->close());
    }
    // Overwrite the middle of the file (past the header and the schema page) with noise.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_GT(size, 16 * 4096);
    file.seek(size / 3);
    file.write(QByteArray(int(size / 3), char(0xA5)));
    file.close();

    auto db = Database::databaseWithPath(path);
    ASSERT_TRUE(db->open());
    auto rows = db->executeQuery(QStringLiteral("SELECT id, title FROM items ORDER BY id"));
    ASSERT_TRUE(rows);
    int seen = 0;
    while (rows->next()) {
        (void)rows->resultDict();
        (void)rows->intForColumn(QStringLiteral("id"));
        ASSERT_LT(++seen, 10 * kRows) << "the scan did not end";
    }
    EXPECT_TRUE(db->hadError());
    EXPECT_LT(seen, kRows);
    // The connection stays usable for what is not damaged and reports the damage on a check.
    auto check = db->executeQuery(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->next());
    EXPECT_NE(check->stringForColumnIndex(0), QStringLiteral("ok"));
}

} // namespace
