// The devserver Twitter fake's writes (post, retweet, favourite) as the screens' tests will drive them: a user's
// OAuth signature is needed, repeated writes fail as the service fails them, and injected failures are real
// non-2xx answers.
#include "support/servers/TwitterApi.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QUrl>

namespace {

// Starts the fake with one tweet, 42, and with the same consumer, user and application credentials
// that `post` uses. If the two sides differ, the writes are refused for their credentials and not
// for the reason under test.
class TwitterWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        twitter.setConsumer("ck", "cs");
        twitter.setUserToken("ut", "us");
        twitter.setBearerToken("app-token");
        twitter.addTweet("42", R"({"id_str":"42","text":"hello"})");
        ASSERT_TRUE(twitter.start());
    }

    // A POST of form fields signed with the user's token (or, with `bearer`, with the application token).
    httplib::Result post(const QString& path, const QMap<QString, QString>& fields, bool bearer = false)
    {
        const QString url = twitter.baseUrl() + path;
        QMap<QString, QString> oauth{{"oauth_consumer_key", "ck"},
                                     {"oauth_token", "ut"},
                                     {"oauth_nonce", QString::number(++nonce) + "n"},
                                     {"oauth_timestamp", QString::number(QDateTime::currentSecsSinceEpoch())},
                                     {"oauth_signature_method", "HMAC-SHA1"},
                                     {"oauth_version", "1.0"}};
        // The signature covers the OAuth fields and the form fields together, so both go into
        // `all`. The signature itself is added to `oauth` only afterwards, since it cannot cover
        // itself. The header then carries just the OAuth fields and the body just the form.
        QMap<QString, QString> all = oauth;
        all.insert(fields);
        oauth.insert("oauth_signature", devserver::oauthSignature("POST", url, all, "cs", "us"));
        QStringList header;
        for (auto it = oauth.cbegin(); it != oauth.cend(); ++it)
            header << it.key() + "=\"" + devserver::oauthEncode(it.value()) + '"';
        QStringList body;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            body << devserver::oauthEncode(it.key()) + '=' + devserver::oauthEncode(it.value());
        httplib::Client client("127.0.0.1", QUrl(url).port());
        const httplib::Headers headers{{"Authorization", bearer ? "Bearer app-token" : ("OAuth " + header.join(", ")).toStdString()}};
        return client.Post(path.toStdString(), headers, body.join('&').toStdString(), "application/x-www-form-urlencoded");
    }

    // Reads the service's own code, which says more than the HTTP status:
    // {"errors":[{"code":187}]} gives 187. The result must hold an answer.
    static int errorCode(const httplib::Result& r)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("errors").toArray()[0].toObject()
            .value("code").toInt();
    }

    test::TwitterApi twitter;
    int nonce = 0;
};

TEST_F(TwitterWritesTest, PostingStoresTheTweetAndRefusesADuplicate)
{
    // The quotes and the line break have to survive the form's escaping on the way in and the
    // JSON's on the way out.
    auto r = post("/1.1/statuses/update.json", {{"status", "Reading \"later\"\nnow"}, {"in_reply_to_status_id", "42"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const QJsonObject tweet = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    EXPECT_EQ(tweet.value("text").toString(), "Reading \"later\"\nnow");
    EXPECT_EQ(tweet.value("in_reply_to_status_id_str").toString(), "42");
    EXPECT_EQ(twitter.posts(), QList<QString>{"Reading \"later\"\nnow"});

    // The same text again is refused with code 187, while a text of only a space is a bad request.
    r = post("/1.1/statuses/update.json", {{"status", "Reading \"later\"\nnow"}});
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(errorCode(r), 187);
    EXPECT_EQ(post("/1.1/statuses/update.json", {{"status", " "}})->status, 400);
}

// Each write is sent twice. The second finds the state already changed and fails with a code of
// its own: 327 for a retweet, 139 for a favourite. Removing a favourite that is no longer there
// gives 404, as does retweeting the unknown tweet 7.
TEST_F(TwitterWritesTest, RetweetAndFavouriteChangeStateOnceEach)
{
    EXPECT_EQ(post("/1.1/statuses/retweet/42.json", {})->status, 200);
    EXPECT_TRUE(twitter.isRetweeted("42"));
    auto again = post("/1.1/statuses/retweet/42.json", {});
    EXPECT_EQ(again->status, 403);
    EXPECT_EQ(errorCode(again), 327);
    EXPECT_EQ(post("/1.1/statuses/retweet/7.json", {})->status, 404);

    EXPECT_EQ(post("/1.1/favorites/create.json", {{"id", "42"}})->status, 200);
    EXPECT_TRUE(twitter.isFavorited("42"));
    EXPECT_EQ(errorCode(post("/1.1/favorites/create.json", {{"id", "42"}})), 139);
    EXPECT_EQ(post("/1.1/favorites/destroy.json", {{"id", "42"}})->status, 200);
    EXPECT_FALSE(twitter.isFavorited("42"));
    EXPECT_EQ(post("/1.1/favorites/destroy.json", {{"id", "42"}})->status, 404);
}

TEST_F(TwitterWritesTest, WritesNeedTheUserAndInjectedFailuresAreRealErrors)
{
    EXPECT_EQ(post("/1.1/favorites/create.json", {{"id", "42"}}, true)->status, 403);  // the app acts for no user
    EXPECT_FALSE(twitter.isFavorited("42"));
    // The injected failure must leave the tweet as it was. Had it counted as a retweet, the next
    // try would be refused as a repeat with 403 instead of answering 200.
    twitter.failNextWrites(1, 503);
    EXPECT_EQ(post("/1.1/statuses/retweet/42.json", {})->status, 503);
    EXPECT_FALSE(twitter.isRetweeted("42"));
    EXPECT_EQ(post("/1.1/statuses/retweet/42.json", {})->status, 200);  // only the next one failed
    // Refused and failed writes count too: the one with the application token, the injected 503
    // and the final success make three.
    EXPECT_EQ(twitter.writeCount(), 3);
}

} // namespace
