/*
 * Checks the Database and ResultSet wrappers against real SQLite connections: argument binding,
 * row reading, errors, statement reuse, closing and transactions. The fixture opens a connection
 * to a new file with an empty items table, so tests can count rows and choose ids freely, while
 * the DatabaseOpenTest cases make their own connection. Tests write through executeUpdate, read
 * through executeQuery, and must step the result set with next() before the first row can be read.
 * A failure shows first as false or null from the call, and the connection then holds its details
 * until a later good statement clears them.
 */
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUuid>

#include <sqlite3.h>

#include <limits>

namespace {

// The random UUID keeps tests, and test processes running side by side, off each other's files.
// The directory must already exist, because SQLite creates a missing file but not a missing
// folder.
QString freshDatabasePath()
{
    const QString home = qEnvironmentVariable("STW_HOME", QDir::tempPath());
    return home + "/db-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".sqlite";
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = freshDatabasePath();
        db = Database::databaseWithPath(path);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use db
        // without checking it.
        ASSERT_TRUE(db->open());
        // An INTEGER PRIMARY KEY is SQLite's rowid under another name, so inserts without an id
        // get one and lastInsertRowId reports this column. The statement also takes a place in the
        // statement cache, which the reuse test counts.
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT, time INTEGER, "
                                      "score REAL, data BLOB)"));
    }
    QString path;
    std::shared_ptr<Database> db;
};

// ---- Argument binding: what goes in comes back with the right storage class and text ----

struct BindCase {
    // Becomes the suffix of the test's name, so it must be unique in the list and hold only
    // characters GoogleTest accepts there.
    const char* name;
    QVariant value;
    const char* storageClass; // SQLite's typeof()
    QString text;             // the column read back as text; null for NULL
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// BindCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const BindCase& c, std::ostream* os)
{
    *os << c.name;
}


class DatabaseBindingTest : public DatabaseTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(DatabaseBindingTest, StoresAndReadsBack)
{
    const BindCase& c = GetParam();
    // The column has no declared type, so SQLite applies no conversion and typeof shows what was
    // really bound. In a TEXT column, 2041 would be stored as text and hide a wrong binding.
    ASSERT_TRUE(db->executeUpdate("CREATE TABLE v (x)"));
    ASSERT_TRUE(db->executeUpdate("INSERT INTO v (x) VALUES (?)", {c.value})) << db->lastErrorMessage().toStdString();
    auto rs = db->executeQuery("SELECT typeof(x) AS kind, x FROM v");
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->stringForColumn("kind"), QString::fromLatin1(c.storageClass));
    EXPECT_EQ(rs->stringForColumnIndex(1), c.text);
    // QString treats null and empty as equal, so the comparison above cannot tell NULL from empty
    // text. This line separates the EmptyText case from the Null case.
    EXPECT_EQ(rs->stringForColumnIndex(1).isNull(), c.text.isNull());
    EXPECT_FALSE(rs->next());
}

// The edge values each catch a narrowing: 4294967295 bound as a signed 32-bit int would come back
// as -1, and 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992. The blob
// passes its length, 5, because it has a zero byte in the middle. A default QByteArray must still
// be stored as an empty blob, not as NULL.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DatabaseBindingTest,
    ::testing::Values(
        BindCase{"Text", QString::fromUtf8("Caf\xC3\xA9 \xE2\x98\x83 'quoted'"), "text",
                 QString::fromUtf8("Caf\xC3\xA9 \xE2\x98\x83 'quoted'")},
        BindCase{"EmptyText", QString(""), "text", QString("")},
        BindCase{"Int", QVariant(2041), "integer", "2041"},
        BindCase{"NegativeInt", QVariant(-17), "integer", "-17"},
        BindCase{"UnsignedInt", QVariant(std::numeric_limits<uint>::max()), "integer", "4294967295"},
        // Beyond a double's exact range: must be bound as a 64-bit integer, not through a double.
        BindCase{"Int64", QVariant(qint64(9007199254740993LL)), "integer", "9007199254740993"},
        BindCase{"Int64Min", QVariant(std::numeric_limits<qint64>::min()), "integer", "-9223372036854775808"},
        BindCase{"BoolTrue", QVariant(true), "integer", "1"},
        BindCase{"BoolFalse", QVariant(false), "integer", "0"},
        BindCase{"Real", QVariant(1.5), "real", "1.5"},
        BindCase{"Null", QVariant::fromValue(nullptr), "null", QString()},
        BindCase{"Invalid", QVariant(), "null", QString()},
        BindCase{"Blob", QVariant(QByteArray("ab\0cd", 5)), "blob", QString::fromLatin1("ab\0cd", 5)},
        BindCase{"EmptyBlob", QVariant(QByteArray()), "blob", QString("")}),
    [](const ::testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

TEST_F(DatabaseTest, BlobBytesSurviveExactly)
{
    // The length is given because the first byte is zero, so a length found by searching for the
    // terminator would be 0. The 0xff byte is not valid UTF-8 and would not survive a trip through
    // text.
    const QByteArray bytes("\x00\xff\x10 binary\x00", 10);
    ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id, data) VALUES (?, ?)", {1, bytes}));
    auto rs = db->executeQuery("SELECT data FROM items WHERE id = ?", {1});
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->dataForColumn("data"), bytes);
}

