// Subscription-site logins against a loopback site: the token page, forced logins, the proof rules, the
// logged-in marks and cookies, and the login templates fetched from the loopback product server.
#include "SyncTestSupport.h"

#include "data/sync/Subscriptions.h"
#include "platform/foundation/Plist.h"
#include "platform/net/CookieJar.h"
#include "support/servers/LoginSite.h"

#include <QNetworkCookie>

using namespace synctest;

namespace {

constexpr char kHost[] = "www.dailypaper.example";

class SubscriptionsTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(site.start());
        // The cookie jar and the defaults are shared by the tests in this process. A cookie or
        // login mark left by an earlier test could make a later login look proved.
        CookieJar::shared()->deleteAllCookies();
        for (const char* key : {"LI_127.0.0.1", "LI_localhost", "LI_dailypaper.example", kHost})
            UserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(key));
        redownloads = std::make_shared<QStringList>();
        // The handler holds its own reference to the list, so a late call does not touch a
        // destroyed fixture.
        auto list = redownloads;
        Subscriptions::setRedownloadHandler([list](const QString& host) { *list << host; });
    }
    void TearDown() override
    {
        Subscriptions::setRedownloadHandler(nullptr);
        ServerTest::TearDown();
    }

    // Publishes `templates` on the product server and waits until the client has them.
    Subscriptions* useTemplates(const QVariantMap& templates, const QVariantMap& aliases, int version = 1)
    {
        server.setLoginTemplates(templates, aliases, version);
        Subscriptions* s = Subscriptions::currentSubscriptions();
        s->fetchLoginTemplates();
        const QVariantMap expected = templates;
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void. A timeout is reported, and the test goes on with whatever the client has.
        EXPECT_TRUE(test::waitUntil([&] { return s->templates() == expected; }));
        return s;
    }

    // Starts from the site's own template and lets `changes` add or replace single keys:
    // {{"checkPage", "Welcome back"}} sets a proof rule and leaves the other keys alone.
    Subscriptions* usePaper(const QVariantMap& changes = {}, int forcedLogins = 0)
    {
        QVariantMap t = site.loginTemplate("Daily Paper", forcedLogins);
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            t.insert(it.key(), it.value());
        return useTemplates({{"127.0.0.1", t}}, {{kHost, "127.0.0.1"}});
    }

    // Asks for the loopback address, not kHost, because the login form is posted there.
    static QList<QNetworkCookie> siteCookies()
    {
        return CookieJar::shared()->cookiesForUrl(QUrl("http://127.0.0.1/"));
    }

    // The password holds & and =, which would split the form body if sent unescaped; it has to
    // arrive as p%26ss%3D1.
    test::LoginSite site{"alice", "p&ss=1"};
    std::shared_ptr<QStringList> redownloads;
};

TEST_F(SubscriptionsTest, TokenPageAndForcedLoginsCallBackOnceAndKeepTheCookie)
{
    Subscriptions* s = usePaper({}, 2);
    EXPECT_FALSE(s->isLoggedInToHost(kHost));
    EXPECT_EQ(s->hostShouldBePrompted(kHost).value("name"), "Daily Paper");

    int callbacks = 0;
    s->attemptLoginForHost(kHost, "alice", "p&ss=1", [&](const QVariantList& result) {
        EXPECT_TRUE(result.isEmpty());
        ++callbacks;
    });
    ASSERT_TRUE(test::waitUntil([&] { return callbacks == 1; }));
    test::runEventsFor(50);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(site.tokenPageCount(), 1);
    EXPECT_EQ(site.loginCount(), 1);
    EXPECT_EQ(site.forcedCount(), 2);
    // The whole body is compared: the address and password are escaped, the token comes last, and
    // the doubled & before it belongs to the expected bytes.
    EXPECT_EQ(site.lastLoginBody(),
              QString("user=alice&pass=p%26ss%3D1&url=http%3A%2F%2F127.0.0.1&&csrf=") + test::LoginSite::kToken);

    EXPECT_TRUE(s->isLoggedInToHost(kHost));
    EXPECT_TRUE(s->hostShouldBePrompted(kHost).isEmpty());
    EXPECT_TRUE(s->hostShouldBeSourced(kHost));
    bool kept = false;
    for (const QNetworkCookie& c : siteCookies()) {
        // The site's cookie must be held as a persistent one with more than a year to run; a
        // session cookie would not pass.
        if (c.name() == test::LoginSite::kSessionCookie) {
            kept = c.value() == test::LoginSite::kSessionValue && !c.isSessionCookie()
                   && c.expirationDate() > QDateTime::currentDateTimeUtc().addDays(365);
        }
    }
    EXPECT_TRUE(kept);
    EXPECT_EQ(prompts->completedTexts(), QStringList{"Logged In!"});
    EXPECT_TRUE(prompts->prompts().isEmpty());
    // The redownload names the host the login was asked for, not the alias target.
    EXPECT_EQ(*redownloads, QStringList{kHost});
}

