#pragma once
// The host pass, after a login at a subscription site: every item of that site (argument "host") is reset and
// downloaded again at priority 0.
#include "offline/OfflineQueueLoadOperation.h"

class AddHostToOfflineQueueOperation : public OfflineQueueLoadOperation {
public:
    using OfflineQueueLoadOperation::OfflineQueueLoadOperation;
    bool operation() override;
};
