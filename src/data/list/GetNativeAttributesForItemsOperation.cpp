/*
 * Looks up the download states of the given items with one query per item and gathers the rows
 * found under each item's id as text.
 */
#include "data/list/GetNativeAttributesForItemsOperation.h"

#include "platform/foundation/Values.h"

bool GetNativeAttributesForItemsOperation::operation()
{
    const QVariant given = arguments().value("list");
    // A missing or differently typed list fails the operation, while an empty dictionary succeeds
    // with empty attributes.
    if (given.typeId() != QMetaType::QVariantMap)
        return false;
    QVariantMap attributes;
    for (const QVariant& value : given.toMap()) {
        const QVariantMap item = value.toMap();
        if (isAbsentOrNull(item.value("item_id")))
            continue;
        const QString itemId = stringValue(item.value("item_id"));
        if (const auto row = getQueryRow("SELECT unique_id, offline_web, offline_text FROM items WHERE item_id = ?",
                                         {longLongValue(item.value("item_id"))}))
            attributes.insert(itemId, *row);
    }
    response().insert("attributes", attributes);
    return true;
}
