#pragma once
// Marks an object handed to another thread through Qt's event queue. Qt is not built with ThreadSanitizer, so the
// lock inside QCoreApplication::postEvent that orders the poster's writes before the receiver's reads is invisible
// to it, and an event object allocated by the poster and read on delivery looks unordered. postHandedOver releases
// the object before posting it; takeOver acquires it on delivery. Outside ThreadSanitizer builds both are plain.
#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

inline void postHandedOver(QObject* receiver, QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(receiver, event);
}

inline void takeOver(QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#else
    (void)event;
#endif
}
