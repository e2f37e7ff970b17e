#include "data/DataOperationQueue.h"

#include "data/DataOperation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QFile>

namespace {
DataOperationQueue* sharedQueue = nullptr;
std::once_flag sharedQueueOnce;

// Removes the database file and the journal files SQLite keeps beside it; a stale write-ahead log left next
// to a fresh copy would be replayed into it.
bool removeDatabaseFiles(const QString& path)
{
    bool removed = true;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                  QStringLiteral("-journal")}) {
        if (QFile::exists(path + suffix) && !QFile::remove(path + suffix))
            removed = false;
    }
    return removed;
}

// Databases written before the action queue's row ids were made unique for good have a plain `action_queue`
// table, whose row ids SQLite hands out again once the table is empty; then the reply to a send still on its
// way could name rows queued after it. Such a table is rebuilt with AUTOINCREMENT, its rows and their ids kept,
// in one transaction (a failure leaves the old table as it was).
void makeActionQueueIdsUnique(Database& db)
{
    const auto schema = db.executeQuery(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'action_queue'"));
    if (!schema)
        return;
    const QString sql = schema->next() ? schema->stringForColumnIndex(0) : QString();
    schema->close();
    if (sql.isEmpty() || sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        return;
    if (!db.beginTransaction())
        return;
    const bool rebuilt =
        db.executeStatements(QStringLiteral(
            "CREATE TABLE action_queue_unique (id INTEGER PRIMARY KEY AUTOINCREMENT, action TEXT);"
            "INSERT INTO action_queue_unique (id, action) SELECT rowid, action FROM action_queue ORDER BY rowid;"
            "DROP TABLE action_queue;"
            "ALTER TABLE action_queue_unique RENAME TO action_queue;"))
        && db.commit();
    if (!rebuilt) {
        qCWarning(lcData).noquote() << "The action queue could not be upgraded:" << db.lastErrorMessage();
        db.rollback();
    }
}
} // namespace

DataOperationQueue::DataOperationQueue()
{
    setName(QStringLiteral("DataOperationQueue"));
}

DataOperationQueue* DataOperationQueue::mainQueue()
{
    std::call_once(sharedQueueOnce, [] {
        // Kept for the life of the process.
        auto* queue = new DataOperationQueue();
        queue->setMaxConcurrentOperationCount(1);
        sharedQueue = queue;
        queue->openDatabaseNow(false);
    });
    return sharedQueue;
}

void DataOperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (auto* dataOperation = dynamic_cast<DataOperation*>(operation.get())) {
        dataOperation->setQueuePriority(OperationQueuePriority::Normal);
        dataOperation->setRunningInDataOperationQueue(true);
    }
    OperationQueue::addOperation(operation);
}

quint64 DataOperationQueue::databaseEpoch() const
{
    std::lock_guard lock(mutex_);
    return epoch_;
}

bool DataOperationQueue::createAndOpenDatabase(bool reset)
{
    return mainQueue()->openDatabase(reset);
}

QString DataOperationQueue::databaseFileName()
{
    return QStringLiteral("marginote3.sqlite");
}

QString DataOperationQueue::databasePath()
{
    return Paths::documentsDirectory() + QLatin1Char('/') + databaseFileName();
}

std::shared_ptr<Database> DataOperationQueue::db() const
{
    std::lock_guard lock(mutex_);
    return db_;
}

QString DataOperationQueue::openError() const
{
    std::lock_guard lock(mutex_);
    return openError_;
}

bool DataOperationQueue::openDatabase(bool reset)
{
    if (reset || !Paths::fileExists(databasePath()))
        cancelAllOperations(); // work queued for the old list must not run on the fresh copy
    if (OperationQueue::currentQueue() == this)
        return openDatabaseNow(reset); // already the one operation running on the connection
    // Swap the connection as an operation of the queue itself: the queue's width of one guarantees no other
    // operation is using the connection meanwhile.
    bool opened = false;
    auto swap = std::make_shared<BlockOperation>([this, reset, &opened] { opened = openDatabaseNow(reset); });
    OperationQueue::addOperation(swap);
    swap->waitUntilFinished();
    return opened;
}

bool DataOperationQueue::openDatabaseNow(bool reset)
{
    std::shared_ptr<Database> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(db_);
        db_.reset();
        openError_.clear();
    }
    if (old)
        old->close();

    const QString path = databasePath();
    auto fail = [this](const QString& why) {
        qCCritical(lcData).noquote() << "The list database cannot be opened:" << why;
        std::lock_guard lock(mutex_);
        openError_ = why;
        return false;
    };

    const bool freshCopy = reset || !Paths::fileExists(path);
    if (freshCopy) {
        const QString seed = Paths::resourcePath(databaseFileName());
        bool readable = false;
        const QByteArray seedBytes = Paths::readFile(seed, &readable);
        // The account's old list goes in any case (sign-out must not leave it behind), even when no seed can
        // take its place.
        if (!removeDatabaseFiles(path))
            return fail(QStringLiteral("cannot remove the old database at %1").arg(path));
        if (!readable || seedBytes.isEmpty())
            return fail(QStringLiteral("the seed database %1 is missing or unreadable").arg(seed));
        if (!Paths::makeDirectories(Paths::documentsDirectory())
            || !Paths::writeFileAtomically(path, seedBytes))
            return fail(QStringLiteral("cannot copy the seed database to %1").arg(path));
    }

    auto db = Database::databaseWithPath(path);
    if (!db->open())
        return fail(QStringLiteral("cannot open %1: %2").arg(path, db->lastErrorMessage()));
    // Only a real list database is used; an empty file SQLite would happily accept must not pretend to work.
    const auto check = db->executeQuery(
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'"));
    if (!check || !check->next() || check->intForColumnIndex(0) != 1) {
        const QString why = db->lastErrorMessage();
        if (check)
            check->close();
        db->close();
        if (freshCopy)
            removeDatabaseFiles(path); // a broken seed copy is not left behind
        return fail(QStringLiteral("%1 is not a list database%2").arg(path, why.isEmpty() ? QString() : ": " + why));
    }
    check->close();
    makeActionQueueIdsUnique(*db);
    // Write-ahead log with normal syncing: a committed transaction is in the log file before COMMIT returns,
    // so it survives a crash of the process (only a power loss or system crash can undo the last few, never
    // corrupt the file). Syncing the log on every commit (FULL) would cost a disk flush per action.
    // Temporary tables live in memory.
    db->executeUpdate(QStringLiteral("PRAGMA journal_mode = WAL"));
    db->executeUpdate(QStringLiteral("PRAGMA synchronous = NORMAL"));
    db->executeUpdate(QStringLiteral("PRAGMA temp_store = 2"));

    std::lock_guard lock(mutex_);
    db_ = std::move(db);
    ++epoch_;
    return true;
}
