/*
 * Holds the process-wide registration through which the list layer reaches its services, and the
 * default implementation that notes calls in memory. Callers copy the shared pointer out under the
 * registry mutex and use it after the lock is released, so services replaced meanwhile live until
 * their last user lets go. A send goes to the hook when one is set, otherwise to the registered
 * services. The recording default guards its own state with a separate mutex, and its getters
 * return copies.
 */
#include "data/list/ListServices.h"

#include "data/list/Item.h"
#include "platform/foundation/Paths.h"

namespace {
// Guards both the registered services and the send hook. It is not recursive, so code holding it
// must not call back into `shared`, `setShared`, `setSendHook` or `sendQueuedActions`.
std::mutex registryMutex;
// Never destroyed: background jobs (a clean-up's file removals) may still ask for the services while the process
// exits, after static objects are gone.
std::shared_ptr<ListServices>& registered()
{
    static auto* const services = new std::shared_ptr<ListServices>(std::make_shared<RecordingListServices>());
    return *services;
}
} // namespace

std::shared_ptr<ListServices> ListServices::shared()
{
    std::lock_guard lock(registryMutex);
    return registered();
}

void ListServices::setShared(std::shared_ptr<ListServices> services)
{
    std::lock_guard lock(registryMutex);
    // Null installs a new recorder, so `shared` never returns null, but what an earlier recorder
    // noted is not carried over. If this drops the last reference to the old services, their
    // destructor runs with the mutex held and must not use the registry.
    registered() = services ? std::move(services) : std::make_shared<RecordingListServices>();
}

namespace {
// Callers must hold `registryMutex`. The function object is never freed, so a send during process
// exit still finds it.
std::function<void()>& sendHook()
{
    static auto* const hook = new std::function<void()>;
    return *hook;
}
} // namespace

void ListServices::setSendHook(std::function<void()> hook)
{
    std::lock_guard lock(registryMutex);
    sendHook() = std::move(hook);
}

void ListServices::sendQueuedActions()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(registryMutex);
        // Copied so the hook runs unlocked and may use the registry itself. A hook replaced just
        // after this copy can therefore still run once more.
        hook = sendHook();
    }
    // `shared` locks the same mutex again, which works only because the block above has already
    // released it.
    if (hook)
        hook();
    else
        shared()->send();
}

void RecordingListServices::send()
{
    std::lock_guard lock(mutex_);
    ++sends_;
}

void RecordingListServices::removeFolderForUniqueId(qint64 uniqueId)
{
    std::lock_guard lock(mutex_);
    removedFolders_.append(uniqueId);
}

void RecordingListServices::itemIsDownloading(const Item& item, bool downloading)
{
    std::lock_guard lock(mutex_);
    // Keeps the id rather than the item, so the record does not depend on how long the item lives.
    downloading_.append({item.uniqueId(), downloading});
}

void RecordingListServices::loadQueueWithReadingList()
{
    std::lock_guard lock(mutex_);
    ++loadQueues_;
}

int RecordingListServices::sendCount() const
{
    std::lock_guard lock(mutex_);
    return sends_;
}

QList<qint64> RecordingListServices::removedFolders() const
{
    std::lock_guard lock(mutex_);
    return removedFolders_;
}

int RecordingListServices::loadQueueCount() const
{
    std::lock_guard lock(mutex_);
    return loadQueues_;
}

QList<QPair<qint64, bool>> RecordingListServices::downloadingChanges() const
{
    std::lock_guard lock(mutex_);
    return downloading_;
}

int RecordingListServices::offlinePathHadToBeCreated()
{
    std::lock_guard lock(mutex_);
    return offlinePathHadToBeCreated_;
}

void RecordingListServices::setOfflinePathHadToBeCreated(int value)
{
    std::lock_guard lock(mutex_);
    offlinePathHadToBeCreated_ = value;
}

void RecordingListServices::clearTemp()
{
    std::lock_guard lock(mutex_);
    calls_.append(QStringLiteral("clearTemp"));
}

void RecordingListServices::clearOldCaches()
{
    std::lock_guard lock(mutex_);
    calls_.append(QStringLiteral("clearOldCaches"));
}

void RecordingListServices::removeAssetDomain(const QString& domain)
{
    std::lock_guard lock(mutex_);
    calls_.append(QStringLiteral("removeAssetDomain:") + domain);
}

QString RecordingListServices::incrementOfflinePrefix()
{
    std::lock_guard lock(mutex_);
    calls_.append(QStringLiteral("incrementOfflinePrefix"));
    // Counts per recorder: the first call returns "1", the second "2", and a new recorder starts
    // at "1" again.
    return QString::number(++prefixCounter_);
}

void RecordingListServices::setPathPrefixName(const QString& prefix)
{
    std::lock_guard lock(mutex_);
    calls_.append(QStringLiteral("setPathPrefixName:") + prefix);
}

void RecordingListServices::setupPaths(bool create)
{
    std::lock_guard lock(mutex_);
    calls_.append(QStringLiteral("setupPaths:") + (create ? QLatin1Char('1') : QLatin1Char('0')));
}

QString RecordingListServices::pathByCreatingTemporaryFileForData(const QByteArray& data, const QString& filename)
{
    const QString folder = Paths::temporaryDirectory();
    const QString path = Paths::confinedPath(folder, filename);
    // The order matters: an empty confined path stops before the folder is made, and the folder
    // must exist before the file is written.
    if (path.isEmpty() || !Paths::makeDirectories(folder) || !Paths::writeFileAtomically(path, data))
        return QString();
    return path;
}

void RecordingListServices::offlineViewStateDidChange(qint64 uniqueId, int viewType, int status)
{
    std::lock_guard lock(mutex_);
    // Item 42, view 1, status 2 is noted as "offlineViewStateDidChange:42:1:2".
    calls_.append(QStringLiteral("offlineViewStateDidChange:%1:%2:%3").arg(uniqueId).arg(viewType).arg(status));
}

void RecordingListServices::flushRetainDomains()
{
    std::lock_guard lock(mutex_);
    calls_.append(QStringLiteral("flushRetainDomains"));
}

QString RecordingListServices::cachedPathForUrl(const QString& url, qint64, int, const QSizeF&)
{
    std::lock_guard lock(mutex_);
    // Looks up by URL alone, so one stored path answers for every item, image id and size.
    return cachedPaths_.value(url);
}

void RecordingListServices::setCachedPath(const QString& url, const QString& path)
{
    std::lock_guard lock(mutex_);
    cachedPaths_.insert(url, path);
}

void RecordingListServices::makeImageRequest(const ThumbnailRequest& request)
{
    std::lock_guard lock(mutex_);
    // The stored copy includes the callback, so whatever it captures stays alive as long as the
    // record does.
    imageRequests_.append(request);
}

QVariant RecordingListServices::imageInCircle(const QByteArray& data, const QSizeF&)
{
    return data.isEmpty() ? QVariant() : QVariant(data);
}

QStringList RecordingListServices::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

QList<ThumbnailRequest> RecordingListServices::imageRequests() const
{
    std::lock_guard lock(mutex_);
    return imageRequests_;
}
