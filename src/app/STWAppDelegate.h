#pragma once
// The platform-neutral application delegate: install and upgrade, the default settings, the session id, the
// network status, the start-up step (`finishInit`) and the after-load step (`afterFullyLoaded`), the background,
// foreground and sign-out sequences. Everything that needs a screen is an empty hook here; `MGNAppDelegate`
// fills them. It also answers the services every other layer asks of the delegate with neutral values.
//
// Nothing on the main thread waits for a queue: the waits of the background drain run on a worker, and the
// sign-out's waits for the download and database queues run on a helper thread whose completion continues on
// the main queue.
#include "app/STWPushController.h"
#include "data/services/AppDelegateServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/BackgroundTasks.h"
#include "platform/app/Application.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MGNSessionID;
class OperationQueue;

// A stored application version read as numbers: "4.2.1" is {4, 2, 1}. Only digits and dots, from the start to
// the end; a component that does not fit an int makes the whole version unreadable.
struct AppVersion {
    std::vector<int> parts;
    static std::optional<AppVersion> parse(const QString& text);
    int part(size_t i) const { return i < parts.size() ? parts[i] : 0; }
};

// What an upgrade from `previous` needs.
struct UpgradeWork {
    bool reseedSharingFavourites = false; // from 4.0 to 4.3
    bool upgradeDatabaseTo45 = false;     // from 4.0 to 4.4
    static UpgradeWork forPreviousVersion(const QString& previous);
};

class STWAppDelegate : public ui::ApplicationDelegate,
                       public AppDelegateServices,
                       public std::enable_shared_from_this<STWAppDelegate> {
public:
    STWAppDelegate();
    ~STWAppDelegate() override;

    // ---- launch -----------------------------------------------------------------------------------------------
    bool applicationDidFinishLaunching(const QVariantMap& launchOptions) override;
    virtual void applicationDidFinishLaunching();
    virtual void addNotifications() {}
    void install();
    void setDefaultPrefs();
    virtual void checkUpgradePath();
    void finishInit() override;
    virtual void afterFullyLoaded();
    virtual void reachabilityChanged(const Notification& notification);
    void updateNetworkStatus();
    // The after-load step's clean-up delay (seconds).
    static constexpr double kCleanUpDelay = 20;
    static constexpr double kOpenedAppDelay = 2;

    // ---- start view (filled by the phone and tablet delegate) --------------------------------------------------
    virtual void showStartView() {}
    virtual void showSetup() {}
    void appCacheUpdateCompleted() override {}
    void showVerifyAccountScreen() override {}
    void showMarginoteSystemMessage(const QVariantMap& message) override { (void)message; }

    // ---- links and pushes ---------------------------------------------------------------------------------------
    // Registration and withdrawal of the push token, through `push` (the settings page asks for them too).
    virtual void attemptToRegisterForPushNotifications() { attemptToRegisterForPushNotifications(false); }
    void attemptToRegisterForPushNotifications(bool force) override;
    void setPushRegistrationHandler(PushRegistrationHandler handler) override;
    void deregisterPushTokenWithServer(std::function<void()> completion) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken) override;
    void didFailToRegisterForRemoteNotificationsWithError(const PushRegistrationError& error) override;
    void didReceiveRemoteNotification(const QVariantMap& payload) override;

    // The push token's registration and the items of tapped pushes.
    STWPushController push;

    // ---- life cycle -------------------------------------------------------------------------------------------
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override {}
    void applicationDidReceiveMemoryWarning() override { cleanUpMemory(); }
    void applicationWillTerminate() override { finishUp(true); }
    virtual void finishUp(bool terminating);
    void cleanUpMemory() override;
    void logout() override;
    void logoutAction() override;
    void loggedIn(bool hasFetched) override;
    virtual void loggedInAction();
    // The user defaults sign-out removes.
    static QStringList accountDefaultsKeys();

    // ---- services (neutral answers; the phone and tablet delegate gives the real ones) ------------------------
    VorodIvevor* window() override { return nullptr; }
    MGNNavigationController* navigationController() override { return nullptr; }
    ViewController* topViewController() override { return nullptr; }
    std::shared_ptr<WebAppHostServices> webApp() override { return nullptr; }
    bool connected() override { return true; }
    bool connectedWifi() override { return true; }
    bool connectedPrompt(const QString& action) override { (void)action; return true; }
    int networkStatus() override { return m_networkStatus.load(); }
    MGNSessionID* sessionID() override;
    MGNStatusBar* statusBar() override { return nullptr; }
    bool customStatusBarOn() override { return false; }
    void setCustomStatusBarOn(bool on, STWStatusBarDelegate* delegate) override { (void)on; (void)delegate; }
    using AppDelegateServices::setCustomStatusBarOn;
    MGNErrorPage* showError(const QString&, const QString&, const QString&, std::function<void()>) override
    {
        return nullptr;
    }
    virtual QVariantMap topViewActionContext() { return {}; }
    // Ends the process after the authorization page's, the database's and the server's queues are idle, each
    // wait bounded (`kExitWaitSeconds` in all); the main thread keeps running meanwhile.
    virtual void exit();
    static constexpr double kExitWaitSeconds = 5;
    // What `exit` finally calls (tests replace it); the default ends the main loop with status 0.
    void setExitHandler(std::function<void()> handler) { m_exitHandler = std::move(handler); }

    // ---- state ------------------------------------------------------------------------------------------------
    bool hasInit() const { return m_hasInit; }
    bool isWaitingForAppCache() const { return m_isWaitingForAppCache; }
    bool isWaitingForForcedAppCacheUpdate() const override { return m_isWaitingForForcedAppCacheUpdate; }
    void setIsWaitingForForcedAppCacheUpdate(bool waiting) { m_isWaitingForForcedAppCacheUpdate = waiting; }
    bool justInstalled() const { return m_justInstalled; }
    bool justUpgraded() const { return m_justUpgraded; }
    BackgroundTaskIdentifier bgTask() const { return m_bgTask.load(); }
    // Drains started by trips to the background that have not ended yet.
    int runningDrains() const { return m_runningDrains.load(); }
    // The sign-out sequence has finished (its destructive phase ran to the end).
    bool isSigningOut() const { return m_signingOut; }

    // Runs `completion` on the main thread once each queue in turn has no operations; the waiting happens on a
    // helper thread. With `boundSeconds` > 0 the completion also runs after that long, whatever is still queued.
    static void whenQueuesIdle(std::vector<OperationQueue*> queues, std::function<void()> completion,
                               double boundSeconds = 0);

