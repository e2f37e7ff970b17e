#pragma once
// The name lookups of URL connections, shared by every thread. A connection asks here before it hands its request
// to Qt's network access, so that a request to a name that cannot be found fails at once:
// - one lookup of a name at a time: connections asking for a name that is being looked up wait for that lookup
//   and get its answer (Qt looks a name up again for every request and runs the lookups of one name one after
//   another, so while a resolver was slow to say "no", requests to that name queued up behind each other until
//   they timed out);
// - answers are remembered for a while (a name found for a minute, one not found for half a minute) and
//   forgotten when the network's reachability changes;
// - names under "invalid" never resolve (they are reserved for that) and are answered at once without asking.
// Literal addresses need no lookup.
//
// The lookup itself (the system's resolver, which blocks) runs on a worker thread; the answer comes as a queued
// call to an object of the asking thread, so any event loop turning there delivers it (not only the main queue).
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace HostLookup {

enum class Answer { Found, NotFound, Unknown };

// What is known of `host` now, without asking anyone.
Answer known(const QString& host);

// Looks `host` up (or joins the lookup under way) and calls `done` with whether it was found, in a queued call to
// `receiver` (whose thread's loop must turn), unless `receiver` is gone or `alive` has expired by then. The last
// hold of `receiver` may be let go on the worker thread: give it a deleter that deletes it later on its own.
void lookup(const QString& host, const std::shared_ptr<QObject>& receiver, std::weak_ptr<void> alive,
            std::function<void(bool found)> done);

// Tests: the function that answers a lookup in place of the system's resolver (it blocks, on a worker thread);
// null restores the system's. Also forgets every answer.
void setResolverForTesting(std::function<bool(const QString& host)> resolve);
// Forgets every answer.
void forgetAnswers();

} // namespace HostLookup
