#pragma once
// Helpers of the offline queue's tests: SQL on the database queue, the state a test starts from, and the end of a
// test's background work before the process exits, so no background thread outlives the test's services.
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/sync/APIRequestQueue.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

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

// What a test of the offline queue starts from, as a process of its own with a fresh home would give it (the
// tests of a program share the process, its home and the shared queue): an empty list (a fresh copy of the seed,
// as a sign-out leaves it), no trace of an earlier pass (its time, a rescan or a retry of every item, a question
// about cellular data) and the download settings not set. Call it once the earlier test's work has ended.
inline void startWithAnEmptyList()
{
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)) << DataOperationQueue::mainQueue()->openError().toStdString();
    UserDefaults::standardUserDefaults().removeObjectsForKeys(
        {"lastDownloadListTime", "downloadAuto", "downloadWeb", "downloadText", "autoOnlyWifi"});
    OfflineQueue* queue = OfflineQueue::mainQueue();
    queue->setRescanAllNextTime(false);
    queue->setRetryAllNextTime(false);
    queue->setShouldAskAboutDataBeforeDownloading(false);
}

// Ends every piece of background work a test may have set going: the offline lanes (cancelled), the database
// queue and the shared server-call queue (a first use of the login templates fetches them there). The main
// thread keeps running its events while it waits: work in these queues may itself wait for the main thread (a
// failed server call's error handling, a main-thread hop), so a blocking wait could never end. Work left running
// past the test would meet the application object and the test's servers being torn down.
inline void drainOfflineWork(int timeoutMs = 20000)
{
    OfflineQueue* queue = OfflineQueue::mainQueue();
    OperationQueue& requests = APIRequestQueue::shared()->requests();
    const auto idle = [&] {
        // A pass still on the database queue may queue downloads after a cancel: cancel whatever appears.
        if (queue->operationCount() > 0 || queue->speedQueue()->operationCount() > 0)
            queue->cancelAllOperations();
        return queue->operationCount() == 0 && queue->speedQueue()->operationCount() == 0
            && DataOperationQueue::mainQueue()->operationCount() == 0 && requests.operationCount() == 0;
    };
    queue->cancelAllOperations();
    EXPECT_TRUE(waitUntil(idle, timeoutMs)) << "background work outlived the test";
    // Nothing is queued any more: these return once the workers let go of the finished operations.
    for (OperationQueue* q : {static_cast<OperationQueue*>(queue), queue->speedQueue(),
                              static_cast<OperationQueue*>(DataOperationQueue::mainQueue()), &requests})
        q->waitUntilAllOperationsAreFinished();
    runEventsFor(20);
}

// Waits for a queue while the main thread keeps running its events (its work may hop to the main thread).
inline bool drainQueue(OperationQueue* queue, int timeoutMs = 20000)
{
    const bool emptied = waitUntil([&] { return queue->operationCount() == 0; }, timeoutMs);
    if (emptied)
        queue->waitUntilAllOperationsAreFinished();
    return emptied;
}

} // namespace test
