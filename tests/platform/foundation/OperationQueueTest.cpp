// Operations and operation queues: start order, width, suspension, cancellation, waiting from main and from
// workers, operations added from inside operations, hooks.
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using P = OperationQueuePriority;

// Collects ids in the order operations run. Workers add while the test thread may read, hence the
// lock; get returns a copy so that the caller can compare it without holding the mutex.
struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    void add(int v)
    {
        std::lock_guard lock(mutex);
        order.push_back(v);
    }
    std::vector<int> get()
    {
        std::lock_guard lock(mutex);
        return order;
    }
};

// Notes that main ran, on which thread and in what order. It keeps only a reference to the
// recorder, so the recorder must stay alive until the operation has finished.
class RecordingOperation : public Operation {
public:
    RecordingOperation(Recorder& recorder, int id) : recorder_(recorder), id_(id) {}
    void main() override
    {
        ran = true;
        thread = QThread::currentThread();
        recorder_.add(id_);
    }
    std::atomic<bool> ran{false};
    std::atomic<QThread*> thread{nullptr};

private:
    Recorder& recorder_;
    int id_;
};

// Runs until cancelled (bounded, so a fault fails the test instead of hanging it).
class UntilCancelledOperation : public Operation {
public:
    void main() override
    {
        started = true;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!isCancelled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Taken after the loop, so it tells the two exits apart: true when the cancel arrived,
        // false when the five seconds ran out first.
        sawCancel = isCancelled();
    }
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
};

class OperationQueueTest : public ::testing::Test {
protected:
    OperationQueue queue;
    Recorder recorder;

    // Sets the priority before the caller adds the operation, so the queue knows it from the
    // start.
    std::shared_ptr<RecordingOperation> make(int id, P priority = P::Normal)
    {
        auto op = std::make_shared<RecordingOperation>(recorder, id);
        op->setQueuePriority(priority);
        return op;
    }
};

// ---- start order ----

struct OrderCase {
    const char* name;
    std::vector<P> priorities;         // operation i gets priorities[i]
    // Each pair is an index into priorities and the new priority for that operation.
    std::vector<std::pair<int, P>> changes; // re-prioritised while waiting
    std::vector<int> expected;
};

// Combines the fixture's queue and recorder with the table of order cases.
class OperationQueueOrderTest : public OperationQueueTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OperationQueueOrderTest, StartsByPriorityThenInAddOrder)
{
    const OrderCase& c = GetParam();
    // A width of 1 makes the recorded order equal the start order; with more workers, operations
    // started together could record in either order.
    queue.setMaxConcurrentOperationCount(1);
    // Holds everything back until all operations are queued and re-prioritised. Otherwise
    // operation 0 could start before its rivals had been added.
    queue.setSuspended(true);
    std::vector<std::shared_ptr<RecordingOperation>> ops;
    for (std::size_t i = 0; i < c.priorities.size(); ++i) {
        ops.push_back(make(int(i), c.priorities[i]));
        queue.addOperation(ops.back());
    }
    for (const auto& [index, priority] : c.changes)
        ops[index]->setQueuePriority(priority);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(recorder.get(), c.expected);
}

