#pragma once
// The queue operation that runs one server call: it starts the request on its own thread and keeps that
// thread's run loop turning until the request has finished (also while a gate holds it and after a gate has
// restarted it on another thread).
#include "data/extras/NSOperationAwaiter.h"
#include "data/sync/APIRequest.h"

class APIRequestOperation : public NSOperationAwaiter {
public:
    explicit APIRequestOperation(APIRequestPtr request);
    void main() override;
    APIRequestPtr request() const { return request_; }

private:
    APIRequestPtr request_;
};
