#pragma once
// One unit of work that an operation queue runs once on a worker thread (or that a caller runs directly with
// `start()`). The state flags are atomics, so they can be read from any thread; `cancel()` may be called from
// any thread: a waiting operation then finishes without running `main`, a running one only sees the flag.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Start order inside a queue: higher first, first-added first among equals.
enum class OperationQueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

struct OperationQueueCore;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The work. The base does nothing.
    virtual void main();

    // Runs the operation on the calling thread: `main` unless cancelled, then finishes it (finished observers,
    // completion block). Does nothing when the operation already started. Queues call this on their worker.
    void start();

    // Sets the cancelled flag. A queued operation that has not started is finished soon without running
    // `main`; a running one keeps running and can poll `isCancelled()`. Subclasses extend it (call the base).
    virtual void cancel();

    bool isReady() const;     // true while waiting to start (there are no dependencies between operations)
    bool isExecuting() const; // inside `start()`
    bool isFinished() const;  // after `start()` has run (or a cancelled waiting operation was dropped)
    bool isCancelled() const;

    // Settable at any time: while waiting in a queue it reorders the queue; once running it is only stored.
    OperationQueuePriority queuePriority() const;
    void setQueuePriority(OperationQueuePriority priority);

    // The worker thread's priority while this operation runs, 0.0 (lowest) .. 1.0 (highest); 0.5 is normal.
    double threadPriority() const;
    void setThreadPriority(double priority);

    // Called once, on the thread that finishes the operation, right after it is marked finished (before its
    // queue starts the next one). An observer added after the operation finished is called at once.
    void addFinishedObserver(std::function<void()> observer);

    // Run once on a background thread after the operation finished. Set it before the operation starts.
    void setCompletionBlock(std::function<void()> block);
    std::function<void()> completionBlock() const;

    // For a running operation whose remaining work runs in other queues (it only waits for that work to end):
    // gives its place in its queue's width back, so that the next waiting operation starts beside it. A queue
    // lends at most its width this way; beyond that the operation keeps its place until it ends. Any thread;
    // true when the place was given back now.
    bool yieldQueueSlot();
    // The same, but when the queue has lent its whole width already the operation is remembered: it gives its
    // place back as soon as a lent place comes back (one that gave its place ends) while it still runs, so the
    // queue never holds a place for work that only waits while it could start the next. True when the place
    // was given back now.
    bool yieldQueueSlotWhenLendable();

    // Blocks until the operation has finished. Must not be called from inside the operation itself.
    void waitUntilFinished() const;

    QString name() const;
    void setName(const QString& name);
    // A short text naming the operation for logs and assertion messages.
    virtual QString description() const;

private:
    friend struct OperationQueueCore;
    enum State : int { Waiting = 0, Executing = 1, Finished = 2 };
    void finish();

    std::atomic<int> state_{Waiting};
    std::atomic<bool> cancelled_{false};
    std::atomic<int> queuePriority_{0};
    std::atomic<double> threadPriority_{0.5};

    mutable std::mutex mutex_;
    mutable std::condition_variable finishedCondition_;
    std::vector<std::function<void()>> finishedObservers_;
    std::function<void()> completionBlock_;
    QString name_;
    std::weak_ptr<OperationQueueCore> queue_; // the queue holding it while it waits or runs

    std::shared_ptr<OperationQueueCore> holdingQueue() const;
};

// An operation whose work is one function.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block);
    void main() override;

private:
    std::function<void()> block_;
};
