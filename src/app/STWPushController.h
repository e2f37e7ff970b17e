#pragma once
// Push notifications for the application: registration of the device token with the server (the actions
// "register_push" and "deregister_push", remembered in `pushData`), and opening the item of a tapped push.
//
// A tapped push keeps its item id until the item opens. Opening shows the launch overlay, then looks the id up
// among the pending friends' shares and in the list; while a sync runs, the lookup waits for the sync's
// "listNeedsRefresh" (and re-checks on a timer, since a failed sync posts nothing) instead of reading the
// database in a loop. Main thread.
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/PushNotifications.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class Item;

class STWPushController {
public:
    using RegistrationHandler = std::function<void(const std::optional<PushRegistrationError>& error)>;

    STWPushController();
    ~STWPushController();

    // "<environment>::<Base64 of the token>", the environment "beta" for the beta distribution, else "prod".
    static QString deviceTokenText(const QByteArray& token, bool beta);

    // The build is the beta distribution's (a build setting).
    void setBetaBuild(bool beta) { m_beta = beta; }

    // Registers with the platform for badge, sound and alert when signed in and the user wants pushes (or when
    // forced: the settings page turning pushes on).
    void attemptToRegisterForPushNotifications(bool force = false);
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token);
    void didFailToRegisterForRemoteNotificationsWithError(const PushRegistrationError& error);
    // Kept and called after every registration outcome.
    void setPushRegistrationHandler(RegistrationHandler handler) { m_registrationHandler = std::move(handler); }

    void registerPushTokenWithServer(const QString& tokenText);
    // Withdraws the stored token from the server when connected and signed in: "deregister_push" committed to
    // the action queue (so it follows a registration still waiting there), the token forgotten. The completion
    // runs in every case, at once.
    void deregisterPushTokenWithServer(std::function<void()> completion = {});
    // The same for a sign-out, which empties the action queue next: "deregister_push" sent at once. The
    // completion runs once in every case: at once when nothing is sent, otherwise on the main thread after the
    // answer, or after `kWithdrawalBoundSeconds` without one. Then the call is over: a call still waiting (on the
    // server, or held for a sign-in) is cancelled and never sent for the next account.
    void withdrawPushTokenBeforeSignOut(std::function<void()> completion);
    static constexpr double kWithdrawalBoundSeconds = 4;

    // A push arrived. `applicationActive`: the user was in the app (then only a sync starts); otherwise the
    // user tapped it and its item opens once the list page has booted (now, or from the list's post-ready step).
    void didReceiveRemoteNotification(const QVariantMap& payload, bool applicationActive);
    // Opens the waiting item (see above); nothing when offline or when no id waits.
    void showOpenedPushNotification();

    // The id of a tapped push whose item has not opened yet (a number, or text as the payload gave it).
    QVariant openedPushNotificationItemID() const { return m_openedItemID; }

    // What the surrounding program provides. Defaults: the platform's registration, the shared sync engine, the
    // signed-in user, the delegate's list host having booted. The item opener and the overlay have no default
    // (the delegate opens the item in the shared reader and shows its launch overlay).
    void setItemOpener(std::function<void(const std::shared_ptr<Item>& item, const QVariantMap& context)> opener)
    {
        m_openItem = std::move(opener);
    }
    void setOverlayHandler(std::function<void(bool shown)> handler) { m_overlay = std::move(handler); }
    void setListBootedQuery(std::function<bool()> query) { m_listBooted = std::move(query); }
    void setPlatformRegistrar(std::function<void(int types)> registrar) { m_registrar = std::move(registrar); }

    static constexpr double kSyncRecheckSeconds = 1.0;

private:
    struct Opening;
    void lookup(const std::shared_ptr<Opening>& opening);
    static QString tokenToWithdraw();
    void finishOpening(const std::shared_ptr<Opening>& opening, const std::shared_ptr<Item>& item);
    void showOverlay(bool shown);

    bool m_beta = false;
    RegistrationHandler m_registrationHandler;
    QVariant m_openedItemID;
    std::shared_ptr<Opening> m_opening;
    std::function<void(const std::shared_ptr<Item>&, const QVariantMap&)> m_openItem;
    std::function<void(bool)> m_overlay;
    std::function<bool()> m_listBooted;
    std::function<void(int)> m_registrar;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
