// The in-app browser and the subscription site logins of the real program end to end, offscreen on a phone,
// signed in once with the demo account of a loopback product server that this test runs itself (so it can count
// what the server's web site received), next to a loopback subscription site. The options page's Account row
// opens the product's web site in the browser: the program posts the signed-in user's name (with the stored
// password, none after an ordinary sign-in) to the site's "goto" page once, the user signs in on the site's own
// form, and the page it led to is kept, not posted again, when the browser shows again after the mail composer
// it opened; a link whose scheme only starts with "http" ("httpx:") is not loaded as web: the program asks before
// handing it on, and Cancel keeps the page. Then the reader's "log in to the site" link opens the subscription
// sites screen; the site's login refuses a wrong password and takes the right one. Each step is a scenario file
// under scenarios/browser/; the screenshots go to the build folder's e2e-screenshots/browser-phone/ (with
// STW_UPDATE_UI_REFERENCES=1 also to tests/e2e/screenshots/phone/, as the "browser-" files).
#include "E2ESession.h"
#include "support/Wait.h"
#include "support/servers/LoginSite.h"

namespace {

class BrowserEndToEnd : public e2e::Session {
protected:
    QString screenshotFolder() const override { return "browser-phone"; }
    QString referenceFolder() const override { return device(); }

    // The product server with one login template, for a site whose login form is the loopback subscription
    // site's; a login is proved by the page the site answers with.
    QString startServer(QString* error) override
    {
        if (!m_paper.start()) {
            *error = "the subscription site did not start";
            return {};
        }
        const QString url = e2e::startDemoServerInProcess(m_devserver, m_home.filePath("server"), error);
        if (url.isEmpty())
            return {};
        QVariantMap paper = m_paper.loginTemplate("Daily Paper");
        paper["host"] = "paper.example";
        paper["checkPage"] = "Welcome back";
        m_devserver->setLoginTemplates({{"paper.example", paper}}, {{"paper.example", "paper.example"}}, 2);
        return url;
    }

    void SetUp() override
    {
        // A place for mail the composer sends, so the program can offer mail on any desktop.
        ASSERT_TRUE(QDir().mkpath(m_home.filePath("app/Library/Application Support/Outbox")));
        Session::SetUp();
    }

    void TearDown() override
    {
        keepOnlyScreenshotsStartingWith("browser-");
        Session::TearDown();
        m_devserver.reset();
    }

    int gotoPosts() const { return m_devserver->requestCount("POST /goto"); }

    std::unique_ptr<devserver::DevServer> m_devserver;
    test::LoginSite m_paper{"alice", "p&ss"};
};

TEST_F(BrowserEndToEnd, SignsInThroughGotoOnceRefusesHttpxAndLogsInToASubscriptionSite)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("settings/open"));

    // The Account row: one post of the signed-in user's name to the site's "goto" page (the password the
    // program keeps is only an earlier version's, so none goes), then the user's own sign-in on the site's form.
    ASSERT_NO_FATAL_FAILURE(replay("browser/account"));
    expectScreenshot("browser-site-sign-in.png");
    ASSERT_EQ(gotoPosts(), 1);
    const devserver::RecordedRequest posted = m_devserver->lastRequest("POST /goto");
    EXPECT_EQ(posted.param("page"), "account");
    EXPECT_EQ(posted.param("username"), "demo");
    EXPECT_EQ(posted.param("password"), "");
    ASSERT_NO_FATAL_FAILURE(replay("browser/site-sign-in"));
    expectScreenshot("browser-account.png");
    ASSERT_EQ(gotoPosts(), 2);
    const devserver::RecordedRequest typed = m_devserver->lastRequest("POST /goto");
    EXPECT_EQ(typed.param("username"), "demo");
    EXPECT_EQ(typed.param("password"), "demo");
    EXPECT_EQ(m_devserver->requestCount("GET /account"), 1);

    // A mail link opens the composer over the browser; when it closes the browser shows again, keeping the
    // signed-in page: the program's post is not sent again (it would sign the site out to its sign-in form).
    ASSERT_NO_FATAL_FAILURE(replay("browser/mail-link"));
    expectScreenshot("browser-mail.png");
    EXPECT_EQ(gotoPosts(), 2) << "the credentials were posted again when the browser showed again";
    EXPECT_EQ(m_devserver->requestCount("GET /account"), 1);

    // An "httpx:" link: asked about, not loaded; Cancel keeps the page.
    ASSERT_NO_FATAL_FAILURE(replay("browser/httpx-link"));
    expectScreenshot("browser-httpx.png");
    EXPECT_EQ(gotoPosts(), 2);

    // Back to the list, then the reader's login link and the subscription sites screen.
    ASSERT_NO_FATAL_FAILURE(replay("browser/leave"));
    expectScreenshot("browser-options-again.png");
    ASSERT_NO_FATAL_FAILURE(replay("settings/leave-phone"));
    ASSERT_NO_FATAL_FAILURE(replay("browser/subscriptions"));
    expectScreenshot("browser-subscriptions.png");
    expectScreenshot("browser-subscription-login.png");

    // A wrong password: the site refuses it and the program says so.
    ASSERT_NO_FATAL_FAILURE(replay("browser/subscription-wrong"));
    expectScreenshot("browser-subscription-refused.png");
    EXPECT_EQ(m_paper.loginCount(), 1);
    EXPECT_TRUE(m_paper.lastLoginBody().contains("user=alice&pass=wrong&")) << m_paper.lastLoginBody().toStdString();

    // The right one (its "&" kept inside the password): logged in.
    ASSERT_NO_FATAL_FAILURE(replay("browser/subscription-right"));
    expectScreenshot("browser-subscription-done.png");
    EXPECT_EQ(m_paper.loginCount(), 2);
    EXPECT_TRUE(m_paper.lastLoginBody().contains("user=alice&pass=p%26ss&")) << m_paper.lastLoginBody().toStdString();
    EXPECT_EQ(m_paper.tokenPageCount(), 2) << "each login first reads the site's form token";
    ASSERT_NO_FATAL_FAILURE(replay("browser/subscription-leave"));
}

} // namespace
