#pragma once
// The offline queue's side of the list layer's service hooks (saving flags, list passes, view states), on top
// of the offline store's. `install` also lets the subscription-site logins start host passes, lets clearing the
// offline files stop every download first and lets the sync engine arm the cellular-data prompt. Install it
// before the sync engine wraps the services with its send hook.
#include "offline/OfflineStoreServices.h"

class OfflineQueueServices : public OfflineStoreServices {
public:
    // Registers a new instance as the list layer's services and hooks the queue into logins and clearing.
    static std::shared_ptr<OfflineQueueServices> install();

    void itemIsDownloading(const Item& item, bool downloading) override;
    void loadQueueWithReadingList() override;
    void offlineViewStateDidChange(qint64 uniqueId, int viewType, int status) override;
};
