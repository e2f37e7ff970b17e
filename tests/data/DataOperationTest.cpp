// The database operation framework: reporting, transactions, statement helpers, the queue's order, and
// opening the list database from its seed (including the failures that must not pretend to work).
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/TransactionDataOperation.h"
#include "data/list/ListTestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

using listtest::BlockDataOperation;
using listtest::ListDatabaseTest;
using listtest::runAndWait;

namespace {

// Drives database operations through the shared DataOperationQueue and checks what they leave in
// the list database and what they report back. Most tests wrap a lambda in an operation, queue it,
// wait for it, and then read the result with the listtest helpers. The lambdas run on the queue
// while reports arrive on the main thread, so a test has to run events before it can judge whether
// a report came. Lambdas capture test locals by reference, so a test must wait for its operations
// before those locals go away. The queue and its file are shared, so a test that breaks the
// database has to put a working one back.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Both slots raise this count, so zero proves that neither of them was reached.
    int calls = 0;
    bool onMainThread = false;
    DataOperationPtr received;

public slots:
    void operationFinished(DataOperationPtr operation)
    {
        ++calls;
        onMainThread = isMainThread();
        received = operation;
    }
    // Has a slot's name but takes an int where an operation is delivered. It counts its calls so
    // that a delivery made on the name alone would show up.
    void wrongSignature(int) { ++calls; }
};

// Restores $STW_RESOURCES when the test ends.
class ResourcesOverride {
public:
    // The members are initialised before the body runs, so the old value is saved before qputenv
    // overwrites it.
    explicit ResourcesOverride(const QString& folder)
        : had_(qEnvironmentVariableIsSet("STW_RESOURCES")), old_(qgetenv("STW_RESOURCES"))
    {
        qputenv("STW_RESOURCES", folder.toUtf8());
    }
    // Tells a variable that was unset from one that was set but empty, since qgetenv gives an
    // empty array for both. Writing back an empty value would leave the variable set.
    ~ResourcesOverride()
    {
        if (had_)
            qputenv("STW_RESOURCES", old_);
        else
            qunsetenv("STW_RESOURCES");
    }

private:
    bool had_;
    QByteArray old_;
};

using DataOperationTest = ListDatabaseTest;

TEST_F(DataOperationTest, CallbackGetsResponseOnceOnTheMainThread)
{
    auto op = std::make_shared<BlockDataOperation>([](DataOperation& self) {
        self.response().insert("answer", 42);
        return true;
    });
    // Plain variables are enough here because the callback runs on the main thread, which is also
    // the one waiting; onMain checks exactly that.
    int calls = 0;
    bool onMain = false;
    op->setCallback([&](const DataOperationPtr& done) {
        ++calls;
        onMain = isMainThread();
        EXPECT_TRUE(done->success());
        EXPECT_EQ(done->response().value("answer").toInt(), 42);
    });
    DataOperationQueue::mainQueue()->addOperation(op);
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }));
    op->sendCallback(); // a second report request changes nothing
    // Gives a second report time to arrive. Without running events here, calls would still be 1
    // even if another report had been posted.
    test::runEventsFor(50);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(op->callback()) << "the callback is dropped after it ran";
}

// Answers and Destroyed use the same valid selector; they differ in whether the receiver still
// exists when the report is due. NoDelegate sets neither a selector nor a delegate.
enum class DelegateCase { Answers, WrongSignature, UnknownSelector, Destroyed, NoDelegate };

class DataOperationDelegateTest : public ListDatabaseTest, public ::testing::WithParamInterface<DelegateCase> {};

