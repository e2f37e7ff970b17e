#pragma once
// The device-guid gate: calls whose method names "auth", "signup", "track" or "stat" need the device guid the
// server issued (the user default `guid`). A held call starts the "guid" call unless one is running; when its
// reply arrives the held calls start (or, still without a guid, finish as failed).
//
// The "guid" call runs on the main thread's run loop, not on the request queue: held calls keep their queue
// slots while they wait, so a call that must open the gate cannot wait behind them.
#include "data/sync/APIRequestGate.h"

class MGNGUID : public APIRequestGate, public APIRequestDelegate {
public:
    // The shared gate; made on first use, which fetches a guid when none is stored.
    static MGNGUID* mainGUID();

    QString guid() const;
    // Starts the "guid" call unless one is running. Any thread.
    void fetch();
    // The "guid" reply (main thread).
    void fetched(const APIRequestPtr& request);
    bool isFetching() const;

    bool canPerformRequest(const APIRequestPtr& request) override;
    void processGate() override;

private:
    MGNGUID() = default;
    bool fetching_ = false; // under mutex_
};
