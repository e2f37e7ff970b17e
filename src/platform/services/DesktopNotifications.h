#pragma once
// The desktop's notifications: the freedesktop notification service on the session bus (org.freedesktop.
// Notifications), where the session has one. This is what the phone's banner is on a desktop: a push that
// arrives while the program is in the background is shown here, and a click on it is the banner's tap.
//
// Main thread only. The service is looked for at each `show` (a session may start or stop its notification
// daemon while the program runs): the name owned on the bus, or one the bus can start on demand.
#include <QString>

#include <functional>
#include <memory>

class DesktopNotifications {
public:
    static DesktopNotifications& shared();

    // A notification service is on the session bus (running, or started by the bus when called).
    bool isAvailable() const;

    // Shows a notification with the program's name and icon, the summary and the body (plain text; markup
    // characters are escaped for services that read markup). `activated` runs on the main thread when the
    // user clicks it; `dismissed` when it is closed without a click (expired, dismissed, or the service went
    // away). False, with nothing shown and neither callback ever run, when the session has no service.
    bool show(const QString& summary, const QString& body, std::function<void()> activated,
              std::function<void()> dismissed = {});

    // The icon name and desktop entry the notifications carry (the program's desktop file name, without
    // ".desktop"; default: the application name).
    static QString desktopEntry();

    ~DesktopNotifications();

private:
    DesktopNotifications();
    struct Impl;
    std::unique_ptr<Impl> d;
};