TEST_P(DataOperationDelegateTest, DelegateReceivesOnlyWhenItAnswersTheSelector)
{
    auto receiver = std::make_unique<Receiver>();
    // Atomic because the block sets it on the queue's thread while the main thread polls it.
    std::atomic<bool> ran{false};
    auto op = std::make_shared<BlockDataOperation>([&](DataOperation&) {
        ran = true;
        return true;
    });
    switch (GetParam()) {
    case DelegateCase::Answers:
    case DelegateCase::Destroyed:
        op->setSelector("operationFinished");
        break;
    case DelegateCase::WrongSignature:
        op->setSelector("wrongSignature");
        break;
    case DelegateCase::UnknownSelector:
        op->setSelector("noSuchMethod");
        break;
    case DelegateCase::NoDelegate:
        break;
    }
    if (GetParam() != DelegateCase::NoDelegate)
        op->setDelegate(receiver.get());
    DataOperationQueue::mainQueue()->addOperation(op);
    if (GetParam() == DelegateCase::Destroyed)
        receiver.reset(); // gone before the report arrives
    ASSERT_TRUE(test::waitUntil([&] { return ran.load() && op->isFinished(); }));
    ASSERT_TRUE(listtest::drainQueue()); // the report, if any, was posted before the drain's
    // The receiver pointer is null in the Destroyed case, so there is no count to read; that case
    // passes by running the operation and draining the queue without touching the dead object.
    if (GetParam() == DelegateCase::Answers) {
        EXPECT_EQ(receiver->calls, 1);
        EXPECT_TRUE(receiver->onMainThread);
        EXPECT_EQ(receiver->received.get(), op.get());
    } else if (receiver) {
        EXPECT_EQ(receiver->calls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Delegates, DataOperationDelegateTest,
                         ::testing::Values(DelegateCase::Answers, DelegateCase::WrongSignature,
                                           DelegateCase::UnknownSelector, DelegateCase::Destroyed,
                                           DelegateCase::NoDelegate));

// Queues three statements, the middle one naming a table that does not exist, and still returns
// true. The broken-seed test reuses it to show that a transaction also fails when there is no
// database.
class TransactionOperation : public TransactionDataOperation {
public:
    bool operation() override
    {
        addQuery("INSERT INTO tags (tag) VALUES (?)", {"before"});
        addQuery("INSERT INTO no_such_table VALUES (1)");
        addQuery("INSERT INTO tags (tag) VALUES (?)", {"after"});
        return true;
    }
};

// A failing statement does not roll back its neighbours: the rows queued before and after it are
// both stored, and the operation still counts as successful and committed.
TEST_F(DataOperationTest, TransactionWithAFailedStatementCommitsTheRestAndReports)
{
    auto op = std::make_shared<TransactionOperation>();
    ASSERT_TRUE(runAndWait(op));
    EXPECT_TRUE(op->success());
    EXPECT_TRUE(op->committed());
    const auto tags = listtest::rows("SELECT tag FROM tags ORDER BY tag");
    ASSERT_EQ(tags.size(), 2);
    // The rows come back sorted by tag, so "after" precedes "before" although it was inserted
    // later.
    EXPECT_EQ(tags[0].value("tag"), "after");
    EXPECT_EQ(tags[1].value("tag"), "before");
}

// Results are collected inside the operation, where the database is available, and checked after
// it has finished.
TEST_F(DataOperationTest, QueryHelpers)
{
    listtest::execute("INSERT INTO item_tags (unique_id, tag) VALUES (2041, 'news'), (2041, 'tech'), (7, 'news')");
    listtest::execute("INSERT INTO items (unique_id, item_id, title) VALUES (2041, 9, NULL)");
    std::optional<QString> value, noRow, broken;
    std::optional<QVariantMap> row, noRowDict;
    QVariantMap merged, mergedValues;
    // Each flag starts as the opposite of the expected result, so the checks below hold only if
    // the helper's return value was really stored.
    bool mergedOk = false, brokenMerge = true;
    auto op = std::make_shared<BlockDataOperation>([&](DataOperation& self) {
        value = self.getQueryValue("SELECT item_id FROM items WHERE unique_id = ?", {2041});
        noRow = self.getQueryValue("SELECT item_id FROM items WHERE unique_id = ?", {1});
        broken = self.getQueryValue("SELECT nothing FROM nowhere");
        row = self.getQueryRow("SELECT unique_id, item_id, title FROM items");
        noRowDict = self.getQueryRow("SELECT * FROM items WHERE unique_id = 0");
        // Each $name in the path is replaced by that column's value, and the whole row is stored
        // at the end. The row (2041, news) lands at 2041 → tags → news, next to 2041 → tags →
        // tech, while (7, news) gets its own top-level key.
        mergedOk = self.getQuery("SELECT unique_id, tag FROM item_tags ORDER BY rowid", {}, merged,
                                 "$unique_id.tags.$tag");
        // With a column named as the last argument, the leaf is that column's value and not the
        // row. Both 2041 rows share the path "2041", so "news" is stored first and "tech" then
        // takes its place.
        self.getQuery("SELECT unique_id, tag FROM item_tags ORDER BY rowid", {}, mergedValues, "$unique_id", "tag");
        QVariantMap unused;
        brokenMerge = self.getQuery("SELECT broken FROM", {}, unused, "$x");
        return true;
    });
    ASSERT_TRUE(runAndWait(op));
    // Values come back as text: the integer 9 is read as "9".
    EXPECT_EQ(value, QString("9"));
    // A query without rows and a query that cannot run both give an empty optional, so this
    // helper's result alone does not tell them apart.
    EXPECT_FALSE(noRow);
    EXPECT_FALSE(broken);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("unique_id"), "2041");
    EXPECT_FALSE(row->contains("title")) << "NULL columns are left out";
    EXPECT_FALSE(noRowDict);
    EXPECT_TRUE(mergedOk);
    EXPECT_EQ(merged.value("2041").toMap().value("tags").toMap().value("news").toMap().value("tag"), "news");
    EXPECT_EQ(merged.value("2041").toMap().value("tags").toMap().size(), 2);
    EXPECT_EQ(merged.value("7").toMap().value("tags").toMap().keys(), QStringList{"news"});
    EXPECT_EQ(mergedValues.value("2041"), "tech") << "a later row at the same path replaces an earlier one";
    EXPECT_FALSE(brokenMerge);
}

TEST_F(DataOperationTest, OperationsRunOneAtATimeInOrderAndMayQueueMore)
{
    std::mutex mutex;
    QList<int> order;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::vector<std::shared_ptr<BlockDataOperation>> operations;
    for (int i = 0; i < 20; ++i) {
        operations.push_back(std::make_shared<BlockDataOperation>([&, i](DataOperation&) {
            // Each operation raises the counter on entry and lowers it on exit, so two overlapping
            // ones would record a 2. The short sleep that follows widens the window in which an
            // overlap could be seen.
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            QThread::usleep(200);
            if (i == 0) // queued from inside: runs after everything already waiting
                DataOperationQueue::mainQueue()->addOperation(std::make_shared<BlockDataOperation>([&](DataOperation&) {
                    std::lock_guard lock(mutex);
                    order.append(100);
                    return true;
                }));
            {
                std::lock_guard lock(mutex);
                order.append(i);
            }
            --running;
            return true;
        }));
    }
    // All twenty wait before the first starts, so the one queued from inside lands behind them.
    DataOperationQueue::mainQueue()->setSuspended(true);
    for (const auto& op : operations)
        DataOperationQueue::mainQueue()->addOperation(op);
    DataOperationQueue::mainQueue()->setSuspended(false);
    // Waits for 21 entries: the twenty operations and the one queued from inside. The list is
    // filled on the queue's thread, so even this check takes the lock.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 21;
    }));
    QList<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.append(i);
    // Operation 0 queues the extra one while 1 to 19 are already waiting, so 100 has to come after
    // 19 and not straight after 0.
    expected.append(100);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(mostAtOnce.load(), 1);
}

