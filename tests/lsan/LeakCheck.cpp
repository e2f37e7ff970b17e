// A deliberate leak in our own code, built only in the AddressSanitizer configuration: objects allocated by our
// own functions and dropped without being freed, from events that Qt's event loops deliver, on the main thread and
// on a QThread. The check passes when LeakSanitizer reports both leaks with the project's suppressions in force,
// which proves the suppressions hide no leak of ours: every allocation of the test programs is made under Qt Core's
// frames (its event delivery, its thread start), often with the web engine, GLib or fontconfig beside them, so a
// suppression of a whole library, or of a frame every event passes through, would hide these leaks. It is not a
// test of the product.
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

struct Record {
    char bytes[96];
};

// Where each record is held for a moment, so the compiler keeps the allocation.
Record* volatile lastMade = nullptr;

// Each loses the only pointer to what it allocates (several, so a stale copy of one in a register cannot hide all).
void dropRecords(int count)
{
    for (int i = 0; i < count; ++i) {
        lastMade = new Record{};
        lastMade->bytes[0] = char(i);
    }
    lastMade = nullptr;
}
void dropRecordsOnTheMainThread()
{
    dropRecords(4);
}
void dropRecordsOnAWorker()
{
    dropRecords(4);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QThread worker;
    QObject onWorker;
    onWorker.moveToThread(&worker);
    worker.start();
    QTimer::singleShot(0, &app, [&] {
        dropRecordsOnTheMainThread();
        QMetaObject::invokeMethod(&onWorker, [] { dropRecordsOnAWorker(); }, Qt::BlockingQueuedConnection);
        app.quit();
    });
    const int status = app.exec();
    worker.quit();
    worker.wait();
    onWorker.moveToThread(app.thread());
    std::printf("ended without a report\n");
    return status;
}
