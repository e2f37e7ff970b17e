/*
 * Downloads tweets from a fake Twitter API on the loopback and checks what is stored in the item's
 * meta, the author's picture saved as an asset, and the credentials the requests carry. Most tests
 * set up one kind of credential, run a TweetDownloader directly and then read the item or the
 * fake's record of requests. The others cover the code around it: the pass that looks for missing
 * tweets, the queue's decision to hand out a downloader, and the demo services. Throughout, meta 1
 * is the tweet's id, meta 2 its text without links and meta 7 the mark of a pending download.
 */
#include "devserver/DevServer.h"

#include "data/services/RLY.h"
#include "offline/Asset.h"
#include "offline/Assets.h"
#include "offline/AddUndownloadedTweetsToOfflineQueueOperation.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineQueue.h"
#include "offline/TweetDownloader.h"
#include "offline/TwitterAccountStore.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/SettingsOverrides.h"
#include "support/Wait.h"
#include "support/servers/TwitterApi.h"
#include "support/servers/WebSite.h"
#include "OfflineTestSupport.h"
#include "QueueTestSupport.h"
#include "data/DataOperationQueue.h"
#include "data/list/ListServices.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <optional>

#include <atomic>

namespace {

// The list of links in `entities` is empty although the text may hold one, so a link that ends up
// in the item must have been found in the text itself. The id is 42 whatever id the tweet is
// registered under.
QByteArray tweetJson(const QString& text, const QString& picture, const QString& screenName = "writer")
{
    QVariantMap user{{"screen_name", screenName}, {"name", "A Writer"}, {"profile_image_url", picture}};
    QVariantMap tweet{{"id_str", "42"},
                      {"text", text},
                      {"created_at", "Wed Aug 27 13:08:45 +0000 2008"},
                      {"user", user},
                      {"entities", QVariantMap{{"urls", QVariantList{}}}}};
    return writeJson(tweet);
}

// The sharer's tokens (in the keychain) and the chosen system account (in the user defaults) live in the
// application home, which the tests of the program share: each test starts without them.
void forgetTwitterCredentials()
{
    for (const char* key : {"appAccessToken", "accessKey", "accessSecret"})
        RLY::removeAuthValueForKey(QString::fromLatin1(key), TweetDownloader::kSharerId);
    TweetDownloader::selectAccount(std::nullopt);
}

// setMeta takes the value first and the meta number second. The address ends in 42 for any
// `tweetId`, so a test with another id shows that the id is taken from meta 1.
Item tweetItem(const QString& tweetId = "42")
{
    Item item(QVariantMap{{"unique_id", 7}, {"item_id", 700}, {"given_url", "https://twitter.example/s/42"}});
    item.setMeta(tweetId, 1);
    return item;
}

class TweetDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::startWithAnEmptyList();
        forgetTwitterCredentials();
        // The fake gets the same consumer pair the downloader uses, since it checks token requests
        // and signatures against it.
        api.setConsumer(TweetDownloader::consumerKey(), TweetDownloader::consumerSecret());
        ASSERT_TRUE(api.start());
        TweetDownloader::setApiBaseURL(api.baseUrl());
        picture = api.baseUrl() + "/profile_images/face_normal.png";
        // The tweet names face_normal.png, but only face_reasonably_small.png is served. The
        // picture can be fetched only if the downloader changes the end of the name.
        api.addProfileImage("face_reasonably_small.png", test::WebSite::pngBytes());
        api.addTweet("42", tweetJson("Read this https://example.com/a now ", picture));
    }
    void TearDown() override
    {
        // Downloads that are still running need the fake's address and the account store, so both
        // are reset only after the drain.
        test::drainOfflineWork();
        TweetDownloader::setApiBaseURL(QString());
        TwitterAccountStore::setShared(nullptr);
    }

    // Runs the download outside any queue. Callers read the item as soon as this returns, so
    // start() has to carry the download to its end, picture included.
    std::shared_ptr<TweetDownloader> run(const Item& item)
    {
        auto downloader = std::make_shared<TweetDownloader>(item);
        downloader->start();
        return downloader;
    }

    test::TwitterApi api;
    QString picture;
};