// Calls start() directly on the test's thread instead of going through the queue. Debug builds
// must abort with a message; release builds must return with success false. The block must not run
// in either case.
TEST_F(DataOperationTest, RunningOutsideTheDatabaseQueueIsRefused)
{
    std::atomic<bool> ran{false};
    auto op = std::make_shared<BlockDataOperation>([&](DataOperation&) {
        ran = true;
        return true;
    });
#ifndef QT_NO_DEBUG
    // The threadsafe style starts the test program afresh for the death check instead of only
    // forking, which matters because this process may already have a queue thread running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(op->start(), "run in improper NSOperationQueue");
#else
    op->start();
    EXPECT_FALSE(op->success());
#endif
    EXPECT_FALSE(ran.load());
}

// SQLite reports synchronous NORMAL as 1 and temp_store MEMORY as 2. Write-ahead logging is
// remembered in the file, but the other two belong to the connection and must be set at each open.
TEST_F(DataOperationTest, OpensWithWriteAheadLogAndNormalSync)
{
    EXPECT_EQ(listtest::value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(listtest::value("PRAGMA synchronous"), "1");
    EXPECT_EQ(listtest::value("PRAGMA temp_store"), "2");
}

// Passing false means keep what is there: the first reopening finds the file and its row, the
// second finds no file and starts from the seed.
TEST_F(DataOperationTest, WithoutAFileTheSeedIsCopiedAndWithOneTheFileIsKept)
{
    listtest::execute("INSERT INTO tags (tag) VALUES ('kept')");
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(false));
    EXPECT_EQ(listtest::value("SELECT tag FROM tags"), "kept");

    // Remove the file behind the queue's back (closing the connection first) and open again.
    ASSERT_TRUE(runAndWait(std::make_shared<BlockDataOperation>([](DataOperation& op) { return op.db()->close(); })));
    // In write-ahead mode, committed rows can still sit in the -wal file, so all three files go;
    // otherwise remains of the old database would lie beside the new one.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(DataOperationQueue::databasePath() + suffix);
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(false));
    // The empty tags table shows that the old row is gone, and the action_queue table below shows
    // that the new file has the list's tables and is not just an empty database.
    EXPECT_EQ(listtest::value("SELECT COUNT(*) FROM tags"), "0");
    EXPECT_EQ(listtest::value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'action_queue'"),
              "1");
}

