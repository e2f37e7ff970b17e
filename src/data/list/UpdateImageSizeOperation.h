#pragma once
// Stores a downloaded image's size. Arguments `unique_id`, `image_id`, `width`, `height`; false (and nothing
// written) when any of them reads 0.
#include "data/list/ListDataOperation.h"

class UpdateImageSizeOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
};
