/*
 * Supplies the application delegate through one shared slot, and implements the delegate that
 * works without screens. Connectivity questions go to the reachability monitor on each call, while
 * requests to show something are appended to lists or counted. One mutex guards that recorded
 * state together with the session id, web-app host and status bar fields. It is not recursive, so
 * methods release it, or have not yet taken it, when they call another locking method or post a
 * notification.
 */
#include "data/services/AppDelegateServices.h"

#include "data/services/DeviceServices.h"
#include "data/services/ServiceSlot.h"
#include "data/services/WebAppHostServices.h"
#include "data/sync/MGNSessionID.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace {

ServiceSlot<AppDelegateServices>& appDelegateSlot()
{
    // A function-local static is built on first use, and C++ makes that initialization
    // thread-safe.
    static ServiceSlot<AppDelegateServices> s([] { return std::make_shared<HeadlessAppDelegate>(); });
    return s;
}

NetworkStatus reachabilityStatus()
{
    return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus();
}

} // namespace

std::shared_ptr<AppDelegateServices> AppDelegateServices::shared()
{
    return appDelegateSlot().get();
}

void AppDelegateServices::setShared(std::shared_ptr<AppDelegateServices> delegate)
{
    appDelegateSlot().set(std::move(delegate));
}

std::shared_ptr<AppDelegateServices> appDelegate()
{
    return AppDelegateServices::shared();
}

std::shared_ptr<WebAppHostServices> HeadlessAppDelegate::webApp()
{
    // The returned shared pointer is a copy, so the host stays alive for the caller even if
    // setWebApp() replaces it meanwhile.
    std::lock_guard lock(mutex_);
    return webApp_;
}

bool HeadlessAppDelegate::connected()
{
    return reachabilityStatus() != NotReachable;
}

bool HeadlessAppDelegate::connectedWifi()
{
    return reachabilityStatus() == ReachableViaWiFi;
}

bool HeadlessAppDelegate::connectedPrompt(const QString& action)
{
    if (connected())
        return true;
    std::lock_guard lock(mutex_);
    // The action completes the sentence: "sync" gives "You must be connected to the Internet to
    // sync".
    banners_ << QStringLiteral("You must be connected to the Internet to %1").arg(action);
    return false;
}

int HeadlessAppDelegate::networkStatus()
{
    switch (reachabilityStatus()) {
    case NotReachable: return NetworkStatusOffline;
    case ReachableViaWiFi: return NetworkStatusWiFi;
    case ReachableViaWWAN: return NetworkStatusOther;
    }
    // Reached only if the monitor reports a value outside the three cases.
    return NetworkStatusUnknown;
}

MGNSessionID* HeadlessAppDelegate::sessionID()
{
    std::lock_guard lock(mutex_);
    // Created on first request. The delegate keeps ownership, so callers should not hold the raw
    // pointer across setSessionID().
    if (!sessionID_)
        sessionID_ = std::make_shared<MGNSessionID>();
    return sessionID_.get();
}

bool HeadlessAppDelegate::customStatusBarOn()
{
    std::lock_guard lock(mutex_);
    return customStatusBarOn_;
}

void HeadlessAppDelegate::setCustomStatusBarOn(bool on, STWStatusBarDelegate* delegate)
{
    // A taller system status bar (a call in progress) leaves no room for the custom one.
    const QSizeF statusBar = DeviceServices::shared()->statusBarFrameSize();
    // The smaller side is the bar's thickness in either orientation: 320 x 20 gives 20 and goes
    // on, 320 x 40 gives 40 and returns before anything is changed or posted.
    if (std::min(statusBar.width(), statusBar.height()) > 20)
        return;
    {
        // The inner scope frees the mutex before the notification goes out, so an observer can
        // call customStatusBarOn(). A null delegate, as the one-argument overload passes, keeps
        // the earlier one.
        std::lock_guard lock(mutex_);
        customStatusBarOn_ = on;
        if (delegate)
            statusBarDelegate_ = delegate;
    }
    NotificationCenter::defaultCenter().postOnMain(QString::fromLatin1(kOfflineSyncStatusChangedNotification));
}

MGNErrorPage* HeadlessAppDelegate::showError(const QString& title, const QString& description, const QString& button,
                                             std::function<void()> callback)
{
    std::lock_guard lock(mutex_);
    // The callback is only stored with the request, not run; with no page to return, the answer is
    // null.
    errorPages_.append(ErrorPageRequest{title, description, button, std::move(callback)});
    return nullptr;
}

