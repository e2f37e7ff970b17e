#pragma once
// Stores what the article text service resolved about an item. Arguments `JSONResponse` (the reply) and
// `unique_id`; false unless the reply's `item` is a dictionary with an `item_id`.
#include "data/list/ListDataOperation.h"

class UpdateResolvedDataFromTextOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
};