TEST_F(TweetDownloaderTest, StoresTheTweetWithABearerTokenAndFetchesThePicture)
{
    ASSERT_FALSE(TweetDownloader::canDownloadTweets());
    RLY::setAuthValue("token-A", "appAccessToken", TweetDownloader::kSharerId);
    api.setBearerToken("token-A");
    ASSERT_TRUE(TweetDownloader::canDownloadTweets());

    Item item = tweetItem();
    item.setMeta("1", 7); // pending, as the offline queue marks it
    auto downloader = run(item);

    ASSERT_EQ(api.showAuthorizations(), QList<QString>{"Bearer token-A"});
    const Item stored = downloader->item();
    EXPECT_EQ(stored.getMeta(1).toString(), "42");
    EXPECT_EQ(stored.getMeta(2).toString(), "Read this  now"); // the link's surrounding spaces stay
    // The time is kept as seconds since 1970: 13:08:45 UTC on 27 August 2008 becomes 1219842525.
    EXPECT_EQ(stored.getMeta(3).toLongLong(), QDateTime::fromString("2008-08-27T13:08:45Z", Qt::ISODate).toSecsSinceEpoch());
    EXPECT_EQ(stored.getMeta(4).toString(), "writer");
    EXPECT_EQ(stored.getMeta(5).toString(), "A Writer");
    EXPECT_EQ(stored.getMeta(6).toString(), api.baseUrl() + "/profile_images/face_reasonably_small.png");
    EXPECT_EQ(jsonValue(stored.getMeta(9).toString().toUtf8()).toList(), QVariantList{"https://example.com/a"});
    // Meta 10 keeps the text as it was received, with the link and the space at the end. Meta 2
    // above has lost both, and the link itself is in the JSON list of meta 9.
    EXPECT_EQ(stored.getMeta(10).toString(), "Read this https://example.com/a now ");
    EXPECT_EQ(stored.getMeta(12).toString(), "0");
    EXPECT_FALSE(stored.getMeta(7).isValid()) << "the pending marker is removed";

    AssetPtr face = Asset::assetFromUrl(stored.getMeta(6).toString());
    ASSERT_TRUE(face);
    EXPECT_TRUE(QFile::exists(face->localPath()));
    EXPECT_EQ(api.profileImageCount(), 1);
}

TEST_F(TweetDownloaderTest, ThePictureStaysClaimedUntilItsFileIsWritten)
{
    RLY::setAuthValue("token-A", "appAccessToken", TweetDownloader::kSharerId);
    api.setBearerToken("token-A");
    // Built from the address the downloader will derive, not from the one the tweet names, so that
    // both sides mean the same asset.
    const AssetPtr face = Asset::assetFromUrl(api.baseUrl() + "/profile_images/face_reasonably_small.png");
    ASSERT_TRUE(face);
    // While the picture is on its way, a second party waits for it (as a thumbnail does) and, when the claim
    // ends, looks whether the file is there: until then no other download of the picture may start.
    std::atomic<bool> waiting{false};
    // The hook is called while the fake is asked for the picture, so the claim must already exist
    // by then. The call also asks for "faceClaimEnded" to be posted when the claim ends. The
    // variables are atomic because the hook runs on a server thread.
    api.setProfileImageHook([&](const QString&) { waiting = Assets::assetIsBeingDownloaded(face, "faceClaimEnded"); });
    std::atomic<int> ended{0};
    std::atomic<bool> writtenAtEnd{false};
    NotificationCenter::defaultCenter().addObserver(&ended, "faceClaimEnded", nullptr, [&](const Notification&) {
        writtenAtEnd = QFile::exists(face->localPath());
        ++ended;
    });

    run(tweetItem());
    // The observer refers to local variables, so it must be gone before they are. Nothing is
    // waited for here: the claim has to end before run returns.
    NotificationCenter::defaultCenter().removeObserver(&ended);
    ASSERT_TRUE(waiting) << "the picture was registered while it downloaded";
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(writtenAtEnd) << "the claim ended before the file was written: a second download could start";
    EXPECT_TRUE(QFile::exists(face->localPath()));
    EXPECT_EQ(Assets::manager()->currentlyDownloadingCount(), 0);
    EXPECT_EQ(api.profileImageCount(), 1);
}

