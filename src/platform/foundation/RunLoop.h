#pragma once
// A thread's run loop: the Qt event loop of the calling thread, spun by hand. Timers, network replies and
// calls performed on the thread are handled while it spins. `wake()` and `performOnThread()` may be called
// from any thread; a wake-up that arrives before the loop blocks is not lost.
#include "platform/foundation/MainQueue.h"

#include <QThread>

#include <atomic>

class QEventLoop;

class RunLoop {
public:
    // The calling thread's run loop (made on first use; lives until the thread ends).
    static RunLoop& current();

    // Handles the events that are waiting; when there are none, sleeps until one arrives or the loop is woken.
    void runOnce();

    // Spins until `stop` is true (checked after each turn). With `timeoutMs` >= 0 it also returns when that
    // much time passed. Returns the final value of `stop`. Whoever sets `stop` from another thread must wake
    // the loop (`wake()` or `wakeThread()`), or the loop notices only on its next event.
    bool runUntil(const std::atomic<bool>& stop, int timeoutMs = -1);

    // Makes a blocked `runOnce` on this loop's thread return. Callable from any thread.
    void wake();

    QThread* thread() const { return thread_; }

    // Wakes the run loop of `thread` (nothing when the thread has ended).
    static void wakeThread(QThread* thread);

    // Runs `fn` on `thread`'s event loop without waiting; it runs when that thread next handles events. On
    // the main thread it goes through the main queue.
    static void performOnThread(QThread* thread, Task fn);

    ~RunLoop();

private:
    RunLoop();
    QThread* thread_;
    QEventLoop* loop_;
};