// In AllFiveLevels the start order is 1 (VeryHigh), 3 and 6 (High), 2 and 5 (Normal), 0 (Low), 4
// (VeryLow). In the last case operation 0 drops from High to Normal, so 1 goes first; 0 then still
// precedes 2 and 3, because a changed priority does not alter its place in the add order.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationQueueOrderTest,
    ::testing::Values(
        OrderCase{"EqualPriorityIsFifo", {P::Normal, P::Normal, P::Normal, P::Normal}, {}, {0, 1, 2, 3}},
        OrderCase{"AllFiveLevels",
                  {P::Low, P::VeryHigh, P::Normal, P::High, P::VeryLow, P::Normal, P::High},
                  {},
                  {1, 3, 6, 2, 5, 0, 4}},
        OrderCase{"RaisedWhileWaiting", {P::Normal, P::Normal, P::Normal}, {{2, P::High}}, {2, 0, 1}},
        OrderCase{"LoweredWhileWaitingKeepsAddOrderAmongEquals",
                  {P::High, P::High, P::Normal, P::Normal},
                  {{0, P::Normal}},
                  {1, 0, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// The operation must have started before the change, otherwise this would test re-prioritising a
// waiting one. The new value can be read back and the operation keeps executing.
TEST_F(OperationQueueTest, PriorityChangedWhileRunningIsOnlyStored)
{
    auto running = std::make_shared<UntilCancelledOperation>();
    queue.addOperation(running);
    ASSERT_TRUE(test::waitUntil([&] { return running->started.load(); }));
    running->setQueuePriority(P::VeryHigh);
    EXPECT_EQ(running->queuePriority(), P::VeryHigh);
    EXPECT_TRUE(running->isExecuting());
    running->cancel();
    queue.waitUntilAllOperationsAreFinished();
}

// ---- width ----

class OperationQueueWidthTest : public ::testing::TestWithParam<int> {};

// Runs twelve blocks that record how many of them overlap. The peak must not exceed the width and
// must also reach it, so a queue that runs too few at once fails as well.
TEST_P(OperationQueueWidthTest, NeverRunsMoreThanTheWidthAtOnce)
{
    const int width = GetParam();
    // A width that is not positive stands for the default, taken here as the ideal thread count
    // and at least 1.
    const int limit = width > 0 ? width : std::max(1, QThread::idealThreadCount());
    // Twelve operations cannot overlap more than twelve times: a width of 3 gives 3, while a
    // default of 16 on a large machine gives 12.
    const int expectedPeak = std::min(limit, 12);
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(width);
    std::atomic<int> current{0};
    std::atomic<int> peak{0};
    std::mutex threadsMutex;
    std::vector<QThread*> threads;
    for (int i = 0; i < 12; ++i) {
        queue.addOperationWithBlock([&] {
            const int now = ++current;
            int seen = peak.load();
            // Raises peak to now without losing a higher value from another worker. A failed
            // exchange reloads seen: with now 3 and seen 2, if another worker stores 4 first, seen
            // becomes 4 and the loop ends with the 4 kept.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard lock(threadsMutex);
                threads.push_back(QThread::currentThread());
            }
            // Stay running until the queue has shown its whole width (or give up), so a loaded machine
            // cannot make the operations too short to overlap.
            const auto deadline = std::chrono::steady_clock::now() + 3s;
            while (peak.load() < expectedPeak && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            // Holds the place a little longer after the peak is reached, so that an operation
            // started beyond the width would still overlap and show up in the peak.
            std::this_thread::sleep_for(2ms);
            --current;
        });
    }
    // The blocks capture the locals above by reference, so they must all have finished before the
    // test returns. After this wait the threads vector can be read without its lock.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_LE(peak.load(), limit);
    EXPECT_EQ(peak.load(), expectedPeak) << "the queue should use its whole width";
    for (QThread* t : threads)
        EXPECT_NE(t, QCoreApplication::instance()->thread());
}

INSTANTIATE_TEST_SUITE_P(Widths, OperationQueueWidthTest,
                         ::testing::Values(1, 2, 3, OperationQueue::DefaultMaxConcurrentOperationCount));

// ---- giving the place back ----

// Gives its place back as soon as it runs (with `whenLendable`, or as soon as the queue can lend one), then
// runs until cancelled (bounded).
class YieldingOperation : public UntilCancelledOperation {
public:
    // Chooses which of the two yield calls main makes: the plain one, or the one whose request
    // stays open when it is refused.
    explicit YieldingOperation(bool whenLendable = false)
        : whenLendable_(whenLendable)
    {
    }
    void main() override
    {
        // Stored before the base class sets started, so a test that has waited for started can
        // rely on yielded. It keeps the answer given at the time of the call, even if a place is
        // lent later.
        yielded = whenLendable_ ? yieldQueueSlotWhenLendable() : yieldQueueSlot();
        UntilCancelledOperation::main();
    }
    std::atomic<bool> yielded{false};

private:
    const bool whenLendable_;
};

// With a width of 1, first gives its place back and second starts in it. That one loan is the
// whole allowance, so second is refused and keeps the place, and third has to wait although two
// operations are running.
TEST_F(OperationQueueTest, ARunningOperationThatGivesItsPlaceBackLetsTheNextStartUpToTheWidthLent)
{
    queue.setMaxConcurrentOperationCount(1);
    auto first = std::make_shared<YieldingOperation>();
    auto second = std::make_shared<YieldingOperation>();
    auto third = make(3);
    queue.addOperation(first);
    queue.addOperation(second);
    queue.addOperation(third);
    EXPECT_FALSE(third->yieldQueueSlot()) << "a waiting operation has no place to give";

    ASSERT_TRUE(test::waitUntil([&] { return second->started.load(); })) << "the place given back starts the next";
    EXPECT_TRUE(first->yielded.load());
    EXPECT_FALSE(second->yielded.load()) << "the queue lends at most its width";
    EXPECT_TRUE(first->isExecuting()) << "giving the place back does not end the operation";

    // The lent place goes back with the operation that had it: the one that kept its place still holds the
    // queue's only one.
    first->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return first->isFinished(); }));
    // Allows time for a wrong start; checking at once would pass even if third were about to run.
    test::runEventsFor(60);
    EXPECT_FALSE(third->ran.load());

    // Now the queue's own place becomes free, and third can start.
    second->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return third->isFinished(); }));
    EXPECT_TRUE(third->ran.load());
    queue.waitUntilAllOperationsAreFinished();
}

