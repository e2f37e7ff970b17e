#pragma once
// Response `tags`: every known tag name, sorted ignoring case.
#include "data/DataOperation.h"

class GetTagsOperation : public DataOperation {
public:
    using DataOperation::DataOperation;

    bool operation() override;
};
