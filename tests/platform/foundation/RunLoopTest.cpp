// Thread run loops: spinning until a flag, cross-thread wake-ups and calls, Qt events on the spinning thread.
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/OperationQueue.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    OperationQueue workers; // each operation spins on its own worker thread
    std::atomic<QThread*> workerThread{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<bool> spinning{false};
    std::atomic<bool> returned{false};

    // Starts a worker that spins its run loop until `stop`.
    void startSpinner()
    {
        workers.addOperationWithBlock([this] {
            RunLoop& loop = RunLoop::current();
            workerThread = loop.thread();
            spinning = true;
            loop.runUntil(stop);
            returned = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return spinning.load(); }));
    }

    void TearDown() override
    {
        stop = true;
        if (QThread* t = workerThread.load())
            RunLoop::wakeThread(t);
        workers.waitUntilAllOperationsAreFinished();
    }
};

TEST_F(RunLoopTest, PerformOnThreadRunsTheCallOnThatThreadAndEndsTheSpin)
{
    startSpinner();
    std::atomic<QThread*> ranOn{nullptr};
    RunLoop::performOnThread(workerThread.load(), [&] {
        ranOn = QThread::currentThread();
        stop = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return returned.load(); }));
    EXPECT_EQ(ranOn.load(), workerThread.load());
}

TEST_F(RunLoopTest, SettingTheFlagAndWakingFromAnotherThreadEndsAnIdleSpin)
{
    startSpinner();
    test::runEventsFor(30); // the worker is now blocked with nothing to do
    EXPECT_FALSE(returned.load());
    stop = true;
    RunLoop::wakeThread(workerThread.load());
    EXPECT_TRUE(test::waitUntil([&] { return returned.load(); }, 2000));
}

TEST(RunLoopStandaloneTest, WakeMakesABlockedTurnReturn)
{
    OperationQueue queue;
    std::atomic<RunLoop*> loop{nullptr};
    std::atomic<bool> turnReturned{false};
    queue.addOperationWithBlock([&] {
        RunLoop& current = RunLoop::current();
        loop = &current;
        current.runOnce();
        turnReturned = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return loop.load() != nullptr; }));
    // A wake that arrives before the turn blocks is kept, so this cannot be lost either way.
    loop.load()->wake();
    EXPECT_TRUE(test::waitUntil([&] { return turnReturned.load(); }, 2000));
    queue.waitUntilAllOperationsAreFinished();
}

TEST(RunLoopStandaloneTest, QtTimersOnTheSpinningThreadFire)
{
    OperationQueue queue;
    std::atomic<bool> stopped{false};
    std::atomic<bool> done{false};
    queue.addOperationWithBlock([&] {
        std::atomic<bool> stop{false};
        QTimer::singleShot(10, [&] { stop = true; });
        stopped = RunLoop::current().runUntil(stop, 3000);
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(stopped.load());
    queue.waitUntilAllOperationsAreFinished();
}

TEST(RunLoopStandaloneTest, WorksOnAThreadNotMadeByQt)
{
    std::atomic<QThread*> thread{nullptr};
    std::atomic<bool> ranThere{false};
    std::atomic<bool> result{false};
    std::thread plain([&] {
        std::atomic<bool> stop{false};
        RunLoop& loop = RunLoop::current();
        RunLoop::performOnThread(loop.thread(), [&] {
            ranThere = QThread::currentThread() == thread.load();
            stop = true;
        });
        thread = loop.thread();
        result = loop.runUntil(stop, 3000);
    });
    plain.join();
    EXPECT_TRUE(result.load());
    EXPECT_TRUE(ranThere.load());
}

TEST(RunLoopStandaloneTest, RunUntilGivesUpAfterItsTimeout)
{
    std::atomic<bool> never{false};
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(RunLoop::current().runUntil(never, 50));
    EXPECT_GE(elapsed.elapsed(), 45);
    EXPECT_LT(elapsed.elapsed(), 2000);
}

TEST(RunLoopStandaloneTest, PerformOnTheMainThreadGoesThroughTheMainQueue)
{
    std::atomic<bool> onMain{false};
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        RunLoop::performOnThread(QCoreApplication::instance()->thread(), [&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    worker.join();
    ASSERT_TRUE(test::waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain.load());
}

} // namespace
