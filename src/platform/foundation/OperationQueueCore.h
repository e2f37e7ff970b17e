#pragma once
// Private to Operation/OperationQueue: the shared state of one queue. Operations hold a weak reference to it
// while queued, so cancelling or re-prioritising a waiting operation can reach its queue; running jobs hold
// a strong one, so the state outlives an OperationQueue object destroyed while its operations still run.
#include "platform/foundation/Operation.h"

#include <QString>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class OperationQueue;

struct OperationQueueCore : std::enable_shared_from_this<OperationQueueCore> {
    struct Entry {
        std::shared_ptr<Operation> operation;
        std::uint64_t sequence = 0;
        bool holdsSlot = false; // counts against the width (a cancelled waiting one being dropped does not)
        bool yielded = false;   // gave its place back while it runs on (see `Operation::yieldQueueSlot`)
        bool wantsToYield = false; // asked to give its place back when the queue had none to lend
    };

    explicit OperationQueueCore(OperationQueue* owner) : owner(owner) {}

    void add(const std::shared_ptr<Operation>& operation);
    void operationCancelled(const std::shared_ptr<Operation>& operation);
    void priorityChanged(const std::shared_ptr<Operation>& operation);
    void cancelAll();
    void setSuspended(bool suspended);
    void setWidth(int width);
    bool yieldSlot(const Operation* operation, bool whenLendable);
    void waitUntilIdle();
    std::vector<std::shared_ptr<Operation>> snapshot() const;
    int count() const;
    void detachOwner();

    static int bucketFor(int priority);

    mutable std::mutex mutex;
    std::condition_variable idleCondition;
    std::condition_variable hookCondition;
    OperationQueue* owner;  // null once the OperationQueue object is gone
    int hooksRunning = 0;
    int width = -1;
    bool suspended = false;
    QString name;
    std::array<std::deque<Entry>, 5> waiting; // by priority, highest first; each in add order
    std::vector<Entry> active;                // started (or being dropped after cancel), not yet gone
    std::uint64_t nextSequence = 0;
    int slotsInUse = 0;
    int yieldedSlots = 0; // running operations that gave their place back
    int releasing = 0; // finished operations whose worker still drops its reference (the queue is not idle yet)

private:
    // With `mutex` held: takes the operations that may start now into `starting` (started after unlocking).
    void startMore(std::vector<std::shared_ptr<Operation>>& starting);
    // With `mutex` held: running operations that asked to give their place back take the places the queue can
    // lend now.
    void lendToWaitingYieldsLocked();
    bool idleLocked() const;
    int limitLocked() const;
    void launch(const std::vector<std::shared_ptr<Operation>>& operations);
    void dispatch(std::vector<std::shared_ptr<Operation>> operations);
    // Runs one operation and its bookkeeping; with `chain`, then also runs on this thread the next operation
    // its end lets start.
    void run(std::shared_ptr<Operation> operation, bool chain);
    Entry* findWaiting(const Operation* operation, int* bucket, std::size_t* index);
};
