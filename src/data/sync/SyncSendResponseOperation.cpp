#include "data/sync/SyncSendResponseOperation.h"

#include "data/DataOperationQueue.h"
#include "data/social/STWFriendsCache.h"
#include "data/sync/Sync.h"
#include "data/sync/SyncPrepOperation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

namespace {
// The first queued action seen by the last repeat of a send; a repeat that finds it first again stops (the
// queue did not shrink). Touched only on the database queue.
QString rememberedFirstAction;
} // namespace

void SyncSendResponseOperation::resetRememberedFirstAction()
{
    rememberedFirstAction.clear();
}

QString SyncSendResponseOperation::firstUnsentAction(quint64 epoch)
{
    const auto db = openDb();
    const auto rows = db ? db->executeQuery(QStringLiteral("SELECT rowid, action FROM action_queue ORDER BY rowid"))
                         : nullptr;
    if (!rows)
        return {};
    QString first;
    while (first.isEmpty() && rows->next()) {
        if (!SyncPrepOperation::isInFlight(epoch, rows->stringForColumnIndex(0)))
            first = rows->stringForColumnIndex(1);
    }
    rows->close();
    return first;
}

bool SyncSendResponseOperation::operation()
{
    if (!request_)
        return false;
    const QVariantMap info = request_->info();
    const QVariantList actions = listForKey(info, QStringLiteral("actions"));
    const QVariantList rowIds = listForKey(info, QStringLiteral("rowids"));
    if (actions.isEmpty() || rowIds.size() != actions.size())
        return false;
    // The rows named are those of the database the send read; a database opened since holds other rows.
    if (info.value(QStringLiteral("epoch")).toULongLong() != DataOperationQueue::mainQueue()->databaseEpoch())
        return false;
    const QVariant resultsValue = request_->JSONResponse().value(QStringLiteral("action_results"));
    if (resultsValue.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList results = resultsValue.toList();
    if (results.size() != actions.size())
        return false; // nothing is stored and every row stays queued

    bool friendsChanged = false;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QVariantMap action = actions.at(i).toMap();
        const QVariant result = results.at(i);
        const QString name = stringForKey(action, QStringLiteral("action"));
        const bool isDictionary = result.typeId() == QMetaType::QVariantMap;
        if ((name == QLatin1String("add") || name == QLatin1String("readd")) && isDictionary) {
            const QVariantMap item = result.toMap();
            const qint64 uniqueId = longLongForKey(action, QStringLiteral("unique_id"));
            resolveItemId(longLongForKey(item, QStringLiteral("item_id")), uniqueId);
            updateExtendedItem(item, uniqueId);
        } else if (name == QLatin1String("shared_to") && isDictionary) {
            const QVariantList friends = listForKey(result.toMap(), QStringLiteral("to_friends"));
            if (!friends.isEmpty()) {
                const auto cache = STWFriendsCache::getFriendsCache(*this);
                for (const QVariant& person : friends) {
                    if (person.typeId() != QMetaType::QVariantMap)
                        continue;
                    cache->updateFriendIfChanged(person.toMap());
                    friendsChanged = true;
                }
            }
        }
        // Sent: the row leaves the queue, also when the server could not carry the action out.
        addQuery(QStringLiteral("DELETE FROM action_queue WHERE rowid = ?"), {rowIds.at(i)});
    }
    if (friendsChanged)
        STWFriendsCache::getFriendsCache(*this)->updateRecents();
    return true;
}

void SyncSendResponseOperation::sendCallback()
{
    const APIRequestPtr request = request_;
    const int level = request ? request->errorReporting() : 0;
    const QVariantMap info = request ? request->info() : QVariantMap();
    const quint64 generation = info.value(QStringLiteral("generation")).toULongLong();
    const quint64 epoch = info.value(QStringLiteral("epoch")).toULongLong();
    // Stored or not, the rows this send carried are free again: deleted ones are gone, the others go next time.
    SyncPrepOperation::releaseRows(epoch, listForKey(info, QStringLiteral("rowids")));
    Sync* engine = Sync::mainDelegate();
    bool repeating = false;
    // Only the send the engine waits for repeats; a late reply to a cancelled one has been stored, and that is all.
    if (success() && committed() && engine->awaitsSend(generation)) {
        const QString first = firstUnsentAction(epoch);
        if (!first.isEmpty() && first != rememberedFirstAction) {
            // Actions were queued while this send was on its way: they go too, before the get.
            rememberedFirstAction = first;
            auto prep = std::make_shared<SyncPrepOperation>();
            prep->arguments().insert(QStringLiteral("options"),
                                     QVariantMap{{QStringLiteral("showErrors"), level},
                                                 {QStringLiteral("generation"), generation}});
            DataOperationQueue::mainQueue()->addOperation(prep);
            repeating = true;
        }
    }
    if (!repeating) {
        const bool succeeded = success() && committed();
        dispatchMain([engine, succeeded, request] { engine->sendCompleted(succeeded, request); });
    }
    ListDataOperation::sendCallback();
}
