#pragma once
// Helpers for tests of the list database: a fresh list per test, running work on the database queue and
// waiting for it, committing actions, and reading tables back.
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/list/ListDataOperation.h"
#include "data/list/ListServices.h"
#include "platform/foundation/Json.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

namespace listtest {

// Runs a function on the database queue as an operation of its own.
class BlockDataOperation : public DataOperation {
public:
    explicit BlockDataOperation(std::function<bool(DataOperation&)> work) : work_(std::move(work)) {}
    bool operation() override { return work_ ? work_(*this) : false; }

private:
    std::function<bool(DataOperation&)> work_;
};

// Adds the operation to the database queue and waits for its report on the main thread. Returns whether it
// reported in time.
inline bool runAndWait(const std::shared_ptr<DataOperation>& operation, int timeoutMs = 5000)
{
    auto reported = std::make_shared<bool>(false);
    operation->setCallback([reported](const DataOperationPtr&) { *reported = true; });
    DataOperationQueue::mainQueue()->addOperation(operation);
    return test::waitUntil([reported] { return *reported; }, timeoutMs);
}

// Waits until every operation queued so far has run and reported.
inline bool drainQueue()
{
    return runAndWait(std::make_shared<BlockDataOperation>([](DataOperation&) { return true; }));
}

// Rows of a query on the database queue (column -> text), in order.
// Commits an action and waits until its database operation has run.
inline ActionPtr commit(const QString& name, const QVariantMap& data)
{
    ActionPtr action = Action::action(name, data);
    action->commitAction();
    EXPECT_TRUE(drainQueue());
    return action;
}

inline QList<QVariantMap> rows(const QString& sql, const QVariantList& arguments = {})
{
    QList<QVariantMap> result;
    auto read = std::make_shared<BlockDataOperation>([&](DataOperation& op) {
        const auto set = op.db()->executeQuery(sql, arguments);
        if (!set)
            return false;
        while (set->next())
            result.append(set->resultDict());
        return true;
    });
    EXPECT_TRUE(runAndWait(read));
    EXPECT_TRUE(read->success()) << sql.toStdString();
    return result;
}

inline QString value(const QString& sql, const QVariantList& arguments = {})
{
    const auto found = rows(sql, arguments);
    return found.isEmpty() ? QString() : found.first().value(found.first().firstKey()).toString();
}

// The first column of every row of a query, as text, in order.
inline QStringList column(const QString& sql)
{
    QStringList values;
    for (const QVariantMap& row : rows(sql))
        values.append(row.value(row.firstKey()).toString());
    return values;
}

inline void execute(const QString& sql, const QVariantList& arguments = {})
{
    auto write = std::make_shared<BlockDataOperation>([&](DataOperation& op) {
        return op.db()->executeUpdate(sql, arguments);
    });
    EXPECT_TRUE(runAndWait(write));
    EXPECT_TRUE(write->success()) << sql.toStdString();
}

// The queued actions, parsed, oldest first.
inline QList<QVariantMap> queuedActions()
{
    QList<QVariantMap> actions;
    for (const QVariantMap& row : rows("SELECT rowid, action FROM action_queue ORDER BY rowid"))
        actions.append(jsonValue(row.value("action").toString().toUtf8()).toMap());
    return actions;
}

// A fresh list from the seed, a fresh id counter and recording services for every test.
class ListDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = std::make_shared<RecordingListServices>();
        ListServices::setShared(services);
        // Sends reach the recording services, not a sync engine an earlier test of the process hooked in.
        ListServices::setSendHook(nullptr);
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)) << DataOperationQueue::mainQueue()->openError().toStdString();
        ListDataOperation::resetUniqueIdCounter();
    }
    void TearDown() override
    {
        drainQueue();
        ListServices::setShared(nullptr);
    }

    std::shared_ptr<RecordingListServices> services;
};

} // namespace listtest
