#pragma once
// The list pass, after a sync or an add: selects the items whose views the download settings want and that
// are not downloaded yet (only those added since the last pass, unless every item is to be looked at again;
// failed and refused views too when they are to be retried), newest first or oldest first (`queueSort`
// "oldest"), and queues them at priority -4.
#include "offline/OfflineQueueLoadOperation.h"

class AddListToOfflineQueueOperation : public OfflineQueueLoadOperation {
public:
    using OfflineQueueLoadOperation::OfflineQueueLoadOperation;
    bool operation() override;
    // Records the time of this pass ("lastDownloadListTime"), taken when it selected its items.
    void passQueued() override;
    // The WHERE condition the settings give (empty: no setting asks for downloads): views not downloaded yet,
    // or with `retryFailed` every view not saved (failed and refused ones are tried again).
    QString condition(bool sinceLastPass, bool retryFailed) const;

private:
    qint64 passTime_ = 0;
};