TEST_F(DatabaseTest, WrongArgumentCountFailsWithError)
{
    // SQLite itself treats an unbound parameter as NULL and would insert the row, so the wrapper
    // has to compare the counts. The count of 0 below shows that nothing was stored.
    EXPECT_FALSE(db->executeUpdate("INSERT INTO items (id, title) VALUES (?, ?)", {1}));
    EXPECT_TRUE(db->hadError());
    EXPECT_FALSE(db->executeQuery("SELECT * FROM items WHERE id = ?", {1, 2}));
    EXPECT_TRUE(db->hadError());
    auto rs = db->executeQuery("SELECT count(*) FROM items");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 0);
}

TEST_F(DatabaseTest, ArgumentsAreNeverSpliced)
{
    // Pasted into the INSERT, this would close the literal and the VALUES list, then drop the
    // table. Bound as an argument, it is plain text that the WHERE clause matches exactly.
    const QString hostile = "x'); DROP TABLE items; --";
    ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id, title) VALUES (?, ?)", {1, hostile}));
    auto rs = db->executeQuery("SELECT title FROM items WHERE title = ?", {hostile});
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumn("title"), hostile);
}

// ---- Rows ----

TEST_F(DatabaseTest, ResultDictLeavesNullColumnsOutAndGivesNumbersAsText)
{
    ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id, title, time, score) VALUES (?, ?, ?, ?)",
                                  {2041, "News", qint64(1700000000), QVariant::fromValue(nullptr)}));
    auto rs = db->executeQuery("SELECT id AS unique_id, title, time, score, data FROM items");
    ASSERT_TRUE(rs && rs->next());
    const QVariantMap row = rs->resultDict();
    // Keys are the names the query gives, so the alias replaces id. Both score, bound as null, and
    // data, never set, are absent, though columnCount still reports 5.
    EXPECT_EQ(row, (QVariantMap{{"unique_id", "2041"}, {"title", "News"}, {"time", "1700000000"}}));
    EXPECT_EQ(row.value("unique_id").metaType().id(), QMetaType::QString);
    EXPECT_EQ(rs->intForColumn("UNIQUE_ID"), 2041); // names compare without case
    EXPECT_TRUE(rs->stringForColumn("score").isNull());
    EXPECT_TRUE(rs->stringForColumn("no_such_column").isNull());
    // A missing column reads as 0, so an int alone cannot tell it from a stored zero.
    EXPECT_EQ(rs->intForColumn("no_such_column"), 0);
    EXPECT_EQ(rs->columnCount(), 5);
    EXPECT_EQ(rs->columnName(0), "unique_id");
    EXPECT_FALSE(rs->next());
    EXPECT_TRUE(rs->resultDict().isEmpty());
}

TEST_F(DatabaseTest, StatementThatCannotBePreparedGivesNullAndError)
{
    // The error appears while the statement is compiled, so there is no result set at all. A
    // failure while stepping instead gives a result set whose next() returns false, as in the
    // locking test.
    EXPECT_EQ(db->executeQuery("SELEC title FROM items"), nullptr);
    EXPECT_TRUE(db->hadError());
    EXPECT_TRUE(db->lastErrorMessage().contains("syntax error")) << db->lastErrorMessage().toStdString();
    EXPECT_EQ(db->lastErrorCode(), SQLITE_ERROR);

    EXPECT_EQ(db->executeQuery("SELECT nothing FROM no_table"), nullptr);
    EXPECT_TRUE(db->hadError());
    EXPECT_FALSE(db->executeUpdate("INSERT INTO no_table VALUES (1)"));

    // The next good statement clears the error.
    ASSERT_TRUE(db->executeQuery("SELECT 1"));
    EXPECT_FALSE(db->hadError());
}

