/*
 * Settles how a start goes on: the arguments are checked first, then the data folder's lock is
 * tried, and a start that cannot get the lock turns to the program holding it. The lock path and
 * the socket name both come from the same canonical folder path, so two starts that spell one
 * folder differently still meet. The final loop alternates between handing over the URLs and
 * trying the lock again, until one works or the wait runs out.
 */
#include "app/STWSingleInstance.h"

#include "app/STWOpenURLHandler.h"
#include "platform/services/UrlHandoff.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

namespace {

constexpr int kHandOverAttemptMs = 1000;
constexpr int kHandOverRetryMs = 100;

// canonicalFilePath() is empty for a folder that does not exist; the cleaned absolute path then
// stands in, with symbolic links left unresolved.
QString canonicalFolder(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

QString STWSingleInstance::serverName(const QString& dataFolder)
{
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(canonicalFolder(dataFolder)),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    return QFileInfo(UrlHandoff::defaultServerName()).absolutePath() + QLatin1Char('/') + QString::fromLatin1(digest)
           + QStringLiteral(".socket");
}

QString STWSingleInstance::lockFilePath(const QString& dataFolder)
{
    return canonicalFolder(dataFolder) + QStringLiteral("/stowly.lock");
}

STWStartDecision STWSingleInstance::start(const QStringList& positionalArguments, const QString& dataFolder,
                                          const QString& sourceApplication)
{
    STWStartDecision decision;
    for (const QString& argument : positionalArguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid() || !STWOpenURLHandler::ownSchemes().contains(url.scheme())) {
            decision.outcome = STWStartDecision::BadArguments;
            decision.error = QStringLiteral("stowly: cannot open \"%1\": only stowly:, stowly-oauth-v1: and "
                                            "marginote: URLs can be given")
                                 .arg(argument.left(200));
            // One bad argument rejects the whole start, so URLs accepted earlier in the loop are
            // dropped too.
            decision.urls.clear();
            return decision;
        }
        decision.urls.append(url);
    }

    // Must come before the lock: the lock file lies in this folder, and the folder's canonical
    // path can be found only once it exists.
    QDir().mkpath(dataFolder);
    auto lock = std::make_shared<QLockFile>(lockFilePath(dataFolder));
    lock->setStaleLockTime(0); // only a lock whose process has ended is stale, however old it is
    if (lock->tryLock(0)) {
        decision.lock = lock;
        return decision;
    }
    auto refuse = [&](const QString& why) {
        decision.outcome = STWStartDecision::Refused;
        decision.error = why;
        decision.urls.clear();
        return decision;
    };
    if (lock->error() != QLockFile::LockFailedError)
        return refuse(QStringLiteral("stowly: cannot lock the data folder %1 (%2)")
                          .arg(canonicalFolder(dataFolder), QFile::exists(lockFilePath(dataFolder))
                                                                ? QStringLiteral("its lock file cannot be read")
                                                                : QStringLiteral("the folder cannot be written")));
    qint64 pid = 0;
    QString host, application;
    lock->getLockInfo(&pid, &host, &application);
    const QString holder = QStringLiteral("the data folder %1 is in use by another stowly (process %2)")
                               .arg(canonicalFolder(dataFolder))
                               .arg(pid);
    // Checked before the loop, as a message that is too long would fail on every retry and use up
    // the whole wait.
    if (UrlHandoff::message(decision.urls, sourceApplication).size() > UrlHandoff::kMaxMessageBytes)
        return refuse(QStringLiteral("stowly: %1, and the links given are too long to hand over to it").arg(holder));

    // The holder may still be starting (it listens once it has launched), or end meanwhile (then this start
    // takes the folder over).
    const QString name = serverName(dataFolder);
    const QDeadlineTimer deadline(kHandOverWaitMs);
    QString error;
    for (;;) {
        if (UrlHandoff::handToRunningInstance(name, decision.urls, sourceApplication, kHandOverAttemptMs, &error)) {
            decision.outcome = STWStartDecision::HandedOver;
            return decision;
        }
        // The holder has ended meanwhile. The outcome is still the default Launch and the URLs are
        // still in the decision, so this start opens them itself.
        if (lock->tryLock(0)) {
            decision.lock = lock;
            return decision;
        }
        // Tested after both attempts, so each is made at least once. If every hand-over takes its
        // full 1000 ms, rounds begin 1100 ms apart and the 14th ends the wait, at about 15300 ms.
        if (deadline.hasExpired())
            return refuse(QStringLiteral("stowly: %1, which did not answer (%2)").arg(holder, error));
        QThread::msleep(kHandOverRetryMs);
    }
}
