#pragma once
// The time source of the sharing life cycle: the short-URL wait, the pause before a share starts, the
// replay's longest wait and the flush after the network returns. The default reads a monotonic clock and runs
// delayed calls on the main queue; tests put a clock of their own in its place and move it by hand.
#include "platform/foundation/MainQueue.h"

#include <memory>

class RLYClock {
public:
    virtual ~RLYClock() = default;
    // Seconds on a monotonic clock.
    virtual double now() = 0;
    // Runs `fn` on the main thread `seconds` from now (a value <= 0: on a later main-queue turn).
    virtual void after(double seconds, Task fn) = 0;

    // The clock in use (the monotonic one until another is set). Thread-safe.
    static std::shared_ptr<RLYClock> shared();
    // Null goes back to the monotonic clock.
    static void setShared(std::shared_ptr<RLYClock> clock);
};
