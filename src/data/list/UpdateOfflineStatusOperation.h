#pragma once
// Stores the download state of one view of an item (1 article view: offline_text; 2 web view: offline_web with
// the MIME type and encoding), tells the offline queue on the main thread and flushes the asset domains the
// download retained. False without an item.
#include "data/list/Item.h"
#include "data/list/ListDataOperation.h"

class UpdateOfflineStatusOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;

    ItemPtr item() const { return item_; }
    void setItem(ItemPtr item) { item_ = std::move(item); }
    // `OfflineViewStatus`: 1 saved, 0 not downloaded, -1 failed, -2 refused.
    int status() const { return status_; }
    void setStatus(int status) { status_ = status; }
    // 1 article view, 2 web view.
    int viewType() const { return viewType_; }
    void setViewType(int viewType) { viewType_ = viewType; }
    // Only the state changes: the view's file, and so the web view's MIME type and encoding, are the ones
    // stored already.
    bool statusOnly() const { return statusOnly_; }
    void setStatusOnly(bool statusOnly) { statusOnly_ = statusOnly; }

private:
    ItemPtr item_;
    int status_ = 0;
    int viewType_ = 0;
    bool statusOnly_ = false;
};