// The fake accepts only "current", so the stored token is refused. The downloader then fetches a
// token, gets token-1, stores it in place of the old one and asks for the tweet once more.
TEST_F(TweetDownloaderTest, UnauthorizedBearerGetsOneNewTokenAndOneRetry)
{
    RLY::setAuthValue("stale", "appAccessToken", TweetDownloader::kSharerId);
    api.setBearerToken("current");
    auto downloader = run(tweetItem());

    EXPECT_EQ(api.tokenCount(), 1);
    EXPECT_EQ(api.showAuthorizations(), (QList<QString>{"Bearer stale", "Bearer token-1"}));
    EXPECT_EQ(TweetDownloader::appAccessToken(), "token-1");
    EXPECT_TRUE(downloader->didAttemptRetry());
    EXPECT_EQ(downloader->item().getMeta(2).toString(), "Read this  now");
}

TEST_F(TweetDownloaderTest, ASecondUnauthorizedAnswerEndsTheDownload)
{
    RLY::setAuthValue("stale", "appAccessToken", TweetDownloader::kSharerId);
    // Both the first request and the retry with the new token are refused, so success cannot
    // depend on which token is sent. Two requests and one token fetch prove that there is no third
    // attempt.
    api.rejectNextShows(2);
    Item item = tweetItem();
    item.setMeta("1", 7);
    auto downloader = run(item);

    EXPECT_EQ(api.showCount(), 2);
    EXPECT_EQ(api.tokenCount(), 1);
    EXPECT_FALSE(downloader->item().getMeta(2).isValid());
    // The pending mark goes after a failure too. If it stayed, the queue would hand out no
    // downloader for this item again.
    EXPECT_FALSE(downloader->item().getMeta(7).isValid());
}

TEST_F(TweetDownloaderTest, SharerTokensSignWithOAuthThatTheServerVerifies)
{
    RLY::setAuthValue("user-token", "accessKey", TweetDownloader::kSharerId);
    // The secret holds a space, '/', '+' and '&' on purpose. OAuth joins the consumer's and the
    // token's secret with '&' to form the signing key, so a secret that is not escaped first gives
    // another signature.
    RLY::setAuthValue("user secret/+&", "accessSecret", TweetDownloader::kSharerId);
    api.setUserToken("user-token", "user secret/+&");
    auto downloader = run(tweetItem());

    ASSERT_EQ(api.showCount(), 1);
    EXPECT_TRUE(api.showAuthorizations().first().startsWith("OAuth "));
    EXPECT_EQ(api.lastProblem(), "");
    EXPECT_EQ(downloader->item().getMeta(4).toString(), "writer");
}

// Only the secret differs from what the fake knows, so the request is well formed and fails on its
// signature alone. This shows that the fake really checks what the test above relies on.
TEST_F(TweetDownloaderTest, AWrongTokenSecretIsRefusedByTheSignatureCheck)
{
    RLY::setAuthValue("user-token", "accessKey", TweetDownloader::kSharerId);
    RLY::setAuthValue("not the secret", "accessSecret", TweetDownloader::kSharerId);
    api.setUserToken("user-token", "the secret");
    auto downloader = run(tweetItem());

    EXPECT_EQ(api.lastProblem(), "bad signature");
    EXPECT_FALSE(downloader->item().getMeta(2).isValid());
}

