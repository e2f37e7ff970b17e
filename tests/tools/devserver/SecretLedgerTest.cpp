// The ledger of the secrets the fakes hand out or check: what it keeps, and that the fakes record theirs where
// they issue or accept them (the token calls over HTTP are checked beside their own tests).
#include "DevServerFixture.h"

#include "devserver/AppDotNetFake.h"
#include "devserver/SecretLedger.h"
#include "devserver/StatusPostFake.h"
#include "devserver/TumblrFake.h"
#include "devserver/TwitterFake.h"
#include "devserver/WordPressDotComFake.h"

#include <QJsonDocument>

namespace devtest {
namespace {

using devserver::SecretLedger;

// Checks the ledger behind SecretLedger's static functions, first directly and then through the
// fakes that write to it. The ledger is shared by the whole process, so this fixture empties it
// before and after each test; a kind found by ledgerKind() was then recorded during the test
// itself. The fakes are built and called in place, without a server. The last test uses the server
// fixture instead, because it looks for the token recorded while that fixture was set up.
class SecretLedgerTest : public ::testing::Test {
protected:
    void SetUp() override { SecretLedger::clear(); }
    void TearDown() override { SecretLedger::clear(); }
};

TEST_F(SecretLedgerTest, KeepsEachSecretOnceWithItsFirstKindAndForgetsAllOnClear)
{
    // Four calls leave two entries: "token-7" keeps the kind it was first recorded with, and the
    // empty value is not stored.
    SecretLedger::record("bearer token", "token-7");
    SecretLedger::record("access token", "token-7");
    SecretLedger::record("consumer secret", "");
    SecretLedger::record("access token secret", "s3cr3t-value");
    const QList<SecretLedger::Entry> entries = SecretLedger::entries();
    ASSERT_EQ(entries.size(), 2) << "one entry per secret, none for an empty value";
    EXPECT_EQ(ledgerKind("token-7"), "bearer token");
    EXPECT_EQ(ledgerKind("s3cr3t-value"), "access token secret");
    SecretLedger::clear();
    EXPECT_TRUE(SecretLedger::entries().isEmpty());
}

TEST_F(SecretLedgerTest, IsSafeFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The values differ in thread and index, so 4 threads with 200 values each must give
            // exactly 800 entries. An insertion lost between threads would lower the count.
            for (int i = 0; i < 200; ++i)
                SecretLedger::record("bearer token", QStringLiteral("token-%1-%2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(SecretLedger::entries().size(), 800);
}

TEST_F(SecretLedgerTest, TheFakesRecordWhatTheyIssueAndTheSecretsTheyCheck)
{
    // Building the fake is enough to record its consumer secret; no request has been made when the
    // next line looks it up.
    devserver::TumblrFake tumblr;
    EXPECT_EQ(ledgerKind(devserver::TumblrFake::kConsumerSecret), "consumer secret");
    const devserver::OAuthSecrets account = tumblr.issueAccessToken();
    EXPECT_EQ(ledgerKind(account.token), "access token");
    EXPECT_EQ(ledgerKind(account.tokenSecret), "access token secret");

    devserver::WordPressDotComFake wordPress;
    EXPECT_EQ(ledgerKind(devserver::WordPressDotComFake::kClientSecret), "client secret");
    EXPECT_EQ(ledgerKind(wordPress.issueToken()), "OAuth 2 access token");
    devserver::AppDotNetFake appDotNet;
    EXPECT_EQ(ledgerKind(appDotNet.issueToken()), "OAuth 2 access token");

    // The system accounts' demo consumer and token, and the ones a test sets.
    devserver::StatusPostFake facebook(devserver::StatusPostFake::Service::Facebook);
    // The demo secrets must be in the ledger once the fake exists. The setters further down must
    // record the replacements as they are set.
    const auto demo = devserver::StatusPostFake::demoAccount(devserver::StatusPostFake::Service::Facebook).secrets;
    EXPECT_EQ(ledgerKind(demo.consumerSecret), "consumer secret");
    EXPECT_EQ(ledgerKind(demo.tokenSecret), "access token secret");
    facebook.setUserToken("fb-user-token", "fb-user-secret");
    EXPECT_EQ(ledgerKind("fb-user-secret"), "access token secret");
    facebook.setConsumer("fb-consumer", "fb-consumer-secret");
    EXPECT_EQ(ledgerKind("fb-consumer-secret"), "consumer secret");
    EXPECT_EQ(ledgerKind("fb-consumer"), "") << "a consumer key is no secret";
}

TEST_F(SecretLedgerTest, TwittersApplicationTokensAreRecordedAsBearerTokens)
{
    devserver::TwitterFake twitter;
    twitter.setBearerToken("set-by-a-test");
    EXPECT_EQ(ledgerKind("set-by-a-test"), "bearer token");

    const auto consumer = devserver::StatusPostFake::demoAccount(devserver::StatusPostFake::Service::Twitter).secrets;
    // handle() is called directly, so the test fills in what a server would have parsed, with
    // header names in lower case.
    devserver::ServiceRequest request;
    request.method = "POST";
    request.path = "/oauth2/token";
    request.mountUrl = "http://127.0.0.1:1/svc/twitter";
    // Basic authentication: the consumer key and secret are joined by a colon and encoded as
    // base64.
    request.headers.insert("authorization", "Basic " + (consumer.consumerKey + ':' + consumer.consumerSecret).toUtf8().toBase64());
    request.headers.insert("content-type", "application/x-www-form-urlencoded;charset=UTF-8");
    request.body = "grant_type=client_credentials";
    const devserver::ServiceReply reply = twitter.handle(request);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // The token is new with this answer, so its entry in the ledger can come only from the
    // issuing.
    const QString issued = QJsonDocument::fromJson(reply.body).object().value("access_token").toString();
    ASSERT_FALSE(issued.isEmpty());
    EXPECT_EQ(ledgerKind(issued), "bearer token");
}

TEST_F(DevServerTest, AnAccountsAccessTokenIsRecordedWhenTheAccountIsMade)
{
    // The fixture's own account supplies the token; the test adds nothing to the ledger.
    EXPECT_EQ(ledgerKind(token), "account access token");
}

} // namespace
} // namespace devtest
