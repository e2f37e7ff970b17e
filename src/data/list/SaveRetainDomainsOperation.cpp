#include "data/list/SaveRetainDomainsOperation.h"

#include "platform/foundation/Values.h"

#include <QSet>

#include <utility>

bool SaveRetainDomainsOperation::operation()
{
    const QVariant given = arguments().value("retainDomains");
    if (given.typeId() != QMetaType::QVariantList)
        return false;
    // A page lists its domain once for every asset it asks for: each domain, and each item's use of it, is
    // written once (writing it again would leave the same rows).
    QSet<QString> domains;
    QSet<std::pair<qint64, QString>> uses;
    for (const QVariant& value : given.toList()) {
        const QVariantMap entry = value.toMap();
        const QString domain = stringValue(entry.value("domain"));
        if (domain.isEmpty())
            continue;
        if (!domains.contains(domain)) {
            domains.insert(domain);
            addQuery("REPLACE INTO assets (asset_domain) VALUES (?)", {domain});
        }
        const qint64 uniqueId = longLongValue(entry.value("unique_id"));
        if (uniqueId != 0 && !uses.contains({uniqueId, domain})) {
            uses.insert({uniqueId, domain});
            addQuery("REPLACE INTO assets_items (unique_id, asset_domain) VALUES (?,?)", {uniqueId, domain});
        }
    }
    return true;
}
