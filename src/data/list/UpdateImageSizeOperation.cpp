/*
 * Reads four numbers from the arguments and queues one UPDATE, matched on item and image id
 * together. An image that has no row yet gains none, since UPDATE inserts nothing.
 */
#include "data/list/UpdateImageSizeOperation.h"

#include "platform/foundation/Values.h"

bool UpdateImageSizeOperation::operation()
{
    const qint64 uniqueId = longLongValue(arguments().value("unique_id"));
    const qint64 imageId = longLongValue(arguments().value("image_id"));
    const qint64 width = longLongValue(arguments().value("width"));
    const qint64 height = longLongValue(arguments().value("height"));
    if (uniqueId == 0 || imageId == 0 || width == 0 || height == 0)
        return false;
    addQuery("UPDATE item_images SET width = ?, height = ? WHERE unique_id = ? AND image_id = ?",
             {width, height, uniqueId, imageId});
    return true;
}
