#pragma once
// The base of queue operations that do their work through callbacks on their own thread: `main` spins the
// thread's run loop until `stopRunLoop` is set. The flag becomes true once (on cancel, when the operation
// finishes, or when a subclass sets it) and is never cleared. Setting it from any thread wakes the spinning
// loop.
#include "platform/foundation/Operation.h"

#include <QThread>

#include <atomic>

class NSOperationAwaiter : public Operation {
public:
    NSOperationAwaiter();
    ~NSOperationAwaiter() override;

    // The platform's cancel, then `stopRunLoop` = true.
    void cancel() override;

    bool stopRunLoop() const;
    // Subclasses may extend it (call the base, which stores the flag and wakes the spinning loop).
    virtual void setStopRunLoop(bool stop);

    bool runLoopIsRunning() const;
    void setRunLoopIsRunning(bool running);

protected:
    // Spins the calling thread's run loop until `stopRunLoop` is true, with `runLoopIsRunning` set meanwhile.
    // With `timeoutMs` >= 0 it also returns after that long. Returns the flag.
    bool spinRunLoop(int timeoutMs = -1);

private:
    std::atomic<bool> stopRunLoop_{false};
    std::atomic<bool> runLoopIsRunning_{false};
    std::atomic<QThread*> spinningThread_{nullptr};
};
