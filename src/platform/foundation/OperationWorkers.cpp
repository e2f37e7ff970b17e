#include "platform/foundation/OperationWorkers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxIdleWorkers = 48;
constexpr auto kIdleLifetime = std::chrono::seconds(30);

QThread::Priority qtPriority(double priority)
{
    if (priority < 0.2)
        return QThread::LowestPriority;
    if (priority < 0.4)
        return QThread::LowPriority;
    if (priority <= 0.6)
        return QThread::NormalPriority;
    if (priority <= 0.8)
        return QThread::HighPriority;
    return QThread::HighestPriority;
}

class Worker;
thread_local Worker* tWorker = nullptr;

struct Pool {
    std::mutex mutex;
    std::vector<Worker*> idle;    // waiting for a job, most recently used last
    std::vector<Worker*> retired; // left their loop; joined and deleted by the next caller (none once shutting down)
    int alive = 0;
    bool shuttingDown = false;
};

Pool& pool();

class Worker : public QThread {
public:
    Worker(std::function<void()> job, double priority) : job_(std::move(job)), priority_(priority) {}

    // Called with the pool mutex held.
    void assign(std::function<void()> job, double priority)
    {
        job_ = std::move(job);
        priority_ = priority;
        wake_.notify_one();
    }
    void quit() { wake_.notify_one(); }

protected:
    void run() override
    {
        Pool& p = pool();
        std::function<void()> job;
        double priority;
        {
            std::lock_guard lock(p.mutex);
            job = std::move(job_);
            job_ = nullptr;
            priority = priority_;
        }
        tWorker = this;
        for (;;) {
            const QThread::Priority wanted = qtPriority(priority);
            if (wanted != current_) {
                setPriority(wanted);
                current_ = wanted;
            }
            job();
            job = nullptr; // the job's captures die on this thread, before it goes idle
            OperationWorkers::deliverThreadEvents();

            std::unique_lock lock(p.mutex);
            if (p.shuttingDown || int(p.idle.size()) >= kMaxIdleWorkers) {
                retire(p);
                return;
            }
            p.idle.push_back(this);
            const bool gotJob = wake_.wait_for(lock, kIdleLifetime, [&] { return bool(job_) || p.shuttingDown; });
            if (!gotJob || !job_) {
                std::erase(p.idle, this);
                retire(p);
                return;
            }
            job = std::move(job_);
            job_ = nullptr;
            priority = priority_;
        }
    }

private:
    void retire(Pool& p)
    {
        p.retired.push_back(this);
        --p.alive;
    }

public:
    QThread::Priority current_ = QThread::NormalPriority; // this thread only

private:
    std::function<void()> job_; // guarded by the pool mutex
    double priority_;
    std::condition_variable wake_;
};

Pool& pool()
{
    static Pool* instance = [] {
        auto* p = new Pool; // lives for the process: workers may still touch it during exit
        if (QCoreApplication::instance())
            qAddPostRoutine(OperationWorkers::shutDown);
        return p;
    }();
    return *instance;
}

} // namespace

namespace OperationWorkers {

void run(std::function<void()> job, double threadPriority)
{
    Pool& p = pool();
    std::vector<Worker*> retired;
    {
        std::lock_guard lock(p.mutex);
        // Once shutting down, a retired worker may be one the shutdown waits for: it is left alone.
        if (!p.shuttingDown)
            retired.swap(p.retired);
        if (!p.idle.empty() && !p.shuttingDown) {
            Worker* w = p.idle.back();
            p.idle.pop_back();
            w->assign(std::move(job), threadPriority);
            job = nullptr;
        }
    }
    for (Worker* w : retired) {
        w->wait();
        delete w;
    }
    if (!job)
        return;
    auto* w = new Worker(std::move(job), threadPriority);
    w->setObjectName(QStringLiteral("worker"));
    {
        std::lock_guard lock(p.mutex);
        ++p.alive;
    }
    w->start();
}

void shutDown()
{
    Pool& p = pool();
    std::vector<Worker*> idle;
    {
        std::lock_guard lock(p.mutex);
        p.shuttingDown = true;
        for (Worker* w : p.idle)
            w->quit();
        idle.swap(p.idle);
    }
    // Let the idle ones end before the application object goes; the thread objects themselves are left to
    // the process exit, as are busy workers, which end after their job. Nothing deletes a worker from now on
    // (`run` no longer joins the retired ones), so these stay valid while they are waited for.
    for (Worker* w : idle)
        w->wait(1000);
}

bool currentPriorityMatches(double threadPriority)
{
    return tWorker && tWorker->current_ == qtPriority(threadPriority);
}

void deliverThreadEvents()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int threadCount()
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.alive;
}

int idleCount()
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return int(p.idle.size());
}

} // namespace OperationWorkers
