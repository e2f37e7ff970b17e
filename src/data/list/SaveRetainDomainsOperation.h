#pragma once
// Records which asset domains items use. Argument `retainDomains`: a list of { domain, unique_id }; an entry
// without a domain is skipped, one without a positive unique id records only the domain. False without a list.
#include "data/list/ListDataOperation.h"

class SaveRetainDomainsOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
};
