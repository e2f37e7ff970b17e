// Other apps' authorization requests and the walkthrough pages of the real program end to end, offscreen on a
// phone, against a loopback product server that this test runs itself (so it can register a test app, issue its
// request tokens and see what the server recorded). One session: the first-run screen's information pages paged
// through before signing in (their page views reach the server); an approval request handed over by a second
// start, approved on its page, recorded by the server, its app's registered redirect handed to the desktop and
// the program ended; then, started again, a request whose token was tampered with ("&approve_flag=1") refused
// with nothing approved and nothing opened. Signed out when a request arrives, the user signs in on the request's
// own sign-in page and approves it there. Each step is a scenario file under scenarios/authorization/; the
// screenshots go to the build folder's e2e-screenshots/authorization/.
#include "E2ESession.h"
#include "support/Wait.h"
#include "tools/devserver/DevServerClient.h"

#include <QJsonArray>

namespace {

constexpr char kTestAppRedirect[] = "testreader://authorized?state=ok";

class AuthorizationEndToEnd : public e2e::Session {
protected:
    QString screenshotFolder() const override { return QStringLiteral("authorization"); }

    QString startServer(QString* error) override
    {
        const QString url = e2e::startDemoServerInProcess(m_devserver, m_home.filePath("server"), error);
        // The test app's scheme has a handler on this "desktop" (the program's registry of openable schemes).
        const QString schemes = m_home.filePath("app/Library/Application Support/url-schemes");
        QDir().mkpath(QFileInfo(schemes).absolutePath());
        QFile file(schemes);
        if (!url.isEmpty() && !(file.open(QIODevice::WriteOnly) && file.write("testreader\n") > 0)) {
            *error = "cannot write " + schemes;
            return {};
        }
        return url;
    }

    void TearDown() override
    {
        Session::TearDown();
        m_devserver.reset();
    }

    // Another app's request handed to the running program by a second start, as the desktop hands it a link.
    void handRequest(const QString& token)
    {
        const QString link = "stowly:///authorize?request_token=" + devtest::escape(token)
                             + "&redirect_uri=" + devtest::escape(kTestAppRedirect);
        const e2e::SecondStart handed = startAgain({link});
        EXPECT_EQ(handed.exitCode, 0) << handed.output.toStdString();
    }

    // The program ends by itself once the flow is over (after its answer reached the server).
    void expectProgramEnds()
    {
        const std::optional<int> code = m_driver.waitForExit(60000);
        ASSERT_TRUE(code.has_value()) << m_driver.error().toStdString();
        EXPECT_EQ(*code, 0) << m_driver.programOutput().toStdString();
    }

    // "oauth/request_meta" for `token` as the demo account's own client asks it: whether it still waits.
    bool requestStillWaits(const QString& token) const
    {
        devtest::Client client(*m_devserver);
        client.token = m_devserver->accessToken("demo");
        const devtest::Reply reply
            = client.call("oauth/request_meta", "request_token=" + devtest::escape(token), true, token);
        EXPECT_EQ(reply.httpStatus, 200) << reply.error.toStdString();
        return reply.json.value("is_valid").toInt() == 1;
    }
    // The apps the demo account has authorised, by name ("getapps").
    QStringList grantedApps() const
    {
        devtest::Client client(*m_devserver);
        client.token = m_devserver->accessToken("demo");
        const devtest::Reply reply = client.call("getapps", "hash=" + devtest::escape(m_devserver->getUserHash()));
        EXPECT_EQ(reply.httpStatus, 200) << reply.error.toStdString();
        QStringList names;
        for (const QJsonValue& app : reply.json.value("apps").toArray())
            names << app.toObject().value("name").toString();
        return names;
    }

