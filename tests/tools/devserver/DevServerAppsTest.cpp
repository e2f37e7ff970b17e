// Other apps' authorization ("oauth/request_meta", "oauth/approve_access", signed with the app's request token),
// reverse authorization ("oauth/request"), the authorised apps ("getapps"), the account's settings
// ("setSettings" then "getuser" and "get"), the bookmarklet and the publisher-message events.
#include "DevServerFixture.h"

namespace devtest {
namespace {

// Gives each test a registered app and one unanswered request token, plus helpers that send the
// calls of the authorization screen. Approving or denying spends the token, so a test that needs
// another request has to issue its own.
class DevServerAppsTest : public DevServerTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below already use the server.
        DevServerTest::SetUp();
        // "add" is the permission the app asks for; request_meta reports it, and an approval has
        // to name the same one.
        appId = server.registerApp("Demo Notes", "demonotes", "add");
        ASSERT_GT(appId, 0);
        requestToken = server.issueRequestToken(appId, "demonotes://authorized");
        ASSERT_FALSE(requestToken.isEmpty());
    }

    // The token goes in twice: as the request_token field and as the last argument, the token the
    // call is signed with. It is a parameter so that tests can ask about spent, new or made-up
    // tokens.
    Reply meta(const QString& token) const
    {
        return client.call("oauth/request_meta", "request_token=" + escape(token), true, token);
    }

    // Answers the fixture's own request. "1" approves and "0" denies; tests pass other values to
    // see them refused.
    Reply approve(const QString& permission, const QString& flag) const
    {
        return client.call("oauth/approve_access",
                           "request_token=" + escape(requestToken) + "&permission=" + escape(permission)
                               + "&approve_flag=" + flag,
                           true, requestToken);
    }

    // Asks the server afresh on each call, so it can be used before and after an approval. A reply
    // without the list reads as an empty array.
    QJsonArray apps() const
    {
        return client.call("getapps", "hash=" + server.getUserHash()).json.value("apps").toArray();
    }

    // A number here but text in the JSON replies, hence the QString::number in the comparisons.
    qint64 appId = 0;
    QString requestToken;
};

TEST_F(DevServerAppsTest, RequestMetaDescribesTheAppAndApprovalGrantsIt)
{
    Reply r = meta(requestToken);
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    EXPECT_EQ(r.json.value("is_valid").toInt(), 1);
    EXPECT_EQ(r.json.value("has_access_token").toInt(), 0);
    EXPECT_EQ(r.json.value("permission").toString(), "add");
    const QJsonObject app = r.json.value("app").toObject();
    EXPECT_EQ(app.value("name").toString(), "Demo Notes");
    EXPECT_EQ(app.value("app_id").toString(), QString::number(appId));
    EXPECT_EQ(app.value("redirect_uri").toString(), "demonotes://authorized");
    // Checked before the approval, so the entry found later is known to come from it.
    EXPECT_TRUE(apps().isEmpty());

    r = approve("add", "1");
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    EXPECT_EQ(r.json.value("approved").toInt(), 1);
    EXPECT_EQ(r.json.value("redirect_uri").toString(), "demonotes://authorized");

    // Answered once: the request is spent; the grant shows in the account's apps and in a new request's metadata.
    EXPECT_EQ(meta(requestToken).json.value("is_valid").toInt(), 0);
    EXPECT_EQ(approve("add", "1").status, "400 Bad Request");
    const QJsonArray list = apps();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value("id").toString(), QString::number(appId));
    EXPECT_EQ(list[0].toObject().value("name").toString(), "Demo Notes");
    EXPECT_EQ(list[0].toObject().value("scheme").toString(), "demonotes");
    // This second request has not been answered, yet its metadata reports an access token: the
    // grant belongs to the account and the app, not to the single request.
    const QString again = server.issueRequestToken(appId, "demonotes://authorized");
    EXPECT_EQ(meta(again).json.value("has_access_token").toInt(), 1);
}

// A denial is a successful call: status 200 with "approved" at 0. It spends the request just as an
// approval does, but leaves the list of apps empty.
TEST_F(DevServerAppsTest, DenialGrantsNothing)
{
    const Reply r = approve("add", "0");
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    EXPECT_EQ(r.json.value("approved").toInt(), 0);
    EXPECT_TRUE(apps().isEmpty());
    EXPECT_EQ(meta(requestToken).json.value("is_valid").toInt(), 0);
}

