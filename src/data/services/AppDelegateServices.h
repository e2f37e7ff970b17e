#pragma once
// What the data, offline and screen layers ask of the application delegate: connectivity, the session id, the
// custom status bar, error pages and prompts, the verify-account screen, system messages and the sign-in and
// sign-out steps. `appDelegate()` answers with the registered implementation: the application shell registers
// its own at start-up; until then `HeadlessAppDelegate` answers, from the reachability monitor and the user
// defaults, and records what would have been shown, so these layers run (and are tested) without screens.
#include "data/services/ForwardTypes.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class WebAppHostServices;

// The application's network states (the reachability monitor's status + 1; 0 before the first update).
enum AppNetworkStatus { NetworkStatusUnknown = 0, NetworkStatusOffline = 1, NetworkStatusWiFi = 2, NetworkStatusOther = 3 };

class AppDelegateServices {
public:
    virtual ~AppDelegateServices() = default;

    // Windows and controllers of the shell; null while it has none.
    virtual VorodIvevor* window() = 0;
    virtual MGNNavigationController* navigationController() = 0;
    virtual ViewController* topViewController() = 0;
    // The current list web-app host, or null.
    virtual std::shared_ptr<WebAppHostServices> webApp() = 0;

    // Any reachable network. Any thread.
    virtual bool connected() = 0;
    // Reachable via Wi-Fi. Any thread.
    virtual bool connectedWifi() = 0;
    // YES when connected; otherwise shows "You must be connected to the Internet to <action>" and answers NO.
    // Main thread.
    virtual bool connectedPrompt(const QString& action) = 0;
    // AppNetworkStatus of the last reachability update.
    virtual int networkStatus() = 0;
    // The application's session id object.
    virtual MGNSessionID* sessionID() = 0;

    virtual MGNStatusBar* statusBar() = 0;
    virtual bool customStatusBarOn() = 0;
    virtual void setCustomStatusBarOn(bool on, STWStatusBarDelegate* delegate) = 0;
    void setCustomStatusBarOn(bool on) { setCustomStatusBarOn(on, nullptr); }

    // Shows the shared error page over the window; `callback` runs on the main thread when its button is
    // tapped. Main thread.
    virtual MGNErrorPage* showError(const QString& title, const QString& description, const QString& button,
                                    std::function<void()> callback) = 0;
    // Any thread (moves itself to the main thread; the caller waits).
    virtual void showVerifyAccountScreen() = 0;
    // The server's "systemMessage" dictionary. Main thread.
    virtual void showMarginoteSystemMessage(const QVariantMap& message) = 0;
    virtual void appCacheUpdateCompleted() = 0;
    virtual void cleanUpMemory() = 0;
    virtual void finishInit() = 0;
    // The start view waits for a forced update of the web-app files: a page that reports ready leaves the
    // launch overlay up until it is done.
    virtual bool isWaitingForForcedAppCacheUpdate() const { return false; }
    // Offers an unsaved web address from the pasteboard (the clipboard prompt); nothing without a shell. Main
    // thread.
    virtual void checkPasteboardForURL() {}
    // A mail sheet with the HTML body, the subject and the one recipient over the top screen; NO (and nothing
    // shown) when this device cannot send mail or there is no shell. Main thread.
    virtual bool sendEmail(const QString& htmlBody, const QString& subject, const QString& to)
    {
        (void)htmlBody, (void)subject, (void)to;
        return false;
    }
    // Writes `hasFetched` = hasFetched and `needsToStartFetching` = its opposite.
    virtual void loggedIn(bool hasFetched) = 0;
    // Signing the user out, as the list page, the settings and a server that signed the user out ask for: the
    // application shell takes the screens down and withdraws the push token before the sign-out sequence runs.
    // Without a shell it is the sign-out sequence itself.
    virtual void logout() { logoutAction(); }
    // The sign-out sequence (the destructive phase of `logout`).
    virtual void logoutAction() = 0;

    // The brightness the user chose, in [0, 1]: the shell shows it (the screen's own brightness and the dimming
    // window over every screen). Main thread. Without a shell the value is only kept.
    virtual void changeBrightness(double value) { brightness_ = value < 0 ? 0 : (value > 1 ? 1 : value); }
    virtual double getBrightness() const { return brightness_; }

