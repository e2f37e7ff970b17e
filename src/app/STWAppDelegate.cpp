/*
 * Takes the application through launch, background, foreground, sign-in, sign-out and exit, while
 * the sync, the queues and the caches do the actual work. At launch install() settles the defaults
 * and the stored version before the first screen, and finishInit() follows a moment later. A
 * signed-in launch, a fresh sign-in and a return to the front all lead to afterFullyLoaded(),
 * which starts the sync. Blocking waits stay on worker threads, in drain() and whenQueuesIdle().
 * Delayed steps that use the delegate hold a weak m_alive and do nothing once it is gone.
 */
#include "app/STWAppDelegate.h"

#include "data/DataOperationQueue.h"
#include "data/extras/AppSettings.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/list/Action.h"
#include "data/list/CleanUpOperation.h"
#include "data/list/StartupOperation.h"
#include "data/list/UpgradeTo45Operation.h"
#include "data/social/STWContact.h"
#include "data/sync/APIRequest.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/Iterations.h"
#include "data/sync/MGNGUID.h"
#include "data/sync/MGNSessionID.h"
#include "data/sync/MGNURLCache.h"
#include "data/sync/STWAuthorizationGate.h"
#include "data/sync/STWTracker.h"
#include "data/sync/STWUser.h"
#include "data/sync/Subscriptions.h"
#include "data/sync/Sync.h"
#include "offline/AppCache.h"
#include "offline/AssetManager.h"
#include "offline/ImageCache.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/net/CookieJar.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

bool upgradePagePending = false;

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standardUserDefaults();
}

bool signedIn()
{
    return STWUser::loggedInUser()->isLoggedIn();
}

// Commits an analytics action as a delayed action (sent with the next send).
void commitDelayed(const QString& name, const QVariantMap& context)
{
    const ActionPtr action = context.isEmpty() ? Action::action(name) : Action::action(name, {}, context);
    action->commitDelayedAction();
}

} // namespace

// ---- version checks ---------------------------------------------------------------------------------------------

std::optional<AppVersion> AppVersion::parse(const QString& text)
{
    // "4.2.1" gives the parts 4, 2 and 1. One bad component refuses the whole text.
    if (text.isEmpty())
        return std::nullopt;
    AppVersion version;
    for (const QString& component : text.split(QLatin1Char('.'))) {
        // split() keeps empty pieces, so "4." and "4..2" are refused here.
        if (component.isEmpty())
            return std::nullopt;
        // The digits are checked by hand because toInt() would also accept a sign, as in "+4".
        for (const QChar c : component)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        bool ok = false;
        const int value = component.toInt(&ok); // refuses what does not fit an int
        if (!ok)
            return std::nullopt;
        version.parts.push_back(value);
    }
    return version;
}

UpgradeWork UpgradeWork::forPreviousVersion(const QString& previous)
{
    // Whole-string checks: "14.2" is not 4.2, and "5.4.1" holds no 4.x.
    UpgradeWork work;
    // At least two components are needed, since the minor number is read below; a bare "4" asks
    // for no work.
    const std::optional<AppVersion> version = AppVersion::parse(previous);
    if (!version || version->parts.size() < 2 || version->part(0) != 4)
        return work; // unreadable, before 4.0 (not supported) or a later major version
    const QStringList text = previous.split(QLatin1Char('.'));
    // Measured on the text, because the parsed number loses leading zeros: "4.02" has minor 2 but
    // two digits, and so does not count.
    const bool oneDigitMinor = text.at(1).size() == 1;
    const int minor = version->part(1);
    const bool shortPatch = version->parts.size() == 2 || (version->parts.size() == 3 && text.at(2).size() == 1);
    // Worked through: "4.3.1" sets both flags, "4.4" and "4.3.10" set only the database one, and
    // "4.5" sets neither.
    work.reseedSharingFavourites = oneDigitMinor && minor <= 3 && shortPatch;
    work.upgradeDatabaseTo45 = oneDigitMinor && minor <= 4;
    return work;
}

// ---- life ------------------------------------------------------------------------------------------------------

STWAppDelegate::STWAppDelegate() = default;

STWAppDelegate::~STWAppDelegate()
{
    *m_alive = false;
    NotificationCenter::defaultCenter().removeObserver(this);
}

MGNSessionID* STWAppDelegate::sessionID()
{
    if (!m_sessionID)
        m_sessionID = std::make_shared<MGNSessionID>();
    return m_sessionID.get();
}

// ---- launch ----------------------------------------------------------------------------------------------------

