// The main queue: one FIFO on the main thread for posts and due delayed calls, keyed debounce, synchronous
// calls from workers, and the hold used around synchronous page scripts.
#include "platform/foundation/MainQueue.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records events from any thread.
struct Log {
    std::mutex mutex;
    std::vector<int> items;
    void add(int v)
    {
        std::lock_guard lock(mutex);
        items.push_back(v);
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // adding.
    std::vector<int> get()
    {
        std::lock_guard lock(mutex);
        return items;
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return items.size();
    }
};

enum class Poster { Main, Worker };

class MainQueueOrderTest : public ::testing::TestWithParam<Poster> {};

TEST_P(MainQueueOrderTest, PostsRunOnMainInTheOrderPosted)
{
    Log log;
    // Starts true and is only ever cleared, so a single task on the wrong thread is enough to
    // fail.
    std::atomic<bool> allOnMain{true};
    auto post = [&] {
        for (int i = 0; i < 200; ++i) {
            // The index is copied because the task runs after the loop has moved on; the rest is
            // shared by reference and outlives the tasks through the wait below.
            dispatchMain([&, i] {
                if (!isMainThread())
                    allOnMain = false;
                log.add(i);
            });
        }
    };
    if (GetParam() == Poster::Main) {
        post();
        // Nothing has run events since the posts, so an entry here could only come from a task run
        // inside dispatchMain.
        EXPECT_EQ(log.size(), 0u) << "a post must not run inline";
    } else {
        std::thread worker(post);
        // The main thread runs no events during the join, so this also requires that posting does
        // not wait for the main thread.
        worker.join();
    }
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 200; }));
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i)
        expected[i] = i;
    EXPECT_EQ(log.get(), expected);
    EXPECT_TRUE(allOnMain);
}

INSTANTIATE_TEST_SUITE_P(FromEachThread, MainQueueOrderTest, ::testing::Values(Poster::Main, Poster::Worker));

TEST(MainQueueTest, WorkPostedFromANestedLoopInsideATaskStillRuns)
{
    std::atomic<bool> inner{false};
    std::atomic<bool> outerDone{false};
    dispatchMain([&] {
        // Posted while the outer task is still on the stack. It can only run if the nested loop
        // takes further tasks before the current one has returned.
        dispatchMain([&] { inner = true; });
        // A task that waits in a nested event loop (a modal, a synchronous call) must not stall the queue.
        EXPECT_TRUE(test::waitUntil([&] { return inner.load(); }, 2000));
        outerDone = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return outerDone.load(); }));
}

TEST(MainQueueTest, DispatchMainSyncFromAWorkerRunsOnMainAndWaits)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    int value = 0; // written on main, read by the worker after the call returns
    int seenByWorker = -1;
    std::thread worker([&] {
        dispatchMainSync([&] {
            ranOnMain = isMainThread();
            value = 42;
        });
        seenByWorker = value;
        returned = true;
    });
    // The main thread has to run events here, because the worker is blocked until its block has
    // run. Joining first would leave both waiting for each other.
    ASSERT_TRUE(test::waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(seenByWorker, 42);
}

TEST(MainQueueTest, DispatchMainSyncOnMainRunsInlineEvenWhileHeld)
{
    // The hold stops queued work, so a synchronous call that went through the queue would never
    // return; on the main thread it must run the block directly.
    MainQueueHold hold;
    bool ran = false;
    dispatchMainSync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainQueueTest, TenRearmedHalfSecondCallsFireOnceAfterTheLastRearm)
{
    std::atomic<int> fired{0};
    QElapsedTimer sinceLastArm;
    qint64 firedAfterMs = -1;
    for (int i = 0; i < 10; ++i) {
        // Arming again under the same key replaces the pending call and starts its delay anew, so
        // of the ten only the last may fire.
        performAfter(QStringLiteral("send"), 0.5, [&] {
            ++fired;
            firedAfterMs = sinceLastArm.elapsed();
        });
        sinceLastArm.start();
        test::runEventsFor(20);
    }
    ASSERT_TRUE(test::waitUntil([&] { return fired.load() > 0; }, 3000));
    // Keeps events running after the first call, so that an earlier one left pending by mistake
    // would still be counted.
    test::runEventsFor(150);
    EXPECT_EQ(fired.load(), 1);
    // The clock starts just after the call is armed and so reads slightly less than the delay; 490
    // leaves ten milliseconds below the full 500.
    EXPECT_GE(firedAfterMs, 490) << "the debounce must count from the last re-arm";
}

