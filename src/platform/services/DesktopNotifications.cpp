/*
 * Sends notifications to the desktop's service over the session bus and routes the user's reaction
 * back to the caller's callbacks. show sends an asynchronous Notify call; the id in its reply
 * becomes the key under which both callbacks are stored. The service's signals then arrive at a
 * receiver object, which takes the entry out of the table and runs the callback that fits. Since
 * taking removes the entry, at most one of the two runs for a notification. The table has no lock
 * and belongs to the main thread.
 */
#include "platform/services/DesktopNotifications.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QPointer>

// The service's two signals reach the program through this object's slots (QtDBus delivers signals to slots).
class DesktopNotificationSignals : public QObject {
    Q_OBJECT
public:
    std::function<void(uint id, const QString& action)> onAction;
    std::function<void(uint id)> onClosed;

public Q_SLOTS:
    void actionInvoked(uint id, const QString& action)
    {
        if (onAction)
            onAction(id, action);
    }
    void notificationClosed(uint id, uint reason)
    {
        (void)reason;
        if (onClosed)
            onClosed(id);
    }
};

namespace {

const QString kNotificationService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationPath = QStringLiteral("/org/freedesktop/Notifications");

// Text for a body that the service may read as its small markup language.
QString plainBody(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

struct DesktopNotifications::Impl {
    struct Shown {
        std::function<void()> activated;
        std::function<void()> dismissed;
    };
    QPointer<DesktopNotificationSignals> receiver;
    // Callbacks of the notifications on screen, keyed by the id the service assigned.
    QHash<uint, Shown> shown;

    // Connects to the service's signals once; later calls return at the first check. show calls it
    // before sending, so the signals are already connected when the first notification appears.
    void listen(QDBusConnection& bus)
    {
        if (receiver)
            return;
        receiver = new DesktopNotificationSignals;
        receiver->onAction = [this](uint id, const QString& action) {
            // "default" is a click on the notification itself; the one action offered is that too.
            if (action != QLatin1String("default"))
                return;
            // take answers an entry with empty functions for an unknown id, such as that of
            // another program's notification, so nothing runs then. The entry is out of the table
            // before the callback starts, which may therefore show a new notification.
            const Shown entry = shown.take(id);
            if (entry.activated)
                entry.activated();
        };
        receiver->onClosed = [this](uint id) {
            const Shown entry = shown.take(id); // after a click the entry is gone: closing it is no dismissal
            if (entry.dismissed)
                entry.dismissed();
        };
        // The slot's parameter types have to match the signal's D-Bus arguments, an unsigned id
        // and a string, or QtDBus does not make the connection.
        bus.connect(kNotificationService, kNotificationPath, kNotificationService, QStringLiteral("ActionInvoked"),
                    receiver.data(), SLOT(actionInvoked(uint, QString)));
        bus.connect(kNotificationService, kNotificationPath, kNotificationService,
                    QStringLiteral("NotificationClosed"), receiver.data(), SLOT(notificationClosed(uint, uint)));
    }
};

DesktopNotifications& DesktopNotifications::shared()
{
    // Never destroyed: its signal object listens on the session bus, which lives as long as the process (an
    // instance destroyed at exit left that object unreachable, a leak at every exit after a notification).
    static auto* const instance = new DesktopNotifications;
    return *instance;
}

DesktopNotifications::DesktopNotifications() : d(std::make_unique<Impl>()) {}

DesktopNotifications::~DesktopNotifications() = default;

QString DesktopNotifications::desktopEntry()
{
    // The suffix ".desktop" has 8 characters: "viewer.desktop" becomes "viewer". A name without
    // the suffix is used unchanged.
    QString name = QGuiApplication::desktopFileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

bool DesktopNotifications::isAvailable() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return false;
    // A failed query yields false here and goes on to the second question: whether the bus could
    // start the service when it is called.
    if (names->isServiceRegistered(kNotificationService).value())
        return true;
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kNotificationService);
}

// True means only that the call was sent. If the service refuses it later, the caller learns of
// that through `dismissed`.
bool DesktopNotifications::show(const QString& summary, const QString& body, std::function<void()> activated,
                                std::function<void()> dismissed)
{
    if (!isAvailable())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    d->listen(bus);
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationService, kNotificationPath, kNotificationService,
                                                       QStringLiteral("Notify"));
    const QString entry = desktopEntry();
    QString appName = QGuiApplication::applicationDisplayName();
    if (appName.isEmpty())
        appName = entry;
    // The order and exact types form the signature of Notify, hence the explicit uint and int. The
    // 0 asks for a new notification instead of replacing one, the actions are pairs of key and
    // label, and -1 leaves the display time to the service. The key "default" is the one onAction
    // looks for.
    call << appName << uint(0) << entry << summary << plainBody(body)
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")}
         << QVariantMap{{QStringLiteral("desktop-entry"), entry}} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // Capturing `this` relies on the shared instance never being destroyed. The watcher is its own
    // context and is released with deleteLater, because it is still emitting the signal while this
    // runs.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, watcher, activated = std::move(activated), dismissed = std::move(dismissed)] {
                         watcher->deleteLater();
                         const QDBusPendingReply<uint> reply = *watcher;
                         if (reply.isError()) {
                             qCWarning(lcPlatform).noquote()
                                 << "notification: the desktop's notification service refused it:"
                                 << reply.error().message();
                             if (dismissed)
                                 dismissed();
                             return;
                         }
                         // The id is known only now, so a refused notification never gets an entry
                         // in the table.
                         d->shown.insert(reply.value(), {activated, dismissed});
                     });
    return true;
}

#include "DesktopNotifications.moc"
