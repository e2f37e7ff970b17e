#pragma once
// A queue that runs operations on worker threads: at most `maxConcurrentOperationCount` at once, higher
// priority first and first-added first among equals. Each running operation keeps one worker thread (a
// QThread with its own event loop, so network replies started there are delivered there) for its whole run;
// idle workers are reused across all queues.
//
// Blocking rules (the same as the phone platform's): `waitUntilAllOperationsAreFinished()` from the main
// thread blocks the main thread, so operations of that queue must not need the main thread synchronously
// (`dispatchMainSync`) meanwhile; called from inside one of the queue's own operations it never returns.
#include "platform/foundation/Operation.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class OperationQueue {
public:
    static constexpr int DefaultMaxConcurrentOperationCount = -1; // as many as the machine has cores

    OperationQueue();
    // Operations still waiting or running keep going; nothing is reported to this object any more.
    virtual ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Queues the operation; callable from any thread, including from inside this queue's operations. An
    // operation that is already queued somewhere, running or finished is ignored.
    virtual void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> block);
    void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);

    // As set; DefaultMaxConcurrentOperationCount for the default (any value below 1 means the default).
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // A suspended queue starts nothing new; running operations go on.
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // Cancels every waiting and running operation (see `Operation::cancel`).
    void cancelAllOperations();

    // Waiting and running operations, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

    // Blocks until no operation waits or runs. See the blocking rules above.
    void waitUntilAllOperationsAreFinished();

    QString name() const;
    void setName(const QString& name);

    // The queue whose operation is running on the calling thread, or null.
    static OperationQueue* currentQueue();

protected:
    // Called on the worker thread after each operation finished (also after a cancelled one that never ran),
    // before the queue counts it as gone, so it must not wait for the queue. Subclasses that override it must
    // outlive their operations or wait for them in their own destructor.
    virtual void operationDidFinish(const std::shared_ptr<Operation>& operation);

private:
    friend struct OperationQueueCore;
    std::shared_ptr<OperationQueueCore> core_;
};
