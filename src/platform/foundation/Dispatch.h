#pragma once
// Background work without operations: global concurrent queues, serial queues, groups, a parallel for-each
// with a stop flag and fire-and-forget threads. All of it runs on the shared worker threads that also run
// operation queues (QThreads with their own event loops).
#include "platform/foundation/MainQueue.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

enum class DispatchPriority { High, Default, Background };

// Runs `fn` soon on a worker thread at the given priority. Nothing waits for it.
void dispatchGlobal(DispatchPriority priority, Task fn);

// Runs `fn` on a worker thread of its own (reused from the idle workers when one is free).
void detachThread(Task fn);

// Runs fn(i, stop) for every i in [0, n) on up to as many threads as the machine has cores (the caller's
// among them) and returns when all are done. Once a call sets `stop`, no further index is started.
void concurrentForEach(std::size_t n, const std::function<void(std::size_t index, std::atomic<bool>& stop)>& fn);

struct SerialQueueState;

// Runs its tasks one at a time, in the order given, on a worker thread. Tasks still queued when the object
// is destroyed still run.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label = QString(), DispatchPriority priority = DispatchPriority::Default);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task fn);
    // Runs `fn` on the queue after everything queued before it and waits. Called from one of this queue's own
    // tasks it runs inline (waiting would never end).
    void sync(const Task& fn);

    QString label() const;

private:
    std::shared_ptr<SerialQueueState> state_;
};

// Counts outstanding work; `wait` blocks until the count is back at zero.
class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    void leave();
    // enter(), then runs `fn` (not empty) and leave().
    void async(DispatchPriority priority, Task fn);
    void async(SerialQueue& queue, Task fn);
    // Returns true when the count reached zero, false when `timeoutMs` (>= 0) passed first.
    bool wait(int timeoutMs = -1);
    // Runs `fn` on the main queue once the count is zero (at once when it already is).
    void notifyMain(Task fn);

private:
    struct State;
    static void leaveState(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};
