// What a failed server call shows: the alert matrix by error-reporting level, and the verify-account screen
// for a 401 reply to a login call.
#include "SyncTestSupport.h"

using namespace synctest;

namespace {

// The causes differ in what the app can know. Offline is known from reachability, while
// OfflineErrorWhileReachable is an offline error although reachability still reports a network.
// ServerMessage brings a text to show, and Unexplained is a failure without one.
enum class Situation { Offline, ServerMessage, OfflineErrorWhileReachable, ConnectionError, Unexplained };

struct AlertCase {
    const char* name;
    Situation situation;
    // The error-reporting level passed with the call.
    int level;
    const char* title;   // null: nothing shown
    // Compared as a beginning, not as the whole text, and null wherever title is null.
    const char* message;
};

class AlertMatrixTest : public ServerTest, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(AlertMatrixTest, ShowsWhatTheLevelAllows)
{
    const AlertCase c = GetParam();
    storeGuid();
    signIn();
    switch (c.situation) {
    case Situation::Offline:
        // Both switches are needed: the first makes the app see no network, the second makes
        // connections themselves fail. OfflineErrorWhileReachable sets only the second.
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
        UrlConnection::setSimulatedOffline(true);
        break;
    case Situation::ServerMessage:
        server.failNext("get", 1, 500, "The list is locked.");
        break;
    case Situation::OfflineErrorWhileReachable:
        UrlConnection::setSimulatedOffline(true);
        break;
    case Situation::ConnectionError:
        server.dropNext("get", 2); // the network manager sends the request again once
        break;
    case Situation::Unexplained:
        // The same status as ServerMessage but with an empty message, so only the missing text
        // separates the two cases.
        server.failNext("get", 1, 500, QString());
        break;
    }
    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request("get", true, QString(), "sync", c.level, reply.callback());
    // The callback is answered at every level; the level governs only what appears on screen.
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_FALSE(r->success());
    if (!c.title) {
        EXPECT_TRUE(prompts->prompts().isEmpty());
        return;
    }
    // Exactly one alert: two for the same failure would be as wrong as none.
    ASSERT_EQ(prompts->prompts().size(), 1);
    EXPECT_EQ(prompts->prompts().at(0).first, c.title);
    EXPECT_TRUE(prompts->prompts().at(0).second.startsWith(c.message))
        << prompts->prompts().at(0).second.toStdString();
    EXPECT_EQ(app->verifyAccountScreenCount(), 0);
}

// Ends at the blank line, as the description that follows comes from the connection error.
constexpr char kConnectionMessage[] = "There was a problem when trying to sync.\n\n";

// Five situations at three levels. Level 0 shows nothing and level 1 shows every failure. Level 2
// shows only a server's message and a real connection error, and stays silent when offline or when
// there is nothing to explain.
INSTANTIATE_TEST_SUITE_P(
    Levels, AlertMatrixTest,
    ::testing::Values(
        AlertCase{"offline0", Situation::Offline, 0, nullptr, nullptr},
        AlertCase{"offline1", Situation::Offline, 1, "Not Online", "You must be connected to the internet in order to sync."},
        AlertCase{"offline2", Situation::Offline, 2, nullptr, nullptr},
        AlertCase{"serverMessage0", Situation::ServerMessage, 0, nullptr, nullptr},
        AlertCase{"serverMessage1", Situation::ServerMessage, 1, "Could not sync", "The list is locked."},
        AlertCase{"serverMessage2", Situation::ServerMessage, 2, "Could not sync", "The list is locked."},
        AlertCase{"offlineError0", Situation::OfflineErrorWhileReachable, 0, nullptr, nullptr},
        AlertCase{"offlineError1", Situation::OfflineErrorWhileReachable, 1, "Error: sync", kConnectionMessage},
        AlertCase{"offlineError2", Situation::OfflineErrorWhileReachable, 2, nullptr, nullptr},
        AlertCase{"connectionError0", Situation::ConnectionError, 0, nullptr, nullptr},
        AlertCase{"connectionError1", Situation::ConnectionError, 1, "Error: sync", kConnectionMessage},
        AlertCase{"connectionError2", Situation::ConnectionError, 2, "Error: sync", kConnectionMessage},
        AlertCase{"unexplained0", Situation::Unexplained, 0, nullptr, nullptr},
        AlertCase{"unexplained1", Situation::Unexplained, 1, "sync", "Something went wrong when trying to sync."},
        AlertCase{"unexplained2", Situation::Unexplained, 2, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<AlertCase>& info) { return std::string(info.param.name); });

struct UnauthorizedCase {
    // Also names the fault to arm on the server, so the 401 answers this very call.
    const char* method;
    bool login;
    bool verifyScreen;
};

class UnauthorizedTest : public ServerTest, public ::testing::WithParamInterface<UnauthorizedCase> {};

// Each case sends one call that is answered with 401 and expects one of two outcomes, the verify
// screen or an ordinary alert, but not both.
TEST_P(UnauthorizedTest, LoginCallsOutsideTheListOpenTheVerifyScreenOnly)
{
    const UnauthorizedCase c = GetParam();
    storeGuid();
    signIn();
    server.failNext(c.method, 1, 401, "Your session has expired.");
    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request(c.method, c.login, "x=1", "sync", 1, reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_FALSE(r->success());
    EXPECT_EQ(r->statusCode(), 401);
    if (c.verifyScreen) {
        // The screen may open a little after the reply, so it is waited for.
        ASSERT_TRUE(test::waitUntil([&] { return app->verifyAccountScreenCount() == 1; }));
        // Gives a second screen time to appear, which the exact count would then catch.
        test::runEventsFor(20);
        EXPECT_EQ(app->verifyAccountScreenCount(), 1);
        EXPECT_TRUE(prompts->prompts().isEmpty());
    } else {
        // Nothing is expected here, so there is nothing to wait for. The short run lets a screen
        // opened late be noticed.
        test::runEventsFor(20);
        EXPECT_EQ(app->verifyAccountScreenCount(), 0);
        ASSERT_EQ(prompts->prompts().size(), 1);
        EXPECT_EQ(prompts->prompts().at(0), qMakePair(QString("Could not sync"), QString("Your session has expired.")));
    }
}

// "send" appears with and without login to show that the flag matters: the same 401 opens the
// screen only for the login call. "trackValue" and "getusername" are login calls that get the
// alert all the same.
INSTANTIATE_TEST_SUITE_P(Methods, UnauthorizedTest,
                         ::testing::Values(UnauthorizedCase{"send", true, true}, UnauthorizedCase{"get", true, true},
                                           UnauthorizedCase{"trackValue", true, false},
                                           UnauthorizedCase{"getusername", true, false},
                                           UnauthorizedCase{"send", false, false}),
                         [](const ::testing::TestParamInfo<UnauthorizedCase>& info) {
                             // The suffix keeps the names unique, as "send" occurs twice and
                             // becomes sendLogin and sendNoLogin.
                             return std::string(info.param.method) + (info.param.login ? "Login" : "NoLogin");
                         });

} // namespace
