#pragma once
// Removes what the list no longer needs: the offline store's temporary folder and old cache generations (on
// background threads), asset domains no item refers to, and archived or deleted items that have no share
// awaiting an answer (rows and folder).
#include "data/list/ListDataOperation.h"

class CleanUpOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
};
