#include "platform/foundation/RunLoop.h"

#include "platform/foundation/HandOver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThreadStorage>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <unordered_map>

// Each thread that is spun or called into gets one small "performer" object living in it; a call for the
// thread is an event posted to that object, which also wakes the thread's event dispatcher. The registry
// maps threads to performers and is cleaned up when a thread finishes.

namespace {

QEvent::Type performType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

struct PerformEvent : QEvent {
    explicit PerformEvent(Task fn) : QEvent(performType()), fn(std::move(fn)) {}
    Task fn; // empty for a plain wake-up
};

class Performer : public QObject {
public:
    bool event(QEvent* e) override
    {
        takeOver(e); // before reading the event: a perform event was written on the posting thread
        if (e->type() == performType()) {
            Task fn = std::move(static_cast<PerformEvent*>(e)->fn);
            if (fn)
                fn();
            return true;
        }
        return QObject::event(e);
    }
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<QThread*, Performer*> performers;
};

Registry& registry()
{
    static Registry* r = new Registry; // lives for the process
    return *r;
}

// With the registry mutex held.
Performer* performerLocked(Registry& r, QThread* thread, bool create)
{
    auto it = r.performers.find(thread);
    if (it != r.performers.end())
        return it->second;
    if (!create || thread->isFinished())
        return nullptr;
    auto* performer = new Performer;
    if (thread != QThread::currentThread())
        performer->moveToThread(thread);
    r.performers.emplace(thread, performer);
    // Emitted on the ending thread itself, where the performer lives.
    QObject::connect(
        thread, &QThread::finished, performer,
        [thread, performer] {
            Registry& reg = registry();
            std::lock_guard lock(reg.mutex);
            auto found = reg.performers.find(thread);
            if (found != reg.performers.end() && found->second == performer)
                reg.performers.erase(found);
            delete performer;
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    return performer;
}

void post(QThread* thread, Task fn, bool create)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex); // the performer is only deleted under this lock
    if (Performer* performer = performerLocked(r, thread, create))
        postHandedOver(performer, new PerformEvent(std::move(fn)));
}

QThreadStorage<RunLoop*>& loops()
{
    static QThreadStorage<RunLoop*>* storage = new QThreadStorage<RunLoop*>;
    return *storage;
}

} // namespace

RunLoop::RunLoop() : thread_(QThread::currentThread()), loop_(nullptr)
{
    // A QEventLoop makes the thread's event dispatcher when the thread has none yet (threads not made by Qt).
    loop_ = new QEventLoop;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    performerLocked(r, thread_, true);
}

RunLoop::~RunLoop()
{
    delete loop_;
}

RunLoop& RunLoop::current()
{
    QThreadStorage<RunLoop*>& storage = loops();
    if (!storage.hasLocalData())
        storage.setLocalData(new RunLoop);
    return *storage.localData();
}

void RunLoop::runOnce()
{
    loop_->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool RunLoop::runUntil(const std::atomic<bool>& stop, int timeoutMs)
{
    if (timeoutMs < 0) {
        while (!stop.load())
            runOnce();
        return true;
    }
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer timer; // its expiry is an event, so a blocked turn returns in time
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    while (!stop.load() && !deadline.hasExpired()) {
        if (!timer.isActive())
            timer.start(std::max<qint64>(1, deadline.remainingTime()));
        runOnce();
    }
    return stop.load();
}

void RunLoop::wake()
{
    wakeThread(thread_);
}

void RunLoop::wakeThread(QThread* thread)
{
    if (thread)
        post(thread, Task(), false);
}

void RunLoop::performOnThread(QThread* thread, Task fn)
{
    if (!thread || !fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread == app->thread()) {
        dispatchMain(std::move(fn));
        return;
    }
    post(thread, std::move(fn), true);
}
