#include "data/extras/NSOperationAwaiter.h"

#include "platform/foundation/RunLoop.h"

NSOperationAwaiter::NSOperationAwaiter()
{
    // Finishing ends any spin still going (the flag is set on the finishing thread).
    addFinishedObserver([this] { setStopRunLoop(true); });
}

NSOperationAwaiter::~NSOperationAwaiter() = default;

void NSOperationAwaiter::cancel()
{
    Operation::cancel();
    setStopRunLoop(true);
}

bool NSOperationAwaiter::stopRunLoop() const
{
    return stopRunLoop_.load();
}

void NSOperationAwaiter::setStopRunLoop(bool stop)
{
    stopRunLoop_.store(stop);
    if (!stop)
        return;
    // Pairs with spinRunLoop: either the spinner sees the flag before it blocks, or we see its thread here.
    if (QThread* thread = spinningThread_.load())
        RunLoop::wakeThread(thread);
}

bool NSOperationAwaiter::runLoopIsRunning() const
{
    return runLoopIsRunning_.load();
}

void NSOperationAwaiter::setRunLoopIsRunning(bool running)
{
    runLoopIsRunning_.store(running);
}

bool NSOperationAwaiter::spinRunLoop(int timeoutMs)
{
    RunLoop& loop = RunLoop::current();
    spinningThread_.store(loop.thread());
    setRunLoopIsRunning(true);
    loop.runUntil(stopRunLoop_, timeoutMs);
    setRunLoopIsRunning(false);
    spinningThread_.store(nullptr);
    return stopRunLoop_.load();
}
