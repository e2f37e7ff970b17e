/*
 * Tracks whether an authorization screen is active and passes the idle-timer setting on to a
 * registered handler. The flag and the screen pointer are atomics, while the handler and the
 * remembered setting are file-wide and share their own mutex. Clearing the flag also releases the
 * gate's list.
 */
#include "data/sync/STWAuthorizationGate.h"

namespace {
std::mutex gIdleMutex;
std::function<void(bool)> gIdleHandler;
bool gIdleTimerDisabled = false;
} // namespace

STWAuthorizationGate* STWAuthorizationGate::sharedGate()
{
    static STWAuthorizationGate* gate = new STWAuthorizationGate;
    return gate;
}

void STWAuthorizationGate::setCurrentAuthorizationController(STWAuthorizationController* controller)
{
    currentAuthorizationController_ = controller;
    authorizing3rdPartyApp_ = controller != nullptr;
}

STWAuthorizationController* STWAuthorizationGate::currentAuthorizationController() const
{
    return currentAuthorizationController_;
}

void STWAuthorizationGate::setAuthorizing3rdPartyApp(bool authorizing)
{
    authorizing3rdPartyApp_ = authorizing;
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(gIdleMutex);
        gIdleTimerDisabled = authorizing;
        // The handler is copied so that it runs without the lock; it may then call
        // `idleTimerDisabled` or replace itself without deadlock.
        handler = gIdleHandler;
    }
    if (handler)
        handler(authorizing);
    // As `canPerformRequest` is true here for every request, the release starts each held one and
    // fails none.
    if (!authorizing)
        startPendingRequests();
}

bool STWAuthorizationGate::isAuthorizing3rdPartyApp() const
{
    return authorizing3rdPartyApp_;
}

bool STWAuthorizationGate::canPerformRequest(const APIRequestPtr&)
{
    return true;
}

void STWAuthorizationGate::setIdleTimerHandler(std::function<void(bool disabled)> handler)
{
    std::lock_guard lock(gIdleMutex);
    // The new handler is not told the current setting; it first hears of it at the next
    // `setAuthorizing3rdPartyApp`.
    gIdleHandler = std::move(handler);
}

bool STWAuthorizationGate::idleTimerDisabled()
{
    std::lock_guard lock(gIdleMutex);
    return gIdleTimerDisabled;
}
