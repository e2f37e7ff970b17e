#include "platform/foundation/MainQueue.h"

#include "platform/foundation/BlockingCall.h"
#include "platform/foundation/HandOver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

// How it works: every piece of work meant for the main thread goes into one FIFO, drained on the main thread
// by a posted "drain" event. Delayed calls live in a schedule ordered by due time; one main-thread QTimer is
// armed for the earliest, and when calls fall due they are appended to the same FIFO (so they run after work
// posted before they fell due, and a hold keeps them waiting too). Keyed calls stay cancellable until they
// actually run.

namespace {

using Clock = std::chrono::steady_clock;

void fireDueCalls();

class MainPump : public QObject {
public:
    static QEvent::Type drainType();
    static QEvent::Type rearmType();
    static QEvent::Type nextTurnType();
    bool event(QEvent* e) override;
};

struct NextTurnEvent : QEvent {
    explicit NextTurnEvent(Task fn) : QEvent(MainPump::nextTurnType()), fn(std::move(fn)) {}
    Task fn;
};

struct DelayedCall {
    QString key;
    Task fn;
    Clock::time_point due;
    bool scheduled = true; // still in the schedule (false once it fell due and went into the FIFO)
};

struct MainState {
    std::mutex mutex;
    std::deque<Task> fifo;
    bool drainPosted = false;
    int holds = 0;

    std::unordered_map<std::uint64_t, DelayedCall> calls;
    std::set<std::pair<Clock::time_point, std::uint64_t>> schedule;
    QHash<QString, std::uint64_t> byKey;
    std::uint64_t nextCall = 1;
    bool rearmPosted = false;

    MainPump* pump = nullptr;
    QTimer* timer = nullptr; // main thread only
};

MainState& state()
{
    static std::once_flag once;
    static MainState* s = nullptr;
    std::call_once(once, [] {
        s = new MainState; // lives for the process
        s->pump = new MainPump;
        s->timer = new QTimer(s->pump);
        s->timer->setSingleShot(true);
        s->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(s->timer, &QTimer::timeout, s->pump, [] { fireDueCalls(); });
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app, "MainQueue", "the application object must exist before the main queue is used");
        if (app && app->thread() != QThread::currentThread())
            s->pump->moveToThread(app->thread());
    });
    return *s;
}

// With the mutex held: makes sure a drain event is on its way when there is work and nothing holds the queue.
void requestDrainLocked(MainState& s)
{
    if (s.drainPosted || s.holds > 0 || s.fifo.empty())
        return;
    s.drainPosted = true;
    postHandedOver(s.pump, new QEvent(MainPump::drainType()));
}

void drain()
{
    MainState& s = state();
    std::size_t batch;
    {
        std::lock_guard lock(s.mutex);
        s.drainPosted = false;
        batch = s.fifo.size();
    }
    // Only what was queued when the turn began, so Qt's own events (timers, input, replies) interleave.
    for (std::size_t i = 0; i < batch; ++i) {
        Task task;
        {
            std::lock_guard lock(s.mutex);
            if (s.holds > 0 || s.fifo.empty())
                break;
            task = std::move(s.fifo.front());
            s.fifo.pop_front();
        }
        task();
    }
    std::lock_guard lock(s.mutex);
    requestDrainLocked(s);
}

// Main thread: arms the timer for the earliest scheduled call.
void rearm()
{
    MainState& s = state();
    Clock::time_point due;
    {
        std::lock_guard lock(s.mutex);
        s.rearmPosted = false;
        if (s.schedule.empty()) {
            s.timer->stop();
            return;
        }
        due = s.schedule.begin()->first;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now()).count();
    const int ms = remaining <= 0 ? 0 : int(std::min<long long>((remaining + 999) / 1000, 24LL * 3600 * 1000));
    s.timer->start(ms);
}

void requestRearm()
{
    MainState& s = state();
    if (isMainThread()) {
        rearm();
        return;
    }
    std::lock_guard lock(s.mutex);
    if (s.rearmPosted)
        return;
    s.rearmPosted = true;
    postHandedOver(s.pump, new QEvent(MainPump::rearmType()));
}

void runDelayed(std::uint64_t id)
{
    MainState& s = state();
    Task fn;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.calls.find(id);
        if (it == s.calls.end())
            return; // cancelled or replaced after it fell due
        fn = std::move(it->second.fn);
        if (!it->second.key.isEmpty()) {
            auto k = s.byKey.find(it->second.key);
            if (k != s.byKey.end() && k.value() == id)
                s.byKey.erase(k);
        }
        s.calls.erase(it);
    }
    if (fn)
        fn();
}

