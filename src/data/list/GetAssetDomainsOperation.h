#pragma once
// The asset domains recorded for one item (argument `unique_id`): response `domains`, the folder names below
// the offline store's asset folder that the item's saved views use, in name order. An id of 0 or less names
// no item: no domains.
#include "data/DataOperation.h"

class GetAssetDomainsOperation : public DataOperation {
public:
    using DataOperation::DataOperation;

    bool operation() override;
};