protected:
    // Between the background's first steps and the drain (the phone delegate saves the reader's position).
    virtual void willStartBackgroundDrain() {}
    // In the sign-out's destructive phase, before the start view: the account's web sessions go (the shared
    // cookie jar and the marks of the sites the user logged in to; the phone delegate also drops what the web
    // views kept).
    virtual void forgetWebSessions();
    // After the sign-out's destructive phase and the start view (the phone delegate forgets page states and
    // sharer logins).
    virtual void didLogOut() {}
    // The authorization page's request queue, which `exit` waits for first; none here.
    virtual OperationQueue* authorizationRequestQueue() { return nullptr; }
    // The drain of queued actions within a background task (worker thread).
    void drain(BackgroundTaskIdentifier task);
    void backgroundTimeExpired();

    bool m_hasInit = false;
    bool m_isWaitingForAppCache = false;
    bool m_isWaitingForForcedAppCacheUpdate = false;
    bool m_justInstalled = false;
    bool m_justUpgraded = false;
    bool m_signingOut = false;
    std::atomic<int> m_networkStatus{NetworkStatusUnknown};
    std::atomic<BackgroundTaskIdentifier> m_bgTask{UIBackgroundTaskInvalid};
    std::atomic<int> m_runningDrains{0};
    std::shared_ptr<MGNSessionID> m_sessionID;
    std::function<void()> m_exitHandler;
    // Shared with the helper threads and timers, so a callback after the delegate is gone does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Set by the after-load step after an upgrade; the start view's post-ready step consumes it.
extern bool upgradePagePending;
