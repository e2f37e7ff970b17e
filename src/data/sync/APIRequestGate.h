#pragma once
// A request gate holds server calls that may not run yet and starts them again when the condition that blocked
// them is over. `APIRequest::start` consults the authorization gate, the device-guid gate and the user gate, in
// that order. The pending list is guarded by one lock per gate: requests are held on request threads (two may
// run at once) and released on the thread that opens the gate.
#include "data/sync/APIRequest.h"

#include <QList>

#include <mutex>

class APIRequestGate {
public:
    APIRequestGate();
    virtual ~APIRequestGate();
    APIRequestGate(const APIRequestGate&) = delete;
    APIRequestGate& operator=(const APIRequestGate&) = delete;

    void addPendingRequest(const APIRequestPtr& request);
    // Takes every held request, in the order held: those the gate now lets through start again (on the calling
    // thread), the others finish as failed.
    void startPendingRequests();
    // True when the request may run; else it is held, `processGate` runs, and the answer is false.
    bool checkForRequest(const APIRequestPtr& request);
    virtual bool canPerformRequest(const APIRequestPtr& request);
    // Starts the work that will open the gate.
    virtual void processGate();

    QList<APIRequestPtr> pendingRequests() const;

protected:
    // Takes every held request and finishes it as failed with `errorMessage`.
    void failPendingRequests(const QString& errorMessage);
    QList<APIRequestPtr> takePendingRequests();

    mutable std::mutex mutex_;

private:
    QList<APIRequestPtr> pendingRequests_;
};
