/*
 * Runs a derived class's work between the begin and commit of one transaction, and on each path
 * stores the result before sending the callback.
 */
#include "data/TransactionDataOperation.h"

#include "platform/foundation/Log.h"
#include "platform/sqlite/Database.h"

TransactionDataOperation::TransactionDataOperation(std::shared_ptr<Database> db) : DataOperation(std::move(db)) {}

void TransactionDataOperation::main()
{
    const auto connection = checkSafety() ? openDb() : nullptr;
    if (!connection) {
        setSuccess(false);
        sendCallback();
        return;
    }
    if (!connection->beginTransaction()) {
        qCWarning(lcData).noquote() << description() << "could not begin a transaction:"
                                    << connection->lastErrorMessage();
        setSuccess(false);
        sendCallback();
        return;
    }
    // A false result does not stop the commit, so a run can report failure while committed() gives
    // true. Only a failed commit turns a true result into false.
    bool succeeded = operation();
    willCommit();
    if (!connection->commit()) {
        qCWarning(lcData).noquote() << description() << "could not commit:" << connection->lastErrorMessage();
        connection->rollback();
        succeeded = false;
    } else {
        committed_ = true;
    }
    setSuccess(succeeded);
    sendCallback();
}

void TransactionDataOperation::willCommit() {}
