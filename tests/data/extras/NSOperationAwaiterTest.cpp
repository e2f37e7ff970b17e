// The awaiter operation: its main spins the thread's run loop until the stop flag, which cancel, finishing,
// a callback on the same thread or a setter on another thread sets.
#include "data/extras/NSOperationAwaiter.h"

#include "platform/foundation/OperationQueue.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>

namespace {

// Spins until stopped, the way the downloaders wait for their callbacks. `armTimerMs` >= 0 starts a Qt
// timer on the operation's thread whose callback sets the flag.
class SpinningAwaiter : public NSOperationAwaiter {
public:
    explicit SpinningAwaiter(int armTimerMs = -1) : armTimerMs_(armTimerMs) {}

    void main() override
    {
        mainRan = true;
        if (armTimerMs_ >= 0)
            QTimer::singleShot(armTimerMs_, [this] { setStopRunLoop(true); });
        spun = spinRunLoop(5000);
    }
    void setStopRunLoop(bool stop) override
    {
        ++setterCalls;
        NSOperationAwaiter::setStopRunLoop(stop);
    }

    std::atomic<bool> mainRan{false};
    std::atomic<bool> spun{false};
    std::atomic<int> setterCalls{0};

private:
    int armTimerMs_;
};

class NSOperationAwaiterTest : public ::testing::Test {
protected:
    OperationQueue queue;
    void TearDown() override
    {
        queue.cancelAllOperations();
        queue.waitUntilAllOperationsAreFinished();
    }
};

TEST_F(NSOperationAwaiterTest, SetterOnAnotherThreadWakesTheSpinningOperation)
{
    auto op = std::make_shared<SpinningAwaiter>();
    queue.addOperation(op);
    ASSERT_TRUE(test::waitUntil([&] { return op->runLoopIsRunning(); }));
    test::runEventsFor(20); // let the worker block with nothing to do
    EXPECT_FALSE(op->isFinished());
    op->setStopRunLoop(true);
    ASSERT_TRUE(test::waitUntil([&] { return op->isFinished(); }, 2000)) << "the idle loop was not woken";
    EXPECT_TRUE(op->spun.load());
    EXPECT_FALSE(op->runLoopIsRunning());
    EXPECT_FALSE(op->isCancelled());
}

TEST_F(NSOperationAwaiterTest, CancelStopsTheSpin)
{
    auto op = std::make_shared<SpinningAwaiter>();
    queue.addOperation(op);
    ASSERT_TRUE(test::waitUntil([&] { return op->runLoopIsRunning(); }));
    op->cancel();
    EXPECT_TRUE(op->stopRunLoop());
    ASSERT_TRUE(test::waitUntil([&] { return op->isFinished(); }, 2000));
    EXPECT_TRUE(op->isCancelled());
}

TEST_F(NSOperationAwaiterTest, ACallbackOnTheOperationsOwnThreadEndsTheSpin)
{
    auto op = std::make_shared<SpinningAwaiter>(10);
    queue.addOperation(op);
    ASSERT_TRUE(test::waitUntil([&] { return op->isFinished(); }, 3000));
    EXPECT_TRUE(op->spun.load());
}

TEST_F(NSOperationAwaiterTest, FinishingSetsTheFlagThroughTheOverridableSetter)
{
    auto op = std::make_shared<NSOperationAwaiter>(); // base main: returns at once
    EXPECT_FALSE(op->stopRunLoop());
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->stopRunLoop());

    auto counted = std::make_shared<SpinningAwaiter>(0);
    counted->start(); // run directly on this thread: the timer callback stops it, then finishing sets it again
    EXPECT_TRUE(counted->isFinished());
    EXPECT_GE(counted->setterCalls.load(), 2);
}

TEST_F(NSOperationAwaiterTest, ACancelledWaitingAwaiterNeverRunsMain)
{
    queue.setSuspended(true);
    auto op = std::make_shared<SpinningAwaiter>();
    queue.addOperation(op);
    op->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return op->isFinished(); }));
    EXPECT_FALSE(op->mainRan.load());
    EXPECT_TRUE(op->stopRunLoop());
    queue.setSuspended(false);
}

} // namespace