bool STWAppDelegate::applicationDidFinishLaunching(const QVariantMap& launchOptions)
{
    (void)launchOptions;
    applicationDidFinishLaunching();
    return true;
}

void STWAppDelegate::applicationDidFinishLaunching()
{
    // Called for its side effect: the session object exists before anything below can ask for it.
    sessionID();
    MGNURLCache::installShared();
    addNotifications();
    install();
    AppCache::mainCache()->activatePending();
    // Without an installed cache no screen comes up here; only the wait is noted.
    if (AppCache::mainCache()->isInstalled())
        showStartView();
    else
        m_isWaitingForAppCache = true;
    std::weak_ptr<bool> alive = m_alive;
    // The short delay lets the launch call return before the network and database work begins.
    performAfter(0.01, [this, alive] {
        if (alive.lock())
            finishInit();
    });
}

void STWAppDelegate::install()
{
    UserDefaults& d = defaults();
    if (d.boolForKey(QStringLiteral("installed"))) {
        // Any difference counts as an upgrade, a lower version number included. With an equal
        // version nothing is rewritten.
        if (d.stringForKey(QStringLiteral("version")) != appShortVersion()) {
            m_justUpgraded = true;
            checkUpgradePath(); // still sees the previous version
            d.setObject(appShortVersion(), QStringLiteral("version"));
            Iterations::sharedIterations()->update();
        }
    } else {
        setDefaultPrefs();
        d.setObject(true, QStringLiteral("installed"));
        d.setObject(appShortVersion(), QStringLiteral("version"));
        d.setObject(appBuildNumber(), QStringLiteral("buildNumber"));
        m_justInstalled = true;
    }
    d.synchronize();
}

// install() calls this for a first installation only, so an upgrade keeps the user's own choices.
// A key added here therefore stays unset for people who already have the application.
void STWAppDelegate::setDefaultPrefs()
{
    UserDefaults& d = defaults();
    d.setObject(QStringLiteral("newest"), QStringLiteral("queueSort"));
    for (const char* key : {"autoSync", "downloadAuto", "downloadText"})
        d.setObject(true, QLatin1String(key));
    d.setObject(false, QStringLiteral("downloadWeb"));
    for (const char* key : {"downloadArticleImages", "userAgentMobile", "autoOpenBestView", "scrollbar"})
        d.setObject(true, QLatin1String(key));
    d.setObject(1, QStringLiteral("selectedViewType"));
    // The mini is asked about first, so it gets 19 even where it also counts as a pad.
    d.setObject(isPadMini() ? 19 : isPadDevice() ? 16 : 15, QStringLiteral("fontSize"));
    d.setObject(1, QStringLiteral("fontType"));
    for (const char* key : {"haveSeenSharingTour", "updatedFromVersion2", "haveCheckedForCacheClearingFix",
                            "hasSyncedForSharing"})
        d.setObject(true, QLatin1String(key));
}

void STWAppDelegate::checkUpgradePath()
{
    const UpgradeWork work = UpgradeWork::forPreviousVersion(defaults().stringForKey(QStringLiteral("version")));
    // Queued during install(), and so ahead of the StartupOperation that finishInit() adds later.
    if (work.upgradeDatabaseTo45)
        DataOperationQueue::mainQueue()->addOperation(std::make_shared<UpgradeTo45Operation>());
}

void STWAppDelegate::finishInit()
{
    updateNetworkStatus();
    DataOperationQueue::mainQueue()->addOperation(std::make_shared<StartupOperation>());
    MGNGUID::mainGUID();
    // Copied into a local so that the delayed block needs nothing from the delegate and requires
    // no m_alive check.
    const bool firstRun = m_justInstalled;
    performAfter(kOpenedAppDelay, [firstRun] {
        commitDelayed(QStringLiteral("opened_app"), {});
        if (firstRun)
            STWTracker::trackCampaign(33, 1, 1, 0);
    });
    AppCache::mainCache()->update();
    // Without an account the launch stops here. loggedIn() later brings about the same step
    // through loggedInAction().
    if (signedIn())
        afterFullyLoaded();
}

void STWAppDelegate::afterFullyLoaded()
{
    // No automatic sync starts while another app's authorization is in progress, even with the
    // setting on.
    if (defaults().boolForKey(QStringLiteral("autoSync"))
        && !STWAuthorizationGate::sharedGate()->isAuthorizing3rdPartyApp()) {
        Sync::mainDelegate()->setHasAutoSynced(false);
        Sync::mainDelegate()->sync();
    }
    // The clean-up is scheduled whether or not a sync was started above. The block captures
    // nothing, so it may outlive the delegate.
    performAfter(kCleanUpDelay, [] { DataOperationQueue::mainQueue()->addOperation(std::make_shared<CleanUpOperation>()); });
}