TEST_F(DatabaseTest, ConstraintFailureDuringStepIsAnError)
{
    ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id) VALUES (?)", {7}));
    EXPECT_FALSE(db->executeUpdate("INSERT INTO items (id) VALUES (?)", {7}));
    EXPECT_TRUE(db->hadError());
    // The low byte is SQLite's primary code, so the check holds with extended codes too: 1555, a
    // primary key conflict, is 6 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(db->lastErrorCode() & 0xff, SQLITE_CONSTRAINT);
    // The cached statement is usable again afterwards.
    EXPECT_TRUE(db->executeUpdate("INSERT INTO items (id) VALUES (?)", {8}));
    EXPECT_EQ(db->lastInsertRowId(), 8);
    EXPECT_EQ(db->changes(), 1);
}

TEST_F(DatabaseTest, OverlappingQueriesOfTheSameTextAreIndependent)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id) VALUES (?)", {i}));
    const QString sql = "SELECT id FROM items WHERE id >= ? ORDER BY id";
    auto outer = db->executeQuery(sql, {1});
    ASSERT_TRUE(outer && outer->next());
    // The two result sets need separate prepared statements. Sharing one would rebind and restart
    // the outer query, which must still stand on row 1 and then move to row 2.
    auto inner = db->executeQuery(sql, {2}); // same text while the first is still open
    ASSERT_TRUE(inner && inner->next());
    EXPECT_EQ(inner->intForColumn("id"), 2);
    EXPECT_EQ(outer->intForColumn("id"), 1);
    ASSERT_TRUE(outer->next());
    EXPECT_EQ(outer->intForColumn("id"), 2);
    inner->close();
    // After both close, the text runs again from the start with new arguments.
    outer->close();
    // Only id 3 satisfies the new argument, so a binding left over from either earlier run would
    // show up as a first row of 1 or 2.
    auto again = db->executeQuery(sql, {3});
    ASSERT_TRUE(again && again->next());
    EXPECT_EQ(again->intForColumn("id"), 3);
    EXPECT_FALSE(again->next());
}

TEST_F(DatabaseTest, RepeatedStatementsReuseOnePreparedStatement)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(db->executeUpdate("INSERT INTO items (title) VALUES (?)", {QString::number(i)}));
    // The arguments differ but the text does not, so 100 inserts add one entry; the other comes
    // from SetUp. The count is taken before the SELECT below, which could add its own.
    EXPECT_EQ(db->cachedStatementCount(), 2); // CREATE TABLE and the INSERT
    auto rs = db->executeQuery("SELECT count(*) AS n FROM items");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumn("n"), 100);
}

TEST_F(DatabaseTest, ClosingTheDatabaseEndsOpenResultSets)
{
    ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id) VALUES (1), (2)"));
    auto rs = db->executeQuery("SELECT id FROM items");
    ASSERT_TRUE(rs && rs->next());
    // The result set is still on a row here. Closing must end it, so that a later next() returns
    // false instead of stepping a statement whose connection is gone.
    EXPECT_TRUE(db->close());
    EXPECT_FALSE(db->isOpen());
    EXPECT_TRUE(rs->isClosed());
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(db->executeUpdate("INSERT INTO items (id) VALUES (3)"));
    EXPECT_TRUE(db->hadError());
}

// ---- Transactions ----

