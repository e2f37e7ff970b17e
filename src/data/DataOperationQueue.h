#pragma once
// The one serial queue that owns the list database connection and runs every database operation, one at a
// time, in the order added, on a worker thread.
#include "platform/foundation/OperationQueue.h"

#include <QString>

#include <memory>
#include <mutex>

class Database;

class DataOperationQueue : public OperationQueue {
public:
    // The shared queue; the first call opens the list database (copying the seed when there is none).
    static DataOperationQueue* mainQueue();

    // A DataOperation is marked as running in the database queue at normal priority; any operation is queued.
    void addOperation(const std::shared_ptr<Operation>& operation) override;

    // Opens Documents/marginote3.sqlite, first putting a fresh copy of the seed database in place when `reset`
    // is set or no file exists (operations still waiting are cancelled first). Returns whether the database is
    // open. A missing or unreadable seed, or a file that is not a list database, is logged and leaves the queue
    // without a connection: every operation then reports failure. Must not be called from a database
    // operation that is waiting for the queue.
    static bool createAndOpenDatabase(bool reset);

    // The open connection, or null when the database could not be opened.
    std::shared_ptr<Database> db() const;
    // Why the last open failed (empty when the database is open).
    QString openError() const;

    // Counts the opens of the database: work that names rows of one database (a "send" still on its way)
    // compares it, so it never touches a database opened after it began (a fresh copy after a sign-out).
    quint64 databaseEpoch() const;

    static QString databaseFileName(); // "marginote3.sqlite"
    static QString databasePath();     // in Documents

private:
    DataOperationQueue();
    bool openDatabase(bool reset);
    bool openDatabaseNow(bool reset);

    mutable std::mutex mutex_;
    std::shared_ptr<Database> db_;
    QString openError_;
    quint64 epoch_ = 0;
};
