// The shared worker threads as the application object goes: the shutdown ends the idle workers while busy ones
// still hand over jobs, and work handed over afterwards still runs.
#include "platform/foundation/OperationWorkers.h"

#include "support/ChildTest.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Jobs that all wait until `count` of them run at once, so each has a thread of its own.
class Gathering {
public:
    explicit Gathering(int count) : left_(count) {}
    void arriveAndWait()
    {
        std::unique_lock lock(mutex_);
        if (--left_ == 0)
            condition_.notify_all();
        condition_.wait(lock, [&] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    int left_;
};

TEST(OperationWorkersShutdown, BusyWorkersHandingOverJobsDuringTheShutdownLeaveItsWorkersAlone)
{
    // The shutdown is for good: it runs in a process of its own.
    if (test::handedToChildProcess())
        return;

    // Many idle workers, for the shutdown to end and wait for one by one.
    constexpr int kIdle = 32;
    constexpr int kBusy = 4;
    Gathering gathering(kIdle + kBusy);
    for (int i = 0; i < kIdle; ++i)
        OperationWorkers::run([&gathering] { gathering.arriveAndWait(); });
    // Busy workers that keep handing over jobs while the shutdown waits: a hand-over used to join and delete the
    // workers that had retired, the very ones the shutdown was still waiting for.
    std::atomic<bool> shutdownBegun{false};
    std::atomic<bool> shutdownDone{false};
    std::atomic<int> handedOver{0};
    std::atomic<int> ranAfterwards{0};
    std::atomic<int> busyLeft{kBusy};
    for (int i = 0; i < kBusy; ++i)
        OperationWorkers::run([&] {
            gathering.arriveAndWait();
            while (!shutdownBegun.load()) {
            }
            while (!shutdownDone.load()) {
                OperationWorkers::run([&ranAfterwards] { ++ranAfterwards; });
                ++handedOver;
            }
            --busyLeft;
        });
    ASSERT_TRUE(test::waitUntil([] { return OperationWorkers::idleCount() == kIdle; }, 10000))
        << OperationWorkers::idleCount() << " idle workers";

    shutdownBegun = true;
    OperationWorkers::shutDown();
    shutdownDone = true;

    EXPECT_EQ(OperationWorkers::idleCount(), 0);
    // Every job handed over, during the shutdown or after it, ran; and every worker ended after its job.
    OperationWorkers::run([&ranAfterwards] { ++ranAfterwards; });
    EXPECT_TRUE(test::waitUntil([&] { return busyLeft.load() == 0 && ranAfterwards.load() == handedOver.load() + 1; }, 10000))
        << ranAfterwards.load() << " of " << handedOver.load() + 1 << " jobs ran";
    EXPECT_TRUE(test::waitUntil([] { return OperationWorkers::threadCount() == 0; }, 10000))
        << OperationWorkers::threadCount() << " workers left";
}

} // namespace
