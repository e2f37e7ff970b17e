/*
 * Reads one item's asset domains from assets_items into the response; a failed query fails the
 * operation, while an item without domains succeeds with an empty list.
 */
#include "data/list/GetAssetDomainsOperation.h"

#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QStringList>

bool GetAssetDomainsOperation::operation()
{
    const qint64 uniqueId = longLongValue(arguments().value(QStringLiteral("unique_id")));
    QStringList domains;
    if (uniqueId > 0) {
        const auto connection = openDb();
        if (!connection)
            return false;
        const auto set = connection->executeQuery(
            QStringLiteral("SELECT asset_domain FROM assets_items WHERE unique_id = ? ORDER BY asset_domain"), {uniqueId});
        if (!set || connection->hadError())
            return false;
        while (set->next())
            domains.append(set->stringForColumnIndex(0));
        // The loop may also end because of an error; without this check a partial list would pass
        // as complete.
        if (connection->hadError())
            return false;
    }
    response().insert(QStringLiteral("domains"), domains);
    return true;
}
