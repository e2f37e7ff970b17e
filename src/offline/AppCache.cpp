/*
 * Keeps the web-app base URL and revision state in user defaults and finds the shipped files in
 * the resources. Since no copy is fetched, `update` goes straight to `completed`, which reports to
 * the application delegate and to notification observers. The object holds no state of its own, so
 * a change to the defaults shows at the next call.
 */
#include "offline/AppCache.h"

#include "data/services/AppDelegateServices.h"
#include "offline/AssetManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

const QString AppCache::kCompletedNotification = QStringLiteral("STWAppCacheCompletedNotification");

namespace {
const QString kBaseURLKey = QStringLiteral("appCacheBaseURL");
const QString kBaseURLPendingKey = QStringLiteral("appCacheBaseURLPending");
const QString kRevisionKey = QStringLiteral("appCacheRevision");
const QString kRevisionPendingKey = QStringLiteral("appCacheRevisionPending");
const QString kIsInstalledKey = QStringLiteral("appCacheIsInstalled");
} // namespace

AppCache::AppCache()
{
    // Called for its effect alone: the manager exists before the cache is first used.
    AssetManager::appCacheManager();
}

AppCache* AppCache::mainCache()
{
    // Created once on first use and not deleted, so the pointer stays valid until the process
    // ends.
    static AppCache* const shared = new AppCache();
    return shared;
}

void AppCache::reset()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(0, kRevisionKey);
    defaults.setObject(0, kRevisionPendingKey);
    defaults.removeObjectForKey(kBaseURLPendingKey);
    // `isInstalled` does not read this key and still answers true after a reset. The base URL is
    // left in place, so names go on resolving.
    defaults.removeObjectForKey(kIsInstalledKey);
}

Url AppCache::baseURL() const
{
    // An absent key reads as an invalid Url, the same value that makes `setBaseURL` remove it.
    const QString text = UserDefaults::standardUserDefaults().stringForKey(kBaseURLKey);
    return text.isEmpty() ? Url() : Url(text);
}

void AppCache::setBaseURL(const Url& url)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (url.isValid())
        defaults.setObject(url.absoluteString(), kBaseURLKey);
    else
        defaults.removeObjectForKey(kBaseURLKey);
}

int AppCache::installedRevision() const
{
    const QString path = Paths::resourcePath(QStringLiteral("manifest/initialManifestSettings.plist"));
    if (path.isEmpty() || !Paths::fileExists(path))
        return 0;
    const QVariant settings = Plist::readFile(path);
    return intValue(settings.toMap().value(QStringLiteral("revision")));
}

void AppCache::activatePending()
{
    // Nothing is ever pending: the shipped copy is the only one.
}

void AppCache::update()
{
    completed();
}

void AppCache::completed()
{
    // The delegate call is only queued, so when called off the main thread, observers of the
    // notification may run before the delegate is told.
    dispatchMain([] { AppDelegateServices::shared()->appCacheUpdateCompleted(); });
    NotificationCenter::defaultCenter().post(kCompletedNotification);
}

QString AppCache::shippedFolder()
{
    const QString resources = Paths::resourcesDirectory();
    // Empty stays empty, so callers can tell an unknown resources folder from a real path.
    return resources.isEmpty() ? QString() : appendingPathComponent(resources, QStringLiteral("manifest/cache"));
}
