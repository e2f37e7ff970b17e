/*
 * Answers whether a host name resolves, from one process-wide table guarded by a mutex. A question
 * is settled at once if it is a literal address, a reserved name or has an unexpired answer.
 * Otherwise it joins the waiters for that name or starts a worker to resolve it. The worker takes
 * the waiters out under the lock, then delivers to them after unlocking. Resolving also runs
 * unlocked, so a slow resolver does not hold up questions about other names.
 */
#include "platform/net/HostLookup.h"

#include "platform/foundation/HandOver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationWorkers.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <netdb.h>
#include <sys/socket.h>

#include <mutex>

namespace {

constexpr int kFoundLifetimeMs = 60000;
constexpr int kNotFoundLifetimeMs = 30000;

// Both objects are held weakly, so a pending lookup does not keep its asker alive.
struct Waiter {
    std::weak_ptr<QObject> receiver;
    std::weak_ptr<void> alive;
    std::function<void(bool)> done;
};

struct Remembered {
    bool found;
    QDeadlineTimer until;
};

struct State {
    std::mutex mutex;
    QHash<QString, Remembered> answers;
    QHash<QString, QList<Waiter>> waiting; // names being looked up -> who waits for them
    std::function<bool(const QString&)> resolver;
    quint64 generation = 0; // answers older than the last change of network are not kept
    bool observing = false;
};

State& state()
{
    static State* const shared = new State; // lives for the process: lookups may end during exit
    return *shared;
}

QString key(const QString& host)
{
    // "Example.COM" and "example.com" thus share one answer and one lookup.
    return host.toLower();
}

bool isReservedInvalid(const QString& name)
{
    return name == QLatin1String("invalid") || name.endsWith(QLatin1String(".invalid"))
           || name.endsWith(QLatin1String(".invalid."));
}

bool systemResolves(const QString& host)
{
    const QByteArray ace = QUrl::toAce(host);
    // A name that has no ASCII form counts as not found, without asking the resolver.
    if (ace.isEmpty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(ace.constData(), nullptr, &hints, &result);
    if (result)
        ::freeaddrinfo(result);
    return rc == 0;
}

void deliver(const QList<Waiter>& waiters, bool found)
{
    for (const Waiter& w : waiters) {
        if (const std::shared_ptr<QObject> receiver = w.receiver.lock()) {
            invokeHandedOver(receiver.get(), [alive = w.alive, done = w.done, found] {
                // Checked when the queued call runs, since the asker may lose interest after it
                // was posted.
                if (!alive.expired())
                    done(found);
            });
        }
    }
}

// With the mutex held: forgets every answer when the network changes (a name not found while offline may be
// found now).
void observeNetworkLocked(State& s)
{
    if (s.observing)
        return;
    s.observing = true;
    NotificationCenter::defaultCenter().addObserver(&s, kReachabilityChangedNotification, nullptr,
                                                    [](const Notification&) { HostLookup::forgetAnswers(); });
}

} // namespace

namespace HostLookup {

Answer known(const QString& host)
{
    const QString name = key(host);
    if (QHostAddress(name).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return Answer::Found;
    if (isReservedInvalid(name))
        return Answer::NotFound;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.answers.constFind(name);
    // An expired entry stays in the table but reads as unknown; the next kept answer overwrites
    // it.
    if (it == s.answers.constEnd() || it->until.hasExpired())
        return Answer::Unknown;
    return it->found ? Answer::Found : Answer::NotFound;
}

void lookup(const QString& host, const std::shared_ptr<QObject>& receiver, std::weak_ptr<void> alive,
            std::function<void(bool found)> done)
{
    const QString name = key(host);
    Waiter waiter{receiver, std::move(alive), std::move(done)};
    // `known` locks the mutex itself, so this must come before the lock below.
    const Answer answer = known(name);
    if (answer != Answer::Unknown) {
        deliver({waiter}, answer == Answer::Found);
        return;
    }
    State& s = state();
    std::function<bool(const QString&)> resolver;
    quint64 generation;
    {
        std::lock_guard lock(s.mutex);
        observeNetworkLocked(s);
        auto it = s.waiting.find(name);
        if (it != s.waiting.end()) {
            it->append(std::move(waiter));
            return;
        }
        // The entry marks the lookup as under way, so later callers join it instead of starting
        // another.
        s.waiting.insert(name, {std::move(waiter)});
        resolver = s.resolver;
        generation = s.generation;
    }
    OperationWorkers::run([name, resolver, generation] {
        const bool found = resolver ? resolver(name) : systemResolves(name);
        State& st = state();
        QList<Waiter> waiters;
        {
            std::lock_guard lock(st.mutex);
            waiters = st.waiting.take(name);
            // If a lookup starts at generation 3 and the answers are forgotten meanwhile
            // (generation 4), its waiters still get the result, but it is not remembered.
            if (generation == st.generation)
                st.answers.insert(name, Remembered{found, QDeadlineTimer(found ? kFoundLifetimeMs : kNotFoundLifetimeMs)});
        }
        deliver(waiters, found);
    });
}

void setResolverForTesting(std::function<bool(const QString& host)> resolve)
{
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.resolver = std::move(resolve);
    }
    // Called after the block above has released the mutex, which this locks again.
    forgetAnswers();
}

void forgetAnswers()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The waiting lists stay: their workers still have to deliver to them.
    s.answers.clear();
    ++s.generation;
}

} // namespace HostLookup
