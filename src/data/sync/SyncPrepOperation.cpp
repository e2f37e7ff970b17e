/*
 * Turns the stored action queue into one server call. The read skips rows held in a process-wide
 * set, parses the others, and either reports an empty round or marks its rows in that set and
 * posts the call to the main thread. The row ids, actions, round and database epoch travel in the
 * request's info, from which the reply's operation deletes the rows and releases them here.
 */
#include "data/sync/SyncPrepOperation.h"

#include "data/DataOperationQueue.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QSet>

namespace {
// Rows in flight, by database epoch and row id.
std::mutex inFlightMutex;
// The epoch is part of the key because another database can use the same row ids. Guarded by
// inFlightMutex.
QSet<QPair<quint64, QString>> inFlight;
} // namespace

bool SyncPrepOperation::isInFlight(quint64 epoch, const QString& rowId)
{
    std::lock_guard lock(inFlightMutex);
    return inFlight.contains({epoch, rowId});
}

void SyncPrepOperation::releaseRows(quint64 epoch, const QVariantList& rowIds)
{
    std::lock_guard lock(inFlightMutex);
    for (const QVariant& rowId : rowIds)
        inFlight.remove({epoch, rowId.toString()});
}

void SyncPrepOperation::releaseAllRows()
{
    std::lock_guard lock(inFlightMutex);
    inFlight.clear();
}

bool SyncPrepOperation::operation()
{
    const QVariantMap options = arguments().value(QStringLiteral("options")).toMap();
    const int level = intForKey(options, QStringLiteral("showErrors"));
    const quint64 generation = options.value(QStringLiteral("generation")).toULongLong();
    const quint64 epoch = DataOperationQueue::mainQueue()->databaseEpoch();
    rowIds_.clear();
    actions_.clear();

    QStringList unreadable;
    if (const auto db = openDb()) {
        if (const auto rows = db->executeQuery(QStringLiteral("SELECT rowid, action FROM action_queue ORDER BY rowid"))) {
            while (rows->next()) {
                const QString rowId = rows->stringForColumnIndex(0);
                if (isInFlight(epoch, rowId))
                    continue; // an earlier send carries it; its reply decides
                const QVariant action = jsonValue(rows->stringForColumnIndex(1).toUtf8());
                // Valid JSON that is not an object is refused too. With rows 4, 5 and 6, where 5
                // is in flight and 6 holds [1], only 4 is sent and 6 is marked for deletion.
                if (action.typeId() != QMetaType::QVariantMap) {
                    unreadable.append(rowId);
                    continue;
                }
                rowIds_.append(rowId);
                actions_.append(action);
            }
            rows->close();
        }
    }
    // A row that is not an action can never be sent; it leaves the queue rather than stay in front of it.
    for (const QString& rowId : unreadable) {
        qCWarning(lcData) << "removing a queued action that is not valid JSON, row" << rowId;
        addQuery(QStringLiteral("DELETE FROM action_queue WHERE rowid = ?"), {rowId});
    }

    Sync* engine = Sync::mainDelegate();
    // Also reached when the database does not open or the query fails, so the engine still gets an
    // answer for this round.
    if (actions_.isEmpty()) {
        dispatchMain([engine, level, generation] { engine->sendNothing(level, generation); });
        return false;
    }
    {
        // Marked before the call is posted, so a read that runs before the main thread gets to it
        // already skips these rows.
        std::lock_guard lock(inFlightMutex);
        for (const QString& rowId : rowIds_)
            inFlight.insert({epoch, rowId});
    }
    const QString body = QStringLiteral("actions=") + percentEscape(QString::fromUtf8(writeJson(actions_)));
    const QVariantMap info{{QStringLiteral("rowids"), rowIds_}, {QStringLiteral("actions"), actions_},
                           {QStringLiteral("generation"), generation}, {QStringLiteral("epoch"), epoch}};
    // Engine state belongs to the main thread; the lambda holds copies, so it does not depend on
    // this operation still existing.
    dispatchMain([engine, level, body, info] {
        engine->request(QStringLiteral("send"), true, body, engine,
                        [engine](const APIRequestPtr& r) { engine->sendCallback(r); }, QStringLiteral("sync"), level,
                        info);
    });
    return true;
}
