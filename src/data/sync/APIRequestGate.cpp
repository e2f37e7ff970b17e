/*
 * Keeps held requests in a list under the gate's lock and empties it in one go when they are
 * released or failed. The base class lets every request through and its `processGate` does
 * nothing, so a subclass supplies both the condition and the work that ends the wait.
 */
#include "data/sync/APIRequestGate.h"

APIRequestGate::APIRequestGate() = default;
APIRequestGate::~APIRequestGate() = default;

void APIRequestGate::addPendingRequest(const APIRequestPtr& request)
{
    std::lock_guard lock(mutex_);
    pendingRequests_.append(request);
}

QList<APIRequestPtr> APIRequestGate::takePendingRequests()
{
    std::lock_guard lock(mutex_);
    QList<APIRequestPtr> taken;
    // The swap empties the list under the lock, so callers start or fail the requests with the
    // lock free, and a request held meanwhile joins the fresh list.
    taken.swap(pendingRequests_);
    return taken;
}

void APIRequestGate::startPendingRequests()
{
    for (const APIRequestPtr& request : takePendingRequests()) {
        if (canPerformRequest(request))
            request->start();
        else
            request->failWithError();
    }
}

void APIRequestGate::failPendingRequests(const QString& errorMessage)
{
    for (const APIRequestPtr& request : takePendingRequests())
        request->failWithError(errorMessage);
}

bool APIRequestGate::checkForRequest(const APIRequestPtr& request)
{
    if (canPerformRequest(request))
        return true;
    // The request must be listed before `processGate` runs, because the work started there may
    // release the list.
    addPendingRequest(request);
    processGate();
    return false;
}

bool APIRequestGate::canPerformRequest(const APIRequestPtr&)
{
    return true;
}

void APIRequestGate::processGate()
{
}

QList<APIRequestPtr> APIRequestGate::pendingRequests() const
{
    std::lock_guard lock(mutex_);
    return pendingRequests_;
}
