// The real program end to end, offscreen, against the loopback product server with its demo account: the
// first-run screen from a fresh home, signing in, the list with the demo items, an article in the reader, the
// same article from the offline store once the server is gone, an archive made offline that the server gets when
// the program goes to the background, a copied link offered and saved, a link handed over by a second start, a
// push that opens its item, and signing out back to the first-run screen with the device emptied.
// Each step is a scenario file under scenarios/ (a person replays one with e2e_replay); the screenshots of each
// step go to the build folder's e2e-screenshots/<device>/ (with STW_UPDATE_UI_REFERENCES=1 also to
// tests/e2e/screenshots/<device>/, where the reviewed ones are kept). What the server got is read from its data
// folder, what the program keeps from the temporary home.
#include "E2ESession.h"
#include "support/Wait.h"

#include "platform/foundation/Plist.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace {

using e2e::OneProgram;
using e2e::rowsOf;
using e2e::SecondStart;

class EndToEnd : public e2e::DeviceSession {
protected:
    // The program's list database and keychain file under the temporary home.
    QString appDatabase() const { return m_home.filePath("app/Documents/marginote3.sqlite"); }
    QVariantMap keychain() const { return Plist::readFile(m_home.filePath("app/Library/Keychains/keychain.plist")).toMap(); }
    int appCount(const QString& sql) const { return rowsOf(appDatabase(), sql).value(0, "-1").toInt(); }

    // What the service does when something arrives for the user: a push to each registered device of the
    // account, through the server's own route. The number of devices it was queued for.
    int pushToDemoAccount(const QJsonObject& payload)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_server.url() + "/push/account?username=demo"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.post(request, QJsonDocument(payload).toJson(QJsonDocument::Compact));
        if (!e2e::waitUntil([&] { return reply->isFinished(); }, 30000))
            return -1;
        const int queued = QJsonDocument::fromJson(reply->readAll()).object().value("queued").toInt(-1);
        reply->deleteLater();
        return queued;
    }
};

