#pragma once
// Runs SQL statements on the list database's queue and waits for them (the benchmarks' list set-up).
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"

#include <QStringList>

#include <memory>

namespace bench {

class SqlStatements final : public DataOperation {
public:
    QStringList statements;
    bool operation() override
    {
        for (const QString& sql : statements)
            addQuery(sql);
        return true;
    }
};

inline void runSql(const QStringList& statements)
{
    auto op = std::make_shared<SqlStatements>();
    op->statements = statements;
    DataOperationQueue::mainQueue()->addOperation(op);
    op->waitUntilFinished();
}

} // namespace bench
