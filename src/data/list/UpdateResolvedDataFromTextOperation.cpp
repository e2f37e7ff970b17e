/*
 * Checks the reply's `item` before passing it on for storing. The unique id comes from the
 * arguments, not from the reply.
 */
#include "data/list/UpdateResolvedDataFromTextOperation.h"

#include "platform/foundation/Values.h"

bool UpdateResolvedDataFromTextOperation::operation()
{
    const QVariantMap reply = mapForKey(arguments(), "JSONResponse");
    const QVariant item = reply.value("item");
    if (item.typeId() != QMetaType::QVariantMap || isAbsentOrNull(item.toMap().value("item_id")))
        return false;
    updateExtendedItem(item.toMap(), longLongValue(arguments().value("unique_id")));
    return true;
}
