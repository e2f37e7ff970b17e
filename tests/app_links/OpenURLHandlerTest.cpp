// URLs other apps open: what each form asks for, and where a link for the list goes (the list host's
// "openURL", or kept until the list page boots).
#include "app/STWOpenURLHandler.h"

#include "data/services/WebAppHostServices.h"

#include <gtest/gtest.h>

namespace {

using Kind = STWIncomingURL::Kind;

// One table row: a URL and what classifying it must give. The defaults let a row stop after its
// kind. The token and redirect are compared only for AuthorizationRequest and the success flag
// only for ReverseAuthorization, so a value set in a row of another kind goes unchecked.
struct UrlCase {
    const char* name;
    const char* url;
    Kind kind;
    const char* requestToken = nullptr; // AuthorizationRequest: expected token (null: none)
    const char* redirect = "";          // AuthorizationRequest: expected redirect URL
    bool success = false;               // ReverseAuthorization
};

class IncomingUrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IncomingUrlTable, ReadsWhatTheUrlAsksFor)
{
    const UrlCase& c = GetParam();
    // The two ids passed here decide which sign-on schemes count as ours: with "123456", fb123456
    // is FacebookSignOn while fb999 is Ignored, and "consumerkey" matches en-consumerkey. Changing
    // either means changing those rows too.
    const STWIncomingURL got = STWOpenURLHandler::classify(QUrl(QString::fromUtf8(c.url)), "123456", "consumerkey");
    EXPECT_EQ(got.kind, c.kind) << c.url;
    if (c.kind == Kind::AuthorizationRequest) {
        if (c.requestToken) {
            EXPECT_EQ(got.requestToken, QString::fromUtf8(c.requestToken));
        } else {
            // A missing token must be a null string; an empty one would fail here.
            EXPECT_TRUE(got.requestToken.isNull());
        }
        // A row without a redirect expects the empty URL, which is also what a redirect_uri that
        // decodes to a single space must give.
        EXPECT_EQ(got.redirectURL, QUrl(QString::fromUtf8(c.redirect)));
    }
    if (c.kind == Kind::ReverseAuthorization) {
        EXPECT_EQ(got.reverseSuccess, c.success);
    }
}

// Query values are compared decoded: abc%2B1 becomes "abc+1", and the redirect's own ? and = stay
// encoded in the row so that they remain part of its value. The reverse rows mark the boundary:
// "reverse/denied" is an answer with success false, but "reverse" and "reverse/" have no second
// component and are list links. Each row's name becomes part of the test name, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, IncomingUrlTable,
    ::testing::Values(
        UrlCase{"authorizeWithTokenAndRedirect",
                "stowly-oauth-v1:///authorize?request_token=abc%2B1&redirect_uri=otherapp%3A%2F%2Fdone%3Fx%3D1",
                Kind::AuthorizationRequest, "abc+1", "otherapp://done?x=1"},
        UrlCase{"authorizeUnderAHost", "stowly://x/authorize?request_token=t", Kind::AuthorizationRequest, "t"},
        UrlCase{"authorizeWithoutToken", "marginote:///authorize", Kind::AuthorizationRequest, nullptr},
        UrlCase{"authorizeWithARedirectThatIsNoUrl", "stowly:///authorize?request_token=t&redirect_uri=%20",
                Kind::AuthorizationRequest, "t", ""},
        UrlCase{"reverseSuccess", "stowly://reverse/success", Kind::ReverseAuthorization, nullptr, "", true},
        UrlCase{"reverseFailure", "stowly://reverse/denied", Kind::ReverseAuthorization, nullptr, "", false},
        UrlCase{"reverseWithoutSecondComponentIsALink", "stowly://reverse", Kind::ListLink},
        UrlCase{"reverseWithOnlyASlashIsALink", "stowly://reverse/", Kind::ListLink},
        UrlCase{"otherHostWithPathIsALink", "stowly://add/success", Kind::ListLink},
        UrlCase{"plainLink", "stowly://open?url=http%3A%2F%2Fexample.com%2Fa", Kind::ListLink},
        UrlCase{"oldScheme", "marginote://item/42", Kind::ListLink},
        UrlCase{"facebookReturn", "fb123456://authorize#access_token=x", Kind::FacebookSignOn},
        UrlCase{"otherFacebookApp", "fb999://authorize", Kind::Ignored},
        UrlCase{"evernoteReturn", "en-consumerkey://response?oauth_token=x", Kind::EvernoteSignOn},
        UrlCase{"webAddress", "https://example.com/authorize", Kind::Ignored},
        UrlCase{"lookalikeScheme", "stowlyx://reverse/success", Kind::Ignored},
        UrlCase{"empty", "", Kind::Ignored}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

// Records what the handler passes to its callbacks, so a test can tell where each URL ended up.
class OpenUrlDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is read at each call, so a test brings the list up midway just by assigning the
        // member.
        handler.setListHostProvider([this] { return host; });
        handler.setAuthorizationRequestHandler([this](const QString& token, const QUrl& redirect) {
            authorizations.append({token, redirect});
        });
        handler.setReverseAuthorizationHandler([this](const QUrl& url) { reverse.append(url); });
    }

    STWOpenURLHandler handler;
    // Null until a test assigns it, which stands for a list that is not up yet.
    std::shared_ptr<HeadlessWebAppHost> host;
    QList<QPair<QString, QUrl>> authorizations;
    QList<QUrl> reverse;
};

