#include "data/list/GetItemOperation.h"

#include "data/list/Item.h"
#include "platform/foundation/Values.h"

#include <algorithm>

bool GetItemOperation::operation()
{
    const QVariantMap& args = arguments();
    if (!args.contains("unique_id") && !args.contains("item_id") && !args.contains("url"))
        return false;
    // A zero id or an empty URL names no item (the list query treats them as not given, and would answer
    // with the whole list): no item.
    const QVariantMap params = parameters();
    if (longLongValue(params.value("item_id")) == 0 && longLongValue(params.value("unique_id")) == 0
        && stringValue(params.value("url")).isEmpty())
        return true;
    const auto list = getListWithParameters(params);
    if (!list || list->isEmpty())
        return true;
    // The first row of the query's order (a URL may match several items).
    QVariantMap first;
    int firstSortId = 0;
    for (const QVariant& value : *list) {
        const QVariantMap row = value.toMap();
        const int sortId = intValue(row.value("sort_id"));
        if (first.isEmpty() || sortId < firstSortId) {
            first = row;
            firstSortId = sortId;
        }
    }
    if (!first.contains("item_id"))
        return true;
    if (boolValue(args.value("returnDictionary"))) {
        response().insert("item", first);
    } else {
        auto item = std::make_shared<Item>(first);
        if (item->itemId())
            response().insert("item", QVariant::fromValue(ItemPtr(item)));
    }
    return true;
}
