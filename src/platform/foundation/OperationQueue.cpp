/*
 * Schedules operations onto the shared worker threads while limiting how many hold a slot at once.
 * An added operation waits in one of five priority lists until `startMore` gives it a slot and
 * moves it to `active`; `launch` then hands it to a worker. There `run` starts it, calls the
 * owner's hook, gives the slot back and picks what may start next. A waiting operation that is
 * cancelled moves to `active` without a slot and is finished through `dispatch`. One mutex guards
 * the queue's state, and operations chosen under it are handed to workers only after it is
 * released.
 */
#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/OperationQueueCore.h"
#include "platform/foundation/OperationWorkers.h"

#include <QDebug>
#include <QThread>

#include <algorithm>

namespace {
// Set by `run` for as long as it works on this thread. A plain pointer is enough because the job
// that called `run` holds a strong reference to the core.
thread_local OperationQueueCore* tCurrentQueue = nullptr;
}

// ---- OperationQueueCore ----

int OperationQueueCore::bucketFor(int priority)
{
    // Values between the five levels go to the nearest level.
    if (priority >= 6)
        return 0;
    if (priority >= 2)
        return 1;
    // The bounds are not symmetric in form but are in effect: -1 to 1 land here, 2 to 5 in list 1
    // and -5 to -2 in list 3.
    if (priority > -2)
        return 2;
    if (priority > -6)
        return 3;
    return 4;
}

// Needs `mutex` held. It searches every list instead of the one for the current priority, because
// the operation's priority may have changed since it was filed. `bucket` and `index` are written
// only on a hit, and the returned pointer is good only until that list changes.
OperationQueueCore::Entry* OperationQueueCore::findWaiting(const Operation* operation, int* bucket,
                                                           std::size_t* index)
{
    for (int b = 0; b < int(waiting.size()); ++b) {
        auto& list = waiting[b];
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].operation.get() == operation) {
                *bucket = b;
                *index = i;
                return &list[i];
            }
        }
    }
    return nullptr;
}

void OperationQueueCore::add(const std::shared_ptr<Operation>& operation)
{
    {
        std::lock_guard opLock(operation->mutex_);
        // The check and the claim below happen under the operation's own mutex, so of two threads
        // adding the same operation only one gets past this point.
        if (operation->queue_.lock() || operation->state_.load() != Operation::Waiting) {
            qWarning() << "OperationQueue: ignoring an operation that is already queued, running or finished:"
                       << operation->name_;
            return;
        }
        // The claim comes before the entry is in any list. A cancel arriving in between reaches
        // this queue but finds nothing to drop, which is why the flag is checked again below.
        operation->queue_ = weak_from_this();
    }
    std::vector<std::shared_ptr<Operation>> drop;
    std::vector<std::shared_ptr<Operation>> starting;
    {
        std::lock_guard lock(mutex);
        // The number is taken under the queue lock, so sequence order is add order, and appending
        // to a waiting list keeps that list sorted.
        Entry entry{operation, nextSequence++, false};
        // Checked under the queue lock: a cancel that came before this point did not find it waiting.
        if (operation->isCancelled()) {
            // Goes to `active` without a slot: the queue is not idle until it is finished, but it
            // takes no place from the width.
            active.push_back(entry);
            drop.push_back(operation);
        } else {
            waiting[bucketFor(static_cast<int>(operation->queuePriority()))].push_back(entry);
            startMore(starting);
        }
    }
    // Handing over a job can join retired threads and start a new one, so it is done without the
    // queue lock.
    launch(starting);
    if (!drop.empty())
        dispatch(std::move(drop));
}

// Takes a waiting operation out of the queue's normal path. This and `startMore` both remove
// entries from `waiting` under the mutex, so just one of them gets the operation and it is run
// once.
void OperationQueueCore::operationCancelled(const std::shared_ptr<Operation>& operation)
{
    {
        std::lock_guard lock(mutex);
        int bucket = 0;
        std::size_t index = 0;
        Entry* entry = findWaiting(operation.get(), &bucket, &index);
        if (!entry)
            return; // running (it only sees the flag) or already gone
        // Copied before the erase, which invalidates `entry`. Both steps share one lock, so a
        // waiter never sees the queue without this operation.
        active.push_back(*entry);
        waiting[bucket].erase(waiting[bucket].begin() + std::ptrdiff_t(index));
    }
    dispatch({operation});
}

