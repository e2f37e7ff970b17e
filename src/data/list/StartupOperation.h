#pragma once
// Once per launch: when the offline folder had to be created, no item can still have its downloads, so every
// item's download states are reset.
#include "data/list/ListDataOperation.h"

class StartupOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
};