    // Push registration. The handler hears the outcome of a registration (empty error text on success) and
    // is kept until replaced (an empty handler clears it). `attemptToRegisterForPushNotifications(force)`
    // registers when signed in and the user wants pushes (or `force`); `deregisterPushTokenWithServer` removes
    // the registered token when connected and always calls back. Main thread. Without a shell: registration
    // reports that push notifications are not available here, deregistration just calls back.
    using PushRegistrationHandler = std::function<void(const QString& error)>;
    virtual void setPushRegistrationHandler(PushRegistrationHandler handler) { pushHandler_ = std::move(handler); }
    virtual void attemptToRegisterForPushNotifications(bool force);
    virtual void deregisterPushTokenWithServer(std::function<void()> completion);

protected:
    PushRegistrationHandler pushHandler_;
    double brightness_ = 1;

public:

    // The registered implementation (the headless one until one is registered). Thread-safe.
    static std::shared_ptr<AppDelegateServices> shared();
    // Registers `delegate`; null restores a fresh headless delegate.
    static void setShared(std::shared_ptr<AppDelegateServices> delegate);
};

// The application delegate.
std::shared_ptr<AppDelegateServices> appDelegate();

// The delegate without screens. Connectivity comes from the reachability monitor; the defaults-writing steps are
// real; everything that would show something is recorded for inspection. Safe from any thread.
class HeadlessAppDelegate : public AppDelegateServices {
public:
    struct ErrorPageRequest {
        QString title;
        QString description;
        QString button;
        std::function<void()> callback;
    };

    VorodIvevor* window() override { return nullptr; }
    MGNNavigationController* navigationController() override { return nullptr; }
    ViewController* topViewController() override { return nullptr; }
    std::shared_ptr<WebAppHostServices> webApp() override;

    bool connected() override;
    bool connectedWifi() override;
    bool connectedPrompt(const QString& action) override;
    int networkStatus() override;
    MGNSessionID* sessionID() override;

    MGNStatusBar* statusBar() override { return nullptr; }
    bool customStatusBarOn() override;
    void setCustomStatusBarOn(bool on, STWStatusBarDelegate* delegate) override;
    using AppDelegateServices::setCustomStatusBarOn;

    MGNErrorPage* showError(const QString& title, const QString& description, const QString& button,
                            std::function<void()> callback) override;
    void showVerifyAccountScreen() override;
    void showMarginoteSystemMessage(const QVariantMap& message) override;
    void appCacheUpdateCompleted() override {}
    void cleanUpMemory() override;
    void finishInit() override;
    void loggedIn(bool hasFetched) override;
    void logoutAction() override;

    // Set by the layers that own these objects (the session id, the current list web-app host).
    void setSessionID(std::shared_ptr<MGNSessionID> sessionID);
    void setWebApp(std::shared_ptr<WebAppHostServices> host);

    // What was shown.
    QStringList bannerMessages() const;
    QList<ErrorPageRequest> errorPages() const;
    int verifyAccountScreenCount() const;
    QList<QVariantMap> systemMessages() const;
    int cleanUpMemoryCount() const;
    STWStatusBarDelegate* statusBarDelegate() const;

    // The user defaults the sign-out sequence removes.
    static QStringList accountDefaultsKeys();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<MGNSessionID> sessionID_;
    std::shared_ptr<WebAppHostServices> webApp_;
    bool customStatusBarOn_ = false;
    STWStatusBarDelegate* statusBarDelegate_ = nullptr;
    QStringList banners_;
    QList<ErrorPageRequest> errorPages_;
    int verifyAccountScreens_ = 0;
    QList<QVariantMap> systemMessages_;
    int cleanUps_ = 0;
};

// A rotation lock (the user default `rotationLockedPosition`: 1 portrait, 2 landscape) that contradicts the
// orientation the interface starts in is dropped. Part of the delegate's start-up step.
void dropContradictingRotationLock();

// Posted (on the main thread) when the custom status bar is turned on or off.
inline constexpr char kOfflineSyncStatusChangedNotification[] = "offlineSyncStatusChanged";
// Posted on the main thread at the end of the sign-out sequence.
inline constexpr char kHasLoggedOutNotification[] = "STWHasLoggedOut";
