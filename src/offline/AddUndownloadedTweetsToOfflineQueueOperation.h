#pragma once
// The tweet pass, after a Twitter account was connected: every item with a tweet id and no tweet text gets a
// tweet downloader in the main lane.
#include "offline/OfflineQueueLoadOperation.h"

class AddUndownloadedTweetsToOfflineQueueOperation : public OfflineQueueLoadOperation {
public:
    using OfflineQueueLoadOperation::OfflineQueueLoadOperation;
    bool operation() override;
};
