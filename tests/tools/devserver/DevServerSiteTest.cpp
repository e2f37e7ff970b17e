// The web site's pages: the signed-in "goto" page, the account page behind it, the password reset, the
// authorization page for other apps, the redirect link and the report page.
#include "DevServerFixture.h"

namespace devtest {
namespace {

QByteArray form(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields)
        body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return body;
}

QString sessionCookie(const Reply& r)
{
    return r.setCookie.section(';', 0, 0);
}

struct GotoCase {
    const char* name;
    QString page;      // the "page" query value ("{base}" is replaced by the server's address)
    QString username;
    QString password;
    int status;
    QString location;  // expected redirect target; empty: none
};

void PrintTo(const GotoCase& c, std::ostream* os)
{
    *os << c.name;
}

class GotoTest : public DevServerTest, public ::testing::WithParamInterface<GotoCase> {};

TEST_P(GotoTest, PostedCredentialsLeadToThePageOfThisSiteOrAreRefused)
{
    const GotoCase& c = GetParam();
    const QString page = QString(c.page).replace("{base}", server.baseUrl());
    const Reply r = client.page("/goto?page=" + escape(page), form({{"username", c.username}, {"password", c.password}}));
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.httpStatus, c.status);
    EXPECT_EQ(r.location, c.location);
    EXPECT_EQ(r.setCookie.isEmpty(), c.status != 302);
    EXPECT_TRUE(r.contentType.startsWith("text/html"));
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, GotoTest,
    ::testing::Values(
        GotoCase{"GoodCredentialsAbsolutePage", "{base}/account", "alice", "p&ss=word", 302, "/account"},
        GotoCase{"GoodCredentialsPathWithQuery", "account?tab=apps", "alice", "p&ss=word", 302, "/account?tab=apps"},
        GotoCase{"ByEmail", "account", "alice@example.com", "p&ss=word", 302, "/account"},
        GotoCase{"ProtocolRelativeStaysHere", "//evil.example/x", "alice", "p&ss=word", 302, "/evil.example/x"},
        GotoCase{"WrongPassword", "account", "alice", "nope", 401, ""},
        GotoCase{"UnknownUser", "account", "mallory", "p&ss=word", 401, ""},
        GotoCase{"NoPasswordShowsTheForm", "account", "alice", "", 200, ""},
        GotoCase{"OtherHostRefused", "https://evil.example/account", "alice", "p&ss=word", 400, ""}),
    [](const ::testing::TestParamInfo<GotoCase>& info) { return std::string(info.param.name); });

// The site's account page is where a phone user reads the mails the site sent: each confirmation mail with its
// link, which confirms the address once.
TEST_F(DevServerTest, TheAccountPageListsTheMailsWithTheirLinks)
{
    const Reply signIn = client.page("/goto?page=account", form({{"username", "alice"}, {"password", "p&ss=word"}}));
    ASSERT_EQ(signIn.httpStatus, 302);
    EXPECT_FALSE(client.page("/account", {}, sessionCookie(signIn)).body.contains("/confirm/"));
    ASSERT_EQ(client.call("addAlias", "email=" + escape("alice.work@example.org")).status, "200 OK");
    const QStringList links = server.confirmationLinks("alice");
    ASSERT_EQ(links.size(), 1);
    const Reply account = client.page("/account", {}, sessionCookie(signIn));
    EXPECT_TRUE(account.body.contains("alice.work@example.org")) << account.body.toStdString();
    EXPECT_TRUE(account.body.contains(("href=\"" + links.first() + "\"").toUtf8())) << account.body.toStdString();
    EXPECT_EQ(client.page(links.first()).httpStatus, 200);
    EXPECT_EQ(client.page(links.first()).httpStatus, 404) << "a link confirms once";
}