TEST_F(DataOperationTest, ResetCancelsWaitingOperationsAndReplacesTheFile)
{
    listtest::execute("INSERT INTO tags (tag) VALUES ('old account')");
    std::atomic<bool> blockerStarted{false};
    // Occupies the queue so that the five operations added later are still waiting when the reset
    // comes. It ends only when cancelled, so a reset that did not cancel running operations would
    // hang here.
    auto blocker = std::make_shared<BlockDataOperation>([&](DataOperation& self) {
        blockerStarted = true;
        while (!self.isCancelled()) // the reset cancels it; until then it holds the queue
            QThread::usleep(100);
        return true;
    });
    DataOperationQueue::mainQueue()->addOperation(blocker);
    // The blocker must be running before the reset, or it would be cancelled as one more waiting
    // operation and the running case would go untested.
    ASSERT_TRUE(test::waitUntil([&] { return blockerStarted.load(); }));
    std::atomic<int> waitingRan{0};
    int waitingReported = 0;
    for (int i = 0; i < 5; ++i) {
        auto waiting = std::make_shared<BlockDataOperation>([&](DataOperation&) {
            ++waitingRan;
            return true;
        });
        waiting->setCallback([&](const DataOperationPtr&) { ++waitingReported; });
        DataOperationQueue::mainQueue()->addOperation(waiting);
    }
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
    // Lets any stray report arrive before the counts are read; a cancelled operation must neither
    // run nor call back.
    ASSERT_TRUE(listtest::drainQueue());
    EXPECT_EQ(waitingRan.load(), 0);
    EXPECT_EQ(waitingReported, 0);
    EXPECT_EQ(listtest::value("SELECT COUNT(*) FROM tags"), "0");
}

// The parameter names the kind of bad seed that the test body puts in a temporary resources
// folder.
class BrokenSeedTest : public ListDatabaseTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The test leaves the queue without an open database, and later tests share that queue, so a
    // fresh list is created once the base fixture has finished.
    void TearDown() override
    {
        ListDatabaseTest::TearDown();
        DataOperationQueue::createAndOpenDatabase(true); // back to a working list for later tests
    }
};

TEST_P(BrokenSeedTest, FailsClearlyAndEveryOperationReportsFailure)
{
    // Puts a working database with data in place first, so the test also shows that a failed reset
    // does not fall back to the old account's list.
    listtest::execute("INSERT INTO tags (tag) VALUES ('old account')");
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    const QString kind = GetParam();
    if (kind == "garbage") {
        QFile file(resources.filePath(DataOperationQueue::databaseFileName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a database, just text that happens to sit where the seed should be");
    } else if (kind == "empty database") {
        // A valid SQLite file without the list's tables. It opens without error, so the failure
        // has to come from checking its contents.
        auto db = Database::databaseWithPath(resources.filePath(DataOperationQueue::databaseFileName()));
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE unrelated (x)"));
        db->close();
    } // "missing": no file at all
    {
        // The override lasts only for this block, so the reset in TearDown finds the usual
        // resources folder again.
        ResourcesOverride override(resources.path());
        EXPECT_FALSE(DataOperationQueue::createAndOpenDatabase(true));
    }
    EXPECT_FALSE(DataOperationQueue::mainQueue()->openError().isEmpty());
    EXPECT_EQ(DataOperationQueue::mainQueue()->db(), nullptr);

    std::atomic<bool> ran{false};
    auto op = std::make_shared<BlockDataOperation>([&](DataOperation&) {
        ran = true;
        return true;
    });
    // Starts from true so that the false expected below must have been set by the refused run and
    // cannot be a leftover initial value.
    op->setSuccess(true);
    ASSERT_TRUE(runAndWait(op));
    EXPECT_FALSE(op->success());
    EXPECT_FALSE(ran.load());
    auto transaction = std::make_shared<TransactionOperation>();
    ASSERT_TRUE(runAndWait(transaction));
    EXPECT_FALSE(transaction->success());
    EXPECT_FALSE(QFile::exists(DataOperationQueue::databasePath())) << "no database is left to pretend it works";
}

// These strings must match the ones compared in the test body; a kind that matches neither branch
// runs as "missing".
INSTANTIATE_TEST_SUITE_P(Seeds, BrokenSeedTest, ::testing::Values("missing", "garbage", "empty database"));

} // namespace

#include "DataOperationTest.moc"