// The setup of the previous test, except that second asks with the call that waits for a loan. It
// is refused at first because first holds the only one, but the request remains and is met when
// first finishes.
TEST_F(OperationQueueTest, AnOperationRefusedAPlaceToGiveBackTakesTheNextLentPlaceThatComesBack)
{
    queue.setMaxConcurrentOperationCount(1);
    auto first = std::make_shared<YieldingOperation>();
    auto second = std::make_shared<YieldingOperation>(true);
    auto third = make(3);
    queue.addOperation(first);
    queue.addOperation(second);
    queue.addOperation(third);

    ASSERT_TRUE(test::waitUntil([&] { return second->started.load(); }));
    EXPECT_TRUE(first->yielded.load());
    EXPECT_FALSE(second->yielded.load()) << "the queue had lent its whole width already";
    // A waiting period for something that must not happen: the open request alone may not let
    // third start.
    test::runEventsFor(60);
    EXPECT_FALSE(third->ran.load()) << "the queue still lends at most its width";

    // The lent place comes back: the operation that asked takes it and gives its own, so the next starts
    // while it still runs (well before its own bounded run would end).
    first->cancel();
    // The limit of 2000 is shorter than the five seconds second would run by itself, so third
    // cannot pass merely because second gave up and freed its place.
    ASSERT_TRUE(test::waitUntil([&] { return third->isFinished(); }, 2000))
        << "the queue kept its only place for an operation that had asked to give it back";
    EXPECT_TRUE(third->ran.load());
    EXPECT_TRUE(second->isExecuting());
    second->cancel();
    queue.waitUntilAllOperationsAreFinished();
    // Confirms that second ran until the cancel and did not end at its time limit.
    EXPECT_TRUE(second->sawCancel.load());
}

// ---- suspension ----

