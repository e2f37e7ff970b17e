#pragma once
// Waiting for asynchronous results in tests: spin the main event loop until a predicate holds or a deadline
// passes. Never a fixed sleep.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace test {

// Runs the calling (main) thread's event loop for up to `ms` milliseconds, sleeping while idle.
inline void spinEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the main thread's events until `done()` is true; returns false when `timeoutMs` passed first. `done()` is
// asked every `everyMs` milliseconds: the default suits a check of this process's own state; a check that asks
// another process (its files, its answers) wants a longer interval, or the asking keeps both processes busy.
template <typename Predicate>
bool waitUntil(Predicate&& done, int timeoutMs = 5000, int everyMs = 2)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            spinEventLoop(everyMs);
        else
            QThread::msleep(everyMs);
    }
    return true;
}

// Runs the main thread's events for `ms` milliseconds; for checking that something does NOT happen.
inline void runEventsFor(int ms)
{
    spinEventLoop(ms);
}

} // namespace test