// One proof rule and the outcome it must give. The name becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores. The rule is merged into the site's
// template; an empty one leaves the template as it is.
struct ProofCase {
    const char* name;
    const char* password;
    QVariantMap rule;
    bool proved;
};

class LoginProofTest : public SubscriptionsTest, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(LoginProofTest, ProvedOnlyByTheTemplatesRule)
{
    const ProofCase c = GetParam();
    Subscriptions* s = usePaper(c.rule, 1);
    int callbacks = 0;
    s->attemptLoginForHost(kHost, "alice", c.password, [&](const QVariantList&) { ++callbacks; });
    ASSERT_TRUE(test::waitUntil([&] { return site.loginCount() == 1 && site.forcedCount() == 1; }));
    // A refused login shows a prompt and makes no callback, so either one ends the wait.
    ASSERT_TRUE(test::waitUntil([&] { return callbacks == 1 || !prompts->prompts().isEmpty(); }));
    test::runEventsFor(30);
    EXPECT_EQ(callbacks, c.proved ? 1 : 0);
    EXPECT_EQ(s->isLoggedInToHost(kHost), c.proved);
    if (!c.proved) {
        ASSERT_EQ(prompts->prompts().size(), 1);
        EXPECT_EQ(prompts->prompts().at(0).first, "Could Not Log In");
        EXPECT_TRUE(prompts->activityText().isNull());
        EXPECT_TRUE(redownloads->isEmpty());
    }
}

// With no rule added, a cookie is proof enough, even after a wrong password. checkPage is a
// pattern for the page; checkVar names a cookie and checkVal is a pattern for its value. In
// cookieMissing the pattern "." would match any ordinary value, so the refusal comes from the
// absent cookie. A pattern that does not compile proves nothing, even with the right password.
INSTANTIATE_TEST_SUITE_P(
    Rules, LoginProofTest,
    ::testing::Values(ProofCase{"anyCookie", "p&ss=1", {}, true},
                      ProofCase{"anyCookieEvenForAWrongPassword", "wrong", {}, true},
                      ProofCase{"pageMatches", "p&ss=1", {{"checkPage", "Welcome back, alice"}}, true},
                      ProofCase{"pageDoesNotMatch", "wrong", {{"checkPage", "Welcome back"}}, false},
                      ProofCase{"cookieMatches", "p&ss=1", {{"checkVar", "session"}, {"checkVal", "^s3cret"}}, true},
                      ProofCase{"cookieMissing", "wrong", {{"checkVar", "session"}, {"checkVal", "."}}, false},
                      ProofCase{"badServerPattern", "p&ss=1", {{"checkPage", "(unclosed"}}, false}),
    [](const ::testing::TestParamInfo<ProofCase>& info) { return std::string(info.param.name); });

// Two logins at once, to two sites: host A's goes by its token page first, host B's posts at once. Each attempt
// keeps its own template, counters and callback, so each ends once, for its own host.
TEST_F(SubscriptionsTest, OverlappingLoginsToTwoHostsEachEndOnceForTheirOwnHost)
{
    test::LoginSite other{"bob", "pw-b"};
    ASSERT_TRUE(other.start());
    QVariantMap a = site.loginTemplate("Daily Paper");
    a["checkPage"] = "Welcome back, alice"; // only A's own token and credentials prove it
    QVariantMap b = other.loginTemplate("Other Paper");
    b.remove("token_url");
    b.remove("tokens");
    b["host"] = "localhost"; // the host B's login is recorded for; its form is still posted to B's site
    Subscriptions* s = useTemplates({{"127.0.0.1", a}, {"localhost", b}},
                                    {{"a.example", "127.0.0.1"}, {"b.example", "localhost"}});

    QStringList ended;
    s->attemptLoginForHost("a.example", "alice", "p&ss=1", [&](const QVariantList&) { ended << "a"; });
    s->attemptLoginForHost("b.example", "bob", "pw-b", [&](const QVariantList&) { ended << "b"; });
    ASSERT_TRUE(test::waitUntil([&] { return ended.size() == 2 || !prompts->prompts().isEmpty(); }));
    test::runEventsFor(100);
    // Either login may finish first, so the order is taken out before comparing.
    ended.sort();
    EXPECT_EQ(ended, (QStringList{"a", "b"}));
    EXPECT_TRUE(prompts->prompts().isEmpty());
    EXPECT_EQ(site.loginCount(), 1);
    EXPECT_EQ(other.loginCount(), 1);
    EXPECT_TRUE(site.lastLoginBody().contains(QString("csrf=") + test::LoginSite::kToken)) << "A's own token";
    EXPECT_TRUE(other.lastLoginBody().startsWith("user=bob&pass=pw-b")) << other.lastLoginBody().toStdString();
    EXPECT_TRUE(s->isLoggedInToHost("a.example"));
    EXPECT_TRUE(s->isLoggedInToHost("b.example"));
}

