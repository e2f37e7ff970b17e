// The application's ways in from outside: a second start of the program with a URL hands it to the running
// instance (two processes), pushes from the loopback server reach the delegate in the foreground and the
// background, and the pasteboard round-trips a URL on the desktop's clipboard.
#include "AppTestSupport.h"

#include "devserver/DevServer.h"
#include "devserver/PushService.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/UrlHandoff.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/Screen.h"
#include "support/ChildTest.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using apptest::RecordingDelegate;

// The running test puts the socket path under this name in the child's environment. runSecondStart
// reads it back, and registerChildTest gets the same name.
constexpr char kHandoffSocketVariable[] = "STW_HANDOFF_CHILD_SOCKET";
// Must spell the suite and test name exactly as passed to registerChildTest below. With a mismatch
// the child would run no test and the running instance would wait for a URL that never comes.
constexpr char kChildFilter[] = "--gtest_filter=HandoffChild.HandsItsUrlToTheRunningInstance";

// The second start: its command line holds the URL the desktop passed (%u).
void runSecondStart()
{
    // The child is a process of its own, so the scheme the fixture registers in the parent does
    // not exist here; it has to be registered before the arguments are searched.
    UrlOpener::registerOwnScheme("stowly");
    const QList<QUrl> urls = ui::Application::urlsInArguments(QCoreApplication::arguments());
    // The parent passes three candidates: plain text, an https URL and a stowly URL. Just the last
    // is in the registered scheme, hence one.
    ASSERT_EQ(urls.size(), 1);
    ASSERT_TRUE(UrlHandoff::handToRunningInstance(qEnvironmentVariable(kHandoffSocketVariable), urls, "browser"));
}
// Initialising a namespace-scope constant runs the registration before main, in time for the test
// run. The value itself is never read.
[[maybe_unused]] const bool childRegistered =
    test::registerChildTest(kHandoffSocketVariable, "HandoffChild", "HandsItsUrlToTheRunningInstance", runSecondStart);

// The application object is shared by the whole process, while the delegate is new for each test,
// so recorded URLs, pushes and failures start empty.
class ApplicationServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UrlOpener::registerOwnScheme("stowly");
        app.setDelegate(delegate);
        app.setExitHandler([] {});
        // Comes after setDelegate so that the launch goes to this test's delegate, even when an
        // earlier test has already launched the application.
        app.launch();
    }
    ui::Application& app = ui::Application::sharedApplication();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// The test program starts itself as the second process, with a filter that picks the child test,
// and plays the running instance in this one.
TEST_F(ApplicationServicesTest, ASecondStartWithAUrlReachesTheRunningInstancesOpenUrlEntry)
{
    QTemporaryDir dir;
    const QString socket = dir.path() + "/stowly.socket";
    // The socket must be listening before the child starts, as the child tries to hand over its
    // URL right away.
    ASSERT_TRUE(app.listenForHandedURLs(socket));

    QProcess second;
    // setProcessEnvironment replaces the whole environment, so the variable is added to a copy of
    // the current one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kHandoffSocketVariable, socket);
    second.setProcessEnvironment(environment);
    // Shows the child's own assertion messages in this test's output.
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationFilePath(),
                 {kChildFilter, "not-a-url", "https://elsewhere.example/", "stowly://add?url=https%3A%2F%2Fexample.com%2Fa"});
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->urls.isEmpty(); }, 30000));
    // The URL can arrive while the child is still running, so its end is waited for separately
    // before the exit code is read.
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    // An exit code means something just after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Comparing the whole list also shows that the other two arguments did not arrive and that the
    // URL came once, with its inner percent-encoding kept.
    EXPECT_EQ(delegate->urls, QList<QUrl>({QUrl("stowly://add?url=https%3A%2F%2Fexample.com%2Fa")}));
    EXPECT_EQ(delegate->sources, QStringList({"browser"}));
}

