// What the program says on the desktop's session bus, each test on a private bus (dbus-run-session) with a
// listener of its own: a push that arrives in the background is a desktop notification whose click hands the
// push over as the phone's banner tap does; the icon badge goes to the dock's launcher entry. And the program's
// desktop entry: its name and its window icon.
#include "AppTestSupport.h"
#include "devserver/DevServer.h"
#include "devserver/PushService.h"
#include "platform/ui/Screen.h"
#include "support/ChildTest.h"
#include "support/LogRecorder.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QObject>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

using apptest::RecordingDelegate;

const QString kListenerConnection = QStringLiteral("stw-desktop-listener");

// Stands for the desktop on the private bus: a notification service (when asked to be one) that records what
// it is told to show and can be clicked, and a dock that records the counts sent to launcher entries.
class DesktopListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        uint id = 0;
        QString appName, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    struct Count {
        QString uri;
        QVariantMap properties;
    };
    QList<Shown> shown;
    QList<Count> counts;

    explicit DesktopListener(bool notificationService)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kListenerConnection))
    {
        if (notificationService) {
            m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                 QDBusConnection::ExportScriptableSlots);
            m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        }
        m_bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                      QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap)));
    }
    ~DesktopListener() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(kListenerConnection);
    }
    bool connected() const { return m_bus.isConnected(); }

    // The user clicks a notification that was shown.
    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        m_bus.send(signal);
    }

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        (void)replacesId;
        (void)timeout;
        shown.append({uint(shown.size() + 1), appName, icon, summary, body, actions, hints});
        return uint(shown.size());
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void update(const QString& uri, const QVariantMap& properties) { counts.append({uri, properties}); }

private:
    QDBusConnection m_bus;
};

class DesktopBusTest : public ::testing::Test {
protected:
    // The desktop's stand-in on the private bus, then the application.
    bool launchWithDesktop(bool notificationService)
    {
        desktop = std::make_unique<DesktopListener>(notificationService);
        launch();
        return desktop->connected();
    }

    void launch()
    {
        QGuiApplication::setDesktopFileName(QStringLiteral("stowly"));
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Stowly"));
        app.setDelegate(delegate);
        app.setExitHandler([] {});
        app.launch();
    }

    // Launched with the desktop's stand-in, registered for pushes with the loopback push service, the window
    // minimised: the device token, or empty when a step failed.
    QString launchRegisteredInTheBackground(bool notificationService)
    {
        if (!launchWithDesktop(notificationService) || !server.start())
            return {};
        PushNotifications::shared().setServiceUrl(QUrl(server.baseUrl()));
        app.registerForRemoteNotificationTypes(RemoteNotificationTypeAlert);
        if (!test::waitUntil([&] { return !delegate->token.isEmpty(); }, 10000))
            return {};
        const QString token = QString::fromLatin1(delegate->token.toHex());
        if (!test::waitUntil([&] { return server.push().connectedCount(token) == 1; }, 10000))
            return {};
        ui::Screen::main().widget()->showMinimized();
        if (!test::waitUntil([&] { return app.applicationState() == ApplicationState::Background; }))
            return {};
        return token;
    }

    void TearDown() override { app.unregisterForRemoteNotifications(); }

    ui::Application& app = ui::Application::sharedApplication();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    devserver::DevServer server;
    std::unique_ptr<DesktopListener> desktop;
};

const QVariantMap kSharedArticlePush{{"i", "33"}, {"aps", QVariantMap{{"alert", "Sam shared <an> article & more"}}}};