TEST_F(SubscriptionsTest, UnreachableTokenPageAndForcedLoginStillEndTheAttemptOnce)
{
    QVariantMap t = site.loginTemplate("Daily Paper", 1);
    t["token_url"] = "http://127.0.0.1:1/login-page"; // nothing listens there
    // A page rule is needed here: with cookies alone as proof, a refused login could still count
    // as proved.
    t["checkPage"] = "Welcome back";
    // toList() and toMap() return copies, so the changed entry has to be put back into the
    // template.
    QVariantMap forced = t.value("forceLogins").toList().at(0).toMap();
    forced["target"] = "http://127.0.0.1:1/forced";
    t["forceLogins"] = QVariantList{forced};
    Subscriptions* s = useTemplates({{"127.0.0.1", t}}, {{kHost, "127.0.0.1"}});

    int callbacks = 0;
    s->attemptLoginForHost(kHost, "alice", "p&ss=1", [&](const QVariantList&) { ++callbacks; });
    ASSERT_TRUE(test::waitUntil([&] { return !prompts->prompts().isEmpty(); }));
    // The login went out without the token (the site refuses it), and the attempt ended once.
    EXPECT_EQ(site.loginCount(), 1);
    EXPECT_FALSE(site.lastLoginBody().contains("csrf"));
    test::runEventsFor(30);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(prompts->prompts().size(), 1);
    EXPECT_EQ(prompts->prompts().at(0).first, "Could Not Log In");
}

TEST_F(SubscriptionsTest, LoginListWithoutAliasesKeepsTheOldAliasesAndFilesFollow)
{
    const QVariantMap first{{"127.0.0.1", site.loginTemplate("Daily Paper")}};
    Subscriptions* s = useTemplates(first, {{kHost, "127.0.0.1"}});
    EXPECT_EQ(s->aliases().value("127.0.0.1"), "127.0.0.1"); // every template host is its own alias
    EXPECT_EQ(Plist::readFile(Subscriptions::aliasesPath()).toMap(), s->aliases());

    QVariantMap other = site.loginTemplate("another paper");
    other["host"] = "localhost";
    const QVariantMap second{{"127.0.0.1", site.loginTemplate("Daily Paper")}, {"localhost", other}};
    // An empty alias map leaves the old one alone, so localhost gets a template but no alias to
    // itself.
    useTemplates(second, {}, 2);
    EXPECT_EQ(s->aliases().value(kHost), "127.0.0.1");
    EXPECT_FALSE(s->aliases().contains("localhost"));
    EXPECT_EQ(Plist::readFile(Subscriptions::templatesPath()).toMap(), second);

    const QVariantList ordered = s->templatesOrderedByName();
    ASSERT_EQ(ordered.size(), 2);
    // Sorting ignores case: by character code, "D" (68) would come before "a" (97).
    EXPECT_EQ(ordered.at(0).toMap().value("name"), "another paper");
}

TEST_F(SubscriptionsTest, WwwPrefixWithADigitFallsBackToTheBareHost)
{
    Subscriptions* s = Subscriptions::currentSubscriptions();
    s->setLoggedIn(true, "dailypaper.example");
    EXPECT_TRUE(s->isLoggedInToHost("www.dailypaper.example"));
    EXPECT_TRUE(s->isLoggedInToHost("www2.dailypaper.example"));
    // The digit in www2 is accepted as part of the prefix, the letter in wwwx is not.
    EXPECT_FALSE(s->isLoggedInToHost("wwwx.dailypaper.example"));
    EXPECT_FALSE(s->isLoggedInToHost("www.other.example"));
    s->setLoggedIn(false, "dailypaper.example");
}

TEST_F(SubscriptionsTest, CustomHostIsRememberedWithANote)
{
    Subscriptions* s = Subscriptions::currentSubscriptions();
    // No template is needed: the host is marked at once, a note is shown and a redownload is asked
    // for.
    s->logIntoCustomHost("blog.custom.example");
    EXPECT_TRUE(s->isLoggedInToHost("blog.custom.example"));
    ASSERT_EQ(prompts->prompts().size(), 1);
    EXPECT_EQ(prompts->prompts().at(0).first, "Remembering Account");
    EXPECT_TRUE(prompts->prompts().at(0).second.contains("downloads content from blog.custom.example.\n"));
    EXPECT_EQ(*redownloads, QStringList{"blog.custom.example"});
    // SetUp does not clear this host's mark, so the test takes it away itself.
    s->setLoggedIn(false, "blog.custom.example");
}

TEST_F(SubscriptionsTest, LoginForAHostWithoutTemplateIsRefusedClearly)
{
    Subscriptions* s = Subscriptions::currentSubscriptions();
    bool called = false;
    // With no template for the host, the attempt ends in a prompt and the callback is not called.
    s->attemptLoginForHost("unknown.example", "a", "b", [&](const QVariantList&) { called = true; });
    test::runEventsFor(20);
    EXPECT_FALSE(called);
    ASSERT_EQ(prompts->prompts().size(), 1);
    EXPECT_EQ(prompts->prompts().at(0).first, "Could Not Log In");
}

} // namespace
