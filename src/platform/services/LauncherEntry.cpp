/*
 * Turns a count into one broadcast signal on the session bus, marked with the desktop entry it is
 * for; no reply comes back to confirm it.
 */
#include "platform/services/LauncherEntry.h"

#include "platform/services/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace LauncherEntry {

QString applicationUri()
{
    return QStringLiteral("application://") + DesktopNotifications::desktopEntry() + QStringLiteral(".desktop");
}

void setCount(int count)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/stowly/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    // A negative count is sent as 0 with the visible flag off: 5 gives 5 and true, -3 gives 0 and
    // false.
    update << applicationUri()
           << QVariantMap{{QStringLiteral("count"), qint64(count > 0 ? count : 0)},
                          {QStringLiteral("count-visible"), count > 0}};
    bus.send(update);
}

} // namespace LauncherEntry