TEST_F(OpenUrlDispatch, ALinkWaitsForTheListAndIsDeliveredOnce)
{
    const QUrl link("stowly://open?url=http%3A%2F%2Fexample.com%2Fa");
    // Without a host the call returns false and the link is kept as the launched URL.
    EXPECT_FALSE(handler.openURL(link, "browser"));
    EXPECT_EQ(handler.launchedURL(), link);

    host = std::make_shared<HeadlessWebAppHost>("list", "mobile.html");
    ASSERT_TRUE(handler.deliverLaunchedURL(*host));
    // An assertion that stops the test, because the next lines index into the list.
    ASSERT_EQ(host->postedNotifications().size(), 1);
    EXPECT_EQ(host->postedNotifications()[0].name, "openURL");
    EXPECT_EQ(host->postedNotifications()[0].object.toMap().value("url").toString(), link.toString());
    EXPECT_TRUE(handler.launchedURL().isEmpty());
    EXPECT_FALSE(handler.deliverLaunchedURL(*host)); // the list boots again: nothing twice

    // With the list up, a link goes straight to it.
    handler.openURL(QUrl("stowly://second"));
    // The first notification is still counted, so the second link makes two.
    ASSERT_EQ(host->postedNotifications().size(), 2);
    EXPECT_EQ(host->postedNotifications()[1].object.toMap().value("url").toString(), "stowly://second");
    EXPECT_TRUE(handler.launchedURL().isEmpty());
}

TEST_F(OpenUrlDispatch, AuthorizationAndReverseAnswersReachTheirScreensNotTheList)
{
    // The list is up from the start, so a URL sent to it by mistake would show among its
    // notifications instead of being kept.
    host = std::make_shared<HeadlessWebAppHost>("list", "mobile.html");
    handler.openURL(QUrl("stowly-oauth-v1:///authorize?request_token=tok&redirect_uri=app%3A%2F%2Fback"));
    handler.openURL(QUrl("stowly://reverse/success?state=s1"));
    handler.openURL(QUrl("stowly://reverse/nope"));
    handler.openURL(QUrl("https://example.com/"));
    ASSERT_EQ(authorizations.size(), 1);
    EXPECT_EQ(authorizations[0].first, "tok");
    EXPECT_EQ(authorizations[0].second, QUrl("app://back"));
    // The whole answer goes on, its state with it.
    EXPECT_EQ(reverse, QList<QUrl>({QUrl("stowly://reverse/success?state=s1"), QUrl("stowly://reverse/nope")}));
    // This covers the web address as well: it reaches neither callback, is not posted to the list
    // and is not kept for later.
    EXPECT_TRUE(host->postedNotifications().isEmpty());
    EXPECT_TRUE(handler.launchedURL().isEmpty());
}

} // namespace
