#include "data/list/SaveRetainDomainsOperation.h"

#include "platform/foundation/Values.h"

bool SaveRetainDomainsOperation::operation()
{
    const QVariant given = arguments().value("retainDomains");
    if (given.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant& value : given.toList()) {
        const QVariantMap entry = value.toMap();
        const QString domain = stringValue(entry.value("domain"));
        if (domain.isEmpty())
            continue;
        addQuery("REPLACE INTO assets (asset_domain) VALUES (?)", {domain});
        const qint64 uniqueId = longLongValue(entry.value("unique_id"));
        if (uniqueId != 0)
            addQuery("REPLACE INTO assets_items (unique_id, asset_domain) VALUES (?,?)", {uniqueId, domain});
    }
    return true;
}