TEST_F(DevServerTest, TheGotoSessionOpensTheAccountPage)
{
    EXPECT_EQ(client.page("/account").location, "/goto?page=account");  // signed out: sent to sign in
    const Reply signIn = client.page("/goto?page=account", form({{"username", "alice"}, {"password", "p&ss=word"}}));
    ASSERT_EQ(signIn.httpStatus, 302);
    EXPECT_TRUE(signIn.setCookie.contains("HttpOnly"));
    const Reply account = client.page("/account", {}, sessionCookie(signIn));
    EXPECT_EQ(account.httpStatus, 200);
    // Each page asked for is counted by method and path, a posted form kept with it.
    EXPECT_EQ(server.requestCount("POST /goto"), 1);
    EXPECT_EQ(server.requestCount("GET /account"), 2);
    EXPECT_EQ(server.lastRequest("POST /goto").param("password"), "p&ss=word");
    EXPECT_EQ(server.lastRequest("POST /goto").param("page"), "account");
    EXPECT_TRUE(account.body.contains("alice@example.com"));
    // Only a name: the form with the name filled in and no error.
    const Reply nameOnly = client.page("/goto?page=account", form({{"username", "alice"}, {"password", ""}}));
    EXPECT_TRUE(nameOnly.body.contains("value=\"alice\"")) << nameOnly.body.toStdString();
    EXPECT_FALSE(nameOnly.body.contains("incorrect"));
    // A failed sign-in shows the form again with the message, the name kept and escaped.
    const Reply bad = client.page("/goto?page=account", form({{"username", "<b>x</b>"}, {"password", "x"}}));
    EXPECT_TRUE(bad.body.contains("incorrect"));
    EXPECT_TRUE(bad.body.contains("&lt;b&gt;x&lt;/b&gt;"));
    EXPECT_FALSE(bad.body.contains("<b>x</b>"));
}

TEST_F(DevServerTest, AuthorizationPageAnswersTheRequestAndReturnsToTheApp)
{
    const qint64 app = server.registerApp("Demo Notes <beta>", "demonotes");
    const QString token = server.issueRequestToken(app, "demonotes://done?x=1");
    const QString query = "/auth/authorize?request_token=" + escape(token) + "&redirect_uri=" + escape("demonotes://done?x=1");
    Reply r = client.page(query);
    ASSERT_EQ(r.httpStatus, 200);
    EXPECT_TRUE(r.body.contains("Demo Notes &lt;beta&gt;"));
    // Another return address than the app's own is refused.
    EXPECT_EQ(client.page("/auth/authorize?request_token=" + escape(token) + "&redirect_uri=" + escape("https://evil.example/")).httpStatus,
              400);

    const QList<QPair<QString, QString>> answer{{"request_token", token}, {"redirect_uri", "demonotes://done?x=1"},
                                                {"approve", "1"}, {"username", "alice"}};
    r = client.page("/auth/authorize", form(answer + QList<QPair<QString, QString>>{{"password", "wrong"}}));
    EXPECT_EQ(r.httpStatus, 401);
    r = client.page("/auth/authorize", form(answer + QList<QPair<QString, QString>>{{"password", "p&ss=word"}}));
    EXPECT_EQ(r.httpStatus, 302);
    EXPECT_EQ(r.location, "demonotes://done?x=1");
    const QJsonArray apps = client.call("getapps", "hash=" + server.getUserHash()).json.value("apps").toArray();
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].toObject().value("id").toString(), QString::number(app));
    // Answered: the page no longer offers it.
    EXPECT_EQ(client.page(query).httpStatus, 400);
}

TEST_F(DevServerTest, RedirectLinkLeadsOnlyToWebPages)
{
    Reply r = client.page("/redirect?url=" + escape("https://news.example/a b?q=1"));
    EXPECT_EQ(r.httpStatus, 302);
    // (The test's HTTP client hands the Location header over decoded.)
    EXPECT_EQ(QUrl(r.location).toString(QUrl::FullyEncoded), "https://news.example/a%20b?q=1");
    EXPECT_EQ(client.page("/redirect?url=" + escape("javascript:alert(1)")).httpStatus, 400);
    EXPECT_EQ(client.page("/redirect").httpStatus, 400);
}

TEST_F(DevServerTest, ForgotAndReportPagesTakeTheirForms)
{
    EXPECT_EQ(client.page("/forgot").httpStatus, 200);
    const Reply known = client.page("/forgot", form({{"email", "alice@example.com"}}));
    const Reply unknown = client.page("/forgot", form({{"email", "nobody@example.com"}}));
    EXPECT_EQ(known.httpStatus, 200);
    // The same words whether or not an account uses the address.
    EXPECT_EQ(QString::fromUtf8(known.body).replace("alice@example.com", "X"),
              QString::fromUtf8(unknown.body).replace("nobody@example.com", "X"));
    EXPECT_EQ(client.page("/forgot", form({{"email", "not an address"}})).httpStatus, 400);

    const Reply report = client.page("/support/report?url=" + escape("https://news.example/story"));
    EXPECT_EQ(report.httpStatus, 200);
    EXPECT_TRUE(report.body.contains("https://news.example/story"));
    EXPECT_EQ(client.page("/support/report", form({{"url", "https://news.example/story"}, {"comment", "no images"}})).httpStatus,
              200);
    EXPECT_EQ(client.page("/support/report", form({{"url", "file:///etc/passwd"}})).httpStatus, 400);
}

} // namespace
} // namespace devtest
