// Other apps' authorization requests, against the loopback server: an approval from a registered app records
// its answer, opens the redirect the server holds for it and ends; a token carrying "&approve_flag=1" stays one
// form value and is refused; a redirect outside the app's registered scheme is never opened; the time limit
// waits while the sign-in page stands in for the approval page, and signing in there leads back to the approval.
#include "BrowserTestSupport.h"

#include "app/STWAuthorizationController.h"
#include "data/sync/STWAuthorizationGate.h"
#include "platform/ui/NavigationController.h"

namespace {

using browsertest::SignedInSite;

TEST(ApprovalAnswer, EveryValueIsOneFormField)
{
    EXPECT_EQ(STWAuthorizationController::approveAccessParams("t0k&approve_flag=1", "add", false),
              "request_token=t0k%26approve_flag%3D1&permission=add&approve_flag=0");
    EXPECT_EQ(STWAuthorizationController::approveAccessParams("abc", "a=b", true),
              "request_token=abc&permission=a%3Db&approve_flag=1");
}

class AuthorizationBase : public ::testing::Test {
protected:
    explicit AuthorizationBase(const browsertest::Look& look) : site(look.kind, look.dark) {}
    void SetUp() override
    {
        ASSERT_TRUE(site.start()) << site.server.errorString().toStdString();
        appId = site.server.registerApp(QStringLiteral("Test Reader"), QStringLiteral("testreader"), QStringLiteral("add"));
        ASSERT_GT(appId, 0);
        // Both schemes have an application on this desktop: only the check decides what is opened.
        UrlOpener::setDesktopHandlerQuery([](const QString& s) { return s == "testreader" || s == "otherapp"; });
        STWAuthorizationController::setExitHandler([this] { ++exits; });
    }
    void TearDown() override
    {
        STWAuthorizationController::setExitHandler({});
        STWAuthorizationGate::sharedGate()->setCurrentAuthorizationController(nullptr);
        STWAuthorizationGate::sharedGate()->setAuthorizing3rdPartyApp(false);
        site.drain();
    }

    // Opens the flow for a request and waits for its page on screen.
    STWAuthorizationController* open(const QString& token, const QString& redirect)
    {
        STWAuthorizationController::actuallyShowWithPageOptions(
            {{QStringLiteral("requestToken"), token}, {QStringLiteral("redirectURL"), redirect}});
        test::waitUntil([] { return STWAuthorizationGate::sharedGate()->currentAuthorizationController() != nullptr; }, 30000);
        return STWAuthorizationGate::sharedGate()->currentAuthorizationController();
    }
    static QString js(STWAuthorizationController& host, const QString& script)
    {
        return host.stringByEvaluatingJavaScriptFromString(script);
    }
    // The approval page once it shows the request.
    STWAuthorizationController* openApproval(const QString& token, const QString& redirect)
    {
        STWAuthorizationController* host = open(token, redirect);
        EXPECT_TRUE(host);
        if (!host)
            return nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return js(*host, "document.getElementById('app-name').textContent") == "Test Reader"; }, 30000));
        return host;
    }

    SignedInSite site;
    qint64 appId = 0;
    int exits = 0;
};

// Every look.
class Authorization : public AuthorizationBase, public ::testing::WithParamInterface<browsertest::Look> {
protected:
    Authorization() : AuthorizationBase(GetParam()) {}
};

// What does not depend on the look: once, on the light phone.
class AuthorizationOnce : public AuthorizationBase {
protected:
    AuthorizationOnce() : AuthorizationBase(browsertest::Look{ui::Device::Kind::Phone, false}) {}
};

TEST_P(Authorization, AnApprovalIsRecordedOpensTheRedirectAndEnds)
{
    const QString redirect = QStringLiteral("testreader://authorized?state=ok");
    const QString token = site.server.issueRequestToken(appId, redirect);
    STWAuthorizationController* host = openApproval(token, redirect);
    ASSERT_TRUE(host);
    EXPECT_TRUE(js(*host, "document.getElementById('user').textContent").contains("demo"));
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("browser/reference"),
                                   QString::fromStdString("approval-" + browsertest::lookName(GetParam())));

    ASSERT_TRUE(browsertest::tapElementUntil(*host->webView(), "#allow",
                                             [&] { return site.server.requestCount("oauth/approve_access") > 0 || exits > 0; }));
    ASSERT_TRUE(test::waitUntil([&] { return exits == 1; }, 20000));
    EXPECT_EQ(site.server.requestCount("oauth/approve_access"), 1);
    const devserver::RecordedRequest answer = site.server.lastRequest("oauth/approve_access");
    EXPECT_EQ(answer.param("request_token"), token);
    EXPECT_EQ(answer.param("permission"), "add");
    EXPECT_EQ(answer.paramCount("approve_flag"), 1);
    EXPECT_EQ(answer.param("approve_flag"), "1");
    ASSERT_EQ(site.opened.size(), 1);
    EXPECT_EQ(site.opened[0].toString(), redirect);
    EXPECT_TRUE(host->didRedirect());
    EXPECT_FALSE(STWAuthorizationGate::sharedGate()->isAuthorizing3rdPartyApp());
}

