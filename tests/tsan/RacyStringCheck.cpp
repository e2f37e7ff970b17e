// A deliberate data race in our own code, built only in the ThreadSanitizer configuration: two threads append
// to one shared QString without a lock. QString's append lives in Qt Core, which is not built with
// ThreadSanitizer, so the only accesses the sanitizer sees are the copies and reallocations Qt Core makes
// through the calls it intercepts. The check passes when ThreadSanitizer reports the race with the project's
// suppressions in force: a suppression that dropped what Qt Core's own code does would hide this race. It is not
// a test of the product.
//
// The writers are QThreads, as every worker of the application is. A writer appends through a helper of its
// own, so each report names the writer's function (the sanitizer lists a caller once the function it calls is
// instrumented).
#include <QString>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

QString shared;

void appendLine(QString& text, int line, int writer)
{
    text.append(QStringLiteral("line %1 of writer %2\n").arg(line).arg(writer));
}

void writeSharedString(int writer)
{
    for (int i = 0; i < 2000; ++i)
        appendLine(shared, i, writer);
}

} // namespace

int main()
{
    std::unique_ptr<QThread> first(QThread::create(writeSharedString, 1));
    std::unique_ptr<QThread> second(QThread::create(writeSharedString, 2));
    first->start();
    second->start();
    first->wait();
    second->wait();
    std::printf("wrote %lld characters without a report\n", static_cast<long long>(shared.size()));
    return 0;
}
