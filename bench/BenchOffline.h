#pragma once
// The offline benchmarks' set-up: SQL statements run on the list database's queue (waited for), and the offline
// queue pointed at a loopback server with both views on.
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/sync/APIRequest.h"
#include "offline/OfflineQueueServices.h"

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

inline void useLoopbackServer(const QString& apiBaseUrl, const QString& textServiceUrl)
{
    APIRequest::setPersistentConnections(true);
    APIRequest::setServerURLs(apiBaseUrl, textServiceUrl);
    OfflineQueueServices::install();
    setDefault(QStringLiteral("downloadWeb"), true);
    setDefault(QStringLiteral("downloadText"), true);
}

} // namespace bench