TEST_F(DatabaseTest, ExclusiveTransactionLocksOutOtherConnectionsUntilCommit)
{
    auto other = Database::databaseWithPath(path);
    ASSERT_TRUE(other->open());
    sqlite3_busy_timeout(other->sqliteHandle(), 0); // fail at once instead of waiting for the lock
    // Read once first: the schema is then known and the statement cached, so the lock shows at the step.
    ASSERT_TRUE(other->executeQuery("SELECT count(*) FROM items"));

    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inTransaction());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id, title) VALUES (?, ?)", {1, "a"}));

    auto blocked = other->executeQuery("SELECT count(*) FROM items");
    ASSERT_TRUE(blocked);
    // This relies on a rollback journal: in WAL mode, SQLite lets readers continue during an
    // exclusive transaction.
    EXPECT_FALSE(blocked->next()); // an exclusive lock keeps readers out too
    EXPECT_TRUE(other->hadError());
    EXPECT_EQ(other->lastErrorCode(), SQLITE_BUSY);
    blocked->close();

    ASSERT_TRUE(db->commit());
    EXPECT_FALSE(db->inTransaction());
    auto rs = other->executeQuery("SELECT count(*) FROM items");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 1);
}

TEST_F(DatabaseTest, FailedStatementInsideTransactionDoesNotStopCommit)
{
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->executeUpdate("INSERT INTO items (id) VALUES (1)"));
    // The unknown table is found when the statement is compiled, which leaves the transaction
    // open, so the inserts on both sides of it are committed together.
    EXPECT_FALSE(db->executeUpdate("INSERT INTO nowhere VALUES (1)"));
    EXPECT_TRUE(db->executeUpdate("INSERT INTO items (id) VALUES (2)"));
    ASSERT_TRUE(db->commit());
    // Reopening makes the count come from what was committed to the file, not from the state of
    // the connection that wrote it.
    db->close();
    ASSERT_TRUE(db->open());
    auto rs = db->executeQuery("SELECT count(*) FROM items");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 2);
}

TEST_F(DatabaseTest, RollbackDiscardsChanges)
{
    ASSERT_TRUE(db->beginTransaction());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO items (id) VALUES (1)"));
    ASSERT_TRUE(db->rollback());
    auto rs = db->executeQuery("SELECT count(*) FROM items");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 0);
}

TEST_F(DatabaseTest, TemporaryTablesInMemoryLastOnlyForTheConnection)
{
    // 2 selects memory. It is set before the table is made because changing temp_store makes
    // SQLite drop the existing temporary tables.
    ASSERT_TRUE(db->executeUpdate("PRAGMA temp_store = 2"));
    auto pragma = db->executeQuery("PRAGMA temp_store");
    ASSERT_TRUE(pragma && pragma->next());
    EXPECT_EQ(pragma->intForColumnIndex(0), 2);
    pragma->close();

    ASSERT_TRUE(db->executeUpdate("CREATE TEMP TABLE ids (id INTEGER)"));
    ASSERT_TRUE(db->executeUpdate("INSERT INTO ids (id) VALUES (?), (?)", {5, 6}));
    auto rs = db->executeQuery("SELECT sum(id) AS total FROM ids");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumn("total"), "11");
    rs->close();

    db->close();
    ASSERT_TRUE(db->open());
    // The temporary table went away with the old connection, so the query cannot be compiled and
    // gives null.
    EXPECT_EQ(db->executeQuery("SELECT * FROM ids"), nullptr);
    auto items = db->executeQuery("SELECT count(*) FROM items"); // the file's own table is still there
    ASSERT_TRUE(items && items->next());
}

TEST(DatabaseOpenTest, UnopenableFileReportsError)
{
    // Even root cannot create entries under /proc, so the open fails whichever user runs the test.
    auto db = Database::databaseWithPath("/proc/no-such-dir/x.sqlite");
    EXPECT_FALSE(db->open());
    EXPECT_TRUE(db->hadError());
    EXPECT_FALSE(db->executeQuery("SELECT 1"));
}

TEST(DatabaseOpenTest, ScriptOfSeveralStatements)
{
    auto db = Database::databaseWithPath(":memory:");
    ASSERT_TRUE(db->open());
    // SQLite compiles only the first statement of a text at a time, so a script has to be worked
    // through to its end. The count of 2 shows that both inserts ran.
    ASSERT_TRUE(db->executeStatements("CREATE TABLE a (x); INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);"));
    auto rs = db->executeQuery("SELECT count(*) FROM a");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 2);
    // An in-memory database lasts as long as its connection, so table a still exists and creating
    // it again must fail.
    EXPECT_FALSE(db->executeStatements("CREATE TABLE a (x);"));
    EXPECT_TRUE(db->lastErrorMessage().contains("already exists"));
}

} // namespace
