// The OAuth sharer and its authorization page. The callback table: which addresses end the approval (scheme,
// host, port and path exactly; a lookalike carrying the callback's text never does) and which values they
// carry (unescaped, from the query or the fragment). The whole three-legged sign-in against a loopback
// provider in the real web engine: Allow tapped on the page stores the access token and runs the waiting
// share once; Deny, Cancel, refused or unusable token replies and a callback without values each end the
// share once, with nothing stored; the token secrets never reach the log. Logout removes the token and the
// provider's cookies, and only those. The page with its bar on a phone and a tablet.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "devserver/OAuthProviderFake.h"

#include "platform/net/CookieJar.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/WebTestSupport.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "support/SettingsOverrides.h"
#include "support/ui/BarTaps.h"
#include "support/ui/ReferenceImage.h"

#include "platform/foundation/Json.h"
#include "platform/ui/ActivityIndicatorView.h"

#include <QJsonObject>
#include <QNetworkCookie>
#include <QWidget>

namespace oauth_sharer_test {
namespace {

using namespace sharing_test;

// The .example domain is reserved and resolves nowhere, so no page can ever load here: a sign-in
// has to end when the navigation to this address is recognised, before anything is fetched from
// it.
const QString kCallback = QStringLiteral("https://callback.example/oauth/done");

// ---- the callback table ----

struct CallbackCase {
    // Becomes the suffix of the generated test's name, so it has to be unique within the table and
    // hold no spaces or punctuation.
    const char* name;
    QString callback;
    QString url;
    // When false, the test stops once the match has come back empty, and the two value fields
    // below are not compared; those rows leave them empty.
    bool ends;
    RLYCallbackFields query;
    RLYCallbackFields fragment;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in reports;
// without it the struct would be shown as raw bytes.
void PrintTo(const CallbackCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallbackTable : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(CallbackTable, EndsOnlyOnTheCallbackWithItsValues)
{
    const CallbackCase& c = GetParam();
    const std::optional<RLYAuthorizeCallback> found = RLYAuthorizeCallback::match(QUrl(c.url), QUrl(c.callback));
    // Asserts both directions: a lookalike that matches fails here, and so does a real callback
    // that is turned down.
    ASSERT_EQ(found.has_value(), c.ends);
    if (!found)
        return;
    EXPECT_EQ(found->query, c.query);
    EXPECT_EQ(found->fragment, c.fragment);
}

// The first row splits "a=1&b&c=2=3" at each ampersand; "b" has no equals sign and "c=2=3" has
// two, so a=1 alone remains. Splitting comes before unescaping: "a%2Fb%26c" stays one value and
// becomes "a/b&c". In "v%20x+y%2B%3D" a bare plus is a space while %2B is a real plus, giving "v x
// y+=". The stowly callback ends in an empty "?" and still matches an address without one. Port
// 443 equals no port for https. In the user info row the host is what follows the "@",
// evil.example.
INSTANTIATE_TEST_SUITE_P(
    Addresses, CallbackTable,
    ::testing::Values(
        CallbackCase{"OnlyPartsWithOneEqualsSign", kCallback, kCallback + "?a=1&b&c=2=3", true, {{"a", "1"}}, {}},
        CallbackCase{"EscapedValues", kCallback, kCallback + "?oauth_token=a%2Fb%26c&oauth_verifier=v%20x+y%2B%3D",
                     true, {{"oauth_token", "a/b&c"}, {"oauth_verifier", "v x y+="}}, {}},
        CallbackCase{"Utf8Value", kCallback, kCallback + "?name=caf%C3%A9", true, {{"name", QStringLiteral("caf\u00e9")}}, {}},
        CallbackCase{"FragmentToken", "stowly://rlyauth/appdotnet?", "stowly://rlyauth/appdotnet#access_token=t%3D1&x=2",
                     true, {}, {{"access_token", "t=1"}, {"x", "2"}}},
        CallbackCase{"CodeInTheQuery", "https://app.example/go", "https://app.example/go?code=abc%2F1&state=s", true,
                     {{"code", "abc/1"}, {"state", "s"}}, {}},
        CallbackCase{"HostInCapitals", kCallback, "HTTPS://CALLBACK.example/oauth/done?a=1", true, {{"a", "1"}}, {}},
        CallbackCase{"DefaultPortWritten", kCallback, "https://callback.example:443/oauth/done?a=1", true, {{"a", "1"}}, {}},
        CallbackCase{"NoValuesStillTheCallback", kCallback, kCallback, true, {}, {}},
        CallbackCase{"CallbackTextInAnotherPagesQuery", kCallback,
                     "https://evil.example/?next=" + kCallback + "?oauth_token=t&oauth_verifier=v", false, {}, {}},
        CallbackCase{"CallbackTextEscapedInAnotherPagesQuery", kCallback,
                     "https://evil.example/login?next=https%3A%2F%2Fcallback.example%2Foauth%2Fdone%3Fa%3D1", false, {}, {}},
        CallbackCase{"CallbackHostAsASubdomain", kCallback, "https://callback.example.evil.example/oauth/done?a=1", false,
                     {}, {}},
        CallbackCase{"CallbackHostAsUserInfo", kCallback, "https://callback.example@evil.example/oauth/done?a=1", false,
                     {}, {}},
        CallbackCase{"LongerPath", kCallback, kCallback + "/more?a=1", false, {}, {}},
        CallbackCase{"PathPrefix", kCallback, kCallback + "-not?a=1", false, {}, {}},
        CallbackCase{"OtherScheme", kCallback, "http://callback.example/oauth/done?a=1", false, {}, {}},
        CallbackCase{"OtherPort", kCallback, "https://callback.example:8443/oauth/done?a=1", false, {}, {}}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });

// ---- service addresses from the settings ----

struct SettingCase {
    const char* name;
    QString value;
    // The address as text after settingURL has read the setting; in the rows below it equals the
    // value itself, with port and path kept.
    QString expected;
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceAddressSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ServiceAddressSetting, HttpsOrThisMachineIsTaken)
{
    const SettingCase& c = GetParam();
    test::SettingsOverrides overrides;
    const QString key = QStringLiteral("TwitterAPIBaseURL"); // any address setting of the application
    ASSERT_TRUE(overrides.set({{key, c.value}}));
    // The address passed as second argument differs from every expected value, so a setting that
    // was ignored in its favour would fail the comparison.
    EXPECT_EQ(RLYOAuthSharer::settingURL(key, "https://api.service.example/1").toString(), c.expected);
    overrides.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServiceAddressSetting,
    ::testing::Values(SettingCase{"Https", "https://api.other.example/2", "https://api.other.example/2"},
                      SettingCase{"LoopbackHttp", "http://127.0.0.1:8080/svc/x", "http://127.0.0.1:8080/svc/x"},
                      SettingCase{"LocalhostHttp", "http://localhost:9/x", "http://localhost:9/x"},
                      SettingCase{"LoopbackHttpsWithPort", "https://127.0.0.1:8443/x", "https://127.0.0.1:8443/x"}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

// ---- the sign-in against the loopback provider ----

// A sharer of the loopback provider mounted at `base`; sending checks the stored token with the provider's
// "/1/verify".
class ProviderSharer : public RLYOAuthSharer {
public:
    // Static because the sharers are made by their registered class name and a test may deal with
    // several; SetUp sets it back to zero.
    static inline int sends = 0;
    // Read by the constructor, so it must hold the mounted provider's address before the first
    // sharer is made.
    static inline QString base;

    ProviderSharer()
    {
        // The consumer pair is the fake's own, so the provider and the sharer sign and check with
        // the same secret.
        setConsumer(QString::fromLatin1(devserver::OAuthProviderFake::kConsumerKey),
                    QString::fromLatin1(devserver::OAuthProviderFake::kConsumerSecret));
        setEndpoints(QUrl(base + "/oauth/request_token"), QUrl(base + "/oauth/authorize"),
                     QUrl(base + "/oauth/access_token"), QUrl(kCallback));
    }
    QString sharerTitle() const override { return QStringLiteral("Provider"); }
    bool canShareURL() const override { return true; }
    QList<RLYFormFieldSettings> shareFormFieldsForType(int) const override { return {}; }
    // Counts the call, sends a signed GET and reports the end later from the reply: finished when
    // the provider accepts the token, failed with "refused" otherwise. The count and the
    // provider's verifiedCalls can therefore be compared, one for the attempt and one for the
    // accepted request.
    bool send() override
    {
        ++sends;
        // The reply may come after the test has let go of the sharer. A weak pointer neither keeps
        // it alive nor leaves the callback with a dangling one; a reply for a sharer that is gone
        // is dropped.
        std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
        // Built from the sharer's own authorize address, so that ".../oauth/authorize" becomes
        // ".../1/verify" on the same mount.
        const QUrl verify(authorizeURL().toString().replace("/oauth/authorize", "/1/verify"));
        OAuthFetcher::fetch(signedRequest(QStringLiteral("GET"), verify), [weak](const OAuthTicket& ticket, const QByteArray&) {
            if (auto self = weak.lock()) {
                if (ticket.didSucceed)
                    self->sendDidFinish();
                else
                    self->sendDidFailWithError(RLY::error(QStringLiteral("refused")));
            }
        });
        sendDidStart();
        return true;
    }
};

// The same provider without a callback: its page shows the verifier as a PIN.
class PinProviderSharer : public ProviderSharer {
public:
    // The base constructor has already set the three service addresses, so they are passed back
    // unchanged and just the callback is replaced. In OAuth 1.0a "oob" means out of band: the user
    // is shown the verifier instead of being redirected.
    PinProviderSharer() { setEndpoints(requestURL(), authorizeURL(), accessURL(), QUrl(QStringLiteral("oob"))); }
};

// Runs one loopback server with two providers for each test. The real engine and network work in
// real time while the share delay runs on the test clock, which is why the tests both advance the
// clock and wait for conditions.
class OAuthSharerFlow : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        // Registration has to come before any make or shareURL with these names, which look the
        // class up by its text.
        RLYSharer::registerClass<ProviderSharer>(QStringLiteral("RLYTestProvider"));
        RLYSharer::registerClass<PinProviderSharer>(QStringLiteral("RLYTestPinProvider"));
        // Static state outlives a test, so a count left by the previous one has to be removed
        // here.
        ProviderSharer::sends = 0;
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto fake = std::make_unique<devserver::OAuthProviderFake>();
        // The second provider has its own name and therefore its own path on the same host; the
        // logout test uses it to show that cookies of a neighbouring service stay.
        auto other = std::make_unique<devserver::OAuthProviderFake>(QStringLiteral("other-provider"));
        // The plain pointers are taken before the move below hands the fakes to the server, which
        // leaves the unique pointers null.
        provider = fake.get();
        otherProvider = other.get();
        ASSERT_TRUE(server.mountService(std::move(fake)));
        ASSERT_TRUE(server.mountService(std::move(other)));
        // Has to follow the mounting and come before the two make calls below, whose constructors
        // build their endpoints from it.
        ProviderSharer::base = server.serviceBaseUrl("oauth-provider");
        // Tokens are stored by sharer name and not in the sharer object, so a sign-in left by an
        // earlier test would let a share skip the authorization page. Logging out both names
        // starts each test signed out.
        RLYSharer::make(QStringLiteral("RLYTestProvider"))->logout();
        RLYSharer::make(QStringLiteral("RLYTestPinProvider"))->logout();
        // A provider session kept from an earlier test would also change what the logout test
        // counts.
        CookieJar::shared()->deleteAllCookies();
        ui::Screen::main().widget()->show(); // the engine draws and takes touches only on a shown screen
    }
    // The value is looked up under the sharer's registered name; tests with the PIN sharer have to
    // pass theirs, as the default is the ordinary one.
    static QString stored(const QString& key, const QString& sharer = QStringLiteral("RLYTestProvider"))
    {
        return RLY::getAuthValueForKey(key, sharer);
    }

    // Returns with the share under way but not finished: a signed-out sharer is then fetching its
    // request token, and the caller waits for the page or the outcome. The caller holds the
    // returned pointer for as long as it compares outcomes by address.
    std::shared_ptr<RLYSharer> startShare(const QString& sharer = QStringLiteral("RLYTestProvider"))
    {
        auto started = RLYSharer::shareURL(sharer, Url(QStringLiteral("https://example.com/a")),
                                           QStringLiteral("A"));
        // The share waits for this delay on the test clock, which stands still until it is
        // advanced; without this step no request would go out.
        clock->advance(RLYSharer::kShareDelay);
        settle();
        return started;
    }

    // The authorization page once it shows the provider's buttons; null when it never did.
    std::shared_ptr<RLYOAuthView> pageOnScreen(RLYSharer& sharer)
    {
        // The lambda is asked repeatedly, because the view does not exist until the request token
        // has arrived. It keeps a plain pointer, which holds while the caller's shared pointer
        // does; a sharer without OAuth yields null.
        auto* oauth = dynamic_cast<RLYOAuthSharer*>(&sharer);
        return authorizationPageOnScreen([oauth] { return oauth ? oauth->authorizeView() : nullptr; });
    }

    // Tests for null and not for empty, so a key stored with an empty text would count as stored.
    // It looks at the ordinary sharer's three keys, not at those of the PIN sharer.
    bool nothingStored() const
    {
        return stored(RLYOAuthSharer::kAccessKey).isNull() && stored(RLYOAuthSharer::kAccessSecret).isNull()
            && stored(RLYOAuthSharer::kSessionHandle).isNull();
    }

    // Owns both fakes once they are mounted; the two pointers below are borrowed and last as long
    // as it does.
    devserver::DevServer server;
    devserver::OAuthProviderFake* provider = nullptr;
    devserver::OAuthProviderFake* otherProvider = nullptr;
    // Collects the notifications that end a share, kept per sharer address, so that a test can
    // demand exactly one.
    OutcomeRecorder outcomes;
};

TEST_F(OAuthSharerFlow, AllowStoresTheAccessTokenAndRunsTheWaitingShareOnce)
{
    // Set up before the share starts so that it also sees what is logged during the request token
    // call.
    LogRecorder log;
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    EXPECT_TRUE(test::waitUntil([&] { return page->title() == "Authorize Test Reader"; }, 10000))
        << page->title().toStdString();
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    // Waits while still holding the sharer and its page, because the checks below read the page's
    // response address; the call that releases the sharer comes after them.
    ASSERT_TRUE(test::waitUntil([&] { return !outcomes.outcomesOf(sharer.get()).isEmpty(); }, 20000));

    EXPECT_EQ(stored(RLYOAuthSharer::kAccessKey), provider->accessToken());
    EXPECT_EQ(stored(RLYOAuthSharer::kAccessSecret), provider->accessSecret());
    EXPECT_EQ(stored(RLYOAuthSharer::kSessionHandle), devserver::OAuthProviderFake::sessionHandle());
    EXPECT_EQ(page->responseURL().host(), "callback.example");
    EXPECT_EQ(ProviderSharer::sends, 1);
    // The provider counts a call it has verified, so this shows that the stored token and secret
    // really sign a request, beyond being equal to the provider's texts.
    EXPECT_EQ(provider->verifiedCalls(), 1);
    EXPECT_TRUE(provider->refusals().isEmpty()) << provider->refusals().join("; ").toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    // The list is compared whole, so a second notification, even of the same kind, fails as much
    // as a missing one.
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    // Neither token secret reached the log.
    EXPECT_FALSE(log.contains(provider->accessSecret()));
    // The request secret holds a space, so it is looked for both as it is and, below, in its
    // percent-encoded form, as it would appear in an address or a signature key.
    EXPECT_FALSE(log.contains(QStringLiteral("request secret")));
    EXPECT_FALSE(log.contains(QStringLiteral("request%20secret")));

    // Signed in: the next share goes straight to the provider (it may take the first one's address).
    outcomes.events.clear();
    auto next = startShare();
    // Nothing is tapped here: if a page were opened again, no outcome would come and the wait
    // would run out.
    ASSERT_TRUE(test::waitUntil([&] { return !outcomes.outcomesOf(next.get()).isEmpty(); }, 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(next, outcomes), QStringList{kRLYSendDidFinishNotification});
    EXPECT_EQ(provider->verifiedCalls(), 2);
}

// A page on Twitter's web site that shows a PIN instead of calling back: the application is set up without a
// callback, which this program cannot use; the sign-in fails and says so. A PIN on any other site is an
// ordinary page.
TEST_F(OAuthSharerFlow, APinOnTwittersSiteFailsTheSignInAsAWrongSetUp)
{
    test::SettingsOverrides overrides;
    // Points the Twitter site at the loopback server, which also serves the provider's page. The
    // page's path differs from "/demo/twitter", so it counts as Twitter's by its host, not by its
    // path.
    ASSERT_TRUE(overrides.set(QJsonObject{{"TwitterWebBaseURL", server.baseUrl() + "/demo/twitter"}}));
    auto sharer = startShare(QStringLiteral("RLYTestPinProvider"));
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFailWithErrorNotification});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], "Authorize Error: " + RLYOAuthView::twitterPinConfigurationError());
    // The comparison above would hold for whatever text the function returns; this pins the
    // wording the user reads.
    EXPECT_TRUE(alerts[0].startsWith("Authorize Error: Your RLYTwitter config is incorrect.  You must set your "
                                     "application type to Browser and define a callback url."));
    // Asks for the PIN sharer's name explicitly, since nothingStored looks under the other one.
    EXPECT_TRUE(stored(RLYOAuthSharer::kAccessKey, QStringLiteral("RLYTestPinProvider")).isNull());
}

TEST_F(OAuthSharerFlow, APinOnAnotherSiteEndsNothing)
{
    test::SettingsOverrides overrides;
    // The same page and the same tap as in the test before, with the Twitter site now on another
    // host; the setting alone makes the difference.
    ASSERT_TRUE(overrides.set(QJsonObject{{"TwitterWebBaseURL", "https://twitter.example"}}));
    auto sharer = startShare(QStringLiteral("RLYTestPinProvider"));
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    // Makes sure the PIN is really on the page before checking that nothing happened; otherwise
    // the checks could pass while the old page was still showing.
    ASSERT_TRUE(test::waitUntil([&] {
        return page->webView()->stringByEvaluatingJavaScriptFromString(
                   "document.getElementById('oauth_pin') ? 'y' : ''") == "y";
    }, 20000));
    // Gives an ending that is reported late the time to show up before its absence is checked.
    test::runEventsFor(200);
    EXPECT_FALSE(page->hasEnded());
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    // The share is still open, so it is ended by hand; the single cancel outcome below then proves
    // that the PIN had not ended it before.
    page->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_EQ(provider->verifiedCalls(), 0);
}

TEST_F(OAuthSharerFlow, DenyEndsTheShareCancelledWithNothingStored)
{
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#deny"), 20000));
    // A denial is the user's choice and counts as a cancel, not a failure, so no alert is expected
    // below.
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(nothingStored());
    EXPECT_EQ(ProviderSharer::sends, 0);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
}

TEST_F(OAuthSharerFlow, CancelOnTheBarEndsTheShareCancelledOnce)
{
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    // The bar belongs to the navigation controller around the page, not to the page; tapping its
    // button covers the wiring from button to cancel, which a direct call to cancel would skip.
    auto* navigation = dynamic_cast<ui::NavigationController*>(page->parentViewController());
    ASSERT_TRUE(navigation);
    ASSERT_TRUE(uitest::tapBarButtonItem(*navigation->navigationBar(), page->cancelButton()));
    // Cancelling also closes the page; one entry in the list shows that the closing does not
    // report a second cancel.
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(page->hasEnded());
    EXPECT_TRUE(nothingStored());
    EXPECT_EQ(ProviderSharer::sends, 0);
}

// A token call the provider refuses or answers with something that is no token: one failure with one alert,
// nothing stored, nothing sent.
struct RefusalCase {
    const char* name;
    QString path;
    int status;
    QByteArray body;
    // True for a reply to the access token call, which is made after Allow; a refused request
    // token ends the share before there is a page to tap.
    bool afterThePage;
    // The exact text, title included, with "Provider" taken from sharerTitle.
    QString alert;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the parameter through WithParamInterface because OAuthSharerFlow is already a test
// fixture; TestWithParam would bring in the test base a second time.
class OAuthSharerRefusal : public OAuthSharerFlow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OAuthSharerRefusal, EndsOnceWithAnAlertAndNothingStored)
{
    const RefusalCase& c = GetParam();
    // Has to be set before the share starts, since the request token call goes out during
    // startShare.
    provider->failPath(c.path, c.status, c.body);
    LogRecorder log;
    auto sharer = startShare();
    if (c.afterThePage) {
        auto page = pageOnScreen(*sharer);
        ASSERT_TRUE(page);
        ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    }
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFailWithErrorNotification});
    // One alert for one failure; the assertion also guards the access to the first element below.
    ASSERT_EQ(alerts.size(), 1) << alerts.join("; ").toStdString();
    EXPECT_EQ(alerts[0], c.alert);
    EXPECT_TRUE(nothingStored());
    EXPECT_EQ(ProviderSharer::sends, 0);
    // Two of the rows put this marker into the reply body, one in a 200 reply and one in a 500, so
    // a log line quoting the body would be caught in both.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr3t")));
}

