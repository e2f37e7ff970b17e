/*
 * Turns Qt window events, termination signals, incoming URLs and pushes into calls on one
 * delegate, with notifications beside the life-cycle steps. launch() has to come first: it
 * connects the service handlers and the event filter, and becomeActive() and enterBackground() do
 * nothing before it. From then on the filter drives the step methods, which check the current
 * state themselves, so overlapping window events do not repeat a step. The state lives in
 * ApplicationStatus; m_launched, m_delegateLaunched and m_terminated decide what may still happen,
 * and after terminate() no step runs. Much of the rest forwards to Screen and the platform
 * services.
 */
#include "platform/app/Application.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/services/DesktopNotifications.h"
#include "platform/services/LauncherEntry.h"
#include "platform/services/UrlHandoff.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ui {

namespace {

// Names the delayed did-change post, so that a later change without animation can cancel it.
const QString kStatusBarKey = QStringLiteral("stw.application.statusBarFrame");
// Carries signals to the main loop: the handler writes to [1], the notifier reads from [0]. It is
// global because a signal handler receives no object to work on; -1 means not created yet.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed. It
// therefore just sends a byte; terminate() runs later, from the notifier on the main loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Turns the screen widget's window events into life-cycle steps.
class WindowWatcher : public QObject {
public:
    explicit WindowWatcher(Application& app) : m_app(app) {}

protected:
    // Only observes: each path returns false, so the widget still handles the event itself.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget)
            return false;
        switch (event->type()) {
        case QEvent::WindowDeactivate:
            if (m_app.applicationState() == ApplicationState::Active)
                m_app.resignActive();
            break;
        case QEvent::WindowActivate:
            // Only from Inactive. A return from the background belongs to the state-change and
            // show cases below, which run enterForeground() first.
            if (m_app.applicationState() == ApplicationState::Inactive && m_app.isLaunched())
                m_app.becomeActive();
            break;
        case QEvent::WindowStateChange:
            // Other state changes, such as maximising an active window, match neither branch and
            // leave the life cycle alone.
            if (widget->windowState() & Qt::WindowMinimized)
                m_app.enterBackground();
            else if (m_app.applicationState() == ApplicationState::Background) {
                m_app.enterForeground();
                m_app.becomeActive();
            }
            break;
        case QEvent::Hide:
            // Qt can send a hide while the widget still counts as visible, when the window system
            // takes the window off the screen; that counts as background only if the window is
            // minimised. Where minimising brings both this event and a state change, the second
            // enterBackground() returns early.
            if (!widget->isVisible() || (widget->windowState() & Qt::WindowMinimized))
                m_app.enterBackground();
            break;
        case QEvent::Show:
            // The first show, made by launch(), finds the state Inactive and so does nothing here.
            if (m_app.applicationState() == ApplicationState::Background && !(widget->windowState() & Qt::WindowMinimized)) {
                m_app.enterForeground();
                m_app.becomeActive();
            }
            break;
        case QEvent::Close:
            // The will-terminate work runs before the widget handles its own close event.
            m_app.terminate();
            break;
        default:
            break;
        }
        return false;
    }

private:
    Application& m_app;
};

} // namespace

struct Application::Impl {
    std::unique_ptr<WindowWatcher> watcher;
    QPointer<QSocketNotifier> signalNotifier; // the Qt application's child: it goes with that object
};

Application& Application::sharedApplication()
{
    // Created on the first call; the language makes that initialisation thread-safe.
    static Application app;
    return app;
}

Application::Application() : d(std::make_unique<Impl>()) {}

// Defined here because the unique_ptr members need Impl and UrlHandoff as complete types to
// destroy them.
Application::~Application() = default;

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate)
{
    // Setting the same delegate again keeps its launched mark, so launch() stays a no-op for it; a
    // different one clears the mark.
    if (delegate != m_delegate)
        m_delegateLaunched = false;
    m_delegate = std::move(delegate);
}

