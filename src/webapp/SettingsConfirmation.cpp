/*
 * Puts a changed setting to the server or the push service and answers through a handler, with the
 * loading overlay up in between. Both entry points check the connection first and answer no before
 * the overlay is shown. Past that check, each path has to hide the overlay before it answers, or
 * the screen stays covered. Replies are moved to the main queue before they touch a view.
 */
#include "webapp/SettingsConfirmation.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/TextHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequest.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertView.h"
#include "screens/LoadingOverlay.h"

#include <QVariantMap>

namespace settings {

bool isServerNotificationKey(const QString& key)
{
    return key.contains(QLatin1String("settings_notify"));
}

QString notificationSettingsParams(const QString& key, const QVariant& value)
{
    QString name = key;
    // The key "settings_notify_comments" with the value true becomes {"comments": true} before
    // escaping. Escaping keeps a "&" or "=" inside the JSON from being read as part of the
    // parameter list.
    name.remove(QStringLiteral("settings_notify_"));
    return QStringLiteral("notifications=") + percentEscape(jsonString(QVariantMap{{name, value}}));
}

void saveNotificationSetting(const QString& key, const QVariant& value, std::function<void(bool)> handler)
{
    if (!appDelegate()->connectedPrompt(QStringLiteral("change notification settings"))) {
        // This answer comes before the function returns, unlike the one after a request, so the
        // caller must be ready for both.
        handler(false);
        return;
    }
    showLoadingOverlay();
    Sync::mainDelegate()->request(QStringLiteral("setSettings"), true, notificationSettingsParams(key, value),
                                  QStringLiteral("save notification settings"), 1,
                                  [handler](const APIRequestPtr& request) {
                                      // A missing request counts as a refusal. The result is
                                      // worked out here, so only a bool crosses to the main
                                      // thread.
                                      const bool ok = request && request->success();
                                      // The reply comes on the request's thread; the overlay is a view.
                                      dispatchMain([handler, ok] {
                                          hideLoadingOverlay();
                                          handler(ok);
                                      });
                                  });
}

void confirmPushNotifications(bool wanted, std::function<void(bool)> handler)
{
    auto delegate = appDelegate();
    if (!delegate->connectedPrompt(QStringLiteral("change notification settings"))) {
        handler(false);
        return;
    }
    showLoadingOverlay();
    // Stored for on and off alike, but only past the connection check: an offline attempt leaves
    // it as it was.
    setDefault(QStringLiteral("hasBeenAskedForPushNotifications"), true);
    if (!wanted) {
        // The reply carries no result, so its arrival alone counts as yes.
        delegate->deregisterPushTokenWithServer([handler] {
            dispatchMain([handler] {
                hideLoadingOverlay();
                handler(true);
            });
        });
        return;
    }
    delegate->setPushRegistrationHandler([handler](const QString& error) {
        dispatchMain([handler, error] {
            // Removed first, so a later registration result cannot answer this handler again. The
            // queued function has its own copy of `handler`, which outlives the removal.
            appDelegate()->setPushRegistrationHandler({});
            hideLoadingOverlay();
            if (error.isEmpty()) {
                handler(true);
                return;
            }
            auto alert = std::make_shared<ui::AlertView>(
                QStringLiteral("Couldn't Enable Notifications"),
                QStringLiteral("If you have already turned off notifications, open the Settings app, tap Notifications, "
                               "find Stowly, and turn on notifications."),
                nullptr, QStringLiteral("OK"));
            alert->show();
            handler(false);
        });
    });
    // Comes after the handler is set, so that even an immediate result finds it.
    delegate->attemptToRegisterForPushNotifications(true);
}

} // namespace settings
