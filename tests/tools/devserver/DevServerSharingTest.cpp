// What sharing needs of the server: the download page "/go" and the other apps' pages "/app/<name>" on the site
// the settings name, the stand-ins for submission pages and other apps, the article-view report kept for the
// signed-in account only, and outside services' fakes mounted under "/svc/<name>/" with what each received
// listed (secrets masked) and their settings handed to the application.
#include "DevServerFixture.h"

#include "devserver/ServiceFake.h"

#include <QUrl>

namespace devtest {
namespace {

// A fake that wants "Authorization: Bearer letmein" and echoes what it was sent.
class EchoFake : public devserver::ServiceFake {
public:
    // The name doubles as the mount point and the key the server looks the fake up by, so the
    // mounting test passes its own to try names that are refused.
    explicit EchoFake(QString name = QStringLiteral("echo")) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    // The base address comes without a trailing slash, so a path is appended directly:
    // ".../svc/echo" becomes ".../svc/echo/api".
    QJsonObject settings(const QString& base) const override { return {{"EchoAPIBaseURL", base + "/api"}}; }
    // This text is meant to be read by whoever tries the service, so the listing shows its
    // password as it stands, while the same word in a request's Authorization header is masked.
    QString signIn() const override { return QStringLiteral("user echo, password letmein"); }
    // Credentials are checked before the path or method is looked at, so a request without them
    // gets 401 wherever it goes under the mount point.
    devserver::ServiceReply handle(const devserver::ServiceRequest& r) override
    {
        // Header names are looked up in lower case however the client wrote them, and the value
        // must match whole, with the "Bearer " prefix.
        if (r.headers.value("authorization") != "Bearer letmein")
            return {401, R"({"error":"bad credentials"})", "application/json", {}};
        // The first test sends "note" in the query and "text" in the form body, so the echo shows
        // that value() finds both. Only the length of "text" goes back, which is enough to notice
        // a body cut short.
        const QJsonObject echoed{{"method", r.method}, {"path", r.path}, {"note", r.value("note")},
                                 {"size", r.value("text").size()}};
        // The extra header lets the test see that a fake's own reply headers reach the client and
        // not just its status and body.
        return {200, QJsonDocument(echoed).toJson(QJsonDocument::Compact), "application/json", {{"X-Echo", "1"}}};
    }

private:
    QString m_name;
};

// What a test needs from one reply. A status of 0 means that no reply came, as no HTTP answer
// carries that number.
struct Answer {
    int status = 0;
    QByteArray body;
    QString header;
};

// Sends one request over a new connection. Leave "authorised" true to pass the fake's credential
// check; the server's own pages ignore the matter in these tests.
Answer send(devserver::DevServer& server, const std::string& method, const QString& path, const QByteArray& form = {},
            bool authorised = true)
{
    httplib::Client http("127.0.0.1", server.port());
    httplib::Headers headers;
    if (authorised)
        headers.emplace("Authorization", "Bearer letmein");
    // Any method other than GET and PUT goes out as a POST, and a GET drops the form, so data for
    // a GET has to be in the path's query.
    httplib::Result res = method == "GET" ? http.Get(path.toStdString(), headers)
                        : method == "PUT" ? http.Put(path.toStdString(), headers, form.toStdString(),
                                                     "application/x-www-form-urlencoded")
                                          : http.Post(path.toStdString(), headers, form.toStdString(),
                                                      "application/x-www-form-urlencoded");
    // Reading a failed result would be invalid. The default Answer makes the caller's status check
    // fail instead.
    if (!res)
        return {};
    // A missing X-Echo header gives an empty string, so a reply that lost it differs from "1".
    return {res->status, QByteArray::fromStdString(res->body), QString::fromStdString(res->get_header_value("X-Echo"))};
}

// Sends four requests below "/svc/", three of them to the fake, then compares the server's own
// record with the listing in both its forms. The order matters: the record is checked by position,
// and the listing requests must come after the traffic they show.
TEST_F(DevServerTest, AFakeAnswersUnderItsMountPointAndTheListingShowsWhatItReceived)
{
    ASSERT_TRUE(server.mountService(std::make_unique<EchoFake>()));
    EXPECT_EQ(server.mountedServices(), QStringList{"echo"});
    const QString base = server.serviceBaseUrl("echo");
    EXPECT_EQ(base, server.baseUrl() + "/svc/echo");

    // A form over the HTTP library's own form limit reaches the fake whole.
    const QString longText(20000, QChar('w'));
    const Answer posted = send(server, "POST", "/svc/echo/api/notes?note=first",
                               "text=" + longText.toUtf8() + "&password=hunter2");
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QJsonObject echoed = QJsonDocument::fromJson(posted.body).object();
    // The fake sees the path below its mount point, without "/svc/echo" and without the query, so
    // it can be written as if it stood at the root of its own host.
    EXPECT_EQ(echoed.value("path").toString(), "/api/notes");
    EXPECT_EQ(echoed.value("note").toString(), "first");
    EXPECT_EQ(echoed.value("size").toInt(), 20000);
    EXPECT_EQ(posted.header, "1");
    EXPECT_EQ(send(server, "PUT", "/svc/echo/api/notes/1", "note=second").status, 200);
    // The fake itself refuses this one, so it still counts as received and appears below as the
    // third request, with the path "/".
    EXPECT_EQ(send(server, "GET", "/svc/echo/", {}, false).status, 401) << "the fake checks credentials";
    // No fake has this name, so the server answers 404 itself and the request is in no fake's
    // record.
    EXPECT_EQ(send(server, "GET", "/svc/nothing/here").status, 404);

    const QList<devserver::RecordedRequest> got = server.serviceRequests("echo");
    // The size must hold before the entries are read by index. It is three: the POST, the PUT and
    // the refused GET.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/api/notes");
    EXPECT_EQ(got[0].param("note"), "first");
    // The record kept for tests holds the real value; masking happens only when the listing is
    // written out.
    EXPECT_EQ(got[0].param("password"), "hunter2");
    EXPECT_EQ(got[0].headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got[1].method, "PUT");
    EXPECT_EQ(got[2].path, "/");

    // The listing: every fake with its sign-in and what it received, secrets masked.
    const Answer listing = send(server, "GET", "/svc/?format=json");
    ASSERT_EQ(listing.status, 200);
    const QJsonArray services = QJsonDocument::fromJson(listing.body).object().value("services").toArray();
    ASSERT_EQ(services.size(), 1);
    const QJsonObject echo = services[0].toObject();
    EXPECT_EQ(echo.value("signIn").toString(), "user echo, password letmein");
    EXPECT_EQ(echo.value("settings").toObject().value("EchoAPIBaseURL").toString(), base + "/api");
    const QJsonArray received = echo.value("received").toArray();
    ASSERT_EQ(received.size(), 3);
    const QJsonObject first = received[0].toObject();
    EXPECT_EQ(first.value("headers").toObject().value("authorization").toString(), "(hidden)");
    // Parameters are listed as [name, value] pairs, so the pair is searched for and its position
    // does not matter.
    bool passwordHidden = false;
    for (const QJsonValue& p : first.value("params").toArray())
        passwordHidden |= p.toArray().at(0).toString() == "password" && p.toArray().at(1).toString() == "(hidden)";
    EXPECT_TRUE(passwordHidden);
    // The whole body is searched, since the password could also slip out through another field,
    // such as a raw copy of the form.
    EXPECT_FALSE(listing.body.contains("hunter2"));
    const Answer page = send(server, "GET", "/svc/");
    EXPECT_EQ(page.status, 200);
    // Finding the path first proves that the page lists the requests; an empty page would pass the
    // password check too.
    EXPECT_TRUE(page.body.contains("/api/notes"));
    EXPECT_FALSE(page.body.contains("hunter2"));
    // The listing can only be read: a POST to it is refused with 405 and not taken as a request to
    // a fake.
    EXPECT_EQ(send(server, "POST", "/svc/", "x=1").status, 405);
}

// mountService() reports refusal by returning false. A name becomes part of a URL path, so spaces
// and "../" are refused, as are a null fake and a name already in use.
TEST_F(DevServerTest, FakesNeedAPlainFreeNameAndTheirSettingsReachTheApplication)
{
    EXPECT_FALSE(server.mountService(std::make_unique<EchoFake>("Bad Name")));
    EXPECT_FALSE(server.mountService(std::make_unique<EchoFake>("../up")));
    EXPECT_FALSE(server.mountService(nullptr));
    ASSERT_TRUE(server.mountService(std::make_unique<EchoFake>("echo")));
    EXPECT_FALSE(server.mountService(std::make_unique<EchoFake>("echo"))) << "taken";
    // An unknown name gives an empty address, not one that would lead to a 404.
    EXPECT_TRUE(server.serviceBaseUrl("other").isEmpty());
    EXPECT_EQ(server.serviceSignIns(), (QList<QPair<QString, QString>>{{"echo", "user echo, password letmein"}}));
    // The settings handed to the application combine the server's own entries, such as WebBaseURL,
    // with those of each mounted fake.
    const QJsonObject settings = server.loopbackSettings();
    EXPECT_EQ(settings.value("EchoAPIBaseURL").toString(), server.baseUrl() + "/svc/echo/api");
    EXPECT_EQ(settings.value("WebBaseURL").toString(), server.baseUrl());
}

TEST_F(DevServerTest, EveryBuiltInFakeMountsUnderItsOwnName)
{
    // The result counts the fakes newly mounted by this call, which is why it equals the full
    // number here and 0 the second time.
    const int mounted = server.mountDemoServices();
    EXPECT_EQ(mounted, int(devserver::builtInServiceFakes().size()));
    EXPECT_EQ(server.mountedServices().size(), mounted);
    EXPECT_EQ(server.mountDemoServices(), 0) << "a second mount finds every name taken";
}

// The pages a share leads to, on the web site the loopback settings name ("{web}" and "{former}").
struct SharePageCase {
    // Also used as the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    QString path;
    int status;
    QString shows;     // text the page holds
    QString notShown;  // text it must not hold (empty: none)
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const SharePageCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharePages : public DevServerTest, public ::testing::WithParamInterface<SharePageCase> {};

TEST_P(SharePages, AreServedWhereTheSettingsPointTheApplication)
{
    const SharePageCase& c = GetParam();
    // A repeated mount would return 0, so this also relies on each case starting with a server
    // that has no fakes yet.
    ASSERT_GT(server.mountDemoServices(), 0);
    const QJsonObject settings = server.loopbackSettings();
    QString path = c.path;
    // Only the path part of the setting is kept, because page() asks this server anyway. A base
    // address without a path turns "{web}/go" into "/go".
    path.replace("{web}", QUrl(settings.value("WebBaseURL").toString()).path());
    path.replace("{former}", QUrl(settings.value("FormerWebBaseURL").toString()).path());
    const Reply r = client.page(path);
    EXPECT_EQ(r.httpStatus, c.status) << r.body.toStdString();
    if (!c.shows.isEmpty()) {
        EXPECT_TRUE(r.body.contains(c.shows.toUtf8())) << r.body.toStdString();
    }
    // The guard is needed: every body contains the empty string, so without it a case with no
    // forbidden text would fail.
    if (!c.notShown.isEmpty()) {
        EXPECT_FALSE(r.body.contains(c.notShown.toUtf8())) << r.body.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SharePages,
    ::testing::Values(SharePageCase{"Download", "{former}/go", 200, "Get Stowly", ""},
                      SharePageCase{"DownloadFromMail", "{former}/go?src=email", 200, "link from email", ""},
                      SharePageCase{"DownloadSourceEscaped", "{web}/go?src=%3Cb%3E", 200, "Get Stowly", "<b>"},
                      SharePageCase{"AppOnTheSite", "{web}/app/drafts", 200, "Drafts works with Stowly", ""},
                      SharePageCase{"AppOnTheFormerSite", "{former}/app/tweetbotipad", 200, "Tweetbot for iPad", ""},
                      SharePageCase{"AppNameInCapitals", "{former}/app/Twitterrific", 200, "Twitterrific", ""},
                      SharePageCase{"UnlistedAppByItsName", "{web}/app/newapp", 200, "newapp works", ""},
                      SharePageCase{"AppNameWithMarkup", "{web}/app/%3Cscript%3E", 404, "App not found", "<script>"},
                      SharePageCase{"NoAppName", "{web}/app/", 404, "App not found", ""},
                      SharePageCase{"Redirect", "{web}/redirect?url=https%3A%2F%2Fnews.example%2Fa", 302, "", ""},
                      // The stand-ins for the submission pages and the other apps show what they received
                      // (escaped, control characters visible) and answer a bad request clearly.
                      SharePageCase{"SubmissionFields", "/svc/submit/digg/submit?phase=2&title=%3Cb%3EA%20%26%20B", 200,
                                    "<tr><th>title</th><td>&lt;b&gt;A &amp; B</td></tr>", "<b>A"},
                      SharePageCase{"SubmissionControlCharacters", "/svc/submit/reddit/submit.compact?title=A%07B", 200,
                                    "<td>A\\u0007B</td>", ""},
                      SharePageCase{"SubmissionUnknownSite", "/svc/submit/elsewhere/submit?title=x", 404,
                                    "no submission page", ""},
                      SharePageCase{"WhatAnAppReceived",
                                    "/svc/apps/drafts?url=drafts%3A%2F%2Fx-callback-url%2Fcreate%3Ftext%3DA%2520%2526%2520B",
                                    200, "<tr><th>text</th><td>A &amp; B</td></tr>", ""},
                      SharePageCase{"AppWithoutAnAddress", "/svc/apps/drafts", 400, "holds no address", ""},
                      SharePageCase{"AppPathTooDeep", "/svc/apps/drafts/more?url=drafts%3A%2F%2Fx", 404, "No such app", ""}),
    [](const ::testing::TestParamInfo<SharePageCase>& info) { return std::string(info.param.name); });

TEST_F(DevServerTest, AnArticleViewReportIsKeptForTheSignedInAccountOnly)
{
    const QString url = "https://news.example/story?id=7&lang=en";
    const Reply ok = client.call("reportArticleView", "url=" + escape(url));
    ASSERT_EQ(ok.httpStatus, 200) << ok.error.toStdString();
    EXPECT_EQ(ok.json.value("status").toInt(), 1);
    EXPECT_EQ(server.reportedArticleViews("alice"), QStringList{url});
    EXPECT_EQ(server.requestCount("reportArticleView"), 1);

    // Without credentials, with a wrong signature or without a web address: refused, nothing kept.
    Client signedOut{server};
    EXPECT_EQ(signedOut.call("reportArticleView", "url=" + escape(url)).httpStatus, 401);
    // This client has the fixture's valid token and only the secret is wrong, so the 401 can come
    // only from the signature check.
    Client forged{server};
    forged.token = token;
    forged.secret = "not-the-secret";
    EXPECT_EQ(forged.call("reportArticleView", "url=" + escape(url)).httpStatus, 401);
    EXPECT_EQ(client.call("reportArticleView", "url=").httpStatus, 400);
    EXPECT_EQ(client.call("reportArticleView", "url=" + escape("javascript:alert(1)")).httpStatus, 400);
    // Four refused calls later the list still has its single entry.
    EXPECT_EQ(server.reportedArticleViews("alice"), QStringList{url});

    // Another account's reports are its own; the account page lists the user's, escaped.
    const QString bobToken = server.addAccount("bob", "b0b-pass");
    Client bob{server};
    bob.token = bobToken;
    const QString bobUrl = "https://news.example/<odd>";
    ASSERT_EQ(bob.call("reportArticleView", "url=" + escape(bobUrl)).httpStatus, 200);
    EXPECT_EQ(server.reportedArticleViews("alice"), QStringList{url});
    EXPECT_EQ(server.reportedArticleViews("bob"), QStringList{bobUrl});
    // Signing in through the form gives a session cookie. Only the part before the first ";" is
    // sent back, since the attributes after it are not part of a Cookie header.
    const Reply signIn = client.page("/goto?page=account", "username=bob&password=b0b-pass");
    const Reply account = client.page("/account", {}, signIn.setCookie.section(';', 0, 0));
    EXPECT_TRUE(account.body.contains("Article views you reported")) << account.body.toStdString();
    EXPECT_TRUE(account.body.contains("news.example/&lt;odd&gt;"));
    // The cookie decides whose page is shown: it is bob's, so alice's story must be absent
    // although her client fetched the page.
    EXPECT_FALSE(account.body.contains("story?id=7"));
}

} // namespace
} // namespace devtest
