#pragma once
// Counts the unread items (status 0) of the list and shows the count on the application's icon. Runs on the
// database queue; the icon is set on the main thread, without waiting. A count that cannot be read leaves the
// icon as it was and reports failure.
#include "data/list/ListDataOperation.h"

class UpdateBadgeOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;
    bool operation() override;
};