TEST_F(ApplicationServicesTest, TheApplicationOpensItsOwnUrlsThroughItsDelegate)
{
    EXPECT_TRUE(app.canOpenURL(QUrl("stowly://reverse/success")));
    EXPECT_TRUE(app.openURL(QUrl("stowly://reverse/success")));
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->urls.isEmpty(); }));
    EXPECT_EQ(delegate->urls.first(), QUrl("stowly://reverse/success"));
    // A URL of another scheme handed in from outside never reaches the delegate.
    app.handleIncomingURL(QUrl("javascript:alert(1)"), "evil");
    EXPECT_EQ(delegate->urls.size(), 1);
}

TEST_F(ApplicationServicesTest, APushArrivesWithItsPayloadInTheForegroundAndTheBackground)
{
    devserver::DevServer server;
    ASSERT_TRUE(server.start());
    // Set before registering, so that the registration goes to the loopback server started above.
    PushNotifications::shared().setServiceUrl(QUrl(server.baseUrl()));
    app.registerForRemoteNotificationTypes(RemoteNotificationTypeBadge | RemoteNotificationTypeSound |
                                           RemoteNotificationTypeAlert);
    // Either outcome ends the wait, so a refused registration is reported by the next line at once
    // instead of after the full time limit.
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->token.isEmpty() || !delegate->failures.isEmpty(); }, 10000));
    ASSERT_TRUE(delegate->failures.isEmpty());
    // The three requested types combined as bits give 7.
    EXPECT_EQ(app.enabledRemoteNotificationTypes(), 7);
    const QString token = QString::fromLatin1(delegate->token.toHex());
    // Having a token does not yet mean being connected. The server must count one connection for
    // it before a push is sent.
    ASSERT_TRUE(test::waitUntil([&] { return server.push().connectedCount(token) == 1; }, 10000));

    ASSERT_EQ(app.applicationState(), ApplicationState::Active);
    ASSERT_TRUE(server.push().send(token, {{"i", 11}}));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->pushes.size() == 1; }, 10000));

    ui::Screen::main().widget()->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return app.applicationState() == ApplicationState::Background; }));
    // This payload carries a string where the first had a number; the checks below read each back
    // as its own type.
    ASSERT_TRUE(server.push().send(token, {{"i", "22"}}));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->pushes.size() == 2; }, 10000));

    EXPECT_EQ(delegate->pushes[0].first.value("i").toInt(), 11);
    // The second part of a recorded push is the application state it arrived in, which tells the
    // two deliveries apart.
    EXPECT_EQ(delegate->pushes[0].second, ApplicationState::Active);
    EXPECT_EQ(delegate->pushes[1].first.value("i").toString(), "22");
    EXPECT_EQ(delegate->pushes[1].second, ApplicationState::Background);
    app.unregisterForRemoteNotifications();
}

TEST_F(ApplicationServicesTest, RegistrationWithoutAReachableServerFailsWithThePlatformsError)
{
    // Port 1 on the loopback address normally has no listener, so the failure needs no outside
    // network.
    PushNotifications::shared().setServiceUrl(QUrl("http://127.0.0.1:1"));
    app.registerForRemoteNotificationTypes(7);
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->failures.isEmpty(); }, 10000));
    EXPECT_EQ(delegate->failures.first().code, -1009);
    EXPECT_TRUE(delegate->token.isEmpty());
}

TEST_F(ApplicationServicesTest, ThePasteboardRoundTripsAUrlOnTheDesktopClipboard)
{
    Pasteboard& board = Pasteboard::generalPasteboard();
    const long before = board.changeCount();
    const QUrl url("https://example.com/read?id=7#top");
    board.setURL(url);
    // The clipboard may report a change later than the call that made it, so the test waits for
    // the count to pass its earlier value before reading.
    ASSERT_TRUE(test::waitUntil([&] { return board.changeCount() > before; }));
    EXPECT_EQ(board.url(), url);
    EXPECT_EQ(board.string(), url.toString(QUrl::FullyEncoded));
    const long afterUrl = board.changeCount();
    board.setString("  https://example.org/  ");
    ASSERT_TRUE(test::waitUntil([&] { return board.changeCount() > afterUrl; }));
    // Text with spaces around an address is not offered as a URL, yet string() returns it with the
    // spaces untouched.
    EXPECT_TRUE(board.url().isEmpty());
    EXPECT_EQ(board.string(), "  https://example.org/  ");
}

} // namespace
