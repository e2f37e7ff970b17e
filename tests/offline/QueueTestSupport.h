#pragma once
// Ends a test's offline work before the process exits: every download cancelled and finished, the database
// queue drained and the main-thread reports run, so no background thread outlives the test's services.
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "offline/OfflineQueue.h"
#include "support/Wait.h"

namespace test {

// Runs SQL on the database queue and waits: the statements, then a select whose rows are keyed by unique_id.
class SqlOperation : public DataOperation {
public:
    QStringList statements;
    QString select;
    QVariantMap rows;
    bool operation() override
    {
        for (const QString& sql : statements)
            addQuery(sql);
        if (!select.isEmpty())
            getQuery(select, {}, rows, "$unique_id");
        return true;
    }
};

inline QVariantMap runSql(const QStringList& statements, const QString& select = QString())
{
    auto op = std::make_shared<SqlOperation>();
    op->statements = statements;
    op->select = select;
    DataOperationQueue::mainQueue()->addOperation(op);
    op->waitUntilFinished();
    return op->rows;
}

inline void drainOfflineWork()
{
    OfflineQueue* queue = OfflineQueue::mainQueue();
    queue->cancelAllOperations();
    queue->waitUntilAllOperationsAreFinished();
    queue->speedQueue()->waitUntilAllOperationsAreFinished();
    DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    runEventsFor(20);
}

} // namespace test