// The state is set first, so both the callback and the notification's observers already read the
// new one.
template <typename Callback>
void Application::step(ApplicationState newState, const QString& notification, Callback callback)
{
    ApplicationStatus::setState(newState);
    // The local shared_ptr keeps the delegate alive even if its callback replaces it through
    // setDelegate().
    if (auto delegate = m_delegate)
        callback(*delegate);
    NotificationCenter::defaultCenter().post(notification, this);
}

void Application::launch(const QVariantMap& launchOptions)
{
    if (m_launched && m_delegateLaunched)
        return;
    m_launched = true;
    // Both marks are set before any callback, so a launch() called from within the delegate's
    // launch returns at once.
    m_delegateLaunched = true;
    // Set directly, not through step(), so nobody is told. On a launch for a later delegate this
    // also takes the state out of Active; otherwise the becomeActive() below would return without
    // calling the new delegate.
    ApplicationStatus::setState(ApplicationState::Inactive);

    // This handler and the push handlers look up m_delegate when they run, so they reach whichever
    // delegate is set then. A URL the program opens for itself carries its own name as the source.
    UrlOpener::setOwnUrlHandler([this](const QUrl& url) {
        handleIncomingURL(url, QCoreApplication::applicationName());
    });
    PushNotifications& push = PushNotifications::shared();
    push.setTokenHandler([this](const QByteArray& token) {
        if (auto delegate = m_delegate)
            delegate->didRegisterForRemoteNotificationsWithDeviceToken(token);
    });
    push.setFailureHandler([this](const PushRegistrationError& error) {
        if (auto delegate = m_delegate)
            delegate->didFailToRegisterForRemoteNotificationsWithError(error);
    });
    push.setPayloadHandler([this](const QVariantMap& payload) { receiveRemoteNotification(payload); });

    watchScreenWidget();
    QWidget* screen = Screen::main().widget();
    if (!screen->isVisible())
        screen->show();
    if (auto delegate = m_delegate)
        delegate->applicationDidFinishLaunching(launchOptions);
    NotificationCenter::defaultCenter().post(UIApplicationDidFinishLaunchingNotification, this, launchOptions);
    // Comes after the delegate's callback, so the windows created there get their root view
    // frames.
    layoutRootViews();
    // A window that starts minimised leaves the state Inactive; a later activation event makes it
    // active.
    if (!(screen->windowState() & Qt::WindowMinimized))
        becomeActive();
    // The URL the program was started with reaches the open-URL entry too, after the launch, as on the platform.
    const QUrl url = launchOptions.value(UIApplicationLaunchOptionsURLKey).toUrl();
    // A missing option gives an empty QUrl, which is not valid, so a plain start skips this.
    if (url.isValid()) {
        const QString source = launchOptions.value(UIApplicationLaunchOptionsSourceApplicationKey).toString();
        nextTurn([this, url, source] { handleIncomingURL(url, source); });
    }
}

int Application::run(const QVariantMap& launchOptions)
{
    installSignalHandlers();
    launch(launchOptions);
    // If the delegate terminated during launch, the exit() call came before the loop existed and
    // had no effect; entering exec() now would leave the program running.
    if (m_terminated)
        return 0;
    return QCoreApplication::exec();
}

void Application::watchScreenWidget()
{
    // launch() can run again for another delegate, but one filter serves them all.
    if (m_watching)
        return;
    m_watching = true;
    d->watcher = std::make_unique<WindowWatcher>(*this);
    Screen::main().widget()->installEventFilter(d->watcher.get());
}

