/*
 * Hands closures to OperationWorkers and builds ordering, completion counting and index sharing on
 * top. A SerialQueue keeps its tasks in a state that one drain at a time empties, while a
 * DispatchGroup keeps a count and the callbacks that go to the main queue when it falls to zero.
 * Both states sit behind a shared_ptr that posted work copies, so that work can outlast the queue
 * or group object. concurrentForEach keeps its state on the caller's stack instead and therefore
 * has to block until its helpers finish.
 */
#include "platform/foundation/Dispatch.h"

#include "platform/foundation/BlockingCall.h"

#include "platform/foundation/OperationWorkers.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

double threadPriorityFor(DispatchPriority priority)
{
    switch (priority) {
    case DispatchPriority::High:
        return 0.75;
    case DispatchPriority::Background:
        return 0.0;
    case DispatchPriority::Default:
        break;
    }
    return 0.5;
}

} // namespace

void dispatchGlobal(DispatchPriority priority, Task fn)
{
    if (fn)
        OperationWorkers::run(std::move(fn), threadPriorityFor(priority));
}

void detachThread(Task fn)
{
    if (fn)
        OperationWorkers::run(std::move(fn), 0.5);
}

void concurrentForEach(std::size_t n, const std::function<void(std::size_t, std::atomic<bool>&)>& fn)
{
    if (n == 0 || !fn)
        return;
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable condition;
        std::size_t helpersLeft = 0;
    } shared;
    auto work = [&] {
        while (!shared.stop.load()) {
            // The atomic increment gives an index to exactly one thread, whichever is free next,
            // so slow calls don't hold up a fixed share of the range. Values of n or more mean the
            // range is used up.
            const std::size_t i = shared.next.fetch_add(1);
            if (i >= n)
                break;
            fn(i, shared.stop);
        }
    };
    // The caller works too, so one helper fewer is started: with n = 3 on 8 cores, threads is 3
    // and helpersLeft 2. The inner max covers a core count reported below 1.
    const std::size_t threads = std::min<std::size_t>(n, std::max(1, QThread::idealThreadCount()));
    shared.helpersLeft = threads - 1;
    for (std::size_t t = 1; t < threads; ++t) {
        OperationWorkers::run([&] {
            work();
            std::lock_guard lock(shared.mutex);
            // Notified with the mutex held, so the caller can't see zero, return and destroy the
            // condition variable before this call is done with it.
            if (--shared.helpersLeft == 0)
                shared.condition.notify_all();
        });
    }
    work();
    std::unique_lock lock(shared.mutex);
    // The helpers use work, shared and fn by reference, so returning earlier would leave them with
    // dangling references, even after a stop.
    shared.condition.wait(lock, [&] { return shared.helpersLeft == 0; });
}

// ---- SerialQueue ----

struct SerialQueueState {
    std::mutex mutex;
    std::deque<Task> tasks;
    bool draining = false;
    QString label;
    double priority = 0.5;
};

namespace {
// The queue whose tasks this thread is running now, or null; sync compares against it.
thread_local SerialQueueState* tCurrentSerialQueue = nullptr;

void drainSerial(const std::shared_ptr<SerialQueueState>& state)
{
    SerialQueueState* previous = tCurrentSerialQueue;
    tCurrentSerialQueue = state.get();
    for (;;) {
        Task task;
        {
            std::lock_guard lock(state->mutex);
            // The emptiness test and the clearing of draining share one lock with the push in
            // async. Otherwise a task added between them would see a drain in progress and be left
            // with nobody to run it.
            if (state->tasks.empty()) {
                state->draining = false;
                break;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Runs unlocked, so a task may call async on its own queue; the new task is picked up by
        // this same loop.
        task();
    }
    // A pointer left behind would make a later sync on this worker thread run inline by mistake.
    tCurrentSerialQueue = previous;
}
} // namespace

SerialQueue::SerialQueue(const QString& label, DispatchPriority priority) : state_(std::make_shared<SerialQueueState>())
{
    state_->label = label;
    state_->priority = threadPriorityFor(priority);
}

SerialQueue::~SerialQueue() = default;

void SerialQueue::async(Task fn)
{
    if (!fn)
        return;
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(fn));
        // Only the push that finds no drain active starts one: three calls made while a task runs
        // just append, and the running drain takes them in order.
        if (!state_->draining)
            start = state_->draining = true;
    }
    if (start) {
        auto state = state_;
        OperationWorkers::run([state] { drainSerial(state); }, state->priority);
    }
}

void SerialQueue::sync(const Task& fn)
{
    if (!fn)
        return;
    if (tCurrentSerialQueue == state_.get()) {
        // Run inline, fn goes ahead of tasks still waiting in the queue.
        fn();
        return;
    }
    postAndWait([this](Task task) { async(std::move(task)); }, fn);
}

QString SerialQueue::label() const
{
    return state_->label; // set once at construction
}

// ---- DispatchGroup ----

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable condition;
    int count = 0;
    std::vector<Task> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}
DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter()
{
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave()
{
    leaveState(state_);
}

void DispatchGroup::leaveState(const std::shared_ptr<State>& state)
{
    std::vector<Task> notifications;
    {
        std::lock_guard lock(state->mutex);
        if (state->count <= 0) {
            qWarning("DispatchGroup: leave without a matching enter");
            return;
        }
        if (--state->count > 0)
            return;
        // Swapping empties the stored list, so a later enter and leave round doesn't post the same
        // callbacks again. Posting waits until the lock is released.
        notifications.swap(state->notifications);
        state->condition.notify_all();
    }
    for (auto& fn : notifications)
        dispatchMain(std::move(fn));
}

void DispatchGroup::async(DispatchPriority priority, Task fn)
{
    if (!fn)
        return;
    enter();
    // Leaves through the shared state: the group object may be gone by the time the task ends.
    dispatchGlobal(priority, [state = state_, fn = std::move(fn)] {
        fn();
        leaveState(state);
    });
}

void DispatchGroup::async(SerialQueue& queue, Task fn)
{
    if (!fn)
        return;
    // Counted before queueing, on the calling thread, so a wait that follows directly already sees
    // this task.
    enter();
    queue.async([state = state_, fn = std::move(fn)] {
        fn();
        leaveState(state);
    });
}

bool DispatchGroup::wait(int timeoutMs)
{
    std::unique_lock lock(state_->mutex);
    auto done = [&] { return state_->count == 0; };
    if (timeoutMs < 0) {
        state_->condition.wait(lock, done);
        return true;
    }
    // With a timeout of 0 this just reports whether the count is zero now.
    return state_->condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void DispatchGroup::notifyMain(Task fn)
{
    if (!fn)
        return;
    {
        std::lock_guard lock(state_->mutex);
        // Checked under the lock that the last leave holds while taking the list, so fn is either
        // taken there or posted below, never lost or run twice.
        if (state_->count > 0) {
            state_->notifications.push_back(std::move(fn));
            return;
        }
    }
    dispatchMain(std::move(fn));
}