// Each call has one thing wrong: first a permission other than the "add" that was asked for, then
// a flag that is neither "1" nor "0". A refused call doesn't count as an answer, so the request
// stays open.
TEST_F(DevServerAppsTest, ApprovalWithAnotherPermissionOrFlagIsRefused)
{
    EXPECT_EQ(approve("modify", "1").error, "The permission does not match the request.");
    EXPECT_EQ(approve("add", "yes").error, "Missing approve_flag.");
    EXPECT_EQ(meta(requestToken).json.value("is_valid").toInt(), 1);  // still waiting for an answer
}

TEST_F(DevServerAppsTest, UnknownRequestTokenIsNotValid)
{
    // meta() also signs with this made-up token, so the signature fits what is sent and the
    // unknown token itself decides the reply. That reply is a normal 200; callers have to read
    // is_valid, not the status.
    const Reply r = meta("0123456789abcdef0123456789");
    ASSERT_EQ(r.status, "200 OK");
    EXPECT_EQ(r.json.value("is_valid").toInt(), 0);
}

// The request-token methods are signed with the request token: a signature made with the access token (what
// every other method uses) is refused, and a refused access token answers 401 whatever the signature.
TEST_F(DevServerAppsTest, RequestTokenMethodsAreCheckedAgainstTheRequestToken)
{
    // Both methods get the same parameters, enough for either, so that the signature is the one
    // thing wrong.
    for (const char* method : {"oauth/request_meta", "oauth/approve_access"}) {
        const Reply r = client.call(method, "request_token=" + escape(requestToken) + "&permission=add&approve_flag=1",
                                    true, token);
        EXPECT_EQ(r.status, "401 Unauthorized") << method;
        EXPECT_EQ(r.error, "Invalid request signature.") << method;
    }
    // Signed with the right token but sent without the field, which gives a message of its own.
    EXPECT_EQ(client.call("oauth/request_meta", {}, true, requestToken).error, "Missing request_token.");

    // meta() still signs with the valid request token, so the access token is what is wrong now.
    // This comes last because the client keeps the bad token.
    client.token = "ffffffffffffffffffffffffffffffffffff";
    const Reply refused = meta(requestToken);
    EXPECT_EQ(refused.httpStatus, 401);
    EXPECT_EQ(refused.error, "Invalid access token.");
}

TEST_F(DevServerAppsTest, ReverseAuthorizationGivesACodeForAKnownApp)
{
    Reply r = client.call("oauth/request", "app_id=" + QString::number(appId) + "&response_type=reverse");
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    const QString code = r.json.value("code").toString();
    // A lower bound on the length; the test doesn't fix the exact form of a code.
    EXPECT_GE(code.size(), 16);
    EXPECT_EQ(ledgerKind(code), "authorization code");
    // Codes are one-time: each request gets its own.
    r = client.call("oauth/request", "app_id=" + QString::number(appId) + "&response_type=reverse");
    EXPECT_NE(r.json.value("code").toString(), code);

    // First an app id the server doesn't know, then the known app with a response type other than
    // "reverse": 404 for the app, 400 for the type.
    EXPECT_EQ(client.call("oauth/request", "app_id=42&response_type=reverse").status, "404 Not Found");
    EXPECT_EQ(client.call("oauth/request", "app_id=" + QString::number(appId) + "&response_type=code").status,
              "400 Bad Request");
}

