/*
 * Keeps a locked table of open background tasks and one deadline that exists only during a stay in
 * the background. Entering the background sets the deadline and schedules a delayed call to
 * expire, which marks the open tasks and runs their handlers; leaving it clears the deadline and
 * cancels that call. Functions whose names end in Locked expect the caller to hold the mutex,
 * which is not recursive.
 */
#include "platform/services/BackgroundTasks.h"

#include "platform/foundation/MainQueue.h"

#include <QDeadlineTimer>

#include <map>
#include <mutex>
#include <optional>

namespace {

const QString kExpiryKey = QStringLiteral("stw.backgroundTasks.expiry");

struct OpenTask {
    std::function<void()> expirationHandler;
    bool expired = false;
};

struct State {
    std::mutex mutex;
    std::map<BackgroundTaskIdentifier, OpenTask> tasks;
    BackgroundTaskIdentifier next = 1;
    std::optional<double> granted;
    std::optional<QDeadlineTimer> deadline; // set while in the background
};

State& state()
{
    static State s;
    return s;
}

// Reads the variable only while no value is stored, then keeps the result. A missing, unparsable
// or negative setting gives 600; 0 is accepted.
double grantedLocked(State& s)
{
    if (!s.granted) {
        bool ok = false;
        const double fromEnv = qEnvironmentVariable("STW_BACKGROUND_TIME").toDouble(&ok);
        s.granted = ok && fromEnv >= 0 ? fromEnv : 600.0;
    }
    return *s.granted;
}

// Calls the expiry handlers of the open tasks that have not expired yet, once each, on the main thread.
void expire()
{
    // Handlers are copied out and run after the lock is released: one that calls endBackgroundTask
    // would otherwise lock the same mutex twice.
    std::vector<std::function<void()>> handlers;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.deadline || !s.deadline->hasExpired())
            return; // back in the foreground, or re-armed meanwhile
        for (auto& [id, task] : s.tasks) {
            if (task.expired)
                continue;
            // The task stays in the table until it is ended; the mark only keeps its handler from
            // running again during this stay.
            task.expired = true;
            if (task.expirationHandler)
                handlers.push_back(task.expirationHandler);
        }
    }
    for (auto& h : handlers)
        h();
}

void armLocked(State& s)
{
    const qint64 ms = s.deadline ? s.deadline->remainingTime() : -1;
    if (ms < 0)
        return;
    performAfter(kExpiryKey, ms / 1000.0, expire);
}

} // namespace

BackgroundTaskIdentifier BackgroundTasks::beginBackgroundTask(std::function<void()> expirationHandler)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.deadline && s.deadline->hasExpired())
        return UIBackgroundTaskInvalid;
    const BackgroundTaskIdentifier id = s.next++;
    s.tasks[id] = OpenTask{std::move(expirationHandler), false};
    return id;
}

void BackgroundTasks::endBackgroundTask(BackgroundTaskIdentifier identifier)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.tasks.erase(identifier);
}

double BackgroundTasks::backgroundTimeRemaining()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.deadline)
        return kUnbounded;
    return std::max<qint64>(0, s.deadline->remainingTime()) / 1000.0;
}

double BackgroundTasks::grantedTime()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return grantedLocked(s);
}

void BackgroundTasks::setGrantedTime(double seconds)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A clock already running keeps its deadline; the new value counts from the next entry into
    // the background.
    s.granted = std::max(0.0, seconds);
}

int BackgroundTasks::openTaskCount()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return int(s.tasks.size());
}

void BackgroundTasks::applicationStateChanged(ApplicationState newState)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (newState == ApplicationState::Background) {
        // A repeated Background report leaves the running clock alone instead of granting the time
        // again.
        if (s.deadline)
            return;
        s.deadline = QDeadlineTimer(qint64(grantedLocked(s) * 1000));
        armLocked(s);
    } else {
        s.deadline.reset();
        cancelPerform(kExpiryKey);
        // A new stay in the background grants new time to the tasks still open.
        for (auto& [id, task] : s.tasks)
            task.expired = false;
    }
}
