// What the server checks before it answers: consumer key, access token, request signature, device guid,
// credentials; failures carry the status line in "Status" and the message in "X-Error".
#include "DevServerFixture.h"

namespace devtest {
namespace {

// The plain successful case that the refusals below depart from.
TEST_F(DevServerTest, CorrectlySignedLoginCallSucceeds)
{
    const Reply r = client.call("getuser", "hash=" + server.getUserHash());
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.status, "200 OK");
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.json.value("user").toObject().value("username").toString(), "alice");
    // The id travels as text. toLongLong() gives 0 for anything that isn't a number, so the
    // comparison also checks that it is one.
    EXPECT_TRUE(r.json.value("user").toObject().value("user_id").toString().toLongLong() > 0);
}

TEST_F(DevServerTest, TabletKeyIsAcceptedAndUnknownKeyRefused)
{
    // The key is replaced on the client alone; token and secret stay as they were, so the key
    // decides both answers.
    client.consumerKey = server.tabletConsumerKey();
    EXPECT_EQ(client.call("abt").status, "200 OK");
    client.consumerKey = "7302-000000000000000000000000";
    const Reply r = client.call("abt");
    EXPECT_EQ(r.status, "403 Forbidden");
    EXPECT_EQ(r.error, "Invalid consumer key.");
}

TEST_F(DevServerTest, LoginCallWithoutTokenIsUnauthorized)
{
    // Without a token the call is refused with a different message from the one for an unknown
    // token in the next test.
    client.token.clear();
    const Reply r = client.call("get", "since=");
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.status, "401 Unauthorized");
    // The status line in the header and the real HTTP code have to agree.
    EXPECT_EQ(r.httpStatus, 401);
    EXPECT_EQ(r.error, "A valid access token is required.");
    EXPECT_EQ(r.json.value("error").toString(), r.error);  // the body is still JSON
}

TEST_F(DevServerTest, LoginCallWithUnknownTokenIsUnauthorized)
{
    client.token = "0123456789abcdef";
    const Reply r = client.call("get", "since=");
    EXPECT_EQ(r.status, "401 Unauthorized");
    EXPECT_EQ(r.error, "Invalid access token.");
}

// A signed call with one thing wrong in its signature fields.
struct BadSignature {
    const char* name;
    // Builds the signature fields inside the running test: token and secret aren't known while the
    // cases are listed, and the timestamp has to be current. The fields start with & because they
    // are appended to the base body.
    std::function<QString(const QString& token, const QString& secret)> fields;
    const char* error;
};

// GoogleTest finds this function through the type's namespace and uses it to print a case by name
// instead of as raw bytes, so it has to stay in the same namespace as BadSignature.
void PrintTo(const BadSignature& c, std::ostream* os)
{
    *os << c.name;
}

class SignatureTest : public DevServerTest, public ::testing::WithParamInterface<BadSignature> {};

TEST_P(SignatureTest, WrongSignatureIsRefused)
{
    // Written by hand and sent with post(), because call() would add a correct signature of its
    // own. Everything up to the signature fields is valid.
    const QString base = "since=&access_token=" + escape(token) + "&consumer_key=" + server.phoneConsumerKey();
    const Reply r = client.post("/v3/get", (base + GetParam().fields(token, server.signingSecret())).toUtf8(),
                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.status, "401 Unauthorized");
    EXPECT_EQ(r.error, GetParam().error);
}

// Joins the values without escaping them, so they must not contain & or =. The digits, letters and
// hashes used here don't.
QString fields(const QString& t, const QString& n, const QString& h)
{
    return "&oauth_timestamp=" + t + "&oauth_nonce=" + n + "&sig_hash=" + h;
}