// A reply with an error status gives the bare sentence, even when its body names a problem. A 200
// reply that holds no usable token adds the reason: "oauth_token=a" has no secret, and the JSON
// reply carries both values but is not form-encoded. The request token rows speak of requesting
// authorization, the access token rows of requesting access.
INSTANTIATE_TEST_SUITE_P(
    Replies, OAuthSharerRefusal,
    ::testing::Values(
        RefusalCase{"RequestTokenUnauthorized", "/oauth/request_token", 401, "oauth_problem=signature_invalid", false,
                    "Request Error: There was a problem requesting authorization from Provider."},
        RefusalCase{"RequestTokenServerError", "/oauth/request_token", 500, "", false,
                    "Request Error: There was a problem requesting authorization from Provider."},
        RefusalCase{"RequestTokenWithoutSecret", "/oauth/request_token", 200, "oauth_token=t&oauth_callback_confirmed=true",
                    false,
                    "Request Error: There was a problem requesting authorization from Provider. The service's token reply has "
                    "no token secret."},
        RefusalCase{"RequestTokenNotAForm", "/oauth/request_token", 200,
                    R"({"oauth_token":"t","oauth_token_secret":"s3cr3t"})", false,
                    "Request Error: There was a problem requesting authorization from Provider. The service's token reply is "
                    "not form-encoded."},
        RefusalCase{"AccessTokenUnauthorized", "/oauth/access_token", 401, "", true,
                    "Access Error: There was a problem requesting access from Provider."},
        RefusalCase{"AccessTokenServerError", "/oauth/access_token", 500, "oauth_token_secret=s3cr3t", true,
                    "Access Error: There was a problem requesting access from Provider."},
        RefusalCase{"AccessTokenWithoutSecret", "/oauth/access_token", 200, "oauth_token=a", true,
                    "Access Error: There was a problem requesting access from Provider. The service's token reply has no "
                    "token secret."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The provider sends the browser to the bare callback (no query, no fragment): a clear error, once.
// Navigations a page's script makes that answer no request of this sign-in: a callback without the request
// token, with another one, or without any value, and the program's own schemes. Each is refused and logged;
// the sign-in goes on, and ends with the provider's own answer.
struct ScriptNavigationCase {
    const char* name;
    QString target; // "<token>" stands for this sign-in's request token
    // A part of the expected log line; the test waits for it as the sign that the navigation was
    // handled.
    const char* logLine;
};

void PrintTo(const ScriptNavigationCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthScriptNavigation : public OAuthSharerFlow, public ::testing::WithParamInterface<ScriptNavigationCase> {};

TEST_P(OAuthScriptNavigation, EndsNothingAndTheSignInGoesOn)
{
    const ScriptNavigationCase& c = GetParam();
    LogRecorder log;
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    // The token is known once the page is up, as the page's address is built from it. The cast is
    // valid because startShare makes a ProviderSharer by default.
    const QString token = static_cast<RLYOAuthSharer&>(*sharer).requestToken().key;
    ASSERT_FALSE(token.isEmpty());
    QString target = c.target;
    // Targets without the placeholder stay as they are; "?token=<token>&oauth_verifier=x" gets the
    // genuine token, under the wrong field name.
    target.replace("<token>", token);
    // The target goes in as a quoted JSON string, so characters in it cannot end the script's
    // literal early.
    page->webView()->evaluateJavaScript(QStringLiteral("location.href = %1;").arg(jsonString(target)));
    // A refused navigation leaves the page as it was, so the log is the one thing to wait for;
    // checking at once would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QString::fromLatin1(c.logLine)); }, 20000))
        << log.lines().join('\n').toStdString();
    test::runEventsFor(100);
    EXPECT_FALSE(page->hasEnded());
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("oauth_verifier=x"))) << "a refused callback's values were logged";
    // The same page must still accept the tap: the refusal has neither replaced the document nor
    // spent the request token.
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    EXPECT_EQ(stored(RLYOAuthSharer::kAccessKey), provider->accessToken());
}

// The first four rows go to the real callback address, so the address alone does not end a
// sign-in: oauth_token has to be there and equal to this sign-in's token. The right token in a
// field named "token" is not enough. The last two rows use the program's own schemes and get
// another log line, of which the common beginning is checked.
INSTANTIATE_TEST_SUITE_P(
    Targets, OAuthScriptNavigation,
    ::testing::Values(
        ScriptNavigationCase{"VerifierWithoutTheToken", kCallback + "?oauth_verifier=x", "answers no request of this sign-in"},
        ScriptNavigationCase{"AnotherRequestToken", kCallback + "?oauth_token=attackers-token&oauth_verifier=x",
                             "answers no request of this sign-in"},
        ScriptNavigationCase{"TheTokenInAnotherField", kCallback + "?token=<token>&oauth_verifier=x",
                             "answers no request of this sign-in"},
        ScriptNavigationCase{"NoValues", kCallback, "answers no request of this sign-in"},
        ScriptNavigationCase{"OwnCommandScheme", "x-mgn-cmd:close", "may not open a"},
        ScriptNavigationCase{"OwnFileScheme", "stw-file://item/index.html", "may not open a"}),
    [](const ::testing::TestParamInfo<ScriptNavigationCase>& info) { return std::string(info.param.name); });

// Load errors that are no failure of the page (-999 a load replaced, 102 a refused redirect, -1100 a missing
// file) change nothing; any other ends the sign-in with its text.
TEST_F(OAuthSharerFlow, OnlyLoadErrorsThatAreFailuresEndThePage)
{
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    for (int code : {int(UrlError::Cancelled), 102, int(UrlError::FileDoesNotExist)}) {
        // Started by hand so that there is something to observe: a handler that treated the error
        // as an ending would stop it.
        page->startSpinner();
        UrlError ignored;
        ignored.code = code;
        page->didFailLoadWithError(page->webView().get(), ignored);
        EXPECT_TRUE(page->spinner()->isAnimating()) << code;
        // Lets queued work run before the check, so an ending that was merely postponed is noticed
        // too.
        settle();
        EXPECT_FALSE(page->hasEnded()) << code;
    }
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    UrlError failure;
    // Not among the three codes above, so it takes the failing path; its text is shown unchanged
    // after the "Authorize Error" title.
    failure.code = -1004;
    failure.text = QStringLiteral("Could not connect to the server.");
    page->didFailLoadWithError(page->webView().get(), failure);
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFailWithErrorNotification});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], "Authorize Error: Could not connect to the server.");
    EXPECT_TRUE(nothingStored());
}

