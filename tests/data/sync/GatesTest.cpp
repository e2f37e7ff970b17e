// The request gates against the loopback server: the device-guid gate, the legacy-password exchange of the
// user gate (success and failure), calls made while signed out, and the authorization gate.
#include "SyncTestSupport.h"

#include "data/sync/MGNGUID.h"
#include "data/sync/STWAuthorizationGate.h"
#include "platform/foundation/Keychain.h"

using namespace synctest;

namespace {

// Adds a set-up for an account that still has to trade its password for a token. The server's
// password and the stored one are separate arguments, so equal values make the exchange succeed
// and different ones make it fail.
class GatesTest : public ServerTest {
protected:
    // An older installation: a user name and a legacy password, no access token.
    void storeLegacyAccount(const QString& serverPassword, const QString& storedPassword)
    {
        // With a guid in place the guid gate holds nothing back, and only the user gate is tested.
        storeGuid();
        server.addAccount("carol", serverPassword);
        STWUser::loggedInUser()->setUsername("carol");
        STWUser::loggedInUser()->setLegacyPassword(storedPassword);
    }
};

TEST_F(GatesTest, LegacyPasswordIsExchangedAndTheHeldCallGoesOutWithTheNewToken)
{
    // The "&" and "=" would cut a form body into extra fields if the password were sent unescaped,
    // so the server must get it back whole.
    storeLegacyAccount("p&ss=w0rd", "p&ss=w0rd");
    STWUser* user = STWUser::loggedInUser();
    // A user name with a legacy password counts as logged in, even before there is a token.
    EXPECT_TRUE(user->isLoggedIn());
    EXPECT_TRUE(user->accessToken().isEmpty());

    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request("get", true, "since=0", "sync", 1, reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_TRUE(r->success()) << r->errorMessage().toStdString();

    EXPECT_EQ(server.requestCount("oauth/authorize"), 1);
    const devserver::RecordedRequest exchange = server.lastRequest("oauth/authorize");
    EXPECT_EQ(exchange.param("username"), "carol");
    EXPECT_EQ(exchange.param("password"), "p&ss=w0rd");
    EXPECT_EQ(exchange.param("grant_type"), "credentials");

    const devserver::RecordedRequest get = server.lastRequest("get");
    // The call was made before the token existed. It must be given the token when it is released,
    // and only once.
    EXPECT_EQ(get.paramCount("access_token"), 1);
    EXPECT_EQ(get.param("access_token"), server.accessToken("carol"));

    // The token is kept in the keychain; the legacy password is gone from both stores.
    EXPECT_EQ(user->accessToken(), server.accessToken("carol"));
    // Finding the token in the user defaults would mean that it had been written outside the
    // keychain.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("accessToken"));
    EXPECT_TRUE(user->legacyPassword().isEmpty());
    EXPECT_TRUE(keychainPassword(STWUser::kKeychainPasswordAccount).isNull());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("password"));
    EXPECT_TRUE(prompts->prompts().isEmpty());
}

TEST_F(GatesTest, LegacyPasswordFromUserDefaultsIsExchangedAndRemoved)
{
    storeGuid();
    server.addAccount("dave", "older");
    STWUser::loggedInUser()->setUsername("dave");
    // Written straight to the defaults, not through setLegacyPassword, so the exchange has to find
    // the password in this older place.
    setDefault("password", QStringLiteral("older"));
    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request("get", true, QString(), "sync", 0, reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_TRUE(r->success()) << r->errorMessage().toStdString();
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("password"));
}

TEST_F(GatesTest, FailedExchangeShowsVerifyScreenAndFailsTheHeldCalls)
{
    storeLegacyAccount("right", "wrong");
    // The exchange answers slowly, so both login calls are held by the gate before it fails.
    server.delayNext("oauth/authorize", 300);
    ReplyRecorder first, second, third;
    auto a = APIRequestQueue::shared()->request("get", true, QString(), "sync", 0, first.callback());
    auto b = APIRequestQueue::shared()->request("send", true, "actions=[]", "sync", 0, second.callback());
    // Queued behind the two held calls: it runs only once they have given their slots back.
    auto c = APIRequestQueue::shared()->request("guid", false, QString(), "connect", 0, third.callback());

    // The third call needs no login, but its reply shows that the queue moves on after the two
    // failures. Held calls that kept their slots would make this wait time out.
    ASSERT_TRUE(test::waitUntil([&] { return first.calls() == 1 && second.calls() == 1 && third.calls() == 1; }));
    EXPECT_FALSE(a->success());
    EXPECT_FALSE(b->success());
    // The held call takes over the error of the exchange, as it never had a server reply of its
    // own.
    EXPECT_EQ(a->errorMessage(), "Invalid username or password.");
    EXPECT_TRUE(c->success());
    // One screen for two failed calls, and it opens although both were made at level 0.
    EXPECT_EQ(app->verifyAccountScreenCount(), 1);
    EXPECT_EQ(server.requestCount("oauth/authorize"), 1); // one exchange answers every held call
    EXPECT_EQ(server.requestCount("get"), 0);
    EXPECT_EQ(server.requestCount("send"), 0);
    // The password is kept for a later exchange.
    EXPECT_EQ(STWUser::loggedInUser()->legacyPassword(), "wrong");
}

TEST_F(GatesTest, LoginCallWhileSignedOutFailsWithoutReachingTheServer)
{
    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request("get", true, QString(), "sync", 0, reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_FALSE(r->success());
    EXPECT_EQ(server.requestCount("get"), 0);
    // A call that fails for want of an account must not stay in the pending list, where a later
    // sign-in could send it.
    EXPECT_TRUE(STWUser::loggedInUser()->pendingRequests().isEmpty());
}

TEST_F(GatesTest, FailedGuidCallFailsHeldCallsAndTheNextCallFetchesAgain)
{
    MGNGUID::mainGUID(); // made (and its first fetch done) before the fault is armed
    ASSERT_TRUE(test::waitUntil([] { return !MGNGUID::mainGUID()->isFetching(); }));
    // Takes away the guid that the first fetch stored, so the next call has to ask for a new one.
    UserDefaults::standardUserDefaults().removeObjectForKey("guid");
    // The first fetch may already have been counted, so later counts are measured from here.
    const int guidCalls = server.requestCount("guid");

    server.failNext("guid", 1, 500, "Try later.");
    ReplyRecorder held;
    auto a = APIRequestQueue::shared()->request("stat", false, "c=1", "connect", 0, held.callback());
    ASSERT_TRUE(test::waitUntil([&] { return held.calls() == 1; }));
    EXPECT_FALSE(a->success());
    // The held call fails along with the guid fetch and is not sent without a guid.
    EXPECT_EQ(server.requestCount("stat"), 0);
    EXPECT_TRUE(MGNGUID::mainGUID()->guid().isEmpty());

    ReplyRecorder next;
    auto b = APIRequestQueue::shared()->request("stat", false, "c=2", "connect", 0, next.callback());
    ASSERT_TRUE(test::waitUntil([&] { return next.calls() == 1; }));
    EXPECT_TRUE(b->success()) << b->errorMessage().toStdString();
    // One fetch that failed and one made for the second call. If the failure were remembered, the
    // count would stop at guidCalls + 1 and the second call could not succeed.
    EXPECT_EQ(server.requestCount("guid"), guidCalls + 2);
    EXPECT_EQ(server.lastRequest("stat").param("guid"), MGNGUID::mainGUID()->guid());
}

TEST_F(GatesTest, UpdateUsernameFetchesTheNameOnce)
{
    const QString token = server.addAccount("erin", "pw");
    STWUser* user = STWUser::loggedInUser();
    user->setAccessToken(token);
    // Starts out holding an error, so an empty result afterwards proves that the callback
    // delivered it.
    std::optional<STWError> result{STWError{"unset", -1, {}}};
    bool called = false;
    user->updateUsernameIfNeeded([&](std::optional<STWError> error) {
        result = error;
        called = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(user->username(), "erin");
    EXPECT_EQ(server.lastRequest("getuser").param("hash"), server.getUserHash());
}

TEST_F(GatesTest, UpdateUsernameReportsTheServerError)
{
    STWUser* user = STWUser::loggedInUser();
    user->setAccessToken(server.addAccount("fred", "pw"));
    server.failNext("getuser", 1, 403, "Invalid hash.");
    // Starts out empty, the reverse of the test before, so the error can only have come from the
    // callback.
    std::optional<STWError> result;
    bool called = false;
    user->updateUsernameIfNeeded([&](std::optional<STWError> error) {
        result = error;
        called = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->domain, "APIRequest");
    // The code is the HTTP status armed above, and the description is the server's own message.
    EXPECT_EQ(result->code, 403);
    EXPECT_EQ(result->localizedDescription, "Invalid hash.");
    // A failed fetch leaves the user name unset.
    EXPECT_TRUE(user->username().isEmpty());
}

// Runs without a server, as the gate's state can be checked on its own.
TEST(AuthorizationGateTest, FlagDrivesIdleTimerAndPassesEveryRequest)
{
    QList<bool> idleChanges;
    // The handler refers to a local list, while the setter is static and keeps it beyond this
    // test. It is therefore cleared at the end.
    STWAuthorizationGate::setIdleTimerHandler([&](bool disabled) { idleChanges << disabled; });
    STWAuthorizationGate* gate = STWAuthorizationGate::sharedGate();
    gate->setAuthorizing3rdPartyApp(true);
    EXPECT_TRUE(gate->isAuthorizing3rdPartyApp());
    EXPECT_TRUE(STWAuthorizationGate::idleTimerDisabled());
    auto r = APIRequest::initWithMethod("get", true, QString(), QString(), 0, APIRequestCallback());
    // Checked while the flag is on: authorizing another app does not hold requests back.
    EXPECT_TRUE(gate->checkForRequest(r));
    gate->setAuthorizing3rdPartyApp(false);
    EXPECT_FALSE(STWAuthorizationGate::idleTimerDisabled());
    // One report for each change, in order: disabled when the flag goes on, enabled again when it
    // goes off.
    EXPECT_EQ(idleChanges, (QList<bool>{true, false}));

    int screen = 0;
    // The address of a local int stands for a controller, because the test needs only a pointer
    // that is not null. It must not be dereferenced, and it is taken back before the variable goes
    // out of scope.
    gate->setCurrentAuthorizationController(reinterpret_cast<STWAuthorizationController*>(&screen));
    // A current controller counts as authorizing by itself, although the flag was switched off
    // above.
    EXPECT_TRUE(gate->isAuthorizing3rdPartyApp());
    gate->setCurrentAuthorizationController(nullptr);
    EXPECT_FALSE(gate->isAuthorizing3rdPartyApp());
    STWAuthorizationGate::setIdleTimerHandler(nullptr);
}

} // namespace
