/*
 * Carries an operation from waiting through executing to finished, once, and tells everyone
 * interested when it ends. `start` claims the operation by an atomic state change, runs `main`
 * unless it was cancelled, and `finish` then wakes waiters, calls observers and dispatches the
 * completion block, in that order. Cancelling, changing priority and yielding a slot update or
 * check the atomics here, then pass the matter to the queue held through a weak pointer. `mutex_`
 * guards the observers, completion block, name and queue pointer, and is released before outside
 * code is called.
 */
#include "platform/foundation/Operation.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueueCore.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::main() {}

void Operation::start()
{
    // Only one caller can swap Waiting for Executing, so concurrent or repeated calls return
    // without running `main` again.
    int expected = Waiting;
    if (!state_.compare_exchange_strong(expected, Executing))
        return; // runs once
    // Checked once, before the work; a cancelled operation still goes through `finish`, so its
    // waiters and observers are served.
    if (!cancelled_.load())
        main();
    finish();
}

void Operation::finish()
{
    std::vector<std::function<void()>> observers;
    std::function<void()> completion;
    {
        // Finished is stored under the lock so that a waiter cannot miss the wake-up between its
        // check and its sleep, and a new observer either joins the list before the swap or sees
        // Finished and runs directly.
        std::lock_guard lock(mutex_);
        state_.store(Finished);
        observers.swap(finishedObservers_);
        completion = completionBlock_;
    }
    // Waiters are woken first, so `waitUntilFinished` may return while observers are still
    // running.
    finishedCondition_.notify_all();
    for (auto& observer : observers)
        observer();
    if (completion) {
        // Keep the operation alive until its completion block ran.
        auto self = weak_from_this().lock();
        dispatchGlobal(DispatchPriority::Default, [self, completion = std::move(completion)] { completion(); });
    }
}

std::shared_ptr<OperationQueueCore> Operation::holdingQueue() const
{
    std::lock_guard lock(mutex_);
    return queue_.lock();
}

void Operation::cancel()
{
    // Set before the queue is told, so that a `start` which follows sees the flag and skips
    // `main`.
    cancelled_.store(true);
    const auto queue = holdingQueue();
    if (!queue)
        return;
    if (auto self = weak_from_this().lock())
        queue->operationCancelled(self);
}

bool Operation::yieldQueueSlot()
{
    if (state_.load() != Executing)
        return false;
    const auto queue = holdingQueue();
    return queue && queue->yieldSlot(this, false);
}

bool Operation::yieldQueueSlotWhenLendable()
{
    if (state_.load() != Executing)
        return false;
    const auto queue = holdingQueue();
    return queue && queue->yieldSlot(this, true);
}

bool Operation::isReady() const { return state_.load() == Waiting; }
bool Operation::isExecuting() const { return state_.load() == Executing; }
bool Operation::isFinished() const { return state_.load() == Finished; }
bool Operation::isCancelled() const { return cancelled_.load(); }

OperationQueuePriority Operation::queuePriority() const
{
    return static_cast<OperationQueuePriority>(queuePriority_.load());
}

void Operation::setQueuePriority(OperationQueuePriority priority)
{
    queuePriority_.store(static_cast<int>(priority));
    if (state_.load() != Waiting)
        return; // stored only
    const auto queue = holdingQueue();
    if (!queue)
        return;
    if (auto self = weak_from_this().lock())
        queue->priorityChanged(self);
}

double Operation::threadPriority() const { return threadPriority_.load(); }

void Operation::setThreadPriority(double priority)
{
    // Out-of-range values are pulled to the nearest end: 1.7 is stored as 1.0.
    threadPriority_.store(std::clamp(priority, 0.0, 1.0));
}

void Operation::addFinishedObserver(std::function<void()> observer)
{
    if (!observer)
        return;
    {
        std::lock_guard lock(mutex_);
        if (state_.load() != Finished) {
            finishedObservers_.push_back(std::move(observer));
            return;
        }
    }
    // Runs with the lock released, so the observer may call methods that take `mutex_`.
    observer();
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    // `finish` copies the block once, so one set after that copy is never run.
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

std::function<void()> Operation::completionBlock() const
{
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void Operation::waitUntilFinished() const
{
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [&] { return state_.load() == Finished; });
}

QString Operation::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::setName(const QString& name)
{
    std::lock_guard lock(mutex_);
    name_ = name;
}

QString Operation::description() const
{
    const QString given = name();
    const QString address = QStringLiteral("0x%1").arg(quintptr(this), 0, 16);
    // Both arguments are filled in together, so a "%2" inside a name is left as it is.
    if (!given.isEmpty())
        return QStringLiteral("<%1 %2>").arg(given, address);
    // Gives the runtime class, so a subclass reports its own name; the raw name is used if
    // demangling fails. The demangled buffer comes from malloc, hence `std::free`, which accepts
    // null.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString type = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return QStringLiteral("<%1 %2>").arg(type, address);
}

BlockOperation::BlockOperation(std::function<void()> block) : block_(std::move(block)) {}

void BlockOperation::main()
{
    // Calling an empty std::function would throw, so an operation without a block simply finishes.
    if (block_)
        block_();
}