// Seconds since 1970, as text, the form in which the time is both sent and hashed.
QString now()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// Each case breaks one part and keeps the rest correct. A wrong secret, token or nonce in the hash
// gives the same "Invalid request signature."; missing fields and an old timestamp have messages
// of their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTest,
    ::testing::Values(
        BadSignature{"missing", [](const QString&, const QString&) { return QString(); }, "Missing request signature."},
        BadSignature{"wrongSecret",
                     [](const QString& token, const QString&) {
                         // Taken once and used twice: calling now() separately for the field and
                         // the hash could straddle a second and make them differ.
                         const QString t = now();
                         return fields(t, "abcdefghij012345", md5Signature(t, "abcdefghij012345", token, "other secret"));
                     },
                     "Invalid request signature."},
        BadSignature{"otherToken",
                     [](const QString&, const QString& secret) {
                         const QString t = now();
                         return fields(t, "abcdefghij012345", md5Signature(t, "abcdefghij012345", "someone else", secret));
                     },
                     "Invalid request signature."},
        BadSignature{"hashOfOtherNonce",
                     [](const QString& token, const QString& secret) {
                         // The nonce that is sent and the one that is hashed differ in their first
                         // ten characters, so a nonce can't be exchanged after signing.
                         const QString t = now();
                         return fields(t, "abcdefghij012345", md5Signature(t, "zzzzzzzzzz012345", token, secret));
                     },
                     "Invalid request signature."},
        BadSignature{"staleTimestamp",
                     [](const QString& token, const QString& secret) {
                         // 2 * 86400 = 172,800 seconds, two days back. The hash is correct for
                         // that time, so the age alone causes the refusal.
                         const QString t = QString::number(QDateTime::currentSecsSinceEpoch() - 2 * 86400);
                         return fields(t, "abcdefghij012345", md5Signature(t, "abcdefghij012345", token, secret));
                     },
                     "Invalid request timestamp."},
        BadSignature{"noNonce",
                     [](const QString& token, const QString& secret) {
                         // The hash is made over an empty nonce, so it matches what is sent; the
                         // missing field is what gets reported.
                         const QString t = now();
                         return "&oauth_timestamp=" + t + "&sig_hash=" + md5Signature(t, "", token, secret);
                     },
                     "Incomplete request signature."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevServerTest, ReusedNonceIsRefused)
{
    // Timestamp, nonce and hash are fixed in one body that is sent twice, so the second request is
    // identical to the first.
    const QString t = now();
    const QString body = "since=&access_token=" + escape(token) + "&consumer_key=" + server.phoneConsumerKey()
                         + fields(t, "samenonce0123456", md5Signature(t, "samenonce0123456", token, server.signingSecret()));
    // This first use has to succeed, or the refusal below could have another cause than the
    // repeated nonce.
    EXPECT_EQ(client.post("/v3/get", body.toUtf8(), "application/x-www-form-urlencoded").status, "200 OK");
    const Reply again = client.post("/v3/get", body.toUtf8(), "application/x-www-form-urlencoded");
    EXPECT_EQ(again.status, "401 Unauthorized");
    EXPECT_EQ(again.error, "Request nonce already used.");
}

// Runs a second server beside the fixture's. The client signs first with the secret given to the
// constructor and then with the fixture server's secret, which this server refuses.
TEST_F(DevServerTest, SecretGivenToTheConstructorReplacesTheSettingsSecret)
{
    devserver::DevServer other({}, "constructor secret");
    ASSERT_TRUE(other.start());
    Client c(other);
    c.token = other.addAccount("bob", "pw");
    c.secret = "constructor secret";
    EXPECT_EQ(c.call("abt").status, "200 OK");
    c.secret = server.signingSecret();
    EXPECT_EQ(c.call("abt").error, "Invalid request signature.");
}

TEST_F(DevServerTest, NonLoginCallSignedWithTheHeldTokenIsChecked)
{
    // "stat" carries no access token but is signed with the token the client holds.
    EXPECT_EQ(client.call("stat", "c=33&m=1&v=1&s=0", false).status, "200 OK");
    // The same call with one change, the secret: a call without an access token still has its
    // signature checked.
    client.secret = "wrong";
    EXPECT_EQ(client.call("stat", "c=33&m=1&v=1&s=0", false).status, "401 Unauthorized");
}

TEST_F(DevServerTest, GuidGatedMethodsNeedTheGuid)
{
    // Without a guid the method is refused even though login and signature are valid.
    client.guid.clear();
    const Reply r = client.call("trackValue", "v=3&value=x");
    EXPECT_EQ(r.status, "400 Bad Request");
    EXPECT_EQ(r.error, "Missing device guid.");
    // The guid method itself has to work for a client that has none yet, otherwise no client could
    // get its first one.
    client.guid = client.call("guid", {}, false).json.value("guid").toString();
    ASSERT_FALSE(client.guid.isEmpty());
    EXPECT_EQ(client.call("trackValue", "v=3&value=x").status, "200 OK");
}

// call() already adds the access token to a login call, so naming it in the parameters sends it
// twice. The server refuses this instead of choosing one of the two.
TEST_F(DevServerTest, DuplicateLoginFieldIsRefused)
{
    const Reply r = client.call("get", "since=&access_token=" + escape(token));
    EXPECT_EQ(r.status, "400 Bad Request");
    EXPECT_EQ(r.error, "Duplicate parameter: access_token");
}

TEST_F(DevServerTest, UnknownMethodIsNotFound)
{
    const Reply r = client.call("nosuchmethod");
    EXPECT_EQ(r.status, "404 Not Found");
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(DevServerTest, LegacyPasswordIsExchangedForTheAccessToken)
{
    // Starts without a token, as a client that knows just the username and password.
    client.token.clear();
    const Reply r = client.call("oauth/authorize",
                                "grant_type=credentials&username=alice&password=" + escape("p&ss=word"), false);
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    // The sign-in returns the token the account already has and doesn't issue a new one.
    EXPECT_EQ(r.json.value("access_token").toString(), token);
    EXPECT_EQ(r.json.value("username").toString(), "alice");

    // "p" is what would be left of "p&ss=word" if it were sent without escaping, so the server
    // must not accept that part as the password.
    const Reply wrong = client.call("oauth/authorize", "grant_type=credentials&username=alice&password=p", false);
    EXPECT_EQ(wrong.status, "401 Unauthorized");
    EXPECT_EQ(wrong.error, "Invalid username or password.");
    // Undefined means the key is absent, which is stricter than an empty value.
    EXPECT_TRUE(wrong.json.value("access_token").isUndefined());
}

// One sign-up call also asks for the user id, the tests, the friend data and an access token, and
// the reply has to contain all four.
TEST_F(DevServerTest, SignupCreatesAnAccountThatCanSignIn)
{
    client.token.clear();
    const Reply r = client.call("signup",
                                "username=carol&password=pw1pw1&email=carol%40example.org&getTests=1&get_uid=true&"
                                "friend_meta=1&get_access_token=1",
                                false);
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    const QString carolToken = r.json.value("access_token").toString();
    EXPECT_FALSE(carolToken.isEmpty());
    EXPECT_FALSE(r.json.value("uid").toString().isEmpty());
    EXPECT_TRUE(r.json.value("tests").isObject());
    EXPECT_EQ(r.json.value("friend_meta_data").toObject().value("username").toString(), "carol");
    // The server holds the same token for carol that the reply gave out.
    EXPECT_EQ(server.accessToken("carol"), carolToken);

    // The address is new and the password has six characters, the minimum, so the taken username
    // is what remains to be refused.
    const Reply taken = client.call("signup", "username=carol&password=xxxxxx&email=c2%40example.org", false);
    EXPECT_EQ(taken.status, "400 Bad Request");
    EXPECT_EQ(taken.error, "That username is already taken.");
}

// The call is signed in and signed correctly; the wrong hash alone leads to 403.
TEST_F(DevServerTest, GetuserChecksItsHash)
{
    const Reply r = client.call("getuser", "hash=wrong");
    EXPECT_EQ(r.status, "403 Forbidden");
    EXPECT_EQ(r.error, "Invalid hash.");
}

TEST_F(DevServerTest, MultipartBodyIsAccepted)
{
    // Fields and a file part travel together in one body, and the hash is read from the field
    // beside the file.
    const Reply r = client.callMultipart("getuser", {{"hash", server.getUserHash()}}, "avatar", "\xff\xd8\xff");
    EXPECT_EQ(r.status, "200 OK") << r.error.toStdString();
    EXPECT_EQ(server.lastRequest("getuser").param("hash"), server.getUserHash());
    // The signature is checked for multipart bodies as well; the hash is still right here.
    client.secret = "wrong";
    EXPECT_EQ(client.callMultipart("getuser", {{"hash", server.getUserHash()}}).error, "Invalid request signature.");
}

// Checks the server's own record of requests, which other tests use to see what a client really
// sent.
TEST_F(DevServerTest, RecordsWhatItReceived)
{
    client.call("abt");
    client.call("abt");
    EXPECT_EQ(server.requestCount("abt"), 2);
    const devserver::RecordedRequest last = server.lastRequest("abt");
    EXPECT_EQ(last.param("access_token"), token);
    // Counts how often a field was sent, so a duplicate would show here.
    EXPECT_EQ(last.paramCount("consumer_key"), 1);
    EXPECT_EQ(last.params.first().first, "access_token");  // the order the fields were sent in
    // A method that was never called gives a null record, so callers can test for it with
    // isNull().
    EXPECT_TRUE(server.lastRequest("send").isNull());
}

} // namespace
} // namespace devtest
