#pragma once
// The application object: it starts the main loop and the delegate, posts the platform's life-cycle
// notifications, keeps the application state, and is the way in for the system services (background tasks,
// opening URLs, URLs from other apps, push notifications, the status bar, the icon badge).
//
// Life cycle on a Linux desktop, from the screen widget's window:
//   focus lost                  -> will resign active (state inactive)
//   focus regained              -> did become active (state active)
//   minimised or hidden         -> [will resign active,] did enter background (state background)
//   restored or shown again     -> will enter foreground (inactive), did become active (active)
//   window closed, SIGTERM/INT  -> [will resign active,] will terminate, then the main loop ends
// Each step posts the notification (UIApplication...Notification) and calls the delegate's callback, the
// callback first, as the platform does. `didReceiveMemoryWarning` (a test or the system sends it) posts the
// memory-warning notification, calls the delegate and every view controller in the windows on screen.
//
//   auto delegate = std::make_shared<MyDelegate>();
//   ui::Application& app = ui::Application::sharedApplication();
//   app.setDelegate(delegate);
//   return app.run(launchOptions);   // launches, then runs the main loop until termination
#include "platform/services/ApplicationState.h"
#include "platform/services/BackgroundTasks.h"
#include "platform/services/PushNotifications.h"
#include "platform/ui/Geometry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class UrlHandoff;

namespace ui {

class Window;
class Application;
class ViewController;

// The platform's status-bar animations.
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // The platform's launch callback; the options hold the URL the program was started with, if any.
    virtual bool applicationDidFinishLaunching(const QVariantMap& launchOptions) { (void)launchOptions; return true; }
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillTerminate() {}
    virtual void applicationDidReceiveMemoryWarning() {}
    // A URL of one of the application's schemes, from another app, the desktop or the app itself. The source
    // application is empty and the annotation invalid where they are not known.
    virtual bool openURL(const QUrl& url, const QString& sourceApplication, const QVariant& annotation)
    {
        (void)url;
        (void)sourceApplication;
        (void)annotation;
        return false;
    }
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken) { (void)deviceToken; }
    virtual void didFailToRegisterForRemoteNotificationsWithError(const PushRegistrationError& error) { (void)error; }
    // A push arrived; `applicationState()` tells whether the user was in the app (active) or not.
    virtual void didReceiveRemoteNotification(const QVariantMap& payload) { (void)payload; }
};

class Application {
public:
    static Application& sharedApplication();

    // A delegate set after the launch is not launched yet: the next `launch()` launches it (the program sets its
    // one delegate before the launch; a test process launches a new delegate for each test).
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }

    // Registers the own URL schemes (before launch), connects the services, calls the delegate's launch
    // callback and posts did-finish-launching; the state becomes active once the screen's window is shown.
    // Once for each delegate: a second call with the same delegate does nothing.
    void launch(const QVariantMap& launchOptions = {});
    // launch(), SIGTERM and SIGINT handling, then the main loop; the loop's exit code.
    int run(const QVariantMap& launchOptions = {});
    bool isLaunched() const { return m_launched; }

    ApplicationState applicationState() const { return ApplicationStatus::state(); }

    // Life-cycle steps (the screen widget's window events call these; tests may too).
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    // Runs the will-terminate work and ends the main loop (through the exit handler).
    void terminate();
    bool isTerminating() const { return m_terminated; }
    // What ends the program after will-terminate; the default quits the main loop.
    void setExitHandler(std::function<void()> handler) { m_exitHandler = std::move(handler); }
    void didReceiveMemoryWarning();

    // Background tasks (see BackgroundTasks).
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    double backgroundTimeRemaining() const;

    // URLs.
    bool openURL(const QUrl& url);
    bool canOpenURL(const QUrl& url);
    // A URL from outside (a hand-off, the command line): reaches the delegate's openURL.
    void handleIncomingURL(const QUrl& url, const QString& sourceApplication = {}, const QVariant& annotation = {});
    // For the program's main: the URLs of the application's own schemes among the command-line arguments
    // (what the desktop passes for %u), to hand to a running instance or to launch with.
    static QList<QUrl> urlsInArguments(const QStringList& arguments);
    // Listens for URLs that later starts of the program hand over; false when another instance listens. Each
    // hand-over brings the program to the front (`bringToFront`), then its URLs reach the delegate.
    bool listenForHandedURLs(const QString& serverName);
    // Shows the program's window in front, as the user does when switching back to it: a minimised window is
    // restored (the application comes back to the foreground) and raised.
    void bringToFront();

    // Push notifications. One that arrives in the background with a text is shown as a desktop notification
    // where the desktop has a notification service; a click on it brings the program to the front and hands
    // the push to the delegate (will enter foreground, the push while inactive, did become active), as a tap
    // on the phone's banner does. Every other push reaches the delegate when it arrives.
    void registerForRemoteNotificationTypes(int types);
    void unregisterForRemoteNotifications();
    int enabledRemoteNotificationTypes() const;

    // The status bar. Hiding or showing posts will-change-frame, changes the frame, lays out again the root
    // views of the windows (a controller that wants the full-screen layout keeps the whole screen; the others
    // take the application frame) and posts did-change-frame: at once without animation, after the
    // animation's duration with fade or slide.
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    Rect statusBarFrame() const;
    static constexpr double kStatusBarAnimationDuration = 0.35;
    // The frame a window's root view takes now.
    Rect frameForRootView(const ViewController& controller, const Window& window) const;

    // The program's entry on the desktop: its desktop file name (`name`.desktop, which lets the desktop match the
    // window, the notifications and the dock's count to the entry) and its window icon, from the hicolor icons
    // among the resources (icons/hicolor/<size>/apps/`name`.png). Before the window is shown.
    void setDesktopEntry(const QString& name);

    // The icon badge; also sent to the desktop's dock (see LauncherEntry), which shows it where it listens.
    int applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(int number);
    std::shared_ptr<Window> keyWindow() const;

    ~Application();

private:
    Application();
    void watchScreenWidget();
    void installSignalHandlers();
    void layoutRootViews();
    // The text a push shows: its "aps" part's "alert" (a text, or a dictionary with a "body").
    static QString remoteNotificationText(const QVariantMap& payload);
    void receiveRemoteNotification(const QVariantMap& payload);
    void openRemoteNotification(const QVariantMap& payload);
    template <typename Callback>
    void step(ApplicationState newState, const QString& notification, Callback callback);

    std::shared_ptr<ApplicationDelegate> m_delegate;
    bool m_launched = false;
    bool m_delegateLaunched = false; // the delegate there is now had its launch
    bool m_terminated = false;
    bool m_watching = false;
    std::function<void()> m_exitHandler;
    std::unique_ptr<UrlHandoff> m_handoff;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ui