// A page of the provider that merely carries the callback in its address is an ordinary page: the approval
// goes on there and ends only at the real callback.
TEST_F(OAuthSharerFlow, APageCarryingTheCallbackTextEndsNothing)
{
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    const QString token = static_cast<RLYOAuthSharer&>(*sharer).requestToken().key;
    // This is the provider's real page for the real token, with one more parameter.
    // Percent-encoding turns the callback's "&" and "=" into %26 and %3D, so "next" stays a single
    // value and oauth_verifier does not become a parameter of the page itself.
    const QString lookalike = server.serviceBaseUrl("oauth-provider") + "/oauth/authorize?oauth_token=" + token
                              + "&next=" + QString::fromLatin1(QUrl::toPercentEncoding(kCallback + "?oauth_token=x&oauth_verifier=y"));
    page->webView()->loadRequest(UrlRequest(QUrl(lookalike)));
    // Loading is asynchronous; until the new document is committed the checks would look at the
    // previous page.
    ASSERT_TRUE(test::waitUntil([&] { return page->webView()->committedDocument().url.toString().contains("next="); }, 20000));
    test::runEventsFor(200);
    EXPECT_FALSE(page->hasEnded());
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    EXPECT_EQ(stored(RLYOAuthSharer::kAccessKey), provider->accessToken());
}

