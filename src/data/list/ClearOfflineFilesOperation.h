#pragma once
// Forgets every download: resets the items' download states, empties the asset tables, moves the offline store
// to a fresh cache generation, tells the screens ("listNeedsRefresh", then "cacheWasCleared") and queues a
// clean-up.
#include "data/list/ListDataOperation.h"

class ClearOfflineFilesOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
};
