#pragma once
// The gate consulted first by every server call. It holds nothing (every request may pass); it records whether
// the screen approving another application's access request is shown, keeps the screen from dimming meanwhile,
// and releases anything held when that screen closes.
#include "data/services/ForwardTypes.h"
#include "data/sync/APIRequestGate.h"

#include <atomic>
#include <functional>

class STWAuthorizationGate : public APIRequestGate {
public:
    static STWAuthorizationGate* sharedGate();

    // Stores the screen (not owned) and sets `authorizing3rdPartyApp` to whether one was given.
    void setCurrentAuthorizationController(STWAuthorizationController* controller);
    STWAuthorizationController* currentAuthorizationController() const;
    // Stores the flag, turns the idle timer off while it is set, and starts held requests when it is cleared.
    void setAuthorizing3rdPartyApp(bool authorizing);
    bool isAuthorizing3rdPartyApp() const;

    bool canPerformRequest(const APIRequestPtr& request) override;

    // How the application's idle-timer-disabled setting is changed (the application shell registers the
    // screen's); without one the setting is only remembered here.
    static void setIdleTimerHandler(std::function<void(bool disabled)> handler);
    static bool idleTimerDisabled();

private:
    STWAuthorizationGate() = default;
    std::atomic<STWAuthorizationController*> currentAuthorizationController_{nullptr};
    std::atomic<bool> authorizing3rdPartyApp_{false};
};
