// Global queues, serial queues, groups, concurrent for-each and detached threads.
#include "platform/foundation/Dispatch.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class DispatchGlobalTest : public ::testing::TestWithParam<DispatchPriority> {};

TEST_P(DispatchGlobalTest, RunsOffTheMainThread)
{
    std::atomic<bool> ran{false};
    // Starts at the failing value, so the check passes only if the task itself stored false.
    std::atomic<bool> onMain{true};
    dispatchGlobal(GetParam(), [&] {
        onMain = isMainThread();
        // Set last: once the waiting test sees it, the thread result is already stored and the
        // task touches no more of the test's locals.
        ran = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return ran.load(); }));
    EXPECT_FALSE(onMain.load());
}

INSTANTIATE_TEST_SUITE_P(Priorities, DispatchGlobalTest,
                         ::testing::Values(DispatchPriority::High, DispatchPriority::Default,
                                           DispatchPriority::Background));

TEST(DispatchTest, DetachedThreadRunsOffMain)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{true};
    // The closure refers to locals of this test, so the wait below must see its last store before
    // the function returns.
    detachThread([&] {
        onMain = isMainThread();
        ran = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return ran.load(); }));
    EXPECT_FALSE(onMain.load());
}

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrder)
{
    SerialQueue queue(QStringLiteral("test"));
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            // The count passes 1 only if another task is between its own increment and decrement,
            // which a serial queue must rule out.
            if (++inside > 1)
                ++overlap;
            {
                // Guards the vector even if tasks were to overlap, so a broken queue shows up as a
                // failed expectation and not as a data race.
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --inside;
        });
    }
    int seen = -1;
    // Serves as a barrier: the block is queued behind the 50 tasks and the call returns after it
    // has run, so the plain int can be read right away.
    queue.sync([&] {
        std::lock_guard lock(mutex);
        seen = int(order.size());
    });
    EXPECT_EQ(seen, 50) << "sync runs after everything queued before it";
    EXPECT_EQ(overlap.load(), 0);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(SerialQueueTest, SyncFromInsideItsOwnTaskRunsInline)
{
    SerialQueue queue;
    std::atomic<bool> inner{false};
    // If the inner call queued its block and waited, it would wait for the outer task, which is
    // itself waiting for the inner call. It has to notice that it is already on the queue.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner.load());
}

TEST(DispatchGroupTest, WaitReturnsWhenAllWorkIsDone)
{
    DispatchGroup group;
    SerialQueue serial;
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i) {
        group.async(DispatchPriority::Default, [&] {
            std::this_thread::sleep_for(2ms);
            ++done;
        });
    }
    // One group tracks work on different queues: eight tasks on a global queue and this one on a
    // serial queue make the nine expected below.
    group.async(serial, [&] { ++done; });
    EXPECT_TRUE(group.wait(5000));
    EXPECT_EQ(done.load(), 9);
}

TEST(DispatchGroupTest, WaitTimesOutWhileWorkIsOutstandingAndNotifyRunsOnMainAfterLeave)
{
    DispatchGroup group;
    // Counts as outstanding work without any task behind it, so the wait below can only time out.
    group.enter();
    EXPECT_FALSE(group.wait(30));
    std::atomic<bool> notified{false};
    std::atomic<bool> onMain{false};
    group.notifyMain([&] {
        onMain = isMainThread();
        notified = true;
    });
    // Gives a notification sent too early the chance to arrive; without running events the check
    // below would prove nothing.
    test::runEventsFor(20);
    EXPECT_FALSE(notified.load());
    // The last leave comes from a worker, so a notification run directly by the leaving thread
    // would be caught as not on main.
    std::thread worker([&] { group.leave(); });
    worker.join();
    // The join guarantees that the leave has happened, so the group must be found empty without
    // any waiting.
    EXPECT_TRUE(group.wait(0));
    ASSERT_TRUE(test::waitUntil([&] { return notified.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST(ConcurrentForEachTest, VisitsEveryIndexExactlyOnce)
{
    constexpr std::size_t n = 2000;
    std::vector<std::atomic<int>> visits(n);
    concurrentForEach(n, [&](std::size_t i, std::atomic<bool>&) { ++visits[i]; });
    // Reading the counts here relies on concurrentForEach returning only after its last call has
    // ended.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(visits[i].load(), 1) << "index " << i;
}

TEST(ConcurrentForEachTest, StopFlagEndsTheLoopEarly)
{
    constexpr std::size_t n = 100000;
    std::atomic<std::size_t> calls{0};
    std::vector<std::atomic<int>> visits(n);
    concurrentForEach(n, [&](std::size_t i, std::atomic<bool>& stop) {
        ++visits[i];
        if (++calls >= 20)
            stop = true;
    });
    EXPECT_GE(calls.load(), 20u);
    // The twentieth call sets the flag, but other threads may already be inside theirs. With 8
    // threads the limit is 29, so at most 28 calls pass: 20 and one more for each thread.
    EXPECT_LT(calls.load(), 20u + std::size_t(QThread::idealThreadCount()) + 1)
        << "no index may start once the flag is set";
    // Most indices are never reached here, so zero visits are fine and only a repeated one is
    // wrong.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_LE(visits[i].load(), 1);
}

} // namespace