void Application::installSignalHandlers()
{
    // The QPointer becomes null when the Qt application deletes the notifier, so this tests for a
    // live one.
    if (d->signalNotifier)
        return;
    // Close-on-exec keeps the pair out of programs started from this one. On failure the signals
    // keep the actions they had, since sigaction() is not reached.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        qCWarning(lcApp) << "no signal pipe; SIGTERM and SIGINT end the program without the will-terminate work";
        return;
    }
    d->signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(d->signalNotifier, &QSocketNotifier::activated, d->signalNotifier, [this] {
        char byte;
        // The byte must be consumed, or the notifier would keep firing. A second signal only leads
        // to another terminate(), which returns early.
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        terminate();
    });
    // The handlers go in last, once the descriptors that onSignal writes to are valid.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that support it resume after a signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Does nothing unless Active, so enterBackground() and terminate() can call it without checking.
void Application::resignActive()
{
    if (applicationState() != ApplicationState::Active || m_terminated)
        return;
    step(ApplicationState::Inactive, UIApplicationWillResignActiveNotification,
         [](ApplicationDelegate& dg) { dg.applicationWillResignActive(); });
}

void Application::becomeActive()
{
    if (applicationState() == ApplicationState::Active || !m_launched || m_terminated)
        return;
    // Leaving the background passes through Inactive, so the delegate hears of the foreground
    // before it hears of becoming active.
    if (applicationState() == ApplicationState::Background)
        enterForeground();
    step(ApplicationState::Active, UIApplicationDidBecomeActiveNotification,
         [](ApplicationDelegate& dg) { dg.applicationDidBecomeActive(); });
}

void Application::enterBackground()
{
    if (applicationState() == ApplicationState::Background || !m_launched || m_terminated)
        return;
    resignActive();
    step(ApplicationState::Background, UIApplicationDidEnterBackgroundNotification,
         [](ApplicationDelegate& dg) { dg.applicationDidEnterBackground(); });
}

void Application::enterForeground()
{
    if (applicationState() != ApplicationState::Background || m_terminated)
        return;
    // Ends in Inactive, not Active; callers follow with becomeActive() to complete the return.
    step(ApplicationState::Inactive, UIApplicationWillEnterForegroundNotification,
         [](ApplicationDelegate& dg) { dg.applicationWillEnterForeground(); });
}

void Application::terminate()
{
    if (m_terminated)
        return;
    // Must precede the flag below, because resignActive() does nothing once m_terminated is set.
    resignActive();
    // Set before the callback, so a nested terminate(), or window events during shutdown, start no
    // further step.
    m_terminated = true;
    if (auto delegate = m_delegate)
        delegate->applicationWillTerminate();
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification, this);
    // A handler replaces the quit entirely. Without one, the 0 becomes the value run() returns.
    if (m_exitHandler)
        m_exitHandler();
    else
        QCoreApplication::exit(0);
}

void Application::didReceiveMemoryWarning()
{
    if (auto delegate = m_delegate)
        delegate->applicationDidReceiveMemoryWarning();
    NotificationCenter::defaultCenter().post(UIApplicationDidReceiveMemoryWarningNotification, this);
    // Every controller in the windows on screen; collected first, as a warning may unload views.
    std::vector<std::weak_ptr<ViewController>> controllers;
    for (const auto& window : Screen::main().windows())
        if (auto root = window->rootViewController())
            root->forEachControllerInTree([&](ViewController& c) { controllers.push_back(c.sharedAs<ViewController>()); });
    // The references are weak, so a controller destroyed while an earlier one handled its warning
    // fails to lock and is skipped.
    for (const auto& weak : controllers)
        if (auto c = weak.lock())
            c->didReceiveMemoryWarning();
}

BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler)
{
    return BackgroundTasks::beginBackgroundTask(std::move(expirationHandler));
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier)
{
    BackgroundTasks::endBackgroundTask(identifier);
}

double Application::backgroundTimeRemaining() const
{
    return BackgroundTasks::backgroundTimeRemaining();
}

bool Application::openURL(const QUrl& url)
{
    return UrlOpener::openURL(url);
}

bool Application::canOpenURL(const QUrl& url)
{
    return UrlOpener::canOpenURL(url);
}

