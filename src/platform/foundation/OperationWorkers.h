#pragma once
// The shared worker threads behind operation queues and dispatch: QThreads (each with its own event loop)
// that run one job at a time and wait, idle, to be reused. A job always gets a thread at once: when none is
// idle a new one starts, so jobs that wait on each other cannot starve.
#include <functional>

namespace OperationWorkers {

// Runs `job` on an idle worker (or a new one) at the given thread priority (0.0 lowest .. 1.0 highest).
void run(std::function<void()> job, double threadPriority = 0.5);

// On a worker: whether the thread now runs at the priority a job asking for `threadPriority` would get.
// False on threads that are not workers.
bool currentPriorityMatches(double threadPriority);

// Ends the idle workers and waits for them; busy ones end after their job. The application object's end
// calls this. Jobs handed over later still run, each on a new thread.
void shutDown();

// Delivers the events and deferred deletions that finished work left for objects of the calling thread.
void deliverThreadEvents();

// Number of worker threads alive now (busy and idle); for tests and benchmarks.
int threadCount();
int idleCount();

} // namespace OperationWorkers
