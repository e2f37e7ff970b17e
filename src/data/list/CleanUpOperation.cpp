#include "data/list/CleanUpOperation.h"

#include "data/list/ListServices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

namespace {
// The first column of every row; nothing when the query fails.
std::optional<QStringList> column(Database& db, const QString& sql)
{
    const auto set = db.executeQuery(sql);
    if (!set || db.hadError())
        return std::nullopt;
    QStringList values;
    while (set->next())
        values.append(set->stringForColumnIndex(0));
    if (db.hadError())
        return std::nullopt;
    return values;
}
} // namespace

bool CleanUpOperation::operation()
{
    dispatchGlobal(DispatchPriority::Background, [] { ListServices::shared()->clearTemp(); });
    dispatchGlobal(DispatchPriority::Background, [] { ListServices::shared()->clearOldCaches(); });

    const auto connection = openDb();
    if (!connection)
        return true;

    // Asset domains that no item refers to any more.
    if (const auto domains = column(*connection, QStringLiteral(
                                        "SELECT DISTINCT a.asset_domain FROM assets a LEFT OUTER JOIN assets_items ai "
                                        "ON (ai.asset_domain = a.asset_domain) WHERE ai.unique_id IS NULL"))) {
        for (const QString& domain : *domains) {
            ListServices::shared()->removeAssetDomain(domain);
            addQuery("DELETE FROM assets WHERE asset_domain = ?", {domain});
        }
    }

    // Archived and deleted items, unless a friend's share of them still awaits an answer. The shares table is
    // asked too, so an item whose flag was not kept up to date is not lost with its share.
    if (const auto ids = column(*connection, QStringLiteral(
                                    "SELECT unique_id FROM items WHERE status != 0 AND has_pending_share = 0 AND NOT "
                                    "EXISTS (SELECT 1 FROM shared_items s WHERE s.unique_id = items.unique_id AND "
                                    "s.status = 0)"))) {
        for (const QString& id : *ids)
            removeItem(longLongValue(id));
    }
    return true;
}