void Application::handleIncomingURL(const QUrl& url, const QString& sourceApplication, const QVariant& annotation)
{
    // Hand-offs, start-up URLs and the program's own URLs all pass this check; a foreign scheme is
    // logged and never reaches the delegate.
    if (!url.isValid() || !UrlOpener::isOwnScheme(url.scheme())) {
        qCWarning(lcApp) << "ignoring an incoming URL that is not of the application's schemes";
        return;
    }
    if (auto delegate = m_delegate)
        delegate->openURL(url, sourceApplication, annotation);
}

QList<QUrl> Application::urlsInArguments(const QStringList& arguments)
{
    QList<QUrl> urls;
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        // An option such as --verbose can parse as a valid relative URL, but it has no scheme and
        // is skipped.
        if (url.isValid() && !url.scheme().isEmpty() && UrlOpener::isOwnScheme(url.scheme()))
            urls.append(url);
    }
    return urls;
}

bool Application::listenForHandedURLs(const QString& serverName)
{
    // Kept as a member so that it outlives this call; a repeated call reuses the same object.
    if (!m_handoff)
        m_handoff = std::make_unique<UrlHandoff>();
    return m_handoff->listen(
        serverName, [this](const QUrl& url, const QString& source) { handleIncomingURL(url, source); },
        [this] { bringToFront(); });
}

