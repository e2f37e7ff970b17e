#pragma once
// One object of a kind for each thread, made on the thread's first call and living as long as the thread: the
// main thread's is a child of the application object; another QThread's is deleted when the thread finishes; a
// thread Qt did not start deletes its own at exit. The object is only ever used on its own thread.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace ThreadObject {

template <typename T>
struct Holder {
    QPointer<T> object;
    ~Holder() { delete object.data(); }
};

template <typename T>
Holder<T>& holder()
{
    thread_local Holder<T> held;
    return held;
}

// The calling thread's object of type T, made with `make` (which returns a new T without a parent) when the
// thread has none yet.
template <typename T, typename Make>
T* forCurrentThread(Make&& make)
{
    Holder<T>& held = holder<T>();
    if (held.object)
        return held.object;
    T* object = make();
    QThread* thread = QThread::currentThread();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == thread)
        object->setParent(app);
    else
        QObject::connect(thread, &QThread::finished, object, [object] { delete object; }, Qt::DirectConnection);
    held.object = object;
    return object;
}

} // namespace ThreadObject
