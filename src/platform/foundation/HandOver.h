#pragma once
// Marks data handed to another thread through Qt. Qt is not built with ThreadSanitizer, so the locks inside its
// event queue (QCoreApplication::postEvent, queued calls, which order the poster's writes before the receiver's
// reads) are invisible to it, and anything the poster wrote and the receiver reads looks unordered. The sender
// releases a tag before handing over; the receiver acquires the same tag before it touches what it was given.
// Outside ThreadSanitizer builds all of this is plain posting and calling.
//
// The tag must be known to the receiver without reading anything the sender wrote: the delivered event's own
// address, passed to event() by Qt.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace HandOver {

inline void release([[maybe_unused]] const void* tag)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(tag));
#endif
}

inline void acquire([[maybe_unused]] const void* tag)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(tag));
#endif
}

} // namespace HandOver

namespace HandOver {

// Where our hand-overs enter Qt's event queue. Its own function, so that a ThreadSanitizer report of an access
// inside Qt's postEvent (the receiving thread's list of posted events, written under a lock of Qt's) names the
// hand-over that posted; the test suppressions drop those by that name.
inline void enterQtQueue(QObject* receiver, QEvent* event)
{
    QCoreApplication::postEvent(receiver, event);
}

} // namespace HandOver

// Posts an event whose receiver calls takeOver(event) first thing in event().
inline void postHandedOver(QObject* receiver, QEvent* event)
{
    HandOver::release(event);
    HandOver::enterQtQueue(receiver, event);
}

inline void takeOver(QEvent* event)
{
    HandOver::acquire(event);
}

// A queued call of fn in context's thread (dropped, as Qt drops it, when context is deleted first). Qt builds the
// call and its copy of fn inside invokeMethod, after any release we could make before it; so under
// ThreadSanitizer a mutex of the call site's own is held across invokeMethod and taken by the call before it
// runs: a call that runs early waits for the poster to let go, and both sides see the order.
template <typename Fn>
void invokeHandedOver(QObject* context, Fn&& fn)
{
#if defined(__SANITIZE_THREAD__)
    static std::mutex gate;
    std::lock_guard lock(gate);
    QMetaObject::invokeMethod(
        context,
        [fn = std::forward<Fn>(fn)]() mutable {
            { std::lock_guard handedOver(gate); }
            fn();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
#endif
}