TEST_F(OperationQueueTest, SuspendStopsNewStartsOnlyAndResumeStartsThem)
{
    // A width of 2 leaves a place free beside the running operation, so only the suspension can be
    // what holds the waiting one back.
    queue.setMaxConcurrentOperationCount(2);
    auto running = std::make_shared<UntilCancelledOperation>();
    queue.addOperation(running);
    ASSERT_TRUE(test::waitUntil([&] { return running->started.load(); }));

    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    auto waiting = make(1);
    queue.addOperation(waiting);
    test::runEventsFor(60);
    EXPECT_FALSE(waiting->ran.load());
    EXPECT_TRUE(running->isExecuting()) << "suspension must not stop a running operation";
    // The count covers the running operation as well as the waiting one.
    EXPECT_EQ(queue.operationCount(), 2);

    queue.setSuspended(false);
    ASSERT_TRUE(test::waitUntil([&] { return waiting->isFinished(); }));
    EXPECT_TRUE(waiting->ran.load());
    running->cancel();
    queue.waitUntilAllOperationsAreFinished();
}

// ---- cancellation ----

TEST_F(OperationQueueTest, ACancelledWaitingOperationFinishesWithoutRunningMain)
{
    queue.setSuspended(true);
    auto op = make(1);
    std::atomic<int> observed{0};
    // Added before the cancel, to show that finished observers are told exactly once even when
    // main never runs.
    op->addFinishedObserver([&] { ++observed; });
    queue.addOperation(op);
    op->cancel();
    // Even in a suspended queue the cancelled operation is finished and leaves the queue.
    ASSERT_TRUE(test::waitUntil([&] { return op->isFinished() && queue.operationCount() == 0; }));
    EXPECT_FALSE(op->ran.load());
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(observed.load(), 1);
}

// The operation is still accepted by the queue and has to be finished there; were it left pending,
// the wait below would not return.
TEST_F(OperationQueueTest, AnOperationCancelledBeforeItIsAddedNeverRuns)
{
    auto op = make(1);
    op->cancel();
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->ran.load());
}

TEST_F(OperationQueueTest, CancellingARunningOperationOnlySetsTheFlag)
{
    auto op = std::make_shared<UntilCancelledOperation>();
    queue.addOperation(op);
    // Cancelling before main has begun would skip main altogether, so the start has to be seen
    // first.
    ASSERT_TRUE(test::waitUntil([&] { return op->started.load(); }));
    op->cancel();
    EXPECT_TRUE(op->isCancelled());
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->sawCancel.load()) << "main keeps running and sees the flag";
    EXPECT_TRUE(op->isFinished());
}

TEST_F(OperationQueueTest, CancelAllCancelsWaitingAndRunning)
{
    // A width of 1 keeps the five later operations waiting behind the running one, so a single
    // call meets both states.
    queue.setMaxConcurrentOperationCount(1);
    auto running = std::make_shared<UntilCancelledOperation>();
    queue.addOperation(running);
    // Without this wait the first operation could be cancelled before it starts, and sawCancel
    // would stay false.
    ASSERT_TRUE(test::waitUntil([&] { return running->started.load(); }));
    std::vector<std::shared_ptr<RecordingOperation>> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(make(i));
        queue.addOperation(waiting.back());
    }
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(running->sawCancel.load());
    for (const auto& op : waiting) {
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->ran.load());
    }
    // The queue goes on working afterwards.
    auto later = make(9);
    // Cancelling applies to the operations present at the time; it leaves no lasting state that
    // would stop ones added later.
    queue.addOperation(later);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(later->ran.load());
}

// ---- waiting ----

TEST_F(OperationQueueTest, WaitFromMainReturnsOnlyWhenAllFinished)
{
    queue.setMaxConcurrentOperationCount(2);
    std::atomic<int> done{0};
    for (int i = 0; i < 6; ++i) {
        queue.addOperationWithBlock([&] {
            std::this_thread::sleep_for(5ms);
            ++done;
        });
    }
    // The checks follow directly with no further waiting: on return the blocks have run and the
    // queue has already let go of its operations.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(queue.operationCount(), 0);
    EXPECT_TRUE(queue.operations().empty());
}