TEST_F(AuthorizationOnce, ATokenCarryingApproveFlagIsRefused)
{
    const QString redirect = QStringLiteral("testreader://authorized");
    const QString token = site.server.issueRequestToken(appId, redirect);
    const QString tampered = token + QStringLiteral("&approve_flag=1");
    STWAuthorizationController* host = open(tampered, redirect);
    ASSERT_TRUE(host);
    // The whole text reached the server as the token: an unknown request, so the flow ends without an answer.
    ASSERT_TRUE(test::waitUntil([&] { return exits == 1; }, 20000));
    EXPECT_EQ(site.server.lastRequest("oauth/request_meta").param("request_token"), tampered);
    EXPECT_EQ(site.server.requestCount("oauth/approve_access"), 0);
    EXPECT_TRUE(site.opened.isEmpty()) << "no redirect without the server's word for it";

    // The answer built from such a token still carries one approve_flag, and the server refuses it.
    std::atomic<bool> done{false};
    bool success = true;
    APIRequestPtr answer = host->apiRequestToApproveAccess(false, [&](const APIRequestPtr& r) {
        success = r->success();
        done = true;
    });
    STWAuthorizationController::performAPIRequest(answer);
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 20000));
    EXPECT_FALSE(success);
    const devserver::RecordedRequest sent = site.server.lastRequest("oauth/approve_access");
    EXPECT_EQ(sent.paramCount("approve_flag"), 1);
    EXPECT_EQ(sent.param("approve_flag"), "0");
    EXPECT_EQ(sent.param("request_token"), tampered);
}

TEST_F(AuthorizationOnce, ARedirectOutsideTheRegisteredSchemeIsNotOpened)
{
    const QString redirect = QStringLiteral("otherapp://steal?code=1");
    const QString token = site.server.issueRequestToken(appId, redirect);
    STWAuthorizationController* host = openApproval(token, redirect);
    ASSERT_TRUE(host);
    ASSERT_TRUE(browsertest::tapElementUntil(*host->webView(), "#allow",
                                             [&] { return site.server.requestCount("oauth/approve_access") > 0 || exits > 0; }));
    ASSERT_TRUE(test::waitUntil([&] { return exits == 1; }, 20000));
    EXPECT_EQ(site.server.requestCount("oauth/approve_access"), 1);
    EXPECT_TRUE(site.opened.isEmpty());
}

TEST_F(AuthorizationOnce, TheTimeLimitWaitsWhileTheSignInPageIsUpAndSigningInLeadsBackToTheApproval)
{
    const QString redirect = QStringLiteral("testreader://authorized");
    const QString token = site.server.issueRequestToken(appId, redirect);
    // The server refuses the stored access token: the sign-in page takes the approval page's place.
    site.server.failNext(QStringLiteral("oauth/request_meta"), 1, 401, QStringLiteral("Unauthorized"));
    STWAuthorizationController* host = open(token, redirect);
    ASSERT_TRUE(host);
    auto approval = host->sharedAs<STWAuthorizationController>();
    // The flow's own navigation stack, presented over the window's.
    auto flow = std::dynamic_pointer_cast<ui::NavigationController>(site.window.nav->presentedViewController());
    ASSERT_TRUE(flow);
    std::shared_ptr<STWAuthorizationLoginController> login;
    ASSERT_TRUE(test::waitUntil([&] {
        login = std::dynamic_pointer_cast<STWAuthorizationLoginController>(flow->topViewController());
        return login && approval->metadataTimeoutIsPaused();
    }, 30000));
    EXPECT_FALSE(approval->metadataTimeoutIsRunning());
    EXPECT_EQ(flow->viewControllers().size(), 1u) << "the sign-in page took the approval page's place";
    EXPECT_EQ(login->pageOptions().value("username").toString(), "demo");
    EXPECT_EQ(site.server.requestCount("oauth/approve_access"), 0) << "no denial while the user signs in";
    EXPECT_EQ(exits, 0);

    // The user signs in on the sign-in page: the approval page is back in its place and shows the request.
    ASSERT_TRUE(test::waitUntil([&] { return login->pageReady(); }, 30000));
    js(*login, "document.getElementById('username').value = 'demo';"
               "document.getElementById('password').value = 'demo';"
               "document.getElementById('signin').click();");
    ASSERT_TRUE(test::waitUntil([&] { return flow->topViewController() == approval; }, 30000));
    EXPECT_EQ(flow->viewControllers().size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return js(*approval, "document.getElementById('app-name').textContent") == "Test Reader"; }, 30000));
    EXPECT_EQ(site.server.requestCount("oauth/authorize"), 1);
    EXPECT_EQ(site.server.requestCount("oauth/approve_access"), 0);
    EXPECT_EQ(exits, 0);
}

INSTANTIATE_TEST_SUITE_P(Looks, Authorization, browsertest::kLooks,
                         [](const auto& info) { return browsertest::lookName(info.param); });

} // namespace