// The tweet inside `retweeted_status` supplies the text and the author, so the "RT @origin:" form
// is not stored. Its own id is 42, yet meta 1 stays 99, the id the item was saved with.
TEST_F(TweetDownloaderTest, ARetweetIsStoredAsTheRepeatedTweetUnderTheSavedId)
{
    QVariantMap original = jsonValue(tweetJson("Original words", picture, "origin")).toMap();
    QVariantMap retweet{{"text", "RT @origin: Original words"}, {"retweeted_status", original}};
    api.addTweet("99", writeJson(retweet));
    RLY::setAuthValue("t", "appAccessToken", TweetDownloader::kSharerId);
    api.setBearerToken("t");
    auto downloader = run(tweetItem("99"));

    EXPECT_EQ(downloader->item().getMeta(1).toString(), "99");
    EXPECT_EQ(downloader->item().getMeta(2).toString(), "Original words");
    EXPECT_EQ(downloader->item().getMeta(4).toString(), "origin");
}

TEST_F(TweetDownloaderTest, OnlyOneTokenFetchRunsAtATime)
{
    std::atomic<int> answered{0};
    QString firstToken;
    // Starting from "unset" tells a handler that was called with empty strings from one that was
    // not called.
    QString secondToken = "unset";
    QString secondError = "unset";
    TweetDownloader::fetchAppAccessTokenWithHandler([&](const QString& token, const QString&) {
        firstToken = token;
        ++answered;
    });
    TweetDownloader::fetchAppAccessTokenWithHandler([&](const QString& token, const QString& error) {
        secondToken = token;
        secondError = error;
        ++answered;
    });
    // Checked without waiting: the second call must have run its handler before it returned. The
    // first handler answers later, and both must have run before the test ends because they write
    // to its local variables.
    EXPECT_EQ(secondToken, "") << "the second handler is called at once with no token";
    EXPECT_EQ(secondError, "");
    ASSERT_TRUE(test::waitUntil([&] { return answered == 2; }));
    EXPECT_EQ(firstToken, "token-1");
    EXPECT_EQ(TweetDownloader::appAccessToken(), "token-1");
    EXPECT_EQ(api.tokenCount(), 1);
}

// An account store whose accounts a test sets freely. Instead of signing, it writes the account's
// identifier into the Authorization header, so a test can see which account a request was made
// for.
class FakeAccountStore : public TwitterAccountStore {
public:
    bool accessGranted() override { return true; }
    QList<TwitterAccount> twitterAccounts() override { return accounts; }
    UrlRequest signedRequest(const QUrl& url, const QString& method, const QVariantMap&,
                             const TwitterAccount& account) override
    {
        UrlRequest request(url);
        request.setHttpMethod(method);
        request.setValue("System " + account.identifier, "Authorization");
        return request;
    }
    QList<TwitterAccount> accounts;
};

TEST_F(TweetDownloaderTest, ASingleSystemAccountIsChosenAndStoredTwoAreNot)
{
    auto store = std::make_shared<FakeAccountStore>();
    store->accounts = {{"acc-1", "one"}, {"acc-2", "two"}};
    TwitterAccountStore::setShared(store);
    // With two accounts there is no obvious choice, so none is made and nothing is stored.
    EXPECT_FALSE(TweetDownloader::selectedTwitterAccount());

    store->accounts = {{"acc-1", "one"}};
    ASSERT_TRUE(TweetDownloader::selectedTwitterAccount());
    EXPECT_EQ(TweetDownloader::selectedTwitterAccount()->identifier, "acc-1");
    const auto request = TweetDownloader::twitterRequestWithURL(QUrl(api.baseUrl() + "/x"), "get", {}, false);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->valueForHTTPHeaderField("Authorization"), "System acc-1");

    // The stored choice wins, and disappears with its account.
    store->accounts = {{"acc-2", "two"}};
    // acc-2 is now the only account, but this call does not put it in the place of the stored
    // acc-1.
    EXPECT_FALSE(TweetDownloader::selectedTwitterAccount());
}

