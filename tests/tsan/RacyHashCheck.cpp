// A deliberate data race in our own code, built only in the ThreadSanitizer configuration: two threads write
// one shared QHash<QString, QString> without a lock. The check passes when ThreadSanitizer reports the race
// with the project's suppressions in force, which proves the suppressions hide no race of ours on shared Qt
// values (hashes, strings). It is not a test of the product.
//
// The writers are QThreads, as every worker of the application is: each stack then ends in Qt Core's thread
// start, so a suppression of whole Qt libraries (or of a frame every thread has) would hide this race.
#include <QHash>
#include <QString>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

QHash<QString, QString> shared;

void writeSharedHash(int thread)
{
    for (int i = 0; i < 2000; ++i)
        shared.insert(QString::number(i % 64), QStringLiteral("value %1 of writer %2").arg(i).arg(thread));
}

} // namespace

int main()
{
    std::unique_ptr<QThread> first(QThread::create(writeSharedHash, 1));
    std::unique_ptr<QThread> second(QThread::create(writeSharedHash, 2));
    first->start();
    second->start();
    first->wait();
    second->wait();
    std::printf("wrote %lld entries without a report\n", static_cast<long long>(shared.size()));
    return 0;
}
