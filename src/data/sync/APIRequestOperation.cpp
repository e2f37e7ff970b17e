/*
 * Runs one request and blocks the operation's thread in its run loop until the request's finished
 * hook stops that loop.
 */
#include "data/sync/APIRequestOperation.h"

APIRequestOperation::APIRequestOperation(APIRequestPtr request)
    : request_(std::move(request))
{
}

void APIRequestOperation::main()
{
    if (!request_)
        return;
    std::weak_ptr<Operation> weakSelf = weak_from_this();
    // The operation owns the request and the request owns this hook, so a strong pointer here
    // would keep both alive.
    request_->setFinishedHook([weakSelf] {
        if (auto self = std::static_pointer_cast<APIRequestOperation>(weakSelf.lock()))
            self->setStopRunLoop(true);
    });
    request_->start();
    if (!request_->finished())
        spinRunLoop();
    request_.reset();
}
