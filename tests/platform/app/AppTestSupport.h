/*
 * Gives tests passive recorders for what the application reports through its two channels:
 * delegate callbacks and posted notifications. Each recorder appends to plain public lists as
 * events arrive, so a test installs it before the step under test and then compares or clears the
 * lists.
 */
#pragma once
// A recording application delegate and the launch the application tests share.
#include "platform/app/Application.h"
#include "platform/foundation/NotificationCenter.h"

#include <QStringList>

namespace apptest {

struct RecordingDelegate : ui::ApplicationDelegate {
    // Life-cycle callbacks only: URLs, tokens, failures and pushes go to their own fields, so a
    // push that wakes the program leaves just willEnterForeground, didBecomeActive here.
    QStringList calls;
    QList<QUrl> urls;
    QStringList sources;
    // Empty until registration succeeds, which lets a test wait on it; a later token replaces the
    // earlier one.
    QByteArray token;
    QList<PushRegistrationError> failures;
    QList<QPair<QVariantMap, ApplicationState>> pushes;

    bool applicationDidFinishLaunching(const QVariantMap&) override { calls << "didFinishLaunching"; return true; }
    void applicationWillResignActive() override { calls << "willResignActive"; }
    void applicationDidEnterBackground() override { calls << "didEnterBackground"; }
    void applicationWillEnterForeground() override { calls << "willEnterForeground"; }
    void applicationDidBecomeActive() override { calls << "didBecomeActive"; }
    void applicationWillTerminate() override { calls << "willTerminate"; }
    void applicationDidReceiveMemoryWarning() override { calls << "didReceiveMemoryWarning"; }
    bool openURL(const QUrl& url, const QString& source, const QVariant&) override
    {
        urls << url;
        sources << source;
        return false;
    }
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& t) override { token = t; }
    void didFailToRegisterForRemoteNotificationsWithError(const PushRegistrationError& e) override { failures << e; }
    void didReceiveRemoteNotification(const QVariantMap& payload) override
    {
        // The state is read during the callback because it can change right after: a clicked
        // notification's push is stored with Inactive, though the application is Active once the
        // hand-over ends.
        pushes.append({payload, ui::Application::sharedApplication().applicationState()});
    }
};

// Records the life-cycle notifications by name, in order.
struct NotificationLog {
    QStringList names;
    NotificationLog()
    {
        // The callback writes through this object's address, so the log must stay where it was
        // built while registered.
        for (const QString& name : {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                                    UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification,
                                    UIApplicationWillTerminateNotification, UIApplicationDidReceiveMemoryWarningNotification,
                                    UIApplicationDidFinishLaunchingNotification})
            NotificationCenter::defaultCenter().addObserver(this, name, nullptr,
                                                            [this](const Notification& n) { names << n.name; });
    }
    // Without this, a later notification would append to a destroyed list.
    ~NotificationLog() { NotificationCenter::defaultCenter().removeObserver(this); }
};

} // namespace apptest
