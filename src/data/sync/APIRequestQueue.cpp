/*
 * Wraps each call in an operation and adds it to a queue with a fixed concurrency limit. Both
 * `request` overloads build the call and pass it through `performAPIRequest`, which works equally
 * for a request the caller has made itself.
 */
#include "data/sync/APIRequestQueue.h"

#include "data/sync/APIRequestOperation.h"

APIRequestQueue* APIRequestQueue::shared()
{
    // Never deleted, so operations still running at exit keep a valid queue.
    static APIRequestQueue* queue = new APIRequestQueue;
    return queue;
}

APIRequestQueue::APIRequestQueue()
{
    requests_.setMaxConcurrentOperationCount(kMaxConcurrentRequests);
    requests_.setName(QStringLiteral("requests"));
}

APIRequestPtr APIRequestQueue::request(const QString& method, bool login, const QString& params,
                                       APIRequestDelegate* delegate, APIRequestSelector selector,
                                       const QString& name, int showErrors, const QVariantMap& info)
{
    APIRequestPtr r = APIRequest::initWithMethod(method, login, params, delegate, std::move(selector), name, showErrors);
    // The info must be set before queueing, since the request may start on a queue thread at once.
    if (!info.isEmpty())
        r->setInfo(info);
    performAPIRequest(r);
    // The request may already be running or finished when the caller receives it.
    return r;
}

APIRequestPtr APIRequestQueue::request(const QString& method, bool login, const QString& params, const QString& name,
                                       int showErrors, APIRequestCallback callback)
{
    APIRequestPtr r = APIRequest::initWithMethod(method, login, params, name, showErrors, std::move(callback));
    performAPIRequest(r);
    return r;
}

void APIRequestQueue::performAPIRequest(const APIRequestPtr& request)
{
    // Set before the operation is added; afterwards another thread may be reading the flag.
    request->setCallbackOnMain(true);
    requests_.addOperation(std::make_shared<APIRequestOperation>(request));
}
