// The account screen of the real program end to end, offscreen, signed in with the demo account of a loopback
// product server that this test runs itself: Settings, Edit Account shows the names and the addresses; a first
// name saves with the password; an added address appears waiting for its confirmation and its details resend
// the mail (the resend itself is tested with the screen offscreen); a changed password is the account's afterwards. Each step is a scenario file under
// scenarios/account/; the screenshots go to the build folder's e2e-screenshots/account-<device>/<test>/ (with
// STW_UPDATE_UI_REFERENCES=1 also to tests/e2e/screenshots/<device>/, as the "account-" files).
#include "E2ESession.h"
#include "support/Wait.h"
#include "tools/devserver/DevServerClient.h"

#include "devserver/DevServer.h"

#include <httplib.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcessEnvironment>
#include <QUrl>

#include <memory>

namespace {

class AccountEndToEnd : public e2e::DeviceSession {
protected:
    QString screenshotFolder() const override
    {
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return "account-" + device() + "/" + test.section('/', 0, 0);
    }
    QString referenceFolder() const override { return device(); }
    QString startServer(QString* error) override
    {
        return e2e::startDemoServerInProcess(m_devserver, m_home.filePath("server"), error);
    }
    void TearDown() override
    {
        keepOnlyScreenshotsStartingWith("account-");
        DeviceSession::TearDown();
        m_devserver.reset();
    }
    QJsonObject user() const
    {
        devtest::Client client(*m_devserver);
        client.token = m_devserver->accessToken("demo");
        return client.call("getuser", "hash=" + devtest::escape(m_devserver->getUserHash())).json.value("user").toObject();
    }

    std::unique_ptr<devserver::DevServer> m_devserver;
};

TEST_P(AccountEndToEnd, NamesAddressesAndThePasswordChangeOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("settings/open"));
    const QString firstName = user().value("first_name").toString();
    ASSERT_NO_FATAL_FAILURE(replay("account/edit-name"));
    expectScreenshot("account-edit.png");
    EXPECT_TRUE(e2e::waitUntil([&] { return user().value("first_name").toString() == firstName + "Sam"; }, 20000));

    ASSERT_NO_FATAL_FAILURE(replay("account/add-address"));
    expectScreenshot("account-added.png");
    expectScreenshot("account-details.png");
    EXPECT_EQ(m_devserver->confirmationLinks("demo").size() >= 1, true) << "the addition mailed its link";
    EXPECT_EQ(m_devserver->lastRequest("addAlias").param("email"), "demo.new@demo.test");

    ASSERT_NO_FATAL_FAILURE(replay("account/change-password"));
    expectScreenshot("account-password.png");
    devtest::Client client(*m_devserver);
    EXPECT_EQ(client.call("oauth/authorize", "grant_type=credentials&username=demo&password=n3w-demo", false).status, "200 OK");
}

// The avatar picker with the demo services' fakes, no camera and a photo library of one picture.
class AvatarEndToEnd : public AccountEndToEnd {
protected:
    QString startServer(QString* error) override
    {
        return e2e::startDemoServerInProcess(m_devserver, m_home.filePath("server"), error, true);
    }
    void addEnvironment(QProcessEnvironment& environment) const override
    {
        QDir().mkpath(m_home.filePath("photos"));
        QImage picture(1200, 900, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        picture.save(m_home.filePath("photos/portrait.jpg"), "JPEG", 90);
        environment.insert("STW_PHOTO_LIBRARY", m_home.filePath("photos"));
        environment.insert("STW_CAMERA", "none");
    }
};

TEST_P(AvatarEndToEnd, ALibraryPictureCroppedAndSavedIsTheServersAvatar)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("settings/open"));
    const QString before = user().value("friend").toObject().value("avatar_url").toString();
    ASSERT_NO_FATAL_FAILURE(replay("account/profile-photo"));
    expectScreenshot("account-avatar-picker.png");
    expectScreenshot("account-avatar-editor.png");
    EXPECT_EQ(m_devserver->requestCount("setAvatar"), 1);
    QString after;
    ASSERT_TRUE(e2e::waitUntil([&] {
        after = user().value("friend").toObject().value("avatar_url").toString();
        return !after.isEmpty() && after != before;
    }, 20000)) << before.toStdString();
    // The server serves the new picture: the library's blue, cropped square.
    httplib::Client client("127.0.0.1", m_devserver->port());
    auto reply = client.Get(QUrl(after).path().toStdString());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const QImage served = QImage::fromData(QByteArray::fromStdString(reply->body));
    ASSERT_FALSE(served.isNull());
    EXPECT_EQ(served.width(), served.height());
    const QColor middle = served.pixelColor(served.width() / 2, served.height() / 2);
    EXPECT_NEAR(middle.blue(), 200, 30);
    EXPECT_NEAR(middle.red(), 40, 30);
}

INSTANTIATE_TEST_SUITE_P(Devices, AvatarEndToEnd, ::testing::Values("phone", "tablet"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Devices, AccountEndToEnd, ::testing::Values("phone", "tablet"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
