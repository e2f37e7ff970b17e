#pragma once
// Applies the reply of a "send" call: for each sent action, in order, what the server answered is stored (the
// server id and resolved fields of an added item, the friends a share reached) and the action's row leaves the
// queue; then the send repeats while actions queued meanwhile remain, or the engine is told the send ended.
// A reply whose result count differs from the number of actions sent changes nothing. A late reply to a send
// the engine no longer waits for (the sync was cancelled meanwhile) is stored all the same, since the server
// carried the actions out; only the engine's state is left to the send it waits for.
#include "data/list/ListDataOperation.h"
#include "data/sync/APIRequest.h"

class SyncSendResponseOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    // The finished "send" call; its `info` holds "rowids" (texts) and "actions" (dictionaries), same order.
    APIRequestPtr request() const { return request_; }
    void setRequest(APIRequestPtr request) { request_ = std::move(request); }

    bool operation() override;
    void sendCallback() override;

    // Forget the remembered first queued action (a new sign-in; tests).
    static void resetRememberedFirstAction();

private:
    // The oldest queued action that no send carries now (empty when none).
    QString firstUnsentAction(quint64 epoch);

    APIRequestPtr request_;
};
