// The settings screen of the real program end to end, offscreen, signed in with the demo account of a loopback
// product server that this test runs itself (so it can see what the server received and stored): the options
// page opened from the list, the theme choice re-styling the list and the reader, the downloads page showing the
// view switches while the best view is off and hiding them while it is on, a notification setting confirmed
// with the server's "setSettings" and read back through "getuser", clearing the offline files, and logging out
// to the first-run screen. Each step is a scenario file under scenarios/settings/ (replayable with e2e_replay
// after the sign-in scenarios); the screenshots go to the build folder's e2e-screenshots/settings-<device>/<test>/
// (with STW_UPDATE_UI_REFERENCES=1 also to tests/e2e/screenshots/<device>/, as the "settings-" files).
#include "E2ESession.h"
#include "support/Wait.h"
#include "tools/devserver/DevServerClient.h"

#include "devserver/DevServer.h"

#include <QJsonDocument>

#include <memory>

namespace {

class SettingsEndToEnd : public e2e::DeviceSession {
protected:
    // A folder of each test's own: the tests of one device may run at the same time, and a session empties its
    // folder as it starts.
    QString screenshotFolder() const override
    {
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return "settings-" + device() + "/" + test.section('/', 0, 0);
    }
    QString referenceFolder() const override { return device(); }

    // The product server in this process, with the demo account and its list, and the settings file that points
    // the program at it.
    QString startServer(QString* error) override
    {
        return e2e::startDemoServerInProcess(m_devserver, m_home.filePath("server"), error);
    }

    void TearDown() override
    {
        keepOnlyScreenshotsStartingWith("settings-");
        DeviceSession::TearDown();
        m_devserver.reset();
    }

    // Signed in with the demo account, the list showing, then the options page from the list's settings button.
    void openSettingsSignedIn()
    {
        ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
        ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
        ASSERT_NO_FATAL_FAILURE(replay("settings/open"));
    }
    // Back to the list: a phone pops the options page, a tablet closes its sheet.
    void leaveSettings() { replay(device() == "tablet" ? "settings/leave-tablet" : "settings/leave-phone"); }

    // The demo account's notification settings as "getuser" answers them: {"3": {"enabled": 1}, ...}.
    QJsonObject notificationsOnServer() const
    {
        devtest::Client client(*m_devserver);
        client.token = m_devserver->accessToken("demo");
        const devtest::Reply reply = client.call("getuser", "hash=" + devtest::escape(m_devserver->getUserHash()));
        EXPECT_EQ(reply.httpStatus, 200) << reply.error.toStdString();
        return reply.json.value("user").toObject().value("settings").toObject().value("notifications").toObject();
    }

    std::unique_ptr<devserver::DevServer> m_devserver;
};

// Log out from the options page (after clearing the offline files there) ends at the first-run screen.
TEST_P(SettingsEndToEnd, ClearsTheOfflineFilesAndLogsOutToTheFirstRunScreen)
{
    ASSERT_NO_FATAL_FAILURE(openSettingsSignedIn());
    expectScreenshot("settings-options.png");
    // Signing in saves the list's articles for reading offline.
    ASSERT_TRUE(e2e::waitUntil([&] { return savedPages().size() >= 5; }, 120000)) << savedPages().size();

    ASSERT_NO_FATAL_FAILURE(replay("settings/clear-offline"));
    expectScreenshot("settings-clear-offline.png");
    EXPECT_TRUE(e2e::waitUntil([&] { return savedPages().isEmpty(); }, 30000)) << savedPages().join(", ").toStdString();
    EXPECT_FALSE(m_devserver->items("demo").isEmpty()) << "the list itself stays";

    // The options page again from its top, and Log Out.
    ASSERT_NO_FATAL_FAILURE(leaveSettings());
    ASSERT_NO_FATAL_FAILURE(replay("settings/open"));
    ASSERT_NO_FATAL_FAILURE(replay("settings/log-out"));
    expectScreenshot("settings-log-out.png");
    expectScreenshot("settings-signed-out.png");
}

// The theme chosen on the options page re-styles the page itself, the list behind it and the reader.
TEST_P(SettingsEndToEnd, TheDarkThemeRestylesTheListAndTheReader)
{
    ASSERT_NO_FATAL_FAILURE(openSettingsSignedIn());
    ASSERT_NO_FATAL_FAILURE(replay("settings/dark-theme"));
    expectScreenshot("settings-options-dark.png");
    ASSERT_NO_FATAL_FAILURE(leaveSettings());
    ASSERT_NO_FATAL_FAILURE(replay("settings/dark-list-and-reader"));
    expectScreenshot("settings-list-dark.png");
    expectScreenshot("settings-reader-dark.png");
}

// The downloads page shows the view switches only while the best view is off; on the options page the
// notification rows follow the push setting, and a notification setting is confirmed with the server: it
// reaches "setSettings" and comes back in "getuser".
TEST_P(SettingsEndToEnd, DependentRowsFollowTheirSettingAndAConfirmedSettingReachesTheServer)
{
    ASSERT_NO_FATAL_FAILURE(openSettingsSignedIn());
    ASSERT_NO_FATAL_FAILURE(replay("settings/downloads"));
    expectScreenshot("settings-downloads.png");
    expectScreenshot("settings-downloads-off.png");

    ASSERT_EQ(notificationsOnServer().value("3").toObject().value("enabled").toInt(), 1);
    ASSERT_NO_FATAL_FAILURE(replay("settings/notifications-on"));
    expectScreenshot("settings-notifications.png");
    // The device's token reaches the server with the next send of the queued actions.
    EXPECT_TRUE(e2e::waitUntil([&] { return m_devserver->registeredPushTokens("demo").size() == 1; }, 60000))
        << "the device registered for pushes";
    EXPECT_EQ(QJsonDocument::fromJson(m_devserver->lastRequest("setSettings").param("notifications").toUtf8()).object(),
              (QJsonObject{{"3", false}}));
    const QJsonObject notifications = notificationsOnServer();
    EXPECT_EQ(notifications.value("3").toObject().value("enabled").toInt(-1), 0);
    EXPECT_EQ(notifications.value("6").toObject().value("enabled").toInt(-1), 1) << "the other setting is untouched";

    ASSERT_NO_FATAL_FAILURE(replay("settings/notifications-off"));
    EXPECT_TRUE(e2e::waitUntil([&] { return m_devserver->registeredPushTokens("demo").isEmpty(); }, 30000))
        << "the device's token is taken back";
}

INSTANTIATE_TEST_SUITE_P(Devices, SettingsEndToEnd, ::testing::Values("phone", "tablet"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