TEST_F(OAuthSharerFlow, LogoutRemovesTheTokenAndOnlyTheProvidersCookies)
{
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    const QUrl own(server.serviceBaseUrl("oauth-provider") + "/oauth/authorize");
    // The sign-in must have left a cookie of the provider's, or its removal further down would be
    // proved by nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !CookieJar::shared()->cookiesForUrl(own).isEmpty(); }, 10000));
    // Another service on the same host keeps its cookie.
    QNetworkCookie others("other_session", "keep");
    others.setDomain(QUrl(server.serviceBaseUrl("other-provider")).host());
    // The path keeps this cookie out of requests to the first provider, so it is not among those
    // counted for that provider's address after logout.
    others.setPath("/svc/other-provider/");
    ASSERT_TRUE(CookieJar::shared()->setCookie(others));
    // The product's own site on the same host (as the demo serves it) keeps its session.
    test::SettingsOverrides overrides;
    // Makes the product's own addresses point at this server, so that logout meets a site of the
    // product on the provider's host.
    ASSERT_TRUE(overrides.set(server.loopbackSettings()));
    QNetworkCookie site("site_session", "keep");
    site.setDomain(QUrl(server.baseUrl()).host());
    // The root path covers the provider's address as well, so this cookie is returned for it and
    // has to be told apart from the provider's own.
    site.setPath("/");
    ASSERT_TRUE(CookieJar::shared()->setCookie(site));

    // A newly made sharer does the logout, so it has to work from what is stored and not from the
    // state of the one that signed in.
    RLYSharer::make(QStringLiteral("RLYTestProvider"))->logout();
    EXPECT_TRUE(nothingStored());
    const QList<QNetworkCookie> left = CookieJar::shared()->cookiesForUrl(own);
    // Before logout this address had the provider's cookie and site_session; a size of zero would
    // mean too much was removed, two or more too little.
    ASSERT_EQ(left.size(), 1) << "the provider's own cookie should go, the site's stay";
    EXPECT_EQ(left.front().name(), "site_session");
    const QList<QNetworkCookie> othersLeft =
        CookieJar::shared()->cookiesForUrl(QUrl(server.serviceBaseUrl("other-provider") + "/oauth/authorize"));
    // Searches by name because that address may also be given the site's root cookie.
    EXPECT_TRUE(std::any_of(othersLeft.begin(), othersLeft.end(), [](const QNetworkCookie& c) { return c.name() == "other_session"; }));
    EXPECT_FALSE(RLYSharer::make(QStringLiteral("RLYTestProvider"))->isAuthorized());
}