void HeadlessAppDelegate::showVerifyAccountScreen()
{
    dispatchMainSync([this] {
        // Locked inside the block, not by the caller: a caller that waited while holding the mutex
        // would deadlock with main-thread work that needs it.
        std::lock_guard lock(mutex_);
        ++verifyAccountScreens_;
    });
}

void HeadlessAppDelegate::showMarginoteSystemMessage(const QVariantMap& message)
{
    std::lock_guard lock(mutex_);
    systemMessages_.append(message);
}

void HeadlessAppDelegate::cleanUpMemory()
{
    std::lock_guard lock(mutex_);
    ++cleanUps_;
}

void HeadlessAppDelegate::finishInit()
{
    dropContradictingRotationLock();
}

void dropContradictingRotationLock()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("rotationLockedPosition");
    if (!defaults.hasKey(key))
        return;
    const qint64 locked = defaults.integerForKey(key);
    const int orientation = DeviceServices::shared()->interfaceOrientation();
    const bool portrait = orientation == OrientationPortrait || orientation == OrientationPortraitUpsideDown;
    // A lock of 2 is dropped when starting in portrait, and a lock of 1 when starting in any other
    // orientation. A lock of 1 in portrait stays, as does a stored value other than 1 or 2.
    if ((locked == 2 && portrait) || (locked == 1 && !portrait))
        defaults.removeObjectForKey(key);
}

void HeadlessAppDelegate::loggedIn(bool hasFetched)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(hasFetched, QStringLiteral("hasFetched"));
    defaults.setObject(!hasFetched, QStringLiteral("needsToStartFetching"));
}

QStringList HeadlessAppDelegate::accountDefaultsKeys()
{
    // logoutAction() removes exactly these keys, so a new default that must not outlive the
    // account has to be added here.
    return {QStringLiteral("hasFetched"), QStringLiteral("hasSynced"), QStringLiteral("since"),
            QStringLiteral("guid"),       QStringLiteral("uid"),       QStringLiteral("textStyle"),
            QStringLiteral("lastDownloadListTime")};
}

void HeadlessAppDelegate::logoutAction()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const QString& key : accountDefaultsKeys())
        defaults.removeObjectForKey(key);
    // sessionID() takes the mutex itself, so it must not be held here. The notification comes
    // last, so that observers find the defaults removed and the session expired.
    sessionID()->expireImmediately();
    NotificationCenter::defaultCenter().postOnMain(QString::fromLatin1(kHasLoggedOutNotification));
}

void HeadlessAppDelegate::setSessionID(std::shared_ptr<MGNSessionID> sessionID)
{
    std::lock_guard lock(mutex_);
    // After a null is set, the next sessionID() call creates a new object.
    sessionID_ = std::move(sessionID);
}

void HeadlessAppDelegate::setWebApp(std::shared_ptr<WebAppHostServices> host)
{
    std::lock_guard lock(mutex_);
    webApp_ = std::move(host);
}

QStringList HeadlessAppDelegate::bannerMessages() const
{
    std::lock_guard lock(mutex_);
    // Like the getters below, returns a copy made under the lock, which later records do not
    // change.
    return banners_;
}

QList<HeadlessAppDelegate::ErrorPageRequest> HeadlessAppDelegate::errorPages() const
{
    std::lock_guard lock(mutex_);
    return errorPages_;
}

int HeadlessAppDelegate::verifyAccountScreenCount() const
{
    std::lock_guard lock(mutex_);
    return verifyAccountScreens_;
}

QList<QVariantMap> HeadlessAppDelegate::systemMessages() const
{
    std::lock_guard lock(mutex_);
    return systemMessages_;
}

int HeadlessAppDelegate::cleanUpMemoryCount() const
{
    std::lock_guard lock(mutex_);
    return cleanUps_;
}

STWStatusBarDelegate* HeadlessAppDelegate::statusBarDelegate() const
{
    std::lock_guard lock(mutex_);
    return statusBarDelegate_;
}

void AppDelegateServices::attemptToRegisterForPushNotifications(bool force)
{
    (void)force;
    // The handler is captured by copy, so replacing it before the main thread gets there does not
    // affect this report. Without a handler nothing is dispatched, and `force` makes no
    // difference.
    if (PushRegistrationHandler handler = pushHandler_)
        dispatchMain([handler] { handler(QStringLiteral("Push notifications are not available.")); });
}

void AppDelegateServices::deregisterPushTokenWithServer(std::function<void()> completion)
{
    // Dispatched rather than called directly, so the completion runs on the main thread; an empty
    // one is skipped.
    if (completion)
        dispatchMain(std::move(completion));
}