TEST_F(TweetDownloaderTest, TheTweetPassFetchesATokenAndOnlyTheTweetsWithoutText)
{
    // Both items have a tweet id in meta 1, but only item 32 has a text in meta 2. The pass should
    // therefore ask for tweet 42 alone; tweet 43 is not even registered with the fake.
    test::runSql({"INSERT INTO items (unique_id, item_id, given_url, time_added, status) VALUES (31, 310, 'https://t.example/31', 1, 0)",
                  "INSERT INTO items (unique_id, item_id, given_url, time_added, status) VALUES (32, 320, 'https://t.example/32', 2, 0)",
                  "INSERT INTO list_meta (unique_id, meta_id, value) VALUES (31, '1', '42')",
                  "INSERT INTO list_meta (unique_id, meta_id, value) VALUES (32, '1', '43')",
                  "INSERT INTO list_meta (unique_id, meta_id, value) VALUES (32, '2', 'already here')"});
    // No token is stored at the start, so the one fetch counted below must come from the pass.
    ASSERT_FALSE(TweetDownloader::isAppAccountAuthorized());
    auto pass = std::make_shared<AddUndownloadedTweetsToOfflineQueueOperation>();
    DataOperationQueue::mainQueue()->addOperation(pass);
    pass->waitUntilFinished();
    EXPECT_TRUE(pass->success());
    EXPECT_EQ(api.tokenCount(), 1);
    // The pass can end before the tweet has been stored, so the database is polled until item 31
    // has its text.
    ASSERT_TRUE(test::waitUntil([&] {
        return test::runSql({}, "SELECT unique_id, value FROM list_meta WHERE meta_id = '2'").contains("31");
    }));
    EXPECT_EQ(api.showCount(), 1) << "the item that has its text is not fetched";
    EXPECT_EQ(api.showAuthorizations(), QList<QString>{"Bearer token-1"});
}

// One state of an item and whether the queue should hand out a downloader for it. It needs a tweet
// id, no pending mark, and either no stored text or a refresh.
struct PendingCase {
    const char* name;
    bool hasTweetId;
    bool pending;
    bool hasText;
    bool refresh;
    bool expectDownloader;
};

class TweetDownloaderForItem : public ::testing::TestWithParam<PendingCase> {
protected:
    void SetUp() override { forgetTwitterCredentials(); }
};

TEST_P(TweetDownloaderForItem, IsHandedOutOnlyWhenThereIsSomethingToFetch)
{
    const PendingCase c = GetParam();
    // With a token in place, a refusal can only come from the item's state and not from missing
    // credentials.
    RLY::setAuthValue("t", "appAccessToken", TweetDownloader::kSharerId);
    Item item(QVariantMap{{"unique_id", 3}});
    if (c.hasTweetId)
        item.setMeta("5", 1);
    if (c.pending)
        item.setMeta("1", 7);
    if (c.hasText)
        item.setMeta("words", 2);
    auto downloader = OfflineQueue::mainQueue()->getTweetDownloaderForItem(item, c.refresh);
    EXPECT_EQ(bool(downloader), c.expectDownloader);
    if (c.expectDownloader) {
        // The queue marks the passed item itself as pending when it hands out a downloader, so
        // that a second request for it gets none.
        EXPECT_EQ(item.getMeta(7).toString(), "1");
    }
    // A downloader handed out is run or cancelled, as the queue's callers do: either ends the item's pending mark.
    if (downloader)
        downloader->cancel();
}

