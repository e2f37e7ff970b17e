#include "data/sync/SyncPrepOperation.h"

#include "data/sync/Sync.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

bool SyncPrepOperation::operation()
{
    const int level = intForKey(arguments().value(QStringLiteral("options")).toMap(), QStringLiteral("showErrors"));
    rowIds_.clear();
    actions_.clear();

    QStringList unreadable;
    if (const auto db = openDb()) {
        if (const auto rows = db->executeQuery(QStringLiteral("SELECT rowid, action FROM action_queue ORDER BY rowid"))) {
            while (rows->next()) {
                const QString rowId = rows->stringForColumnIndex(0);
                const QVariant action = jsonValue(rows->stringForColumnIndex(1).toUtf8());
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
    if (actions_.isEmpty()) {
        dispatchMain([engine, level] { engine->sendNothing(level); });
        return false;
    }
    const QString body = QStringLiteral("actions=") + percentEscape(QString::fromUtf8(writeJson(actions_)));
    const QVariantMap info{{QStringLiteral("rowids"), rowIds_}, {QStringLiteral("actions"), actions_}};
    dispatchMain([engine, level, body, info] {
        engine->request(QStringLiteral("send"), true, body, engine,
                        [engine](const APIRequestPtr& r) { engine->sendCallback(r); }, QStringLiteral("sync"), level,
                        info);
    });
    return true;
}