void STWAppDelegate::reachabilityChanged(const Notification& notification)
{
    (void)notification;
    updateNetworkStatus();
}

void STWAppDelegate::updateNetworkStatus()
{
    // Wi-Fi is tested first, which leaves NetworkStatusOther to mean connected, but not over
    // Wi-Fi.
    m_networkStatus = connectedWifi() ? NetworkStatusWiFi : connected() ? NetworkStatusOther : NetworkStatusOffline;
}

// ---- pushes ----------------------------------------------------------------------------------------------------

void STWAppDelegate::attemptToRegisterForPushNotifications(bool force)
{
    push.attemptToRegisterForPushNotifications(force);
}

void STWAppDelegate::setPushRegistrationHandler(PushRegistrationHandler handler)
{
    // An empty handler is passed on as empty. Wrapped in the lambda below it would look callable,
    // and calling it would throw std::bad_function_call.
    if (!handler) {
        push.setPushRegistrationHandler({});
        return;
    }
    // The handler takes an empty string as success. An error without text is therefore given a
    // sentence, or it would read as a success.
    push.setPushRegistrationHandler([handler = std::move(handler)](const std::optional<PushRegistrationError>& error) {
        if (!error)
            handler(QString());
        else
            handler(error->text.isEmpty() ? QStringLiteral("Push notifications could not be turned on.") : error->text);
    });
}

void STWAppDelegate::deregisterPushTokenWithServer(std::function<void()> completion)
{
    push.deregisterPushTokenWithServer(std::move(completion));
}

void STWAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken)
{
    push.didRegisterForRemoteNotificationsWithDeviceToken(deviceToken);
}

void STWAppDelegate::didFailToRegisterForRemoteNotificationsWithError(const PushRegistrationError& error)
{
    push.didFailToRegisterForRemoteNotificationsWithError(error);
}

void STWAppDelegate::didReceiveRemoteNotification(const QVariantMap& payload)
{
    push.didReceiveRemoteNotification(payload, ui::Application::sharedApplication().applicationState()
                                                   == ApplicationState::Active);
}

// ---- background and foreground ---------------------------------------------------------------------------------

void STWAppDelegate::applicationDidEnterBackground()
{
    Sync::mainDelegate()->cancelSync();
    ImageCache::mainCache()->cancelAllOperations();
    // Commits "closed_app" before the drain starts, so that the drain's send can carry it.
    finishUp(false);
    willStartBackgroundDrain();
    std::weak_ptr<bool> alive = m_alive;
    // The block runs if the system's time for the task is up before drain() has ended it.
    const BackgroundTaskIdentifier task = BackgroundTasks::beginBackgroundTask([this, alive] {
        if (alive.lock())
            backgroundTimeExpired();
    });
    m_bgTask = task;
    if (task == UIBackgroundTaskInvalid)
        return; // refused: the queued actions wait for the next sync
    // Counted before the thread starts, so the drain is already visible while the thread is still
    // coming up. drain() takes it off again as its last step.
    ++m_runningDrains;
    std::weak_ptr<STWAppDelegate> weak = weak_from_this();
    std::thread([weak, task] {
        // The lock keeps the delegate alive for the whole drain. If the delegate is already gone,
        // the task still has to be ended, or the system would go on waiting for it.
        if (auto self = weak.lock())
            self->drain(task);
        else
            BackgroundTasks::endBackgroundTask(task);
    }).detach();
}

void STWAppDelegate::finishUp(bool terminating)
{
    (void)terminating;
    commitDelayed(QStringLiteral("closed_app"), topViewActionContext());
    defaults().synchronize();
    cleanUpMemory();
}

namespace {

// Blocks this worker until the completion handed to `arm` has been called (on any thread).
void waitForCompletion(const std::function<void(std::function<void()>)>& arm)
{
    struct Signal {
        std::mutex mutex;
        std::condition_variable woken;
        bool done = false;
    };
    // Shared with the completion, which may be called a second time after this function has
    // returned.
    auto signal = std::make_shared<Signal>();
    arm([signal] {
        std::lock_guard lock(signal->mutex);
        signal->done = true;
        signal->woken.notify_all();
    });
    // The lock is taken only after `arm` returns, so a completion called inside `arm` cannot
    // deadlock. The predicate covers that early call as well as spurious wakeups.
    std::unique_lock lock(signal->mutex);
    signal->woken.wait(lock, [&] { return signal->done; });
}

} // namespace