void Application::bringToFront()
{
    QWidget* window = Screen::main().widget();
    // Reports no life-cycle step itself: the events from showing the window reach WindowWatcher,
    // which takes the application out of the background.
    if (window->windowState() & Qt::WindowMinimized)
        window->showNormal();
    else if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

QString Application::remoteNotificationText(const QVariantMap& payload)
{
    // A missing or oddly typed part becomes an empty map or an invalid value, so the result is an
    // empty string, which the caller treats as a push without text. An alert of " Hi " and a
    // dictionary whose body is " Hi " both give "Hi".
    const QVariant alert = payload.value(QStringLiteral("aps")).toMap().value(QStringLiteral("alert"));
    if (alert.typeId() == QMetaType::QVariantMap)
        return alert.toMap().value(QStringLiteral("body")).toString().trimmed();
    return alert.typeId() == QMetaType::QString ? alert.toString().trimmed() : QString();
}

void Application::receiveRemoteNotification(const QVariantMap& payload)
{
    // In the background the push is the phone's banner: the desktop shows its text, and only a click on it
    // brings the program back and hands the push over, as a tap does. A push without text, or a desktop with
    // no notification service, reaches the delegate at once, as before (the program shows it on its return).
    const QString text = remoteNotificationText(payload);
    if (applicationState() == ApplicationState::Background && !text.isEmpty()) {
        // The closure holds its own copy of the payload, since the click may come long after this
        // call has returned.
        const bool shown = DesktopNotifications::shared().show(
            QGuiApplication::applicationDisplayName(), text, [this, payload] { openRemoteNotification(payload); });
        if (shown)
            return;
        qCInfo(lcApp).noquote() << "push in the background (no desktop notification service):" << text;
    }
    if (auto delegate = m_delegate)
        delegate->didReceiveRemoteNotification(payload);
}

void Application::openRemoteNotification(const QVariantMap& payload)
{
    // A click on a notification can still arrive once termination has begun; it is dropped.
    if (m_terminated)
        return;
    // The tap's order on the phone: back to the foreground (inactive), the push, then active.
    enterForeground();
    if (auto delegate = m_delegate)
        delegate->didReceiveRemoteNotification(payload);
    // Comes after the delivery because activating the window can make the application active
    // through WindowWatcher, and the delegate should see the push while still inactive. If that
    // happens, the becomeActive() below does nothing.
    bringToFront();
    becomeActive();
}

void Application::registerForRemoteNotificationTypes(int types)
{
    PushNotifications::shared().registerForRemoteNotificationTypes(types);
}

void Application::unregisterForRemoteNotifications()
{
    PushNotifications::shared().unregisterForRemoteNotifications();
}

int Application::enabledRemoteNotificationTypes() const
{
    return PushNotifications::shared().enabledRemoteNotificationTypes();
}

bool Application::isStatusBarHidden() const
{
    return Screen::main().isStatusBarHidden();
}

Rect Application::statusBarFrame() const
{
    return Screen::main().statusBarFrame();
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation animation)
{
    Screen& screen = Screen::main();
    if (screen.isStatusBarHidden() == hidden)
        return;
    const Rect oldFrame = screen.statusBarFrame();
    // Worked out before the switch: the will-change post carries the coming frame, empty when
    // hiding, and the did-change post carries the old one.
    const Rect newFrame = hidden ? Rect() : screen.statusBarAreaFrame();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(UIApplicationWillChangeStatusBarFrameNotification, this,
                {{UIApplicationStatusBarFrameUserInfoKey, newFrame.toQt()}});
    screen.setStatusBarHidden(hidden);
    layoutRootViews();
    screen.setNeedsDisplay();
    auto didChange = [this, oldFrame] {
        NotificationCenter::defaultCenter().post(UIApplicationDidChangeStatusBarFrameNotification, this,
                                                 {{UIApplicationStatusBarFrameUserInfoKey, oldFrame.toQt()}});
    };
    if (animation == StatusBarAnimation::None) {
        // Drops a did-change still pending from an animated change, which would otherwise arrive
        // after this one with an outdated frame.
        cancelPerform(kStatusBarKey);
        didChange();
    } else {
        // The layout has already changed by now; here the animation only delays the notification,
        // by 0.35 seconds.
        performAfter(kStatusBarKey, kStatusBarAnimationDuration, didChange);
    }
}

Rect Application::frameForRootView(const ViewController& controller, const Window& window) const
{
    Rect b = window.bounds();
    // With a 20-point bar, bounds at y 0 and height 480 become y 20 and height 460, so the bottom
    // edge stays in place.
    if (!controller.wantsFullScreenLayout() && !isStatusBarHidden()) {
        const double bar = statusBarFrame().height();
        b.origin.y += bar;
        b.size.height -= bar;
    }
    return b;
}

void Application::layoutRootViews()
{
    for (const auto& window : Screen::main().windows()) {
        auto root = window->rootViewController();
        // Only a loaded view that sits directly in its window is resized; one attached elsewhere
        // keeps its frame.
        if (root && root->isViewLoaded() && root->view()->superview().get() == window.get())
            root->view()->setFrame(frameForRootView(*root, *window));
    }
}

void Application::setDesktopEntry(const QString& name)
{
    QGuiApplication::setDesktopFileName(name);
    const QDir themes(Paths::resourcePath(QStringLiteral("icons/hicolor")));
    QIcon icon;
    // Each subfolder is one size, for example 48x48/apps/name.png. Sizes without the file are
    // skipped, and a missing folder yields no entries and so ends in the warning below.
    for (const QString& size : themes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = themes.filePath(size + QStringLiteral("/apps/") + name + QStringLiteral(".png"));
        if (QFileInfo(file).isFile())
            icon.addFile(file);
    }
    if (icon.isNull())
        qCWarning(lcApp).noquote() << "no icon" << name << "among the resources: the window keeps the default icon";
    else
        QGuiApplication::setWindowIcon(icon);
}

int Application::applicationIconBadgeNumber() const
{
    return Screen::main().applicationIconBadgeNumber();
}

void Application::setApplicationIconBadgeNumber(int number)
{
    // The screen holds the number that applicationIconBadgeNumber() reads back; the dock is only
    // informed.
    Screen::main().setApplicationIconBadgeNumber(number);
    LauncherEntry::setCount(number); // the dock's count on the program's icon, where a dock listens
}

std::shared_ptr<Window> Application::keyWindow() const
{
    return Screen::main().keyWindow();
}

} // namespace ui