    std::unique_ptr<devserver::DevServer> m_devserver;
};

TEST_F(AuthorizationEndToEnd, TheWalkthroughPagesThroughAndAnotherAppsRequestIsApprovedOrRefused)
{
    // The information pages before signing in; signing in ends the first-run screen.
    ASSERT_NO_FATAL_FAILURE(replay("authorization/walkthrough"));
    expectScreenshot("walkthrough-read-anywhere.png");
    expectScreenshot("walkthrough-always-in-sync.png");
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));

    const qint64 appId = m_devserver->registerApp("Test Reader", "testreader", "add");
    ASSERT_GT(appId, 0);
    const QString token = m_devserver->issueRequestToken(appId, kTestAppRedirect);
    ASSERT_FALSE(token.isEmpty());
    const int grantsBefore = grantedApps().size();

    // Approved: the server records the answer for that token, the app's redirect goes to the desktop as the
    // server holds it, and the program ends.
    ASSERT_NO_FATAL_FAILURE(handRequest(token));
    ASSERT_NO_FATAL_FAILURE(replay("authorization/approve"));
    expectScreenshot("authorization-approval.png");
    ASSERT_NO_FATAL_FAILURE(expectProgramEnds());
    EXPECT_EQ(m_devserver->requestCount("oauth/approve_access"), 1);
    const devserver::RecordedRequest answer = m_devserver->lastRequest("oauth/approve_access");
    EXPECT_EQ(answer.param("request_token"), token);
    EXPECT_EQ(answer.paramCount("approve_flag"), 1);
    EXPECT_EQ(answer.param("approve_flag"), "1");
    EXPECT_FALSE(requestStillWaits(token)) << "answered";
    EXPECT_EQ(grantedApps().size(), grantsBefore + 1);
    EXPECT_TRUE(grantedApps().contains("Test Reader"));
    EXPECT_EQ(desktopOpened(), QStringList{kTestAppRedirect});

    // Started again, still signed in: a request whose token carries "&approve_flag=1" reaches the server as one
    // unknown token and is refused; nothing is approved or opened, and the real request still waits.
    ASSERT_TRUE(m_driver.start(m_options)) << m_driver.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(replay("authorization/list-again"));
    const QString waiting = m_devserver->issueRequestToken(appId, kTestAppRedirect);
    const QString tampered = waiting + "&approve_flag=1";
    ASSERT_NO_FATAL_FAILURE(handRequest(tampered));
    ASSERT_NO_FATAL_FAILURE(expectProgramEnds());
    EXPECT_EQ(m_devserver->lastRequest("oauth/request_meta").param("request_token"), tampered);
    EXPECT_EQ(m_devserver->lastRequest("oauth/request_meta").paramCount("approve_flag"), 0);
    EXPECT_EQ(m_devserver->requestCount("oauth/approve_access"), 1) << "no answer was sent";
    EXPECT_TRUE(requestStillWaits(waiting));
    EXPECT_EQ(grantedApps().size(), grantsBefore + 1);
    EXPECT_EQ(desktopOpened(), QStringList{kTestAppRedirect}) << "no redirect without the server's word for it";

    // Each swipe that ended on another page was counted with that page's name (the button's page turn is not a
    // swipe), then the sign-in page's own views; the server has them.
    const QStringList swipedTo{"splash_page", "learnmore_offline", "learnmore_sync", "learnmore_offline",
                               "learnmore_save", "splash_page", "login"};
    QStringList pageViews;
    EXPECT_TRUE(e2e::waitUntil([&] {
        pageViews.clear();
        for (const QVariant& action : m_devserver->appliedActions("demo"))
            if (action.toMap().value("action") == "pv" && action.toMap().value("section") == "learnmore")
                pageViews << action.toMap().value("view").toString();
        return pageViews == swipedTo;
    }, 30000)) << pageViews.join(", ").toStdString();
}

// Signed out when another app's request arrives: the user signs in on the request's own sign-in page and approves
// the request there; the server records one approval, the app's redirect goes to the desktop once and the
// program ends. The program is signed in afterwards.
TEST_F(AuthorizationEndToEnd, ASignedOutUserSignsInOnTheRequestsPageAndApprovesIt)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    const qint64 appId = m_devserver->registerApp("Test Reader", "testreader", "add");
    ASSERT_GT(appId, 0);
    const QString token = m_devserver->issueRequestToken(appId, kTestAppRedirect);
    ASSERT_FALSE(token.isEmpty());

    ASSERT_NO_FATAL_FAILURE(handRequest(token));
    ASSERT_NO_FATAL_FAILURE(replay("authorization/sign-in-and-approve"));
    expectScreenshot("authorization-sign-in.png");
    expectScreenshot("authorization-signed-in-approval.png");
    ASSERT_NO_FATAL_FAILURE(expectProgramEnds());
    EXPECT_EQ(m_devserver->requestCount("oauth/approve_access"), 1);
    const devserver::RecordedRequest answer = m_devserver->lastRequest("oauth/approve_access");
    EXPECT_EQ(answer.param("request_token"), token);
    EXPECT_EQ(answer.param("approve_flag"), "1");
    EXPECT_FALSE(requestStillWaits(token)) << "answered";
    EXPECT_TRUE(grantedApps().contains("Test Reader"));
    EXPECT_EQ(desktopOpened(), QStringList{kTestAppRedirect});

    // Started again: signed in, the list shows.
    ASSERT_TRUE(m_driver.start(m_options)) << m_driver.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(replay("authorization/list-again"));
}

} // namespace