// Blocks a worker of one queue on the completion of another queue, which works because the two do
// not share their places. The wait must end only after all four blocks have counted.
TEST_F(OperationQueueTest, WaitFromAnotherQueuesWorker)
{
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) {
        queue.addOperationWithBlock([&] {
            std::this_thread::sleep_for(3ms);
            ++done;
        });
    }
    OperationQueue other;
    // Starts at -1 so that a block that never ran differs from one that returned too early and
    // read 0.
    std::atomic<int> seenAfterWait{-1};
    other.addOperationWithBlock([&] {
        queue.waitUntilAllOperationsAreFinished();
        seenAfterWait = done.load();
    });
    other.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(seenAfterWait.load(), 4);
}

// The queue grows while main is already waiting on it, so the wait has to cover operations added
// after it began. With a width of 1 the additions cannot start until the adding block has ended,
// which gives 1, 2, 3.
TEST_F(OperationQueueTest, OperationsAddedFromInsideAnOperationRunAfterIt)
{
    queue.setMaxConcurrentOperationCount(1);
    OperationQueue* seenCurrent = nullptr;
    queue.addOperationWithBlock([&] {
        seenCurrent = OperationQueue::currentQueue();
        recorder.add(1);
        queue.addOperation(make(2));
        queue.addOperationWithBlock([&] { recorder.add(3); });
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(recorder.get(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seenCurrent, &queue);
    // The main thread is not running an operation, so it has no current queue.
    EXPECT_EQ(OperationQueue::currentQueue(), nullptr);
}

TEST_F(OperationQueueTest, SnapshotListsWaitingOperationsInAddOrder)
{
    // Keeps all three waiting, so the snapshot cannot lose one that has already run.
    queue.setSuspended(true);
    // The priorities differ from the add order on purpose of the check: by priority the order
    // would be b, c, a, yet the snapshot must list a, b, c.
    auto a = make(1, P::Low);
    auto b = make(2, P::VeryHigh);
    auto c = make(3);
    queue.addOperation(a);
    queue.addOperation(b);
    queue.addOperation(c);
    queue.addOperation(b); // already queued: ignored
    const auto ops = queue.operations();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0], a);
    EXPECT_EQ(ops[1], b);
    EXPECT_EQ(ops[2], c);
    EXPECT_EQ(queue.operationCount(), 3);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(recorder.get().size(), 3u) << "an operation added twice runs once";
}

// ---- hooks and direct start ----

TEST_F(OperationQueueTest, FinishedObserverRunsOnceOnTheWorkerAndCompletionBlockAfterIt)
{
    auto op = make(1);
    std::atomic<int> observed{0};
    std::atomic<QThread*> observerThread{nullptr};
    std::atomic<bool> finishedSeenByCompletion{false};
    std::atomic<bool> completed{false};
    op->addFinishedObserver([&] {
        ++observed;
        observerThread = QThread::currentThread();
    });
    // The block captures op by reference. Capturing the shared pointer by value would make the
    // operation own itself through its block for as long as it keeps that block.
    op->setCompletionBlock([&] {
        finishedSeenByCompletion = op->isFinished();
        completed = true;
    });
    queue.addOperation(op);
    // Waits for the block itself, because it writes to locals of this test and must have run
    // before they go away.
    ASSERT_TRUE(test::waitUntil([&] { return completed.load(); }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(observed.load(), 1);
    EXPECT_EQ(observerThread.load(), op->thread.load()) << "observers run on the finishing thread";
    EXPECT_TRUE(finishedSeenByCompletion.load());
}

// An operation can be run without a queue: start calls main on the current thread and returns when
// it has finished, so no wait is needed. A second start does nothing, which leaves one entry in
// the recorder, and a cancelled operation finishes without running main.
TEST_F(OperationQueueTest, StartRunsMainOnTheCallersThreadOnce)
{
    auto op = make(1);
    EXPECT_TRUE(op->isReady());
    op->start();
    EXPECT_EQ(op->thread.load(), QThread::currentThread());
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isReady());
    op->start();
    EXPECT_EQ(recorder.get().size(), 1u);

    auto cancelled = make(2);
    cancelled->cancel();
    cancelled->start();
    EXPECT_FALSE(cancelled->ran.load());
    EXPECT_TRUE(cancelled->isFinished());
}

// The class name has to appear without any name being set; a name given later must show up as
// well.
TEST_F(OperationQueueTest, DescriptionNamesTheOperation)
{
    auto op = make(1);
    EXPECT_TRUE(op->description().contains(QStringLiteral("RecordingOperation"))) << op->description().toStdString();
    op->setName(QStringLiteral("fetch list"));
    EXPECT_TRUE(op->description().contains(QStringLiteral("fetch list")));
}

// Counts the calls of the queue's finish hook and checks the state and thread of each call.
class CountingQueue : public OperationQueue {
public:
    std::atomic<int> finished{0};
    std::atomic<bool> allOffMain{true};
    // The wait belongs in this destructor, not just in the base: once its body has ended, finished
    // and allOffMain are destroyed and the override no longer applies, so a worker still finishing
    // an operation would miss both.
    ~CountingQueue() override { waitUntilAllOperationsAreFinished(); }

protected:
    void operationDidFinish(const std::shared_ptr<Operation>& operation) override
    {
        // The flag only ever goes from true to false, so a single call on the main thread or for
        // an unfinished operation is remembered to the end.
        if (!operation->isFinished() || isMainThread())
            allOffMain = false;
        ++finished;
    }
};

// The expected 3 is the cancelled operation plus the two blocks. The first is cancelled from main
// while the queue is suspended, yet its hook call must still come from another thread.
TEST(OperationQueueHookTest, QueueHookSeesEveryFinishedOperationIncludingCancelledOnes)
{
    CountingQueue queue;
    queue.setSuspended(true);
    auto dropped = std::make_shared<BlockOperation>([] {});
    queue.addOperation(dropped);
    dropped->cancel();
    queue.addOperationWithBlock([] {});
    queue.addOperationWithBlock([] {});
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.finished.load(), 3);
    EXPECT_TRUE(queue.allOffMain.load());
}

TEST(OperationQueueThreadsTest, AWorkerThreadCanRunAQtEventLoopForItsOperation)
{
    OperationQueue queue;
    std::atomic<bool> timerFired{false};
    queue.addOperationWithBlock([&] {
        QEventLoop loop;
        // The loop is the timer's context object and lives on the worker, so the callback runs
        // there, inside exec. It fires only if the worker thread can dispatch Qt events, and quit
        // then lets the operation end.
        QTimer::singleShot(5, &loop, [&] {
            timerFired = true;
            loop.quit();
        });
        loop.exec();
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(timerFired.load());
}

TEST(OperationQueueThreadsTest, ManyBlockingOperationsAcrossQueuesEachGetAThread)
{
    // Thirty operations that all wait for each other can only finish if each has its own thread.
    constexpr int kCount = 30;
    std::vector<std::unique_ptr<OperationQueue>> queues;
    std::atomic<int> arrived{0};
    for (int q = 0; q < 3; ++q) {
        queues.push_back(std::make_unique<OperationQueue>());
        // Ten places in each of three queues make thirty in total; dealing the operations out by i
        // % 3 below fills each queue exactly.
        queues.back()->setMaxConcurrentOperationCount(kCount / 3);
    }
    std::atomic<int> timedOut{0};
    for (int i = 0; i < kCount; ++i) {
        queues[i % 3]->addOperationWithBlock([&] {
            // Each operation announces itself and then holds its thread until all thirty have
            // arrived. If the queues shared a smaller pool, the late ones could not start and the
            // early ones would give up after five seconds.
            ++arrived;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (arrived.load() < kCount && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            // Reached either because everyone arrived or because time ran out; only the second
            // case is counted.
            if (arrived.load() < kCount)
                ++timedOut;
        });
    }
    for (auto& q : queues)
        q->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(timedOut.load(), 0);
}

} // namespace