INSTANTIATE_TEST_SUITE_P(Table, TweetDownloaderForItem,
                         ::testing::Values(PendingCase{"fresh", true, false, false, false, true},
                                           PendingCase{"noTweetId", false, false, false, false, false},
                                           PendingCase{"pending", true, true, false, false, false},
                                           PendingCase{"storedNoRefresh", true, false, true, false, false},
                                           PendingCase{"storedRefresh", true, false, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The devserver's outside services as the demo mounts them: its settings name the Twitter fake and the demo
// consumer, with which an application token is fetched and the demo site's tweet read, its author's picture too.
TEST(DemoTwitter, TheDemoTweetIsReadWithTheConsumerTheSettingsName)
{
    test::startWithAnEmptyList();
    forgetTwitterCredentials();
    devserver::DevServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ASSERT_GT(server.mountDemoServices(), 0);
    test::SettingsOverrides overrides;
    // The settings name the services mounted above, so mounting comes first. They have to be in
    // force before the consumer key is read.
    ASSERT_TRUE(overrides.set(server.loopbackSettings()));
    ASSERT_FALSE(TweetDownloader::consumerKey().isEmpty());

    // Empty until the handler has run, which keeps "no answer yet" apart from an answer with an
    // empty token.
    std::optional<QString> token;
    TweetDownloader::fetchAppAccessTokenWithHandler([&](const QString& t, const QString&) { token = t; });
    ASSERT_TRUE(test::waitUntil([&] { return token.has_value(); }, 8000));
    ASSERT_FALSE(token->isEmpty());
    ASSERT_TRUE(TweetDownloader::canDownloadTweets());

    auto downloader = std::make_shared<TweetDownloader>(tweetItem("4242"));
    downloader->start();
    const Item stored = downloader->item();
    EXPECT_TRUE(stored.getMeta(10).toString().startsWith("Saved three long reads")) << stored.getMeta(10).toString().toStdString();
    EXPECT_EQ(stored.getMeta(5).toString(), "Stowaway");
    const QString picture = server.serviceBaseUrl("twitter") + "/profile_images/stowaway_reasonably_small.png";
    EXPECT_EQ(stored.getMeta(6).toString(), picture);
    const AssetPtr face = Asset::assetFromUrl(picture);
    ASSERT_TRUE(face);
    EXPECT_TRUE(QFile::exists(face->localPath()));
    // Drained while the server and the changed settings still exist; both go away at the end of
    // the test.
    test::drainOfflineWork();
    forgetTwitterCredentials();
}

// The queue remembers which items' tweets it stored, so an item's second view does not fetch it again. Clearing
// the offline files (also part of a sign-out, after which the next account's items reuse the same local ids)
// deletes those tweets: each item's tweet is fetched again.
TEST(StoredTweets, AreFetchedAgainAfterTheOfflineFilesWereCleared)
{
    forgetTwitterCredentials();
    OfflineQueueServices::install();
    RLY::setAuthValue("t", "appAccessToken", TweetDownloader::kSharerId);
    OfflineQueue* queue = OfflineQueue::mainQueue();
    Item item(QVariantMap{{"unique_id", 5}});
    item.setMeta("5", 1);
    auto first = queue->getTweetDownloaderForItem(item, false);
    ASSERT_TRUE(first);
    // Tells the queue that item 5's tweet was stored. No download runs and no server is needed,
    // since only the queue's memory is tested.
    queue->tweetDownloadEnded(5, true);
    // A new item without text or pending mark: nothing in it speaks against a download, so the
    // refusal comes from what the queue remembers.
    Item secondView(QVariantMap{{"unique_id", 5}});
    secondView.setMeta("5", 1);
    EXPECT_FALSE(queue->getTweetDownloaderForItem(secondView, false)) << "stored once, not fetched again";

    bool cleared = false;
    int key = 0;
    // `key` only lends its address as the observer's identity. The notification is waited for
    // because clearing may go on after clearOfflineFiles has returned.
    NotificationCenter::defaultCenter().addObserver(&key, "cacheWasCleared", nullptr, [&](const Notification&) { cleared = true; });
    AssetManager::clearOfflineFiles();
    ASSERT_TRUE(test::waitUntil([&] { return cleared; }, 8000));
    NotificationCenter::defaultCenter().removeObserver(&key);

    Item afterClearing(QVariantMap{{"unique_id", 5}});
    afterClearing.setMeta("5", 1);
    auto again = queue->getTweetDownloaderForItem(afterClearing, false);
    EXPECT_TRUE(again) << "the stored tweet went with the offline files";
    if (again)
        again->cancel();
    forgetTwitterCredentials();
    ListServices::setShared(nullptr);
}

} // namespace
