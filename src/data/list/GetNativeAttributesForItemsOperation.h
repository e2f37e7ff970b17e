#pragma once
// The download states of a batch of items. Argument `list`: a dictionary whose values are item dictionaries.
// Response `attributes`: item id (text) -> { unique_id, offline_web, offline_text } for every item found.
#include "data/list/ListDataOperation.h"

class GetNativeAttributesForItemsOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
};