// With the mutex held: forgets a pending keyed call.
void dropKeyLocked(MainState& s, const QString& key)
{
    auto k = s.byKey.find(key);
    if (k == s.byKey.end())
        return;
    auto it = s.calls.find(k.value());
    if (it != s.calls.end()) {
        if (it->second.scheduled)
            s.schedule.erase({it->second.due, it->first});
        s.calls.erase(it);
    }
    s.byKey.erase(k);
}

QEvent::Type registered(std::atomic<int>& slot)
{
    int type = slot.load();
    if (type == 0) {
        int fresh = QEvent::registerEventType();
        int expected = 0;
        type = slot.compare_exchange_strong(expected, fresh) ? fresh : expected;
    }
    return QEvent::Type(type);
}

std::atomic<int> gDrainType{0};
std::atomic<int> gRearmType{0};
std::atomic<int> gNextTurnType{0};

QEvent::Type MainPump::drainType() { return registered(gDrainType); }
QEvent::Type MainPump::rearmType() { return registered(gRearmType); }
QEvent::Type MainPump::nextTurnType() { return registered(gNextTurnType); }

bool MainPump::event(QEvent* e)
{
    takeOver(e);
    if (e->type() == drainType()) {
        drain();
        return true;
    }
    if (e->type() == rearmType()) {
        rearm();
        return true;
    }
    if (e->type() == nextTurnType()) {
        Task fn = std::move(static_cast<NextTurnEvent*>(e)->fn);
        MainState& s = state();
        {
            std::lock_guard lock(s.mutex);
            if (s.holds > 0) {
                s.fifo.push_back(std::move(fn)); // runs when the hold ends
                return true;
            }
        }
        if (fn)
            fn();
        return true;
    }
    return QObject::event(e);
}

// Main thread, on the timer: moves every call that is due into the FIFO, in due order.
void fireDueCalls()
{
    MainState& s = state();
    {
        std::lock_guard lock(s.mutex);
        const auto now = Clock::now();
        while (!s.schedule.empty() && s.schedule.begin()->first <= now) {
            const std::uint64_t id = s.schedule.begin()->second;
            s.schedule.erase(s.schedule.begin());
            auto it = s.calls.find(id);
            if (it == s.calls.end())
                continue;
            it->second.scheduled = false;
            s.fifo.push_back([id] { runDelayed(id); });
        }
        requestDrainLocked(s);
    }
    rearm();
}

} // namespace

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchMain(Task fn)
{
    if (!fn)
        return;
    MainState& s = state();
    std::lock_guard lock(s.mutex);
    s.fifo.push_back(std::move(fn));
    requestDrainLocked(s);
}

void dispatchMainSync(const Task& fn)
{
    if (!fn)
        return;
    if (isMainThread()) {
        fn();
        return;
    }
    // Blocks until the main thread ran it. When the main thread is itself blocked waiting for this thread
    // (for example in waitUntilAllOperationsAreFinished), this never returns: callers must not do that.
    postAndWait(dispatchMain, fn);
}

void performAfter(const QString& key, double seconds, Task fn)
{
    if (!fn)
        return;
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    seconds = std::min(seconds, 365.0 * 24 * 3600);
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    MainState& s = state();
    bool earliest;
    {
        std::lock_guard lock(s.mutex);
        if (!key.isEmpty())
            dropKeyLocked(s, key);
        const std::uint64_t id = s.nextCall++;
        s.calls.emplace(id, DelayedCall{key, std::move(fn), due, true});
        s.schedule.insert({due, id});
        if (!key.isEmpty())
            s.byKey.insert(key, id);
        earliest = s.schedule.begin()->second == id;
    }
    if (earliest)
        requestRearm();
}

void performAfter(double seconds, Task fn)
{
    performAfter(QString(), seconds, std::move(fn));
}

void cancelPerform(const QString& key)
{
    if (key.isEmpty())
        return;
    MainState& s = state();
    std::lock_guard lock(s.mutex);
    dropKeyLocked(s, key);
    // The timer may still fire for it; it then finds nothing due and re-arms.
}

void nextTurn(Task fn)
{
    if (!fn)
        return;
    postHandedOver(state().pump, new NextTurnEvent(std::move(fn)));
}

MainQueueHold::MainQueueHold()
{
    MainState& s = state();
    std::lock_guard lock(s.mutex);
    ++s.holds;
}

MainQueueHold::~MainQueueHold()
{
    MainState& s = state();
    std::lock_guard lock(s.mutex);
    --s.holds;
    requestDrainLocked(s);
}