void STWAppDelegate::drain(BackgroundTaskIdentifier task)
{
    // Worker thread. Every wait blocks on a completion or on a queue's own condition; nothing polls.
    Sync* sync = Sync::mainDelegate();
    // The send starts on main, behind the "closed_app" action already on its way to the queue; a send under way
    // carries what was queued meanwhile before it ends.
    waitForCompletion([sync](std::function<void()> done) {
        dispatchMain([sync, done = std::move(done)]() mutable {
            sync->send(false);
            sync->whenSendEnds(std::move(done));
        });
    });
    // A reply to a send cancelled earlier may still be on its way: its rows leave the queue when it is stored.
    sync->requests().waitUntilAllOperationsAreFinished();
    // The order follows the data: replies queue database work, which is waited for before the
    // downloads. The second database wait picks up what was queued while the downloads ran.
    DataOperationQueue* database = DataOperationQueue::mainQueue();
    database->waitUntilAllOperationsAreFinished();
    OfflineQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    database->waitUntilAllOperationsAreFinished();
    AppCache* cache = AppCache::mainCache();
    if (cache->updating()) {
        // Woken by the cache's completion rather than by looking again and again.
        NotificationToken token;
        waitForCompletion([&](std::function<void()> done) {
            token = NotificationCenter::defaultCenter().addObserverForName(
                AppCache::kCompletedNotification, nullptr, [done](const Notification&) { done(); });
            // The update may have ended between the check above and the registration of the
            // observer. Its notification would then be missed and the wait would never end, so the
            // state is looked at again. A double call of `done` does no harm.
            if (!cache->updating())
                done();
        });
        NotificationCenter::defaultCenter().removeObserver(token);
    }
    if (OperationQueue* queue = cache->queue())
        queue->waitUntilAllOperationsAreFinished();
    BackgroundTasks::endBackgroundTask(task);
    BackgroundTaskIdentifier expected = task;
    // Clears the identifier only if it is still this drain's. If the application went to the
    // background again and m_bgTask already holds a newer task, that one stays.
    m_bgTask.compare_exchange_strong(expected, UIBackgroundTaskInvalid);
    --m_runningDrains;
}

void STWAppDelegate::backgroundTimeExpired()
{
    // An invalid identifier means the drain has already ended its task, so there is nothing to cut
    // short.
    if (m_bgTask.load() == UIBackgroundTaskInvalid)
        return;
    // The fetch will not finish in the background: its state ends, so the next launch or trip to the front
    // starts it afresh.
    Sync* sync = Sync::mainDelegate();
    if (sync->fetching())
        sync->setFetching(false);
    // Let the drain's waits end sooner; unsent actions stay queued for the next sync.
    OfflineQueue::mainQueue()->cancelAllOperations();
}

void STWAppDelegate::applicationWillEnterForeground()
{
    if (!m_hasInit)
        return;
    commitDelayed(QStringLiteral("opened_app"), topViewActionContext());
    Sync* sync = Sync::mainDelegate();
    // A list still loading counts as busy, like a running sync or fetch, so the return to the
    // front does not start a second round over it.
    const bool downloading = customStatusBarOn() || OfflineQueue::mainQueue()->isLoadingList();
    if (signedIn() && !sync->syncing() && !sync->fetching() && !downloading) {
        std::weak_ptr<bool> alive = m_alive;
        performAfter(0.5, [this, alive] {
            if (alive.lock())
                afterFullyLoaded();
        });
    }
}

void STWAppDelegate::cleanUpMemory()
{
    ImageCache::mainCache()->clearCache();
}

// ---- sign-in and sign-out ----------------------------------------------------------------------------------------

void STWAppDelegate::loggedIn(bool hasFetched)
{
    // The two flags are kept as opposites, and both are written before showStartView(), so the
    // start screen can already rely on them.
    defaults().setObject(hasFetched, QStringLiteral("hasFetched"));
    defaults().setObject(!hasFetched, QStringLiteral("needsToStartFetching"));
    showStartView();
    std::weak_ptr<bool> alive = m_alive;
    performAfter(0.3, [this, alive] {
        if (alive.lock())
            loggedInAction();
    });
}

void STWAppDelegate::loggedInAction()
{
    afterFullyLoaded();
}

// logoutAction() removes exactly these keys. A new default that belongs to an account has to be
// added here, or the next account on the device inherits it.
QStringList STWAppDelegate::accountDefaultsKeys()
{
    QStringList keys;
    for (const char* key : {"hasFetched", "hasSynced", "since", "guid", "uid", "textStyle", "lastDownloadListTime",
                            "didIgnorePromptToAddEmail", "wantsPushNotifications", "hasBeenAskedForPushNotifications"})
        keys << QLatin1String(key);
    return keys;
}