TEST_F(DesktopBusTest, ABackgroundPushIsANotificationWhoseClickHandsItOverAsATap)
{
    if (test::handedToChildOnPrivateBus())
        return;
    const QString token = launchRegisteredInTheBackground(true);
    ASSERT_FALSE(token.isEmpty());

    ASSERT_TRUE(server.push().send(token, kSharedArticlePush));
    ASSERT_TRUE(test::waitUntil([&] { return !desktop->shown.isEmpty(); }, 10000));
    const DesktopListener::Shown shown = desktop->shown.first();
    EXPECT_EQ(shown.appName, "Stowly");
    EXPECT_EQ(shown.summary, "Stowly");
    EXPECT_EQ(shown.body, "Sam shared &lt;an&gt; article &amp; more");
    EXPECT_EQ(shown.icon, "stowly");
    EXPECT_EQ(shown.hints.value("desktop-entry").toString(), "stowly");
    EXPECT_TRUE(shown.actions.contains("default"));
    // Not yet the program's: nobody tapped.
    EXPECT_TRUE(delegate->pushes.isEmpty());
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);

    delegate->calls.clear();
    desktop->click(shown.id);
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->pushes.isEmpty(); }, 10000));
    EXPECT_EQ(delegate->pushes.first().first.value("i").toString(), "33");
    EXPECT_EQ(delegate->pushes.first().second, ApplicationState::Inactive); // the tap's state on the phone
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    EXPECT_EQ(delegate->calls, QStringList({"willEnterForeground", "didBecomeActive"}));
    EXPECT_FALSE(ui::Screen::main().widget()->windowState() & Qt::WindowMinimized);
    // One click, one hand-over. A question to the desktop after the second click: its answer comes in after
    // the click's signal, through the same queue.
    desktop->click(shown.id);
    QDBusPendingCallWatcher question(QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities")));
    bool answered = false;
    QObject::connect(&question, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }, 10000));
    EXPECT_EQ(delegate->pushes.size(), 1);
}

TEST_F(DesktopBusTest, WithoutANotificationServiceTheBackgroundPushIsLoggedAndHandedOverAtOnce)
{
    if (test::handedToChildOnPrivateBus())
        return;
    const QString token = launchRegisteredInTheBackground(false);
    ASSERT_FALSE(token.isEmpty());
    test::LogRecorder log;

    ASSERT_TRUE(server.push().send(token, kSharedArticlePush));
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->pushes.isEmpty(); }, 10000));
    EXPECT_EQ(delegate->pushes.first().second, ApplicationState::Background);
    EXPECT_TRUE(log.contains("Sam shared <an> article & more")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(desktop->shown.isEmpty());
}

TEST_F(DesktopBusTest, TheIconBadgeIsTheDocksCountOnTheLauncherEntry)
{
    if (test::handedToChildOnPrivateBus())
        return;
    ASSERT_TRUE(launchWithDesktop(false));

    app.setApplicationIconBadgeNumber(12);
    ASSERT_TRUE(test::waitUntil([&] { return desktop->counts.size() == 1; }, 10000));
    EXPECT_EQ(desktop->counts[0].uri, "application://stowly.desktop");
    EXPECT_EQ(desktop->counts[0].properties.value("count").toLongLong(), 12);
    EXPECT_EQ(desktop->counts[0].properties.value("count-visible").toBool(), true);

    app.setApplicationIconBadgeNumber(0);
    ASSERT_TRUE(test::waitUntil([&] { return desktop->counts.size() == 2; }, 10000));
    EXPECT_EQ(desktop->counts[1].properties.value("count").toLongLong(), 0);
    EXPECT_EQ(desktop->counts[1].properties.value("count-visible").toBool(), false);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
}

// The desktop file name lets the desktop match the window (and its notifications and count) to the installed
// entry; the window carries the program's icon in the hicolor sizes rendered at build time.
TEST(DesktopEntryTest, NamesTheProgramsEntryAndGivesTheWindowItsIcon)
{
    const QString formerName = QGuiApplication::desktopFileName();
    const QIcon formerIcon = QGuiApplication::windowIcon();
    ui::Application::sharedApplication().setDesktopEntry(QStringLiteral("stowly"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), "stowly");
    const QList<QSize> sizes = QGuiApplication::windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(48, 48), QSize(256, 256)})
        EXPECT_TRUE(sizes.contains(size)) << size.width();
    QGuiApplication::setDesktopFileName(formerName);
    QGuiApplication::setWindowIcon(formerIcon);
}

} // namespace

#include "DesktopBusTest.moc"