TEST_F(DevServerTest, SettingsAreStoredAndReturnedByGetuserAndGet)
{
    // Fetches the settings again on each use, so `before` and `after` are two separate readings.
    auto userSettings = [&] {
        return client.call("getuser", "hash=" + server.getUserHash()).json.value("user").toObject().value("settings").toObject();
    };
    const QJsonObject before = userSettings().value("notifications").toObject();
    EXPECT_EQ(before.value("3").toObject().value("enabled").toInt(), 1);
    EXPECT_EQ(before.value("6").toObject().value("enabled").toInt(), 1);

    // As the settings screen sends one switch: {"3": false}.
    Reply r = client.call("setSettings", "notifications=" + escape(R"({"3":false})"));
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    // A second call with a different key. Switch 3 is still off afterwards, so each call is merged
    // into the stored settings and doesn't replace them.
    r = client.call("setSettings", "notifications=" + escape(R"({"ios_push_activated":true})"));
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();

    const QJsonObject after = userSettings().value("notifications").toObject();
    // Numbered switches are objects with an "enabled" field, while ios_push_activated is a plain
    // value. The booleans sent come back as 0 and 1.
    EXPECT_EQ(after.value("3").toObject().value("enabled").toInt(), 0);
    EXPECT_EQ(after.value("6").toObject().value("enabled").toInt(), 1);  // untouched
    EXPECT_EQ(after.value("ios_push_activated").toInt(), 1);
    // Compared as a whole, so both methods have to report the notifications in the same form.
    const QJsonObject fromGet = client.call("get", "settings=1").json.value("settings").toObject();
    EXPECT_EQ(fromGet.value("notifications").toObject(), after);

    // Text that isn't JSON and a missing field are both refused.
    EXPECT_EQ(client.call("setSettings", "notifications=" + escape("not json")).status, "400 Bad Request");
    EXPECT_EQ(client.call("setSettings").status, "400 Bad Request");
}

TEST_F(DevServerTest, BookmarkletAnswersItsScriptAddressAndKey)
{
    const Reply r = client.call("bookmarklet", "bookmarklet=ios");
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    const QString t = r.json.value("t").toString();
    EXPECT_GE(t.size(), 16);
    EXPECT_TRUE(r.json.value("url").toString().startsWith("javascript:"));
    // The key is part of the script itself, so the address handed out is specific to the account.
    EXPECT_TRUE(r.json.value("url").toString().contains(t));
    // The key belongs to the account: the same on every call, another for another account.
    EXPECT_EQ(client.call("bookmarklet", "bookmarklet=ios").json.value("t").toString(), t);
    // With another token the same client now speaks for bob, and the remaining calls are his.
    client.token = server.addAccount("bob", "pw");
    EXPECT_NE(client.call("bookmarklet", "bookmarklet=ios").json.value("t").toString(), t);
    EXPECT_EQ(client.call("bookmarklet").status, "400 Bad Request");
}

// Sends four events in one request. Results come back by position, and the incomplete fourth is
// answered with false without undoing the three before it.
TEST_F(DevServerTest, PublisherMessageEventsAreRecordedAndAnsweredAsApplied)
{
    const QString url = server.addPage("/pm.html", "<html><title>PM</title><body><p>x</p></body></html>");
    // The page is saved first so that the events, which name just its url, can be recorded with an
    // item id.
    ASSERT_EQ(client.send(QJsonArray{action("add", {{"url", url}})}).status, "200 OK");
    const Reply r = client.send(QJsonArray{
        action("pmv", {{"url", url}, {"stwa", "campaign=7"}}),
        action("pmc", {{"url", url}, {"stwa", "campaign=7"}, {"click_url", "https://publisher.example/offer"}}),
        action("pmp", {{"url", url}, {"stwa", "campaign=7"}, {"click_url", "https://publisher.example/save"}}),
        action("pmc", {{"url", url}, {"stwa", "campaign=7"}}),  // a click without its link
    });
    ASSERT_EQ(r.status, "200 OK");
    EXPECT_EQ(r.json.value("action_results").toArray(), (QJsonArray{true, true, true, false}));
    const QVariantList events = server.publisherMessageEvents("alice");
    // Three and not four: the refused click leaves no record. The ASSERT also protects the indexes
    // 0 to 2 used below.
    ASSERT_EQ(events.size(), 3);
    // alice has saved one page, so the first item is the one the events refer to.
    const QString itemId = server.items("alice").value(0).toMap().value("item_id").toString();
    EXPECT_EQ(events[0].toMap().value("action").toString(), "pmv");
    EXPECT_EQ(events[0].toMap().value("item_id").toString(), itemId);
    EXPECT_EQ(events[1].toMap().value("click_url").toString(), "https://publisher.example/offer");
    EXPECT_EQ(events[2].toMap().value("action").toString(), "pmp");
    EXPECT_EQ(events[2].toMap().value("stwa").toString(), "campaign=7");
}

} // namespace
} // namespace devtest
