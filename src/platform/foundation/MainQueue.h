#pragma once
// The main queue: one FIFO of work run on the application's main (GUI) thread, shared by async posts and
// delayed calls, as the phone platform's main dispatch queue and perform-on-main-thread are.
#include <QString>

#include <functional>

using Task = std::function<void()>;

// True on the application's main thread.
bool isMainThread();

// Runs `fn` on the main thread on a later turn, after everything posted before it. Callable from any thread.
void dispatchMain(Task fn);

// Runs `fn` on the main thread and waits for it; runs it inline when already on the main thread.
// It waits behind everything already queued and behind any MainQueueHold. When the main thread is itself
// blocked waiting for the calling thread (for example in waitUntilAllOperationsAreFinished on the caller's
// queue), this never returns, as on the phone platform: such operations must not call it.
void dispatchMainSync(const Task& fn);

// Runs `fn` on the main thread after `seconds`. A call with the same non-empty `key` replaces the pending one
// (re-arming a debounce); `cancelPerform(key)` drops it. Callable from any thread.
void performAfter(const QString& key, double seconds, Task fn);
void performAfter(double seconds, Task fn);
void cancelPerform(const QString& key);

// Runs `fn` on the next turn of the main loop (after the events already waiting).
void nextTurn(Task fn);

// While held (counted), the main queue runs nothing: posts, next-turn calls and delayed calls that fall due
// wait in the queue, in order, and run once the last hold is released. Used while a synchronous page script
// runs (a nested Qt event loop), so the code around it sees the evaluation as one step. Main thread only.
class MainQueueHold {
public:
    MainQueueHold();
    ~MainQueueHold();
    MainQueueHold(const MainQueueHold&) = delete;
    MainQueueHold& operator=(const MainQueueHold&) = delete;
};
