#pragma once
// Confirming a setting with the outside world before it is stored: a server-side notification setting
// ("settings_notify_<name>") is first saved with the server's "setSettings", and the wish for push
// notifications first registers the device with the push service (or removes its token). Used by the native
// settings screen and by the web app's "confirmOptionChange". Main thread; `handler` runs on the main thread.
#include <QString>
#include <QVariant>

#include <functional>

namespace settings {

// A key holding "settings_notify": a notification setting kept on the server.
bool isServerNotificationKey(const QString& key);
// "notifications=" and the percent-escaped JSON object {<key without "settings_notify_">: value}.
QString notificationSettingsParams(const QString& key, const QVariant& value);

// Offline: the delegate's connection message and no. Otherwise the loading overlay while "setSettings" runs;
// yes only when the server accepted the change.
void saveNotificationSetting(const QString& key, const QVariant& value, std::function<void(bool accepted)> handler);

// The push wish: on registers with the push service through the application delegate (an error shows
// "Couldn't Enable Notifications" and answers no), off removes the token from the server (always yes).
// Offline: the connection message and no. `hasBeenAskedForPushNotifications` is stored either way.
void confirmPushNotifications(bool wanted, std::function<void(bool accepted)> handler);

} // namespace settings