void OperationQueueCore::priorityChanged(const std::shared_ptr<Operation>& operation)
{
    std::lock_guard lock(mutex);
    int bucket = 0;
    std::size_t index = 0;
    Entry* found = findWaiting(operation.get(), &bucket, &index);
    if (!found)
        return;
    // Changes that stay within one list, such as 2 to 5, leave the entry where it is.
    const int target = bucketFor(static_cast<int>(operation->queuePriority()));
    if (target == bucket)
        return;
    // A copy, since the erase below invalidates `found`.
    Entry entry = *found;
    waiting[bucket].erase(waiting[bucket].begin() + std::ptrdiff_t(index));
    auto& list = waiting[target];
    // The entry keeps its original number and is placed by it, not at the end: number 5 moved into
    // a list holding 3, 7 and 9 goes before 7.
    auto at = std::lower_bound(list.begin(), list.end(), entry.sequence,
                               [](const Entry& e, std::uint64_t sequence) { return e.sequence < sequence; });
    list.insert(at, entry);
    // Nothing to start: reordering does not free a slot.
}

void OperationQueueCore::cancelAll()
{
    std::vector<std::shared_ptr<Operation>> dropped;
    std::vector<std::shared_ptr<Operation>> running;
    {
        std::lock_guard lock(mutex);
        // Collected before the waiting entries join `active`, so no operation lands in both
        // vectors.
        for (const Entry& entry : active)
            running.push_back(entry.operation);
        std::vector<Entry> all;
        for (auto& list : waiting) {
            all.insert(all.end(), list.begin(), list.end());
            list.clear();
        }
        // The lists were gathered by priority; sorting restores add order, the order in which
        // `dispatch` then finishes them.
        std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
        for (const Entry& entry : all) {
            // With `waiting` already emptied, a `cancel` below that calls back into
            // `operationCancelled` finds no entry and returns, so nothing is dispatched twice.
            // Those calls come after unlocking because that callback takes this mutex.
            active.push_back(entry);
            dropped.push_back(entry.operation);
        }
    }
    // Set the flags first (subclasses' cancel may do more), then drop the waiting ones without running main.
    for (auto& operation : running)
        operation->cancel();
    for (auto& operation : dropped)
        operation->cancel();
    if (!dropped.empty())
        dispatch(std::move(dropped));
}

void OperationQueueCore::setSuspended(bool value)
{
    std::vector<std::shared_ptr<Operation>> starting;
    {
        std::lock_guard lock(mutex);
        suspended = value;
        // Called for both values: when suspending, its loop ends at once and no waiting operation
        // starts.
        startMore(starting);
    }
    launch(starting);
}

void OperationQueueCore::setWidth(int value)
{
    std::vector<std::shared_ptr<Operation>> starting;
    {
        std::lock_guard lock(mutex);
        // Lowering the width stops nothing. With 4 slots in use and a new width of 2, nothing
        // starts until three of them are given back.
        width = value;
        startMore(starting);
    }
    launch(starting);
}

// Lets a running operation go on without counting against the width, so another can start. Returns
// true only if the slot was given back during this call; an operation that holds no slot, for
// instance because it already yielded, gets false.
bool OperationQueueCore::yieldSlot(const Operation* operation, bool whenLendable)
{
    std::vector<std::shared_ptr<Operation>> starting;
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(active.begin(), active.end(),
                               [&](const Entry& e) { return e.operation.get() == operation; });
        if (it == active.end() || !it->holdsSlot)
            return false;
        // At most one full width may be lent out. With width 2, two operations that yielded and
        // two that hold slots can run together, four in all.
        if (yieldedSlots >= limitLocked()) {
            if (whenLendable)
                it->wantsToYield = true; // takes the next lent place that comes back
            return false;
        }
        it->holdsSlot = false;
        it->yielded = true;
        it->wantsToYield = false;
        // Both counters change before `startMore`, which then sees the free slot and can fill it
        // at once.
        --slotsInUse;
        ++yieldedSlots;
        startMore(starting);
    }
    launch(starting);
    return true;
}

