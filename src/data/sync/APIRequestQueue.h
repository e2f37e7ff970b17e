#pragma once
// The queue every server call handed over by the data layer runs on: two calls at a time, each in an
// `APIRequestOperation`, with `callbackOnMain` set so delegate replies arrive on the main thread. The sync engine
// owns this queue as its `requests`.
#include "data/sync/APIRequest.h"
#include "platform/foundation/OperationQueue.h"

#include <memory>

class APIRequestQueue {
public:
    static constexpr int kMaxConcurrentRequests = 2;

    static APIRequestQueue* shared();

    APIRequestPtr request(const QString& method, bool login, const QString& params, APIRequestDelegate* delegate,
                          APIRequestSelector selector, const QString& name, int showErrors,
                          const QVariantMap& info = {});
    APIRequestPtr request(const QString& method, bool login, const QString& params, const QString& name,
                          int showErrors, APIRequestCallback callback);
    // Sets `callbackOnMain` and queues the request.
    void performAPIRequest(const APIRequestPtr& request);

    OperationQueue& requests() { return requests_; }

private:
    APIRequestQueue();
    OperationQueue requests_;
};