TEST(MainQueueTest, CancelPerformDropsAPendingCallOnlyForItsKey)
{
    std::atomic<int> a{0};
    std::atomic<int> b{0};
    performAfter(QStringLiteral("a"), 0.05, [&] { ++a; });
    performAfter(QStringLiteral("b"), 0.05, [&] { ++b; });
    cancelPerform(QStringLiteral("a"));
    // The second call serves as the clock: it was armed last with the same delay, so once it has
    // run the cancelled one would have been due too.
    ASSERT_TRUE(test::waitUntil([&] { return b.load() == 1; }));
    test::runEventsFor(100);
    EXPECT_EQ(a.load(), 0);
}

TEST(MainQueueTest, DelayedCallsRunInDueOrderOnMain)
{
    Log log;
    std::atomic<bool> allOnMain{true};
    // Builds a task for one number. The number is copied, as the parameter is gone by the time the
    // task runs.
    auto record = [&](int v) {
        return [&, v] {
            if (!isMainThread())
                allOnMain = false;
            log.add(v);
        };
    };
    // Armed from a worker first, so its call is due first however long the thread takes; then out of order.
    std::thread worker([&] { performAfter(0.02, record(1)); });
    worker.join();
    // Armed before the call below but due after it, 0.06 against 0.04 seconds, so running in the
    // order of arming would give 1, 3, 2.
    performAfter(0.06, record(3));
    performAfter(0.04, record(2));
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log.get(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnMain);
}

TEST(MainQueueTest, NextTurnRunsLaterNotInline)
{
    bool ran = false;
    nextTurn([&] { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(test::waitUntil([&] { return ran; }));
}

TEST(MainQueueTest, HoldKeepsQueuedAndDueDelayedWorkUntilReleased)
{
    Log log;
    {
        MainQueueHold hold;
        dispatchMain([&] { log.add(1); });
        performAfter(0.01, [&] { log.add(2); });
        nextTurn([&] { log.add(3); });
        {
            // Ends at once while the outer hold is still alive. Holds must therefore be counted,
            // or this one would release the queue too early.
            MainQueueHold nested;
        }
        // The delayed call falls due and every event is handled, yet nothing of ours runs.
        test::runEventsFor(120);
        EXPECT_EQ(log.size(), 0u);
    }
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 3; }));
    auto items = log.get();
    // Only the first place is checked; the order of the delayed call and the next-turn call is
    // left open.
    EXPECT_EQ(items[0], 1) << "work posted first runs first";
}

TEST(MainQueueTest, ACallThatFellDueDuringAHoldCanStillBeCancelledOrReplaced)
{
    std::atomic<int> cancelled{0};
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    {
        MainQueueHold hold;
        performAfter(QStringLiteral("x"), 0.01, [&] { ++cancelled; });
        performAfter(QStringLiteral("y"), 0.01, [&] { ++first; });
        // Lets both calls fall due while held. They must stay reachable by key until they really
        // run, or the cancel and the replacement below would come too late.
        test::runEventsFor(80);
        cancelPerform(QStringLiteral("x"));
        performAfter(QStringLiteral("y"), 0.01, [&] { ++second; });
    }
    ASSERT_TRUE(test::waitUntil([&] { return second.load() == 1; }));
    // The replacement has run by now; more events give a cancelled or replaced call time to show
    // up before the counts are checked.
    test::runEventsFor(50);
    EXPECT_EQ(cancelled.load(), 0);
    EXPECT_EQ(first.load(), 0);
}

} // namespace
