/*
 * Keeps one process-wide clock behind a mutex: the getter makes the monotonic default on demand,
 * and setting null empties the slot, so the next getter call makes a new one.
 */
#include "sharing/core/RLYClock.h"

#include <QElapsedTimer>

#include <mutex>

namespace {

class MonotonicClock : public RLYClock {
public:
    MonotonicClock() { timer_.start(); }
    // Seconds count from this object's construction, so readings of two instances can't be
    // compared.
    double now() override { return double(timer_.nsecsElapsed()) / 1e9; }
    void after(double seconds, Task fn) override
    {
        if (seconds <= 0)
            dispatchMain(std::move(fn));
        else
            performAfter(seconds, std::move(fn));
    }

private:
    QElapsedTimer timer_;
};

std::mutex& clockMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<RLYClock>& current()
{
    static std::shared_ptr<RLYClock> c;
    return c;
}

} // namespace

std::shared_ptr<RLYClock> RLYClock::shared()
{
    std::lock_guard lock(clockMutex());
    if (!current())
        current() = std::make_shared<MonotonicClock>();
    return current();
}

void RLYClock::setShared(std::shared_ptr<RLYClock> clock)
{
    std::lock_guard lock(clockMutex());
    current() = std::move(clock);
}
