#pragma once
// One item by `unique_id`, `item_id` or `url` (at least one), through the list query. Response `item`: the
// first row found, as its dictionary when `returnDictionary` is set, else as an `Item` (ItemPtr). No `item`
// when nothing matches; the operation still succeeds.
#include "data/list/GetListOperation.h"

class GetItemOperation : public GetListOperation {
public:
    using GetListOperation::GetListOperation;

    bool operation() override;
};