void OperationQueueCore::lendToWaitingYieldsLocked()
{
    const int limit = limitLocked();
    // `active` is in the order entries joined it, so the request of the operation started earliest
    // is met first.
    for (Entry& entry : active) {
        if (yieldedSlots >= limit)
            return;
        if (!entry.wantsToYield || !entry.holdsSlot)
            continue;
        entry.wantsToYield = false;
        entry.holdsSlot = false;
        entry.yielded = true;
        --slotsInUse;
        ++yieldedSlots;
    }
}

int OperationQueueCore::limitLocked() const
{
    // Kept at 1 or more, since a limit of 0 would let nothing start.
    return width > 0 ? width : std::max(1, QThread::idealThreadCount());
}

bool OperationQueueCore::idleLocked() const
{
    // `releasing` covers the gap in `run` between taking the entry out of `active` and letting go
    // of the operation.
    if (!active.empty() || releasing > 0)
        return false;
    for (const auto& list : waiting) {
        if (!list.empty())
            return false;
    }
    return true;
}

void OperationQueueCore::waitUntilIdle()
{
    std::unique_lock lock(mutex);
    // Waiting operations count as well, so on a suspended queue this blocks until it is resumed or
    // they are cancelled.
    idleCondition.wait(lock, [&] { return idleLocked(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueueCore::snapshot() const
{
    std::vector<Entry> all;
    {
        std::lock_guard lock(mutex);
        all = active;
        for (const auto& list : waiting)
            all.insert(all.end(), list.begin(), list.end());
    }
    // Sorted after unlocking, on copies, to keep the lock short. The sequence numbers merge
    // `active` and the priority lists back into one add order.
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
    std::vector<std::shared_ptr<Operation>> result;
    result.reserve(all.size());
    for (auto& entry : all)
        result.push_back(std::move(entry.operation));
    return result;
}

int OperationQueueCore::count() const
{
    std::lock_guard lock(mutex);
    // Includes cancelled operations still being finished, and the one whose finish hook is running
    // now.
    std::size_t n = active.size();
    for (const auto& list : waiting)
        n += list.size();
    return int(n);
}

void OperationQueueCore::detachOwner()
{
    std::unique_lock lock(mutex);
    owner = nullptr;
    // A hook running on this very thread is the caller itself; waiting for it would never end.
    if (tCurrentQueue == this)
        return;
    // `run` reads `owner` and raises `hooksRunning` under one lock, so a worker has either seen
    // null or is counted here.
    hookCondition.wait(lock, [&] { return hooksRunning == 0; });
}

void OperationQueueCore::startMore(std::vector<std::shared_ptr<Operation>>& starting)
{
    // Comes first because lending frees slots, which the loop below can then fill in the same
    // call.
    lendToWaitingYieldsLocked();
    const int limit = limitLocked();
    while (!suspended && slotsInUse < limit) {
        // The lists run from highest priority to lowest and each is in add order, so the front of
        // the first non-empty one is next. With a limit of 3 and one slot in use, the loop takes
        // two.
        auto list = std::find_if(waiting.begin(), waiting.end(), [](const auto& l) { return !l.empty(); });
        if (list == waiting.end())
            break;
        Entry entry = list->front();
        list->pop_front();
        entry.holdsSlot = true;
        ++slotsInUse;
        active.push_back(entry);
        starting.push_back(entry.operation);
    }
}

void OperationQueueCore::launch(const std::vector<std::shared_ptr<Operation>>& operations)
{
    for (const auto& operation : operations) {
        auto self = shared_from_this();
        // Moved into `run`: the worker's copy must not keep the operation alive past its release there.
        OperationWorkers::run([self, operation]() mutable { self->run(std::move(operation), true); },
                              operation->threadPriority());
    }
}

void OperationQueueCore::dispatch(std::vector<std::shared_ptr<Operation>> operations)
{
    // Cancelled operations that never started: finish them (without main) on a worker, off the caller's
    // thread and outside any lock, so their finished observers and the queue hook see the usual thread.
    auto self = shared_from_this();
    // The whole batch is one job, finished in order on one thread. It holds no slots, so neither
    // the width nor suspension delays it.
    OperationWorkers::run([self, operations = std::move(operations)]() mutable {
        for (auto& operation : operations)
            self->run(std::move(operation), false); // the rest of the batch must not wait behind newly started work
    });
}

// Carries an operation from start to removal. The order matters: start, unlink, hook, free the
// slot, drop the reference, then report idle.
void OperationQueueCore::run(std::shared_ptr<Operation> operation, bool chain)
{
    OperationQueueCore* previous = tCurrentQueue;
    tCurrentQueue = this;
    while (operation) {
        // Called without the queue lock, because the operation may call back into this queue.
        operation->start();
        {
            std::lock_guard opLock(operation->mutex_);
            // Once unlinked, the operation no longer leads a cancel or priority change to this
            // queue.
            operation->queue_.reset();
        }

        OperationQueue* hookOwner = nullptr;
        {
            std::lock_guard lock(mutex);
            hookOwner = owner;
            if (hookOwner)
                ++hooksRunning;
        }
        if (hookOwner) {
            // The lock is released here, so the hook can add operations or read the queue's
            // counts.
            hookOwner->operationDidFinish(operation);
            std::lock_guard lock(mutex);
            --hooksRunning;
            hookCondition.notify_all();
        }

        std::vector<std::shared_ptr<Operation>> starting;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(active.begin(), active.end(),
                                   [&](const Entry& e) { return e.operation.get() == operation.get(); });
            if (it != active.end()) {
                // `yieldSlot` and the lending step clear one flag as they set the other, so at
                // most one counter drops. A dropped operation has neither flag set.
                if (it->holdsSlot)
                    --slotsInUse;
                if (it->yielded)
                    --yieldedSlots;
                active.erase(it);
            }
            startMore(starting);
            // Raised under the same lock as the erase above, so no waiter can find the queue idle
            // in between.
            ++releasing;
        }
        // The queue is idle only once this reference is gone: the last one may be this, and the operation's
        // destructor must not still run on this thread after a waiter was told that everything finished.
        operation.reset();
        {
            std::lock_guard lock(mutex);
            --releasing;
            if (idleLocked())
                idleCondition.notify_all();
        }

        // The next operation to start runs on this thread when it wants the same thread priority: a busy
        // queue then hands work from one operation to the next without waking another thread.
        if (chain && !starting.empty()
            && OperationWorkers::currentPriorityMatches(starting.front()->threadPriority())) {
            // Only the first is kept for this thread; the others are launched below, before it
            // starts, so they don't wait for it.
            operation = std::move(starting.front());
            starting.erase(starting.begin());
            // The worker loop does this after each job, but chained operations stay inside one
            // job, so it has to be done here between them.
            OperationWorkers::deliverThreadEvents();
        }
        launch(starting);
    }
    tCurrentQueue = previous;
}

// ---- OperationQueue ----

OperationQueue::OperationQueue() : core_(std::make_shared<OperationQueueCore>(this)) {}

OperationQueue::~OperationQueue()
{
    // Blocks while a finish hook of this queue runs on another thread.
    core_->detachOwner();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (operation)
        core_->add(operation);
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished)
{
    // Added one at a time, so early ones may already run, or be finished, before the last is
    // queued.
    for (const auto& operation : operations)
        addOperation(operation);
    if (!waitUntilFinished)
        return;
    // Waits for these operations only, not for the queue to become idle, so unrelated work added
    // meanwhile does not prolong it.
    for (const auto& operation : operations) {
        if (operation)
            operation->waitUntilFinished();
    }
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(core_->mutex);
    // Reports the default marker, not the number of cores that `limitLocked` puts in its place.
    return core_->width > 0 ? core_->width : DefaultMaxConcurrentOperationCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    core_->setWidth(count > 0 ? count : DefaultMaxConcurrentOperationCount);
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(core_->mutex);
    return core_->suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    core_->setSuspended(suspended);
}

void OperationQueue::cancelAllOperations()
{
    core_->cancelAll();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    return core_->snapshot();
}

int OperationQueue::operationCount() const
{
    return core_->count();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    core_->waitUntilIdle();
}

QString OperationQueue::name() const
{
    std::lock_guard lock(core_->mutex);
    return core_->name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(core_->mutex);
    core_->name = name;
}

OperationQueue* OperationQueue::currentQueue()
{
    // Null on a thread that is not inside `run`; `owner` is null as well once the queue object is
    // gone.
    OperationQueueCore* core = tCurrentQueue;
    if (!core)
        return nullptr;
    std::lock_guard lock(core->mutex);
    return core->owner;
}

void OperationQueue::operationDidFinish(const std::shared_ptr<Operation>&) {}