TEST_P(EndToEnd, FromFirstRunThroughTheLifeOfTheAppToSignOut)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    expectScreenshot("1-first-run.png");
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    expectScreenshot("2-sign-in.png");
    expectScreenshot("4-list.png");
    ASSERT_NO_FATAL_FAILURE(replay("3-open-article"));
    expectScreenshot("5-article.png");

    // The network is cut: the server ends, and the saved article still opens.
    const int port = m_server.port();
    m_server.stop();
    ASSERT_NO_FATAL_FAILURE(replay("4-offline-article"));
    expectScreenshot("6-article-offline.png");
    EXPECT_FALSE(savedPages().isEmpty());

    // Archived offline: the action waits in the program's queue.
    const QString archived = "SELECT COUNT(*) FROM action_queue WHERE action LIKE '%\"archive\"%'";
    ASSERT_NO_FATAL_FAILURE(replay("6-archive-offline"));
    expectScreenshot("8-archived-offline.png");
    ASSERT_TRUE(e2e::waitUntil([&] { return appCount(archived) == 1; }, 30000)) << appCount(archived);

    // The server is back, and gets the archive only when the program goes to the background, after which the
    // program's queue is empty; "closed_app" comes with it.
    QString error;
    ASSERT_TRUE(m_server.start(m_home.filePath("server"), &error, port)) << error.toStdString();
    ASSERT_EQ(serverActionCount("archive"), 0);
    const int closedBefore = serverActionCount("closed_app");
    ASSERT_NO_FATAL_FAILURE(replay("7-minimise"));
    EXPECT_TRUE(e2e::waitUntil([&] { return serverActionCount("archive") == 1; }, 60000));
    EXPECT_TRUE(e2e::waitUntil([&] { return serverActionCount("closed_app") == closedBefore + 1; }, 60000));
    EXPECT_TRUE(e2e::waitUntil([&] { return appCount("SELECT COUNT(*) FROM action_queue") == 0; }, 60000))
        << appCount("SELECT COUNT(*) FROM action_queue");
    // Back in front: "opened_app" reaches the server with the sync that follows.
    // Back in front: "opened_app" is committed (delayed: it goes with the next send, at the latest when the
    // program next goes to the background).
    const int openedBefore = serverActionCount("opened_app");
    const QString openedApp = "SELECT COUNT(*) FROM action_queue WHERE action LIKE '%\"opened_app\"%'";
    ASSERT_NO_FATAL_FAILURE(replay("8-restore"));
    expectScreenshot("9-restored.png");
    EXPECT_TRUE(e2e::waitUntil([&] { return appCount(openedApp) == 1 || serverActionCount("opened_app") > openedBefore; }, 30000));

    // A copied link is offered on the way back and saved.
    ASSERT_NO_FATAL_FAILURE(replay("9-clipboard"));
    expectScreenshot("10-clipboard-prompt.png");
    expectScreenshot("11-clipboard-added.png");
    EXPECT_TRUE(e2e::waitUntil([&] { return serverHasItem("https://example.com/copied-article"); }, 60000));
    EXPECT_GT(serverActionCount("opened_app"), openedBefore) << "sent when the program went to the background";

    // A second start hands its link to this program and ends.
    const SecondStart handed = startAgain({"stowly:///add?url=https%3A%2F%2Fexample.com%2Fhanded-over"});
    EXPECT_EQ(handed.exitCode, 0) << handed.output.toStdString();
    ASSERT_NO_FATAL_FAILURE(replay("10-handed-link"));
    expectScreenshot("12-handed-link.png");
    EXPECT_TRUE(e2e::waitUntil([&] { return serverHasItem("https://example.com/handed-over"); }, 60000));

    // Pushes on; in the background a push about the sourdough article arrives, and it opens in the reader.
    ASSERT_NO_FATAL_FAILURE(replay("11-push-on"));
    expectScreenshot("13-push-on.png");
    ASSERT_TRUE(e2e::waitUntil([&] { return serverActionCount("register_push") == 1; }, 60000));
    const QString pushed = rowsOf(accountFile(), "SELECT item_id FROM items WHERE resolved_title LIKE '%Sourdough%'").value(0);
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_EQ(pushToDemoAccount(QJsonObject{{"i", pushed}, {"aps", QJsonObject{{"alert", "Sam shared an article"}}}}), 1);
    ASSERT_NO_FATAL_FAILURE(replay("12-push-opened"));
    expectScreenshot("14-push-opened.png");
    // The reader opened that item for the push: its "opened_article" carries the notification's context.
    auto openedForPush = [&](const QJsonObject& action) {
        return action.value("action").toString() == "opened_article" && action.value("cxt_view").toString() == "notification"
               && action.value("item_id").toVariant().toString() == pushed;
    };
    EXPECT_TRUE(e2e::waitUntil([&] {
        for (const QString& text : rowsOf(appDatabase(), "SELECT action FROM action_queue"))
            if (openedForPush(QJsonDocument::fromJson(text.toUtf8()).object()))
                return true;
        for (const QJsonObject& action : serverActions())
            if (openedForPush(action))
                return true;
        return false;
    }, 30000));

    // Signed in, the device holds the account: its items and its token in the keychain.
    EXPECT_GT(appCount("SELECT COUNT(*) FROM items"), 20);
    EXPECT_TRUE(keychain().value("Stowly").toMap().contains("accessToken"));

    ASSERT_NO_FATAL_FAILURE(replay("5-sign-out"));
    expectScreenshot("7-signed-out.png");
    // Signing out empties the device of the account: the list database, the offline store, the keychain's
    // entries; the push token is taken back from the server.
    EXPECT_TRUE(e2e::waitUntil([&] { return appCount("SELECT COUNT(*) FROM items") == 0; }, 30000))
        << appCount("SELECT COUNT(*) FROM items");
    // The fresh database's queue holds at most what the first-run screen recorded since, nothing of the list.
    EXPECT_EQ(appCount("SELECT COUNT(*) FROM action_queue WHERE action LIKE '%item_id%' OR action LIKE '%\"archive\"%'"), 0)
        << rowsOf(appDatabase(), "SELECT action FROM action_queue").join('\n').toStdString();
    EXPECT_TRUE(e2e::waitUntil([&] { return savedPages().isEmpty(); }, 30000)) << savedPages().join(", ").toStdString();
    EXPECT_TRUE(e2e::waitUntil([&] { return keychain().value("Stowly").toMap().isEmpty(); }, 30000))
        << QJsonDocument::fromVariant(keychain()).toJson().toStdString();
    EXPECT_EQ(serverActionCount("deregister_push"), 1);
}

// A second start with a link of the app's own scheme hands it to the running program and ends at once; one
// with anything else is refused before it reaches the running program. The running program keeps serving.
TEST_F(OneProgram, ASecondStartHandsItsLinkToTheRunningProgram)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    const SecondStart handed = startAgain({"stowly:///add?url=http%3A%2F%2F127.0.0.1%2Fdemo%2F"});
    EXPECT_EQ(handed.exitCode, 0) << handed.output.toStdString();
    const SecondStart refused = startAgain({"http://127.0.0.1/not-ours"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("cannot open \"http://127.0.0.1/not-ours\"")) << refused.output.toStdString();
    EXPECT_TRUE(m_driver.isRunning());
    EXPECT_TRUE(m_driver.waitForLabel("Sign Up")) << m_driver.error().toStdString();
}

// A later start on the same data folder without a link: the running program comes to the front and the later
// start ends at once; nothing else runs on that folder.
TEST_F(OneProgram, ALaterStartWithoutALinkBringsTheRunningProgramToTheFront)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_TRUE(m_driver.minimise()) << m_driver.error().toStdString();
    EXPECT_EQ(m_driver.state(), "background");
    const SecondStart again = startAgain({});
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_TRUE(e2e::waitUntil([&] { return m_driver.state() == "active"; }, 30000)) << m_driver.state().toStdString();
    EXPECT_TRUE(m_driver.waitForLabel("Sign Up")) << m_driver.error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Devices, EndToEnd, ::testing::Values("phone", "tablet"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
