#pragma once
// The one schema upgrade the program performs: lists from before the friends' shares (versions 4.0 to 4.4)
// get the items' `status` and `has_pending_share` columns and the `ac_emails`, `friends` and `shared_items`
// tables. Statements that fail because their column or table is already there are ignored, and existing
// values are never overwritten, so running it twice changes nothing.
#include "data/list/ListDataOperation.h"

class UpgradeTo45Operation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;
    bool operation() override;
};