// SetUp has logged the sharer out, so the store starts empty. The key alone gives false, key and
// secret together give true; a new sharer is made for each question, so the answer comes from the
// store.
TEST_F(OAuthSharerFlow, AStoredKeyWithoutItsSecretIsNotASignIn)
{
    RLY::setAuthValue(QStringLiteral("k"), RLYOAuthSharer::kAccessKey, QStringLiteral("RLYTestProvider"));
    EXPECT_FALSE(RLYSharer::make(QStringLiteral("RLYTestProvider"))->isAuthorized());
    RLY::setAuthValue(QStringLiteral("s"), RLYOAuthSharer::kAccessSecret, QStringLiteral("RLYTestProvider"));
    EXPECT_TRUE(RLYSharer::make(QStringLiteral("RLYTestProvider"))->isAuthorized());
}

// The page with its bar, on a phone and a tablet.
class OAuthPageLook : public OAuthSharerFlow, public ::testing::WithParamInterface<ui::Device::Kind> {};

TEST_P(OAuthPageLook, ThePageWithItsBar)
{
    // The device is shared by the whole program, so its kind and scale are kept here and put back
    // at the end for the tests that follow.
    const ui::Device::Kind kind = ui::Device::current().kind();
    const double scale = ui::Device::current().scale();
    // Comes before the window is shown so that it is laid out for this device; scale 1 keeps the
    // screenshot's size independent of the scale in use before.
    ui::Device::configure(GetParam(), 1);
    showWindow();
    ui::Screen::main().widget()->show();
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    // The title is part of the picture and arrives with the page, so the screenshot has to wait
    // for it.
    ASSERT_TRUE(test::waitUntil([&] { return page->title() == "Authorize Test Reader"; }, 10000));
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("sharing/core/reference"),
                                   GetParam() == ui::Device::Kind::Phone ? "oauth-page-phone" : "oauth-page-tablet");
    // Ends the open share so that no page or sharer stays behind when the device is changed back.
    page->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    ui::Device::configure(kind, scale);
}

INSTANTIATE_TEST_SUITE_P(Devices, OAuthPageLook, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         deviceCaseName);

} // namespace
} // namespace oauth_sharer_test