void STWAppDelegate::logout()
{
    // The destructive phase waits for the push token's withdrawal (it needs the account's token and the
    // server), and runs no sooner than 0.4 s after the overlay went up.
    m_signingOut = true;
    // One count for the delay and one for the token's withdrawal; whichever comes second starts
    // logoutAction(). A withdrawal done after 0.1 s still waits until 0.4 s, while one that takes
    // 2 s runs it at 2 s. The counter is a plain int, so both steps belong on the main thread,
    // once each.
    auto pending = std::make_shared<int>(2);
    std::weak_ptr<bool> alive = m_alive;
    auto step = [this, alive, pending] {
        if (--*pending == 0 && alive.lock())
            logoutAction();
    };
    performAfter(0.4, step);
    push.withdrawPushTokenBeforeSignOut(step);
}

void STWAppDelegate::logoutAction()
{
    // Everything is cancelled before the wait, so the queues only have to finish what is already
    // running.
    Sync::mainDelegate()->cancelSync();
    OfflineQueue::mainQueue()->cancelAllOperations();
    ImageCache::mainCache()->cancelAllOperations();
    DataOperationQueue::mainQueue()->cancelAllOperations();
    std::weak_ptr<bool> alive = m_alive;
    // The account's data goes only after this wait, so that running operations do not write into
    // the files and the database being replaced.
    whenQueuesIdle({OfflineQueue::mainQueue(), DataOperationQueue::mainQueue()}, [this, alive] {
        if (!alive.lock())
            return;
        for (const QString& key : accountDefaultsKeys())
            defaults().removeObjectForKey(key);
        STWContact::resetRecentPeople();
        STWUser::loggedInUser()->logout();
        forgetWebSessions();
        Iterations::sharedIterations()->reset();
        sessionID()->expireImmediately();
        DataOperationQueue::createAndOpenDatabase(true);
        AssetManager::clearOfflineFiles();
        // Posted once the defaults, the user, the database and the offline files have been dealt
        // with, so observers see the signed-out state.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kHasLoggedOutNotification));
        m_signingOut = false;
        showStartView();
        didLogOut();
    });
}

void STWAppDelegate::forgetWebSessions()
{
    // The product site's and the subscription sites' cookies, and the marks of the sites the user logged in to:
    // the next account starts signed out of them.
    CookieJar::shared()->deleteAllCookies();
    Subscriptions::forgetLogins();
}

// ---- exit --------------------------------------------------------------------------------------------------------

void STWAppDelegate::whenQueuesIdle(std::vector<OperationQueue*> queues, std::function<void()> completion,
                                    double boundSeconds)
{
    // Whichever comes first, the queues' idleness or the bound, runs the completion; the other does nothing.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // Shared, because `finish` is copied into both the thread and the timer, and both copies must
    // refer to one completion.
    auto run = std::make_shared<std::function<void()>>(std::move(completion));
    auto finish = [once, run] {
        // exchange() returns the earlier value, so only the first caller sees false and runs the
        // completion.
        if (!once->exchange(true))
            (*run)();
    };
    // The waits block, so they get a thread of their own. It holds plain pointers: the queues must
    // outlive it, even when the bound has already run the completion. Null entries are skipped.
    std::thread([queues = std::move(queues), finish] {
        for (OperationQueue* queue : queues)
            if (queue)
                queue->waitUntilAllOperationsAreFinished();
        dispatchMain(finish);
    }).detach();
    // A bound of zero or less sets no limit, and the completion then waits for the queues however
    // long they take.
    if (boundSeconds > 0)
        performAfter(boundSeconds, finish);
}

void STWAppDelegate::exit()
{
    std::weak_ptr<bool> alive = m_alive;
    // Waits for the outgoing requests and the database writes, but not for downloads, which do not
    // hold up the exit. kExitWaitSeconds caps the wait, so a hanging request cannot keep the
    // application open.
    whenQueuesIdle({authorizationRequestQueue(), DataOperationQueue::mainQueue(), &Sync::mainDelegate()->requests()},
                   [this, alive] {
                       if (!alive.lock())
                           return;
                       // A handler that is set replaces the quit: QCoreApplication::exit() is then
                       // not called from here.
                       if (m_exitHandler)
                           m_exitHandler();
                       else
                           QCoreApplication::exit(0);
                   },
                   kExitWaitSeconds);
}
