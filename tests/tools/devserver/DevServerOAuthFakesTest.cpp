// The fakes of the services a user lets Stowly act for (App.net, Tumblr, WordPress.com, Buffer), driven over HTTP as the
// application drives them: the authorization page with Allow and Deny and its session cookie, the token calls,
// and the posts with the refusals the sharers must tell apart.
#include "DevServerFixture.h"

#include "devserver/AppDotNetFake.h"
#include "devserver/FacebookDialogFake.h"
#include "devserver/FacebookGraphFake.h"
#include "devserver/GravatarFake.h"
#include "devserver/BufferFake.h"
#include "devserver/OAuthCheck.h"
#include "devserver/ServiceFake.h"
#include "devserver/TumblrFake.h"
#include "devserver/TwitterFake.h"
#include "devserver/WordPressDotComFake.h"

#include <QFile>
#include <QImage>
#include <QUrlQuery>

#include <functional>

namespace devtest {
namespace {

using devserver::AppDotNetFake;
using devserver::FacebookDialogFake;
using devserver::BufferFake;
using devserver::OAuthSecrets;
using devserver::TumblrFake;
using devserver::TwitterFake;
using devserver::WordPressDotComFake;
using Fields = QList<QPair<QString, QString>>;

// Every table's case has a `name`, which names it in the test's name.
struct CaseName {
    // A template, so that one functor serves the tables of every case type here. googletest builds
    // the test's full name from the result, so names must be unique within a table and consist of
    // letters, digits and underscores.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// The parts of an answer the tests look at. `status` stays 0 when no answer came at all, which the
// "nothing" failures of the picture services rely on.
struct Http {
    int status = 0;
    QByteArray body;
    QString location;
    QString setCookie;
    // Gives an empty object when the body is no JSON or is an array at the top, so lookups on it
    // yield empty values instead of failing. The Buffer profiles, an array, are therefore parsed
    // separately.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Encodes names and values alike, so an "&" or "=" inside a value cannot split a pair. Order and
// repeated names are kept, which Buffer's repeated "profile_ids[]" needs. The result also serves
// as a query string in some GET calls.
QString formBody(const Fields& fields)
{
    QStringList pairs;
    for (const auto& [name, value] : fields)
        pairs << devserver::oauthEncode(name) + '=' + devserver::oauthEncode(value);
    return pairs.join('&');
}

// Uses a new client for each call, so no cookie or connection carries over from one call to the
// next; a test that wants a session passes the Cookie header itself. Redirects are not followed,
// which leaves a 302 and its Location visible. Any method other than "GET" is sent as a POST, and
// a GET ignores `body`.
Http call(devserver::DevServer& server, const std::string& method, const QString& target, const httplib::Headers& headers = {},
          const QByteArray& body = {}, const std::string& contentType = "application/x-www-form-urlencoded")
{
    httplib::Client http("127.0.0.1", server.port());
    const std::string path = target.toStdString();
    const httplib::Result res = method == "GET" ? http.Get(path, headers)
                                                : http.Post(path, headers, body.toStdString(), contentType);
    // No result means that the connection failed or was dropped. The default Http with status 0
    // tells this apart from every real answer.
    if (!res)
        return {};
    // A header that is absent reads as an empty string, so the tests can check for "no redirect"
    // and "no cookie" with isEmpty().
    return {res->status, QByteArray::fromStdString(res->body), QString::fromStdString(res->get_header_value("Location")),
            QString::fromStdString(res->get_header_value("Set-Cookie"))};
}

// An OAuth 1.0 HMAC-SHA1 Authorization header for a request to `url` (no query) with `params` (its query and
// form fields) and the extra protocol fields `extra` (a callback, a verifier).
std::string oauthHeader(const QString& method, const QString& url, const Fields& params, const OAuthSecrets& secrets,
                        const QString& nonce, const Fields& extra = {})
{
    // The protocol fields every signed call carries. The timestamp is the current time because the
    // fakes refuse one too far off, as NonceMemoryTest shows.
    QMap<QString, QString> oauth{{"oauth_consumer_key", secrets.consumerKey},
                                 {"oauth_nonce", nonce},
                                 {"oauth_signature_method", "HMAC-SHA1"},
                                 {"oauth_timestamp", QString::number(QDateTime::currentSecsSinceEpoch())},
                                 {"oauth_version", "1.0"}};
    // Calls signed by the application alone, such as the one for a request token, have no token
    // yet, and the field is then left out altogether, not sent empty.
    if (!secrets.token.isEmpty())
        oauth.insert("oauth_token", secrets.token);
    for (const auto& [name, value] : extra)
        oauth.insert(name, value);
    // The signature covers the protocol fields together with the request's own fields, so the copy
    // is made before "oauth_signature" is added: a signature cannot cover itself. Being a map, it
    // holds one value per name, so this helper suits requests without repeated fields.
    QMap<QString, QString> all = oauth;
    for (const auto& [name, value] : params)
        all.insert(name, value);
    // Only the signature goes back into `oauth`. The request's fields are signed but stay out of
    // the header, as they travel in the body or query.
    oauth.insert("oauth_signature",
                 devserver::oauthSignature(method, url, all, secrets.consumerSecret, secrets.tokenSecret));
    // Gives a header such as: OAuth oauth_consumer_key="...", oauth_nonce="...". The values are
    // encoded, so a quote or comma inside one cannot end it early.
    QStringList parts;
    for (auto it = oauth.cbegin(); it != oauth.cend(); ++it)
        parts << it.key() + "=\"" + devserver::oauthEncode(it.value()) + '"';
    return ("OAuth " + parts.join(", ")).toStdString();
}

// Splits the text at its still encoded delimiters and decodes afterwards, so an escaped "&" stays
// inside its value. Of a repeated name the last value is kept.
QMap<QString, QString> formFields(const QByteArray& text)
{
    QMap<QString, QString> out;
    for (const auto& [name, value] : QUrlQuery(QString::fromUtf8(text)).queryItems(QUrl::FullyDecoded))
        out.insert(name, value);
    return out;
}

// Token answers arrive in the fragment ("...#access_token=...") and code or verifier answers in
// the query ("...?code=..."), so the fragment is read when there is one and the query otherwise.
// Both are taken fully encoded, because formFields() does the decoding.
QMap<QString, QString> locationFields(const QString& location)
{
    const QUrl url(location);
    return formFields((url.hasFragment() ? url.fragment(QUrl::FullyEncoded) : url.query(QUrl::FullyEncoded)).toUtf8());
}

// A signed call of the fake `service` mounted on `server`; `nonce` empty: a fresh one.
Http signedCall(devserver::DevServer& server, const QString& service, const std::string& method, const QString& path,
                const Fields& form, const OAuthSecrets& secrets, QString nonce = {}, const Fields& extra = {})
{
    // The qualified name is needed: the parameter `nonce` hides the function of the same name.
    if (nonce.isEmpty())
        nonce = devtest::nonce();
    // The signature is made over the full address while the request goes to the path below
    // "/svc/". Both must name the same resource, or the fake computes another signature and
    // refuses the call.
    const QString base = server.serviceBaseUrl(service);
    const httplib::Headers headers{{"Authorization", oauthHeader(QString::fromStdString(method), base + path, form,
                                                                 secrets, nonce, extra)}};
    // The form that was signed is the form that is sent. call() sends no body with a GET, so
    // signed GET calls pass an empty form here.
    return call(server, method, "/svc/" + service + path, headers, formBody(form).toUtf8());
}

// Fixes the mount name "tumblr" for signedCall(). An empty nonce still means a fresh one.
Http tumblrCall(devserver::DevServer& server, const std::string& method, const QString& path, const Fields& form,
                const OAuthSecrets& secrets, QString nonce = {}, const Fields& extra = {})
{
    return signedCall(server, "tumblr", method, path, form, secrets, nonce, extra);
}

// The application's own key pair with no user token, which makes oauthHeader() leave "oauth_token"
// out.
OAuthSecrets tumblrConsumer()
{
    return {TumblrFake::kConsumerKey, TumblrFake::kConsumerSecret, {}, {}};
}

// A request token of the Tumblr fake: the authorization page's query.
QString tumblrRequestToken(devserver::DevServer& server)
{
    // No callback is named here, so the page leads to the fake's own "/callback", as the Tumblr
    // row of the consent table expects.
    const Http r = tumblrCall(server, "POST", "/oauth/request_token", {}, tumblrConsumer());
    return formFields(r.body).value("oauth_token");
}

// Takes only the consumer pair from the demo account and drops its user token, for the calls that
// come before a user has signed in.
OAuthSecrets twitterConsumer()
{
    const OAuthSecrets account = TwitterFake::demoAccount(TwitterFake::Service::Twitter).secrets;
    return {account.consumerKey, account.consumerSecret, {}, {}};
}

// A request token of the Twitter fake: the authorization page's query.
QString twitterRequestToken(devserver::DevServer& server)
{
    // Asks with the callback "oob", meaning that no address of the caller's is named. The Twitter
    // row of the consent table expects Allow to lead to the fake's own "/callback" then.
    const Http r = signedCall(server, "twitter", "POST", "/oauth/request_token", {}, twitterConsumer(), {},
                              {{"oauth_callback", "oob"}});
    return formFields(r.body).value("oauth_token");
}

// ---- The authorization pages --------------------------------------------------------------------------------

struct ConsentCase {
    const char* name;
    // A factory and not a finished fake, because each test mounts its own and hands over the
    // ownership.
    std::function<std::unique_ptr<devserver::ServiceFake>()> make;
    QString page;                                            // the page's path below the mount point
    // Takes the server because some fields exist only at run time: a request token must be fetched
    // by a signed call first, and a callback may hold the port. It is called anew for each step,
    // so no step depends on a request token an earlier one answered.
    std::function<Fields(devserver::DevServer&)> request;    // a fresh valid request's query fields
    QString allowedStart;                                    // where Allow leads ("{base}": the mount point)
    QString allowedField;                                    // what Allow hands out there
    QString deniedField;                                     // and Deny
    // Only fields the request already has are changed; a name that is not among them would leave
    // the request valid.
    Fields refused;                                          // a request with a changed field, answered by no redirect
    Fields account = {};                                     // the page's sign-in fields, for a fake that asks for them
};

class ConsentPages : public DevServerTest, public ::testing::WithParamInterface<ConsentCase> {
protected:
    // Encodes each part before adding it, since QUrlQuery keeps percent sequences as they are but
    // would take a bare "&" or "=" for a delimiter. `name` must be set before the call.
    QString pageTarget(const Fields& query) const
    {
        QUrlQuery q;
        for (const auto& [name, value] : query)
            q.addQueryItem(devserver::oauthEncode(name), devserver::oauthEncode(value));
        return "/svc/" + name + GetParam().page + '?' + q.query(QUrl::FullyEncoded);
    }
    // The mounted fake's name, which is also its path segment below "/svc/". The test sets it
    // before building any target.
    QString name;
};

// Walks one page through its life: shown without a session, denied, allowed, answered at once for
// a browser with the session cookie, shown again without it, and finally asked with a request the
// service must refuse.
TEST_P(ConsentPages, AllowAndDenyLeadToTheCallbackAndTheSessionStaysOnTheFakesPath)
{
    const ConsentCase& c = GetParam();
    auto fake = c.make();
    name = fake->name();
    // The page's browser sessions: a ConsentFake's, or those of the page Twitter's fake holds.
    devserver::ServiceFake* raw = fake.get();
    // The two kinds of fake share no common base that counts sessions, so the type is found at run
    // time. -1 for a fake of neither kind makes the comparisons with 1 below fail instead of
    // passing unnoticed.
    const auto sessionCount = [raw] {
        if (auto* consent = dynamic_cast<devserver::ConsentFake*>(raw))
            return consent->sessionCount();
        if (auto* twitter = dynamic_cast<TwitterFake*>(raw))
            return twitter->sessionCount();
        return -1;
    };
    // The name and the raw pointer were read before this line because the move leaves `fake`
    // empty.
    ASSERT_TRUE(server.mountService(std::move(fake)));
    // The base address holds the server's port, so the table can only carry a placeholder for it.
    const QString allowedStart = QString(c.allowedStart).replace("{base}", server.serviceBaseUrl(name));

    // The page: Stowly, the buttons, and what the request carried, escaped.
    Fields query = c.request(server);
    // Markup and quotes in a field the page carries along: the next checks want it in escaped form
    // and want the raw form absent.
    query.append(qMakePair(QStringLiteral("state"), QStringLiteral("<b>\"x\"</b>")));
    const Http page = call(server, "GET", pageTarget(query));
    ASSERT_EQ(page.status, 200) << page.body.toStdString();
    EXPECT_TRUE(page.body.contains("id=\"allow\"") && page.body.contains("id=\"deny\""));
    EXPECT_TRUE(page.body.contains("Stowly"));
    EXPECT_TRUE(page.body.contains("&lt;b&gt;&quot;x&quot;&lt;/b&gt;")) << page.body.toStdString();
    EXPECT_FALSE(page.body.contains("<b>\"x"));
    // Looking at the page must not open a session; only Allow does.
    EXPECT_TRUE(page.setCookie.isEmpty());

    // Deny: back to the callback with the error, no session.
    Fields denied = c.request(server);
    denied.append(qMakePair(QStringLiteral("answer"), QStringLiteral("deny")));
    const Http no = call(server, "POST", "/svc/" + name + c.page, {}, formBody(denied).toUtf8());
    ASSERT_EQ(no.status, 302) << no.body.toStdString();
    EXPECT_TRUE(no.location.startsWith(allowedStart)) << no.location.toStdString();
    EXPECT_TRUE(locationFields(no.location).contains(c.deniedField)) << no.location.toStdString();
    // A denial must not hand out the token, code or verifier next to its error.
    EXPECT_FALSE(locationFields(no.location).contains(c.allowedField));
    EXPECT_TRUE(no.setCookie.isEmpty());

    // Allow: the callback with what the service hands out, and a session cookie on the fake's own path.
    Fields allowed = c.request(server);
    allowed.append(qMakePair(QStringLiteral("answer"), QStringLiteral("allow")));
    // Empty for the fakes that ask for no account; the Facebook page needs its name and password
    // here.
    allowed.append(c.account);
    const Http yes = call(server, "POST", "/svc/" + name + c.page, {}, formBody(allowed).toUtf8());
    ASSERT_EQ(yes.status, 302) << yes.body.toStdString();
    EXPECT_TRUE(yes.location.startsWith(allowedStart)) << yes.location.toStdString();
    EXPECT_FALSE(locationFields(yes.location).value(c.allowedField).isEmpty()) << yes.location.toStdString();
    // The path ends in a slash and holds the fake's name, so a browser sends this cookie to this
    // fake only and not to another one on the same host and port.
    EXPECT_TRUE(yes.setCookie.contains("; Path=/svc/" + name + "/;")) << yes.setCookie.toStdString();
    EXPECT_EQ(sessionCount(), 1);

    // With that session the next request is answered at once; without it (cookies cleared) the page shows again.
    const httplib::Headers withCookie{{"Cookie", yes.setCookie.section(';', 0, 0).toStdString()}};
    // Only the part before the first ";" went into the Cookie header, as the attributes (Path and
    // the rest) are for the browser. With it even a GET is answered by the redirect.
    const Http again = call(server, "GET", pageTarget(c.request(server)), withCookie);
    EXPECT_EQ(again.status, 302);
    EXPECT_FALSE(locationFields(again.location).value(c.allowedField).isEmpty()) << again.location.toStdString();
    EXPECT_EQ(call(server, "GET", pageTarget(c.request(server))).status, 200);
    // Neither answering from the session nor showing the page without the cookie may open a second
    // session.
    EXPECT_EQ(sessionCount(), 1);

    // A request the service does not know is answered on the page, not sent anywhere.
    Fields wrong = c.request(server);
    // Replaces values in place and so keeps the order and number of fields. For Tumblr, for
    // example, the fresh request token becomes "made-up".
    for (auto& field : wrong)
        for (const auto& [name, value] : c.refused)
            if (field.first == name)
                field.second = value;
    // Sent with the valid session cookie on purpose: a session answers known requests at once, but
    // must not carry a bad one past the check.
    const Http refused = call(server, "GET", pageTarget(wrong), withCookie);
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.location.isEmpty());
    EXPECT_FALSE(refused.body.contains("id=\"allow\""));
}

INSTANTIATE_TEST_SUITE_P(
    Fakes, ConsentPages,
    ::testing::Values(
        ConsentCase{"AppDotNet",
                    [] { return std::make_unique<AppDotNetFake>(); },
                    "/oauth/authenticate",
                    [](devserver::DevServer&) {
                        // The return address is given with a trailing "?", yet the answer is
                        // expected behind "#": the token goes into the fragment and not into the
                        // query.
                        return Fields{{"client_id", AppDotNetFake::kClientId},
                                      {"response_type", "token"},
                                      {"scope", "write_post"},
                                      {"redirect_uri", "stowly://rlyauth/appdotnet?"}};
                    },
                    "stowly://rlyauth/appdotnet#",
                    "access_token",
                    "error",
                    {{"redirect_uri", "stowly://rlyauth/appdotnet.evil"}}},
        ConsentCase{"Facebook",
                    [] { return std::make_unique<FacebookDialogFake>(); },
                    "/dialog/oauth",
                    [](devserver::DevServer&) {
                        return Fields{{"client_id", FacebookDialogFake::kAppId},
                                      {"type", "user_agent"},
                                      {"scope", "publish_stream"},
                                      {"redirect_uri", FacebookDialogFake::kAuthorizeReturn}};
                    },
                    "fb470318925664021://authorize",
                    "access_token",
                    "error",
                    {{"redirect_uri", "fb470318925664021://authorize.evil"}},
                    {{"email", "demo"}, {"pass", "demo"}}},
        ConsentCase{"Tumblr",
                    [] { return std::make_unique<TumblrFake>(); },
                    "/oauth/authorize",
                    [](devserver::DevServer& server) { return Fields{{"oauth_token", tumblrRequestToken(server)}}; },
                    "{base}/callback?",
                    "oauth_verifier",
                    "denied",
                    {{"oauth_token", "made-up"}}},
        ConsentCase{"Twitter",
                    [] { return std::make_unique<TwitterFake>(); },
                    "/oauth/authorize",
                    [](devserver::DevServer& server) { return Fields{{"oauth_token", twitterRequestToken(server)}}; },
                    "{base}/callback?",
                    "oauth_verifier",
                    "denied",
                    {{"oauth_token", "made-up"}}},
        ConsentCase{"WordPressDotCom",
                    [] { return std::make_unique<WordPressDotComFake>(); },
                    "/oauth2/authorize",
                    [](devserver::DevServer& server) {
                        // The callback lies on the test server itself, whose port is known only
                        // once it runs, so the address is built when the request is made.
                        return Fields{{"client_id", WordPressDotComFake::kClientId},
                                      {"response_type", "code"},
                                      {"redirect_uri", server.serviceBaseUrl("wordpress") + "/callback"}};
                    },
                    "{base}/callback?",
                    "code",
                    "error",
                    {{"client_id", "9999"}}},
        ConsentCase{"Buffer",
                    [] { return std::make_unique<BufferFake>(); },
                    "/oauth2/authorize",
                    [](devserver::DevServer&) {
                        return Fields{{"client_id", BufferFake::kClientId},
                                      {"response_type", "code"},
                                      {"redirect_uri", BufferFake::kOutOfBand}};
                    },
                    "{base}/oauth2/oob?",
                    "code",
                    "error",
                    {{"redirect_uri", "https://elsewhere.example/cb"}}}),
    CaseName());

// Ties the fakes to the application's settings: each setting the server offers for pointing the
// program at a fake must exist in the shipped defaults as text. A setting renamed on one side only
// is found here.
TEST_F(DevServerTest, EveryFakesSettingIsATextSettingTheOverridesMayReplace)
{
    // The path is built from the source directory the build defines, so the test reads the real
    // settings file whatever the working directory is.
    QFile file(QStringLiteral(STW_TEST_SOURCE_DIR "/../resources/Settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject defaults = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_FALSE(defaults.isEmpty());
    // Mounting comes first, as loopbackSettings() is asked for the settings of what is mounted.
    // The check for more than 0 keeps the loop below from passing over an empty set.
    ASSERT_GT(server.mountDemoServices(), 0);
    const QJsonObject settings = server.loopbackSettings();
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        EXPECT_TRUE(defaults.value(it.key()).isString()) << it.key().toStdString() << " is no text setting";
        const QString value = defaults.value(it.key()).toString();
        // Only values that look like addresses are held to https. Return addresses with the
        // application's own scheme ("stowly:") are exempt, and plain values such as keys have no
        // "://".
        if (value.contains("://") && !value.startsWith("stowly:")) {
            EXPECT_TRUE(value.startsWith("https://")) << it.key().toStdString();
        }
    }
    for (const char* key : {"AppDotNetClientID", "TumblrConsumerKey", "TumblrConsumerSecret", "WordPressDotComClientID",
                            "WordPressDotComClientSecret", "BufferClientID", "BufferClientSecret"})
        EXPECT_EQ(defaults.value(key).toString(), "") << key << ": no built-in keys";
}

// ---- App.net posts -----------------------------------------------------------------------------------------

struct AppDotNetPostCase {
    // One post and the answer it must get. `status` is expected both as the HTTP status and as the
    // code inside the body.
    const char* name;
    QByteArray body;
    bool validToken;
    int failure;  // injected status, 0: none
    int status;
    QString slug;  // the error's slug; empty for a post taken
};

class AppDotNetPosts : public DevServerTest, public ::testing::WithParamInterface<AppDotNetPostCase> {};

// Sends one post with an issued or a guessed token and compares the answer, the stored posts and
// the count of attempts. A refused post must be counted as an attempt but not kept.
TEST_P(AppDotNetPosts, TakeAPostWhoseLinkLiesInsideItsText)
{
    const AppDotNetPostCase& c = GetParam();
    auto owned = std::make_unique<AppDotNetFake>();
    // The server takes the fake over, so this pointer is kept for arming failures and reading what
    // was posted. It is valid only while the server holds the fake.
    AppDotNetFake* fake = owned.get();
    ASSERT_TRUE(server.mountService(std::move(owned)));
    const QString token = fake->issueToken();
    if (c.failure)
        fake->failNextPosts(1, c.failure);
    const httplib::Headers headers{{"Authorization", ("Bearer " + (c.validToken ? token : "adn-guess")).toStdString()}};
    const Http r = call(server, "POST", "/svc/appdotnet/stream/0/posts", headers, c.body, "application/json; charset=utf-8");
    EXPECT_EQ(r.status, c.status) << r.body.toStdString();
    const QJsonObject meta = r.json().value("meta").toObject();
    // The service repeats the status in the body's "meta", so a client reading only the body must
    // see the same number.
    EXPECT_EQ(meta.value("code").toInt(), c.status);
    EXPECT_EQ(meta.value("error_slug").toString(), c.slug);
    EXPECT_EQ(fake->posts().size(), c.slug.isEmpty() ? 1 : 0);
    // Counts refused posts too, including one with a wrong token or an injected failure; exactly
    // one also shows that nothing was sent twice.
    EXPECT_EQ(fake->postAttempts(), 1);
    if (c.slug.isEmpty()) {
        EXPECT_EQ(r.json().value("data").toObject().value("text").toString(),
                  QJsonDocument::fromJson(c.body).object().value("text").toString());
    }
}

// Builds a post whose link covers `len` characters from `pos`. A negative `len` leaves the link
// entity out, for posts that carry the url in the text or no link range at all; `pos` is ignored
// then.
QByteArray adnPost(const QString& text, int pos, int len)
{
    QJsonObject post{{"text", text},
                     {"annotations", QJsonArray{QJsonObject{{"type", "net.app.core.crosspost"},
                                                            {"value", QJsonObject{{"canonical_url", "https://a.example/"}}}}}}};
    if (len >= 0)
        post.insert("entities", QJsonObject{{"links", QJsonArray{QJsonObject{{"url", "https://a.example/"},
                                                                              {"pos", pos},
                                                                              {"len", len}}}}});
    return QJsonDocument(post).toJson(QJsonDocument::Compact);
}

// "A title" has 7 characters: 2 + 5 = 7 ends exactly at the text's end and is taken, 2 + 6 = 8
// runs past it and is refused. A negative start and an empty range are refused as well. 256
// characters pass and 257 do not, and a text of one blank counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Posts, AppDotNetPosts,
    ::testing::Values(AppDotNetPostCase{"LinkOverTheTitle", adnPost("A title #longreads", 0, 7), true, 0, 200, ""},
                      AppDotNetPostCase{"LinkToTheLastCharacter", adnPost("A title", 2, 5), true, 0, 200, ""},
                      AppDotNetPostCase{"LinkPastTheText", adnPost("A title", 2, 6), true, 0, 400, "invalid-request"},
                      AppDotNetPostCase{"LinkBeforeTheText", adnPost("A title", -1, 3), true, 0, 400, "invalid-request"},
                      AppDotNetPostCase{"EmptyLink", adnPost("A title", 0, 0), true, 0, 400, "invalid-request"},
                      AppDotNetPostCase{"UrlAppended", adnPost("A title https://a.example/", 0, -1), true, 0, 200, ""},
                      AppDotNetPostCase{"At256", adnPost(QString(256, 'x'), 0, -1), true, 0, 200, ""},
                      AppDotNetPostCase{"Over256", adnPost(QString(257, 'x'), 0, -1), true, 0, 400, "invalid-request"},
                      AppDotNetPostCase{"EmptyText", adnPost(" ", 0, -1), true, 0, 400, "invalid-request"},
                      AppDotNetPostCase{"NotJson", "text=hello", true, 0, 400, "invalid-request"},
                      AppDotNetPostCase{"WrongToken", adnPost("A title", 0, 7), false, 0, 401, "not-authorized"},
                      AppDotNetPostCase{"ToldToFail", adnPost("A title", 0, 7), true, 503, 503, "server-error"}),
    CaseName());

// ---- Tumblr ----------------------------------------------------------------------------------------------

TEST_F(DevServerTest, TumblrSignsInThroughRequestTokenPageAndVerifierThenListsTwoBlogs)
{
    ASSERT_TRUE(server.mountService(std::make_unique<TumblrFake>()));
    // Names a callback of its own, so the redirect further down must lead there and not to the
    // fake's default page.
    const Http request = tumblrCall(server, "POST", "/oauth/request_token", {}, tumblrConsumer(), {},
                                    {{"oauth_callback", "https://stowly.example/callback/tumblr"}});
    ASSERT_EQ(request.status, 200) << request.body.toStdString();
    const QMap<QString, QString> requestToken = formFields(request.body);
    EXPECT_EQ(requestToken.value("oauth_callback_confirmed"), "true");
    EXPECT_EQ(ledgerKind(requestToken.value("oauth_token_secret")), "request token secret");

    // The answer is posted as a browser would post it, without a signature; the request token
    // alone ties it to the application's call.
    const Http allowed = call(server, "POST", "/svc/tumblr/oauth/authorize", {},
                              formBody({{"oauth_token", requestToken.value("oauth_token")}, {"answer", "allow"}}).toUtf8());
    ASSERT_EQ(allowed.status, 302);
    EXPECT_TRUE(allowed.location.startsWith("https://stowly.example/callback/tumblr?")) << allowed.location.toStdString();
    const QString verifier = locationFields(allowed.location).value("oauth_verifier");
    ASSERT_FALSE(verifier.isEmpty());

    // From here the calls are signed with two secrets, the consumer's and the request token's.
    OAuthSecrets withRequestToken = tumblrConsumer();
    withRequestToken.token = requestToken.value("oauth_token");
    withRequestToken.tokenSecret = requestToken.value("oauth_token_secret");
    // A wrong verifier is refused but must not use up the request token: the next call takes the
    // same token with the right one.
    EXPECT_EQ(tumblrCall(server, "POST", "/oauth/access_token", {}, withRequestToken, {}, {{"oauth_verifier", "guess"}}).status,
              401);
    const Http access = tumblrCall(server, "POST", "/oauth/access_token", {}, withRequestToken, {},
                                   {{"oauth_verifier", verifier}});
    ASSERT_EQ(access.status, 200) << access.body.toStdString();
    EXPECT_EQ(tumblrCall(server, "POST", "/oauth/access_token", {}, withRequestToken, {}, {{"oauth_verifier", verifier}}).status,
              401)
        << "a request token serves once";

    const QMap<QString, QString> accessToken = formFields(access.body);
    EXPECT_EQ(ledgerKind(accessToken.value("oauth_token")), "access token");
    EXPECT_EQ(ledgerKind(accessToken.value("oauth_token_secret")), "access token secret");
    const OAuthSecrets account{TumblrFake::kConsumerKey, TumblrFake::kConsumerSecret, accessToken.value("oauth_token"),
                               accessToken.value("oauth_token_secret")};
    const Http info = tumblrCall(server, "GET", "/v2/user/info", {}, account);
    ASSERT_EQ(info.status, 200) << info.body.toStdString();
    QStringList hosts;
    // The service names blogs by url while posts address them by host name, so the hosts are
    // compared with the fake's own list, order included.
    for (const QJsonValue& blog : info.json()["response"].toObject()["user"].toObject()["blogs"].toArray())
        hosts << QUrl(blog.toObject()["url"].toString()).host();
    EXPECT_EQ(hosts, TumblrFake::blogs());
    EXPECT_EQ(hosts.size(), 2);
    // The request token secret has served its purpose by now, yet the ledger must still know it,
    // so that tests can search for it later.
    EXPECT_EQ(ledgerKind(requestToken.value("oauth_token_secret")), "request token secret");
    EXPECT_EQ(ledgerKind(account.token), "access token");
    // The call is signed correctly, so the refusal can only come from the method.
    EXPECT_EQ(tumblrCall(server, "POST", "/v2/user/info", {{"status", "x"}}, account).status, 405) << "GET only";
}

// A signed post to a blog, spoiled in one way.
enum class Spoil { None, Signature, ReusedNonce, UnknownToken, FailingBlog, UnknownBlog, NoUrl };

// `status` is expected both as the HTTP status and in the body's "meta".
struct TumblrPostCase {
    const char* name;
    Spoil spoil;
    int status;
    QString detail;  // the refusal's detail; empty for a post taken
};

class TumblrPosts : public DevServerTest, public ::testing::WithParamInterface<TumblrPostCase> {};

// Starts from a post that would be taken, spoils one thing and sends it. The expected answer thus
// belongs to that one change.
TEST_P(TumblrPosts, AreSignedByTheAccountOncePerNonceAndFailPerBlog)
{
    const TumblrPostCase& c = GetParam();
    auto owned = std::make_unique<TumblrFake>();
    TumblrFake* fake = owned.get();
    ASSERT_TRUE(server.mountService(std::move(owned)));
    OAuthSecrets account = fake->issueAccessToken();
    // The second blog is told to fail in every row, also in those posting to the first. "Taken"
    // therefore shows that a failing blog does not affect the other.
    const QString other = TumblrFake::blogs().at(1);
    QString blog = TumblrFake::blogs().at(0);
    fake->failBlog(other, 500);
    // The title and url hold "&", "~", "ü" and "+", which come out right only if signing and form
    // encoding agree. "url" must stay last, because the NoUrl case removes the last field.
    Fields form{{"state", "published"}, {"tweet", "off"}, {"title", "A & B ~ ü"}, {"type", "link"}, {"url", "https://a.example/?q=1+2"}};
    // Chosen here and not inside the call, so that the ReusedNonce case can use it up beforehand.
    QString nonce = devtest::nonce();
    switch (c.spoil) {
    case Spoil::None:
        break;
    case Spoil::Signature:
        // The token secret is never sent, only signed with; changing it spoils the signature while
        // the token itself stays known.
        account.tokenSecret += 'x';
        break;
    case Spoil::ReusedNonce:
        // A valid call that spends the nonce. It must succeed, or the refusal afterwards would
        // prove nothing.
        ASSERT_EQ(tumblrCall(server, "GET", "/v2/user/info", {}, account, nonce).status, 200);
        break;
    case Spoil::UnknownToken:
        account.token = "made-up";
        break;
    case Spoil::FailingBlog:
        blog = other;
        break;
    case Spoil::UnknownBlog:
        blog = "elsewhere.tumblr.com";
        break;
    case Spoil::NoUrl:
        form.removeLast();
        break;
    }
    const Http r = tumblrCall(server, "POST", "/v2/blog/" + blog + "/post", form, account, nonce);
    EXPECT_EQ(r.status, c.status) << r.body.toStdString();
    EXPECT_EQ(r.json()["meta"].toObject()["status"].toInt(), c.status);
    if (c.detail.isEmpty()) {
        ASSERT_EQ(fake->posts().size(), 1);
        EXPECT_EQ(fake->posts()[0].blog, blog);
        // Compares names, values and order, so it also shows that the special characters arrived
        // unchanged.
        EXPECT_EQ(fake->posts()[0].fields, form);
        EXPECT_EQ(fake->lastProblem(), "");
    } else {
        EXPECT_EQ(r.json()["errors"].toArray().at(0).toObject()["detail"].toString(), c.detail);
        EXPECT_TRUE(fake->posts().isEmpty());
    }
}

// A wrong signature and an unknown token get the same detail, so a client cannot tell them apart,
// whereas a used nonce has its own text. A blog told to fail and an unknown blog are refused
// although the signature is right.
INSTANTIATE_TEST_SUITE_P(
    Posts, TumblrPosts,
    ::testing::Values(TumblrPostCase{"Taken", Spoil::None, 201, ""},
                      TumblrPostCase{"WrongSignature", Spoil::Signature, 401, "Could not authenticate with OAuth."},
                      TumblrPostCase{"ReusedNonce", Spoil::ReusedNonce, 401, "Invalid / used nonce"},
                      TumblrPostCase{"UnknownToken", Spoil::UnknownToken, 401, "Could not authenticate with OAuth."},
                      TumblrPostCase{"BlogToldToFail", Spoil::FailingBlog, 500, "The blog is told to fail."},
                      TumblrPostCase{"UnknownBlog", Spoil::UnknownBlog, 404, "No such blog."},
                      TumblrPostCase{"LinkWithoutUrl", Spoil::NoUrl, 400, "A link needs a url, a text a body."}),
    CaseName());

// Shows that the application's very first call is checked like the later ones. The same nonce is
// sent twice with a correct signature, so only its reuse can explain the second refusal.
TEST_F(DevServerTest, TumblrRefusesARequestTokenCallWithAWrongSignatureOrAReusedNonce)
{
    ASSERT_TRUE(server.mountService(std::make_unique<TumblrFake>()));
    OAuthSecrets wrong = tumblrConsumer();
    wrong.consumerSecret = "guess";
    EXPECT_EQ(tumblrCall(server, "POST", "/oauth/request_token", {}, wrong).status, 401);
    const QString nonce = devtest::nonce();
    EXPECT_EQ(tumblrCall(server, "POST", "/oauth/request_token", {}, tumblrConsumer(), nonce).status, 200);
    const Http again = tumblrCall(server, "POST", "/oauth/request_token", {}, tumblrConsumer(), nonce);
    EXPECT_EQ(again.status, 401);
    // This endpoint answers in plain text, unlike the posts, whose refusals are JSON with a
    // "detail".
    EXPECT_EQ(again.body, "Invalid / used nonce");
}

// ---- WordPress.com ---------------------------------------------------------------------------------------

class WordPress : public DevServerTest {
protected:
    // Mounts the fake on top of the base fixture's started server. The callback is built last
    // because it holds the server's port.
    void SetUp() override
    {
        DevServerTest::SetUp();
        auto owned = std::make_unique<WordPressDotComFake>();
        fake = owned.get();
        ASSERT_TRUE(server.mountService(std::move(owned)));
        callback = server.serviceBaseUrl("wordpress") + "/callback";
    }
    // Answers the page with Allow directly, without loading it first, and reads the code from the
    // redirect. The result is empty when the page did not redirect.
    QString code()
    {
        const Fields f{{"client_id", WordPressDotComFake::kClientId}, {"response_type", "code"},
                       {"redirect_uri", callback}, {"answer", "allow"}};
        return locationFields(call(server, "POST", "/svc/wordpress/oauth2/authorize", {}, formBody(f).toUtf8()).location)
            .value("code");
    }
    Http token(const Fields& form) { return call(server, "POST", "/svc/wordpress/oauth2/token", {}, formBody(form).toUtf8()); }
    // The tests spoil fields by position: index 1 is the client secret and index 2 the return
    // address. Reordering the list would make them change something else.
    Fields tokenForm(const QString& code) const
    {
        return {{"client_id", WordPressDotComFake::kClientId}, {"client_secret", WordPressDotComFake::kClientSecret},
                {"redirect_uri", callback}, {"code", code}, {"grant_type", "authorization_code"}};
    }

    // Not owned: the server holds the fake from SetUp() on.
    WordPressDotComFake* fake = nullptr;
    QString callback;
};

// Tries the wrong calls before the right one with the same code, so it also shows that a refused
// attempt does not use the code up. Only the successful exchange does.
TEST_F(WordPress, TheTokenCallChecksTheClientAndTheCodeAndNamesTheBlog)
{
    const QString first = code();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(ledgerKind(first), "authorization code");
    Fields wrongSecret = tokenForm(first);
    wrongSecret[1].second = "guess";
    EXPECT_EQ(token(wrongSecret).json().value("error").toString(), "invalid_client");
    Fields wrongReturn = tokenForm(first);
    // The return address at the token call must equal the one the code was given for; a longer
    // address that begins the same is refused too.
    wrongReturn[2].second = callback + "/elsewhere";
    EXPECT_EQ(token(wrongReturn).json().value("error").toString(), "invalid_request");
    EXPECT_EQ(token(tokenForm("made-up")).status, 400);

    const Http taken = token(tokenForm(first));
    ASSERT_EQ(taken.status, 200) << taken.body.toStdString();
    EXPECT_EQ(taken.json().value("blog_id").toString(), WordPressDotComFake::kBlogId);
    EXPECT_EQ(taken.json().value("blog_url").toString(), "https://stowlydemo.wordpress.com");
    EXPECT_FALSE(taken.json().value("access_token").toString().isEmpty());
    EXPECT_EQ(ledgerKind(taken.json().value("access_token").toString()), "OAuth 2 access token");
    const Http reused = token(tokenForm(first));
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json().value("error").toString(), "invalid_grant") << "a code serves once";
    // The code went to the server in several token calls by now, so the listing has had every
    // chance to show it.
    const Http listing = call(server, "GET", "/svc/?format=json");
    ASSERT_EQ(listing.status, 200);
    EXPECT_FALSE(listing.body.contains(first.toUtf8())) << "the listing of what the fake received hides the code";

    // The token posts to the blog it named.
    const httplib::Headers bearer{{"Authorization", "Bearer " + taken.json().value("access_token").toString().toStdString()}};
    // The content decodes to "<p>C</p>". The status is asked as "pending" and must come back as
    // such, not as published.
    const Http posted = call(server, "POST", QStringLiteral("/svc/wordpress/rest/v1/sites/%1/posts/new").arg(WordPressDotComFake::kBlogId),
                             bearer, "title=T&content=%3Cp%3EC%3C%2Fp%3E&status=pending&format=link");
    EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
    EXPECT_EQ(posted.json().value("status").toString(), "pending");
}

// `failure` is the status to inject into the next post, 0 for none. `status` and `error` are what
// the caller must see.
struct WordPressPostCase {
    const char* name;
    QString site;  // "{id}": the demo blog's id
    bool validToken;
    int failure;
    QByteArray form;
    int status;
    QString error;  // empty for a post taken
};

// Takes the mounted fake from WordPress and the rows from WithParamInterface, which only adds the
// parameter to an existing fixture.
class WordPressPostTable : public WordPress, public ::testing::WithParamInterface<WordPressPostCase> {};

// Posts once per row to the site the row names and checks the status, the error word and what the
// fake kept.
TEST_P(WordPressPostTable, GoToTheTokensBlogByIdAndAreRefusedAsTheServiceDoes)
{
    const WordPressPostCase& c = GetParam();
    const QString token = fake->issueToken();
    if (c.failure)
        fake->failNextPosts(1, c.failure);
    QString site = c.site;
    // The demo blog's id is filled in here; sites without the placeholder pass through unchanged.
    site.replace("{id}", WordPressDotComFake::kBlogId);
    const httplib::Headers headers{{"Authorization", ("Bearer " + (c.validToken ? token : "guess")).toStdString()}};
    // The site goes into the path as it stands, so the row with an encoded url stays one path
    // segment ("https%3A%2F%2F...") instead of breaking up at its slashes.
    const Http r = call(server, "POST", "/svc/wordpress/rest/v1/sites/" + site + "/posts/new", headers, c.form);
    EXPECT_EQ(r.status, c.status) << r.body.toStdString();
    EXPECT_EQ(r.json().value("error").toString(), c.error);
    EXPECT_EQ(fake->posts().size(), c.error.isEmpty() ? 1 : 0);
    // A refusal must also carry a text for people, whatever it says.
    if (!c.error.isEmpty()) {
        EXPECT_FALSE(r.json().value("message").toString().isEmpty());
    }
}

const QByteArray kWordPressPost = "status=published&content=%3Cp%3E%3Ca%20href%3D%22https%3A%2F%2Fa.example%2F%22%3EA%3C%2Fa%3E%3C%2Fp%3E"
                                  "&publicize=false&title=A&format=link";

// Three rows share the status 403 but not the error: a wrong token gives "authorization_required",
// another blog or an injected refusal "unauthorized". A client has to read the error to know
// whether signing in again can help. A status alone, without title or content, is refused as
// empty.
INSTANTIATE_TEST_SUITE_P(
    Posts, WordPressPostTable,
    ::testing::Values(
        WordPressPostCase{"Taken", "{id}", true, 0, kWordPressPost, 200, ""},
        WordPressPostCase{"WrongToken", "{id}", false, 0, kWordPressPost, 403, "authorization_required"},
        WordPressPostCase{"BlogUrlInThePath", "https%3A%2F%2Fstowlydemo.wordpress.com", true, 0, kWordPressPost, 404,
                          "unknown_blog"},
        WordPressPostCase{"AnotherBlog", "1234", true, 0, kWordPressPost, 403, "unauthorized"},
        WordPressPostCase{"ToldToRefuse", "{id}", true, 403, kWordPressPost, 403, "unauthorized"},
        WordPressPostCase{"ToldToFail", "{id}", true, 500, kWordPressPost, 500, "http_error"},
        WordPressPostCase{"UnknownStatus", "{id}", true, 0, "status=later&title=A", 400, "invalid_input"},
        WordPressPostCase{"Empty", "{id}", true, 0, "status=draft", 400, "invalid_input"}),
    CaseName());

// ---- A developer's own keys for the real services --------------------------------------------------------

struct KeysFileCase {
    // `kept` must be listed in alphabetical order, since QJsonObject returns its keys sorted.
    const char* name;
    QByteArray file;
    QStringList kept;
    QStringList ignored;
    bool error;
};

// Needs no server: applicationKeys() is a plain function from the file's bytes to the settings it
// passes on.
class KeysFiles : public ::testing::TestWithParam<KeysFileCase> {};

TEST_P(KeysFiles, PassOnOnlyTheServicesKeySettingsAsText)
{
    const KeysFileCase& c = GetParam();
    QStringList ignored;
    QString error;
    const QJsonObject keys = devserver::applicationKeys(c.file, &ignored, &error);
    EXPECT_EQ(keys.keys(), c.kept);
    EXPECT_EQ(ignored, c.ignored);
    // Only whether there is an error is compared, not its wording. A setting that is ignored is no
    // error; a file that is no JSON object is.
    EXPECT_EQ(!error.isEmpty(), c.error);
}

// "TumblrAPIBaseURL" is ignored although it belongs to a known service: a keys file may bring keys
// but must not redirect calls. A client id written as the number 4242 is ignored too, as only text
// is passed on.
INSTANTIATE_TEST_SUITE_P(
    Files, KeysFiles,
    ::testing::Values(
        KeysFileCase{"TumblrAndWordPress",
                     R"({"TumblrConsumerKey":"k","TumblrConsumerSecret":"s","WordPressDotComClientID":"1",
                         "WordPressDotComClientSecret":"w"})",
                     {"TumblrConsumerKey", "TumblrConsumerSecret", "WordPressDotComClientID", "WordPressDotComClientSecret"},
                     {},
                     false},
        KeysFileCase{"OtherSettingsIgnored", R"({"APIBaseURL":"https://elsewhere.example/","TumblrAPIBaseURL":"https://x/",
                                                "TumblrConsumerKey":"k"})",
                     {"TumblrConsumerKey"}, {"APIBaseURL", "TumblrAPIBaseURL"}, false},
        KeysFileCase{"NotText", R"({"WordPressDotComClientID":4242})", {}, {"WordPressDotComClientID"}, false},
        KeysFileCase{"NotAnObject", R"(["TumblrConsumerKey"])", {}, {}, true},
        KeysFileCase{"NotJson", "TumblrConsumerKey=k", {}, {}, true}),
    CaseName());

} // namespace
} // namespace devtest

namespace devtest {
namespace {

// ---- Twitter: signing in, following, and the OAuth Echo image host ------------------------------------------

class TwitterFakeTest : public DevServerTest {
protected:
    // Mounts the fake after the base fixture has started the server and keeps a pointer to look
    // into it; the server owns it.
    void SetUp() override
    {
        DevServerTest::SetUp();
        auto owned = std::make_unique<TwitterFake>();
        fake = owned.get();
        ASSERT_TRUE(server.mountService(std::move(owned)));
    }
    // Fixes the mount name "twitter" for signedCall(); an empty nonce means a fresh one.
    Http twitter(const std::string& method, const QString& path, const Fields& form, const OAuthSecrets& secrets,
                 const QString& nonce = {}, const Fields& extra = {})
    {
        return signedCall(server, "twitter", method, path, form, secrets, nonce, extra);
    }
    // The consumer with the user token an access-token answer hands out.
    static OAuthSecrets userOf(const Http& access)
    {
        // The answer to a token call is form-encoded and not JSON, so it is read with
        // formFields(). A refused call gives empty token fields, and calls signed with the result
        // carry no token.
        const QMap<QString, QString> f = formFields(access.body);
        return {twitterConsumer().consumerKey, twitterConsumer().consumerSecret, f.value("oauth_token"),
                f.value("oauth_token_secret")};
    }
    // The short way to a signed-in user: name and password in a call signed by the application
    // alone, with no page and no verifier. It uses EXPECT because googletest's ASSERT macros need
    // a function that returns nothing.
    OAuthSecrets xAuthUser()
    {
        const Http access = twitter("POST", "/oauth/access_token", xAuthForm(TwitterFake::kDemoPassword), twitterConsumer());
        EXPECT_EQ(access.status, 200) << access.body.toStdString();
        return userOf(access);
    }
    // These fields are part of the signed form, so a changed password changes the signature as
    // well and is still refused for the password, not for the signature.
    static Fields xAuthForm(const QString& password)
    {
        return {{"x_auth_mode", "client_auth"}, {"x_auth_password", password}, {"x_auth_username", TwitterFake::kDemoScreenName}};
    }
    // Gives 0 when the body holds no errors, since missing JSON members read as empty values.
    static int errorCode(const Http& r) { return r.json()["errors"].toArray().at(0).toObject()["code"].toInt(); }
    static QString errorMessage(const Http& r)
    {
        return r.json()["errors"].toArray().at(0).toObject()["message"].toString();
    }

    TwitterFake* fake = nullptr;
};

// The ways a sign-in can run: through the page (Allow, Deny and the two with a misused verifier)
// or by name and password (the XAuth ones).
enum class SignIn { Allow, Deny, VerifierReused, WrongVerifier, XAuth, XAuthWrongPassword, XAuthWithAToken };

struct TwitterSignInCase {
    const char* name;
    SignIn flow;
    int status;        // of the (last) access-token call
    QString message;   // its error message; empty when it hands out a token
};

class TwitterSignIns : public TwitterFakeTest, public ::testing::WithParamInterface<TwitterSignInCase> {};

// Runs the row's flow up to its last access-token call, then checks either the refusal or that the
// token handed out really works.
TEST_P(TwitterSignIns, HandOutAUserTokenTheSignedCallsAccept)
{
    const TwitterSignInCase& c = GetParam();
    Http access;
    if (c.flow == SignIn::XAuth || c.flow == SignIn::XAuthWrongPassword) {
        access = twitter("POST", "/oauth/access_token", xAuthForm(c.flow == SignIn::XAuth ? "demo" : "guess"), twitterConsumer());
    } else if (c.flow == SignIn::XAuthWithAToken) {
        // A password sign-in must be signed by the application alone; here the otherwise right
        // call also names a token.
        OAuthSecrets withToken = twitterConsumer();
        withToken.token = "made-up";
        access = twitter("POST", "/oauth/access_token", xAuthForm(TwitterFake::kDemoPassword), withToken);
    } else {
        const Http request = twitter("POST", "/oauth/request_token", {}, twitterConsumer(), {},
                                     {{"oauth_callback", "https://stowly.example/oauthcallback"}});
        ASSERT_EQ(request.status, 200) << request.body.toStdString();
        const QMap<QString, QString> requestToken = formFields(request.body);
        EXPECT_EQ(requestToken.value("oauth_callback_confirmed"), "true");
        const Fields answer{{"oauth_token", requestToken.value("oauth_token")},
                            {"answer", c.flow == SignIn::Deny ? "deny" : "allow"}};
        const Http page = call(server, "POST", "/svc/twitter/oauth/authorize", {}, formBody(answer).toUtf8());
        ASSERT_EQ(page.status, 302);
        EXPECT_TRUE(page.location.startsWith("https://stowly.example/oauthcallback?")) << page.location.toStdString();
        QString verifier = locationFields(page.location).value("oauth_verifier");
        // The redirect goes to the same callback either way; the verifier is there exactly when
        // the user allowed. On Deny the empty one is sent on, which is the call that row expects
        // to be refused.
        EXPECT_EQ(verifier.isEmpty(), c.flow == SignIn::Deny);
        if (c.flow == SignIn::WrongVerifier)
            verifier = "guess";
        const OAuthSecrets withRequestToken{twitterConsumer().consumerKey, twitterConsumer().consumerSecret,
                                            requestToken.value("oauth_token"), requestToken.value("oauth_token_secret")};
        access = twitter("POST", "/oauth/access_token", {}, withRequestToken, {}, {{"oauth_verifier", verifier}});
        // The first exchange was taken, so this repeats it with the same token and verifier but a
        // fresh nonce. The refusal is thus due to the spent request token and not to the nonce.
        if (c.flow == SignIn::VerifierReused) {
            ASSERT_EQ(access.status, 200);
            access = twitter("POST", "/oauth/access_token", {}, withRequestToken, {}, {{"oauth_verifier", verifier}});
        }
    }
    ASSERT_EQ(access.status, c.status) << access.body.toStdString();
    if (!c.message.isEmpty()) {
        EXPECT_EQ(errorMessage(access), c.message);
        // The refusals of the token call share one code, so only the message tells the reasons
        // apart.
        EXPECT_EQ(errorCode(access), 32);
        return;
    }
    const QMap<QString, QString> token = formFields(access.body);
    EXPECT_EQ(token.value("screen_name"), TwitterFake::kDemoScreenName);
    EXPECT_EQ(token.value("user_id"), TwitterFake::kDemoUserId);
    // Proves that the token is usable and belongs to the demo user, not just that something was
    // handed out.
    const Http me = twitter("GET", "/1.1/account/verify_credentials.json", {}, userOf(access));
    ASSERT_EQ(me.status, 200) << me.body.toStdString();
    EXPECT_EQ(me.json()["screen_name"].toString(), TwitterFake::kDemoScreenName);
    OAuthSecrets wrong = userOf(access);
    wrong.tokenSecret += 'x';
    EXPECT_EQ(twitter("GET", "/1.1/account/verify_credentials.json", {}, wrong).status, 401);
}

// A missing and a wrong verifier get the same message. A reused one is answered like a failed
// authentication instead, and a wrong password has a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Flows, TwitterSignIns,
    ::testing::Values(TwitterSignInCase{"AllowThenVerifier", SignIn::Allow, 200, ""},
                      TwitterSignInCase{"Deny", SignIn::Deny, 401, "Invalid oauth_verifier parameter"},
                      TwitterSignInCase{"VerifierReused", SignIn::VerifierReused, 401, "Could not authenticate you."},
                      TwitterSignInCase{"WrongVerifier", SignIn::WrongVerifier, 401, "Invalid oauth_verifier parameter"},
                      TwitterSignInCase{"XAuth", SignIn::XAuth, 200, ""},
                      TwitterSignInCase{"XAuthWrongPassword", SignIn::XAuthWrongPassword, 401, "Invalid user name or password"},
                      TwitterSignInCase{"XAuthSignedWithAToken", SignIn::XAuthWithAToken, 401, "Could not authenticate you."}),
    CaseName());

// Spends a nonce in one good call and then offers it to five calls that would otherwise be
// accepted. Two of them are signed by the application alone, so a nonce used with a user's token
// is refused without one too.
TEST_F(TwitterFakeTest, AReusedNonceIsRefusedOnEverySignedCall)
{
    const OAuthSecrets user = xAuthUser();
    const QString nonce = devtest::nonce();
    ASSERT_EQ(twitter("GET", "/1.1/account/verify_credentials.json", {}, user, nonce).status, 200);
    for (const auto& [method, path, form, secrets] :
         std::vector<std::tuple<std::string, QString, Fields, OAuthSecrets>>{
             {"GET", "/1.1/account/verify_credentials.json", {}, user},
             {"POST", "/1.1/statuses/update.json", {{"status", "Hello"}}, user},
             {"POST", "/1.1/friendships/create.json", {{"screen_name", TwitterFake::kFollowScreenName}}, user},
             {"POST", "/oauth/request_token", {}, twitterConsumer()},
             {"POST", "/oauth/access_token", xAuthForm(TwitterFake::kDemoPassword), twitterConsumer()}}) {
        const Http r = twitter(method, path, form, secrets, nonce);
        EXPECT_EQ(r.status, 401) << path.toStdString();
        EXPECT_EQ(errorMessage(r), "Invalid / used nonce") << path.toStdString();
    }
    // The refused update and follow must have left no trace: the nonce is checked before anything
    // is done.
    EXPECT_TRUE(fake->posts().isEmpty());
    EXPECT_TRUE(fake->following().isEmpty());
}

// Drives the memory with a made-up clock, the third argument, so no test has to wait. take()
// answers with an empty text when it accepts the nonce and with the refusal's text otherwise.
TEST(NonceMemoryTest, ForgetsNoncesOnlyWithTheirTimestampsWindow)
{
    devserver::NonceMemory memory;
    const qint64 now = 1'800'000'000;
    EXPECT_EQ(memory.take("a", QString::number(now), now), "");
    EXPECT_EQ(memory.take("a", QString::number(now), now + 60), devserver::NonceMemory::usedNonce());
    // 16 minutes is 960 seconds: outside the accepted window, both in the past and in the future.
    // The next line but one shows that a timestamp that is no number is treated as stale.
    EXPECT_EQ(memory.take("b", QString::number(now - 16 * 60), now), devserver::NonceMemory::staleTimestamp());
    EXPECT_EQ(memory.take("c", QString::number(now + 16 * 60), now), devserver::NonceMemory::staleTimestamp());
    EXPECT_EQ(memory.take("d", "soon", now), devserver::NonceMemory::staleTimestamp());
    // Only "a" is remembered. Refused nonces are not stored, so bad calls cannot fill the memory.
    EXPECT_EQ(memory.size(), 1);
    // Past the window "a" is forgotten, and could not be taken again with its old timestamp anyway.
    EXPECT_EQ(memory.take("e", QString::number(now + 16 * 60), now + 16 * 60), "");
    // Taking "e" 960 seconds later dropped "a", hence one entry and not two.
    EXPECT_EQ(memory.size(), 1);
    EXPECT_EQ(memory.take("a", QString::number(now), now + 16 * 60), devserver::NonceMemory::staleTimestamp());
}

// Goes through the answers of the follow call: taken, already followed, unknown user, oneself, and
// no user signed in.
TEST_F(TwitterFakeTest, FollowingTheProductsAccountTwiceIsRefusedTheSecondTime)
{
    const OAuthSecrets user = xAuthUser();
    // The name stands in the path here and the id in the form of the next call. Both ways must
    // find the same account, or the second would not count as a repetition.
    const Http first = twitter("POST", "/1.1/friendships/create/Stowly.json", {}, user);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_TRUE(first.json()["following"].toBool());
    const QString id = first.json()["id_str"].toString();
    const Http again = twitter("POST", "/1.1/friendships/create.json", {{"user_id", id}}, user);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(errorCode(again), 160);
    // The refused second call must not add the account again.
    EXPECT_EQ(fake->following(), QStringList{id});
    const Http unknown = twitter("POST", "/1.1/friendships/create.json", {{"screen_name", "nobody_here"}}, user);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(errorCode(unknown), 108);
    const Http self = twitter("POST", "/1.1/friendships/create.json", {{"screen_name", TwitterFake::kDemoScreenName}}, user);
    EXPECT_EQ(self.status, 403);
    EXPECT_EQ(errorCode(self), 158);
    // Signed correctly, but with no user token there is nobody who could follow, hence 401.
    OAuthSecrets consumerOnly = twitterConsumer();
    EXPECT_EQ(twitter("POST", "/1.1/friendships/create.json", {{"screen_name", "stowaway"}}, consumerOnly).status, 401);
    EXPECT_EQ(fake->following().size(), 1);
}

// After the user revoked the application, its tokens are refused until a new sign-in; every token and secret
// handed out stays known to a test (which looks for them where they must not be).
TEST_F(TwitterFakeTest, RevokedTokensAreRefusedAndANewSignInIsTaken)
{
    const OAuthSecrets first = xAuthUser();
    ASSERT_EQ(twitter("POST", "/1.1/statuses/update.json", {{"status", "one"}}, first).status, 200);
    fake->revokeUserTokens();
    const Http refused = twitter("POST", "/1.1/statuses/update.json", {{"status", "two"}}, first);
    EXPECT_EQ(refused.status, 401) << refused.body.toStdString();
    const OAuthSecrets second = xAuthUser();
    EXPECT_NE(second.token, first.token);
    EXPECT_EQ(twitter("POST", "/1.1/statuses/update.json", {{"status", "two"}}, second).status, 200);
    // "two" is there once: the attempt with the revoked token was refused before the post was
    // kept.
    EXPECT_EQ(fake->posts(), (QStringList{"one", "two"}));
    // Revoking a token must not remove it from the ledger, so both sign-ins' tokens are looked up.
    for (const QString& secret : {first.token, second.token})
        EXPECT_EQ(ledgerKind(secret), "access token") << secret.toStdString();
    for (const QString& secret : {first.tokenSecret, second.tokenSecret})
        EXPECT_EQ(ledgerKind(secret), "access token secret") << secret.toStdString();
    // The server hands back the very object that was mounted, and null for a name nothing is
    // mounted under, so callers can test the pointer.
    EXPECT_EQ(server.service("twitter"), fake);
    EXPECT_EQ(server.service("nothing-here"), nullptr);
}

// What is changed in the pair of headers before the upload. Right and WithRealm must be accepted;
// the others are refused.
enum class Echo { Right, WithRealm, ProviderChanged, OtherMethodSigned, BadSignature, ReusedNonce, RequestToken, NoMedia };

struct EchoCase {
    const char* name;
    Echo spoil;
    int status;
};

class TwitterEchoUploads : public TwitterFakeTest, public ::testing::WithParamInterface<EchoCase> {};

// The uploader never sends its secrets to the picture host. It signs a verify_credentials call it
// does not make and passes on that header with the provider's address. The test builds such a
// pair, changes one thing and uploads a picture.
TEST_P(TwitterEchoUploads, TakeThePictureOnlyWithTheVerifyCredentialsHeaderPair)
{
    const EchoCase& c = GetParam();
    OAuthSecrets user = xAuthUser();
    const QString provider = server.serviceBaseUrl("twitter") + "/1.1/account/verify_credentials.json";
    // A pair that holds together but names another provider than this fake's verify_credentials.
    const QString signedFor = c.spoil == Echo::ProviderChanged ? QStringLiteral("https://api.elsewhere.example/1.1/account/verify_credentials.json")
                                                               : provider;
    // The method the header is signed for, not the one used for the upload, which is always a
    // POST. The pair is valid only for a GET of verify_credentials.
    QString method = "GET";
    QString nonce = devtest::nonce();
    bool realm = false;
    switch (c.spoil) {
    case Echo::Right:
    case Echo::NoMedia:
    case Echo::ProviderChanged:
        break;
    case Echo::WithRealm:
        realm = true;
        break;
    case Echo::OtherMethodSigned:
        method = "POST";
        break;
    case Echo::BadSignature:
        user.tokenSecret += 'x';
        break;
    case Echo::ReusedNonce:
        // Spends the nonce in a real call first; the upload then offers a pair that is right in
        // everything but its nonce.
        ASSERT_EQ(twitter("GET", "/1.1/account/verify_credentials.json", {}, user, nonce).status, 200);
        break;
    case Echo::RequestToken: {
        // A request token and its secret give a correct signature, but no user stands behind them
        // yet, so the pair must not count as a sign-in.
        const QMap<QString, QString> request =
            formFields(twitter("POST", "/oauth/request_token", {}, twitterConsumer()).body);
        user.token = request.value("oauth_token");
        user.tokenSecret = request.value("oauth_token_secret");
        break;
    }
    }
    // A realm stands in the header but is not signed.
    std::string echo = oauthHeader(method, signedFor, {}, user, nonce);
    // "OAuth " is 6 characters long, so substr(6) keeps the fields and the realm is put before
    // them.
    if (realm)
        echo = "OAuth realm=\"http%3A%2F%2Fapi.twitter.com%2F\", " + echo.substr(6);
    const httplib::Headers headers{
        {"X-Auth-Service-Provider", signedFor.toStdString()},
        {"X-Verify-Credentials-Authorization", echo}};
    // The blank after the fourth byte also ends its hex escape, which would otherwise take in any
    // hex digits that follow.
    const QByteArray jpeg = "\xff\xd8\xff\xe0 not much of a picture \xff\xd9";
    httplib::MultipartFormDataItems items{{"message", "Reading <later> & now", "", ""}};
    // Without the file the pair is still valid, so that row is refused for the request itself
    // (400) and not for the sign-in (401).
    if (c.spoil != Echo::NoMedia)
        items.push_back({"media", jpeg.toStdString(), "upload.jpg", "image/jpg"});
    httplib::Client http("127.0.0.1", server.port());
    // Posts directly because call() has no multipart form.
    const auto r = http.Post("/svc/twitter/echo/api/2/upload.xml", headers, items);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    const QByteArray body = QByteArray::fromStdString(r->body);
    if (c.status != 200) {
        // A refusal holds exactly one error, and no picture may have been kept.
        EXPECT_EQ(QJsonDocument::fromJson(body).object()["errors"].toArray().size(), 1) << r->body;
        EXPECT_TRUE(fake->pictures().isEmpty());
        return;
    }
    EXPECT_TRUE(body.contains("<text>Reading &lt;later&gt; &amp; now</text>")) << r->body;
    // "<url>" is 5 characters long, so the address begins right behind the tag and runs up to the
    // closing one.
    const qsizetype start = body.indexOf("<url>") + 5;
    const QUrl link(QString::fromUtf8(body.mid(start, body.indexOf("</url>") - start)));
    ASSERT_TRUE(link.isValid());
    EXPECT_TRUE(link.toString().startsWith(server.serviceBaseUrl("twitter") + "/echo/images/")) << link.toString().toStdString();
    // Fetches the picture through the address just received. The bytes must come back exactly as
    // uploaded, so the host may neither decode nor re-encode them.
    const Http picture = call(server, "GET", link.path());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, jpeg);
    EXPECT_EQ(fake->pictures(), QList<QByteArray>{jpeg});
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwitterEchoUploads,
                         ::testing::Values(EchoCase{"Right", Echo::Right, 200}, EchoCase{"WithRealm", Echo::WithRealm, 200},
                                           EchoCase{"ProviderChanged", Echo::ProviderChanged, 401},
                                           EchoCase{"SignedForPost", Echo::OtherMethodSigned, 401},
                                           EchoCase{"BadSignature", Echo::BadSignature, 401},
                                           EchoCase{"ReusedNonce", Echo::ReusedNonce, 401},
                                           EchoCase{"RequestTokenSigned", Echo::RequestToken, 401},
                                           EchoCase{"NoMedia", Echo::NoMedia, 400}),
                         CaseName());

// ---- Facebook's feed dialog ----

struct FeedDialogCase {
    // A row starts from a valid request and lists only what differs.
    const char* name;
    Fields changed;       // fields of a valid request replaced or added (an empty value: left out)
    const char* method;
    int status;
    const char* location; // where it leads ("" none)
    bool page;            // shows the dialog with its message field
    int posts;
};

class FeedDialog : public DevServerTest, public ::testing::WithParamInterface<FeedDialogCase> {};

// Builds the row's request, sends it as a query or a form, and checks where it leads, whether the
// dialog shows and what the fake kept.
TEST_P(FeedDialog, ShowsTheDialogAndTakesOnlyAShareOfAKnownToken)
{
    const FeedDialogCase& c = GetParam();
    auto owned = std::make_unique<FacebookDialogFake>();
    FacebookDialogFake* fake = owned.get();
    ASSERT_TRUE(server.mountService(std::move(owned)));
    Fields fields{{"app_id", FacebookDialogFake::kAppId},
                  {"redirect_uri", FacebookDialogFake::kDialogReturn},
                  {"access_token", fake->issueToken()},
                  {"link", "https://example.com/a?b=1&c=<x>"},
                  {"name", "A \"story\""},
                  {"message", "Hello <b>"},
                  {"feedform_user_message", "Worth a read"}};
    for (const auto& [name, value] : c.changed) {
        // Removing first makes a change replace the old value instead of adding a second field of
        // the same name. `name` is captured by an initialiser because C++17 lambdas cannot capture
        // a structured binding directly.
        fields.removeIf([&name = name](const auto& field) { return field.first == name; });
        // An empty value stops after the removal: {"access_token", ""} yields a request without
        // any token.
        if (!value.isEmpty())
            fields.append(qMakePair(name, value));
    }
    QUrlQuery query;
    for (const auto& [name, value] : fields)
        query.addQueryItem(devserver::oauthEncode(name), devserver::oauthEncode(value));
    const QString path = "/svc/facebook-dialog/dialog/feed";
    // The same fields go out either way: in the query for showing the dialog, in the body for its
    // buttons.
    const Http reply = QString::fromLatin1(c.method) == "GET"
                           ? call(server, "GET", path + '?' + query.query(QUrl::FullyEncoded))
                           : call(server, "POST", path, {}, formBody(fields).toUtf8());
    EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
    EXPECT_TRUE(reply.location.startsWith(QString::fromLatin1(c.location))) << reply.location.toStdString();
    // Every address starts with the empty string, so the check above says nothing when no redirect
    // is expected. This one does.
    if (!*c.location) {
        EXPECT_TRUE(reply.location.isEmpty()) << reply.location.toStdString();
    }
    EXPECT_EQ(reply.body.contains("name=\"feedform_user_message\""), c.page);
    if (c.page) { // what the request carried, escaped
        EXPECT_TRUE(reply.body.contains("Hello &lt;b&gt;</textarea>")) << reply.body.toStdString();
        EXPECT_FALSE(reply.body.contains("<x>"));
    }
    EXPECT_EQ(fake->posts().size(), c.posts);
    // The stored message is the one typed into the dialog ("feedform_user_message"), not the
    // "message" the request suggested, and link and name arrive without the escaping used on the
    // page.
    if (c.posts) {
        EXPECT_EQ(fake->posts()[0].message, "Worth a read");
        EXPECT_EQ(fake->posts()[0].link, "https://example.com/a?b=1&c=<x>");
        EXPECT_EQ(fake->posts()[0].name, "A \"story\"");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FeedDialog,
    ::testing::Values(FeedDialogCase{"Shown", {}, "GET", 200, "", true, 0},
                      FeedDialogCase{"Shared", {{"answer", "share"}}, "POST", 302, "fbconnect://success?post_id=", false, 1},
                      FeedDialogCase{"Cancelled", {{"answer", "cancel"}}, "POST", 302, "fbconnect://success", false, 0},
                      // An unknown or missing token: an error page whose button returns the error.
                      FeedDialogCase{"UnknownToken", {{"access_token", "fbtok-made-up"}}, "GET", 200, "", false, 0},
                      FeedDialogCase{"NoToken", {{"access_token", ""}}, "GET", 200, "", false, 0},
                      FeedDialogCase{"ShareWithUnknownToken", {{"access_token", "fbtok-made-up"}, {"answer", "share"}}, "POST",
                                     200, "", false, 0},
                      FeedDialogCase{"AnotherApplication", {{"app_id", "1234"}}, "GET", 400, "", false, 0},
                      FeedDialogCase{"AnotherReturn", {{"redirect_uri", "fbconnect://evil"}}, "GET", 400, "", false, 0}),
    CaseName());

// ---- Buffer ----------------------------------------------------------------------------------------------

class Buffer : public DevServerTest {
protected:
    // Mounts the fake on the started server and keeps a pointer to it; the server owns it.
    void SetUp() override
    {
        DevServerTest::SetUp();
        auto owned = std::make_unique<BufferFake>();
        fake = owned.get();
        ASSERT_TRUE(server.mountService(std::move(owned)));
    }
    // Allow on the page: the out-of-band page's address carries the code, its title says it.
    QString code()
    {
        const Fields f{{"client_id", BufferFake::kClientId}, {"response_type", "code"},
                       {"redirect_uri", BufferFake::kOutOfBand}, {"answer", "allow"}};
        const Http allowed = call(server, "POST", "/svc/buffer/oauth2/authorize", {}, formBody(f).toUtf8());
        const QString code = locationFields(allowed.location).value("code");
        // The out-of-band page lies on the test server, so only path and query of the redirect are
        // needed. The query stays encoded to reach the fake unchanged.
        const Http page = call(server, "GET", QUrl(allowed.location).path() + "?" + QUrl(allowed.location).query(QUrl::FullyEncoded));
        EXPECT_TRUE(page.body.contains(("<title>Success code=" + code + "</title>").toUtf8())) << page.body.toStdString();
        return code;
    }
    Http token(const Fields& form) { return call(server, "POST", "/svc/buffer/1/oauth2/token.json", {}, formBody(form).toUtf8()); }
    // The tests spoil fields by position: index 3 is the client secret and index 4 the return
    // address, so the order matters.
    static Fields tokenForm(const QString& code)
    {
        return {{"grant_type", "authorization_code"}, {"code", code}, {"client_id", BufferFake::kClientId},
                {"client_secret", BufferFake::kClientSecret}, {"redirect_uri", BufferFake::kOutOfBand}};
    }

    BufferFake* fake = nullptr;
};

// The wrong calls come before the right one and use the same code, which shows that a refusal does
// not spend it. The token then opens the profiles, and at the end the listing of received calls is
// searched for the secrets sent.
TEST_F(Buffer, TheTokenCallChecksTheClientTheSecretAndTheCodeOnce)
{
    const QString first = code();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(ledgerKind(first), "authorization code");
    Fields wrongSecret = tokenForm(first);
    wrongSecret[3].second = "guess";
    EXPECT_EQ(token(wrongSecret).json().value("error").toString(), "invalid_client");
    Fields wrongReturn = tokenForm(first);
    wrongReturn[4].second = "https://elsewhere.example/cb";
    EXPECT_EQ(token(wrongReturn).json().value("error").toString(), "invalid_request");
    EXPECT_EQ(token(tokenForm("made-up")).status, 400);
    const Http taken = token(tokenForm(first));
    ASSERT_EQ(taken.status, 200) << taken.body.toStdString();
    const QString accessToken = taken.json().value("access_token").toString();
    EXPECT_EQ(ledgerKind(accessToken), "OAuth 2 access token");
    EXPECT_EQ(token(tokenForm(first)).json().value("error").toString(), "invalid_grant") << "a code serves once";

    // The token opens the profiles: more than a phone's page of them, over three services.
    EXPECT_EQ(call(server, "GET", "/svc/buffer/1/profiles.json?access_token=guess").status, 401);
    const Http profiles = call(server, "GET", "/svc/buffer/1/profiles.json?access_token=" + accessToken);
    ASSERT_EQ(profiles.status, 200);
    const QJsonArray list = QJsonDocument::fromJson(profiles.body).array();
    EXPECT_GE(list.size(), 7);
    // A set, as several profiles belong to the same service; only the different ones are compared.
    QSet<QString> services;
    for (const QJsonValue& p : list)
        services.insert(p.toObject().value("service").toString());
    EXPECT_EQ(services, (QSet<QString>{"twitter", "facebook", "linkedin"}));
    EXPECT_TRUE(list[0].toObject().value("avatar").toString().startsWith(server.serviceBaseUrl("buffer") + "/avatars/"));

    const Http listing = call(server, "GET", "/svc/?format=json");
    ASSERT_EQ(listing.status, 200);
    EXPECT_FALSE(listing.body.contains(first.toUtf8())) << "the listing hides the code";
    EXPECT_FALSE(listing.body.contains(accessToken.toUtf8())) << "the listing hides the token";
    // The fake's own settings name its client secret (to point the program at it); what it received hides it.
    QByteArray received;
    // Takes out just the calls the fake received, so that its settings, which do hold the secret,
    // stay out of the search.
    for (const QJsonValue& service : QJsonDocument::fromJson(listing.body).object().value("services").toArray())
        if (service.toObject().value("name").toString() == "buffer")
            received = QJsonDocument(service.toObject().value("received").toArray()).toJson();
    // Makes sure the token calls are in the extract. Without this an empty one would pass the next
    // check as well.
    EXPECT_TRUE(received.contains("token.json"));
    EXPECT_FALSE(received.contains(BufferFake::kClientSecret)) << "the listing hides the client secret sent";
}

// "text" must be the first field of `form`, because the test compares the stored update with it.
// `failures` is the number of creates to refuse beforehand.
struct BufferCreateCase {
    const char* name;
    Fields form;
    int failures;
    int status;
    bool success;
};

class BufferCreate : public Buffer, public ::testing::WithParamInterface<BufferCreateCase> {};

// Sends one update with a valid token. A refused one must report success as false and leave
// nothing behind.
TEST_P(BufferCreate, TakesAnUpdateForKnownProfiles)
{
    const BufferCreateCase& c = GetParam();
    const QString accessToken = fake->issueToken();
    fake->failNextCreates(c.failures);
    const Http created = call(server, "POST", "/svc/buffer/1/updates/create.json?access_token=" + accessToken, {},
                              formBody(c.form).toUtf8());
    EXPECT_EQ(created.status, c.status) << created.body.toStdString();
    EXPECT_EQ(created.json().value("success").toBool(), c.success);
    EXPECT_EQ(fake->updates().size(), c.success ? 1 : 0);
    if (c.success) {
        EXPECT_EQ(fake->updates().first().text, c.form.first().second);
    }
}

// The "&" in the UnknownProfile row is encoded by formBody(), so the fake sees one odd id and not
// two fields. In "Taken" the same field name comes twice, which is how several profiles are given.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferCreate,
    ::testing::Values(
        BufferCreateCase{"Taken", {{"text", "A & B = C"}, {"shorten", "0"}, {"profile_ids[]", "4f0001b"}, {"profile_ids[]", "4f0002b"}},
                         0, 200, true},
        BufferCreateCase{"RefusedOnDemand", {{"text", "x"}, {"profile_ids[]", "4f0001b"}}, 1, 400, false},
        BufferCreateCase{"UnknownProfile", {{"text", "x"}, {"profile_ids[]", "4f0001b&profile_ids[]=x"}}, 0, 400, false},
        BufferCreateCase{"NoProfile", {{"text", "x"}}, 0, 400, false},
        BufferCreateCase{"EmptyText", {{"text", " "}, {"profile_ids[]", "4f0001b"}}, 0, 400, false}),
    CaseName());

TEST_F(Buffer, ShortenNamesTheShortLinkByTheLongOne)
{
    const QString accessToken = fake->issueToken();
    const Http bare = call(server, "GET", "/svc/buffer/1/updates/shorten.json?access_token=" + accessToken + "&url=example.com%2Fa%3Fb%3D1");
    ASSERT_EQ(bare.status, 200);
    EXPECT_EQ(bare.json().value("long_url").toString(), "http://example.com/a?b=1");
    EXPECT_EQ(bare.json().value("url").toString(), BufferFake::shortFor("http://example.com/a?b=1"));
    EXPECT_EQ(call(server, "GET", "/svc/buffer/1/updates/shorten.json?access_token=guess&url=x.com").status, 401);
}

// ---- The profile-picture services ------------------------------------------------------------------------

// The demo services with the picture fakes joined up, as `devserver --demo-services` mounts them.
class AvatarFakes : public DevServerTest {
protected:
    // Mounts everything at once, because the Facebook picture service accepts tokens issued by the
    // sign-in page, which is another fake. The casts give null for a missing service or another
    // type, and the ASSERT stops the test before such a pointer is used.
    void SetUp() override
    {
        DevServerTest::SetUp();
        ASSERT_GT(server.mountDemoServices(), 0);
        gravatar = dynamic_cast<devserver::GravatarFake*>(server.service("gravatar"));
        graph = dynamic_cast<devserver::FacebookGraphFake*>(server.service("facebook"));
        pages = dynamic_cast<FacebookDialogFake*>(server.service("facebook-dialog"));
        twitter = dynamic_cast<TwitterFake*>(server.service("twitter"));
        ASSERT_TRUE(gravatar && graph && pages && twitter);
    }
    // The address itself is not sent, only its digest. The default query is the one the
    // application uses, and tests pass another to have it refused.
    static QString gravatarPath(const QString& address, const QString& query = "s=640&d=404&r=pg")
    {
        return "/svc/gravatar/avatar/" + devserver::GravatarFake::digest(address) + ".jpg?" + query;
    }
    // Sends the token in the Authorization header under the scheme "OAuth"; the query parameter is
    // the other accepted way.
    Http facebookPicture(const QString& token)
    {
        return call(server, "GET", "/svc/facebook/me/picture?width=400&height=400", {{"Authorization", ("OAuth " + token).toStdString()}});
    }
    Http verifyCredentials(const OAuthSecrets& account)
    {
        return signedCall(server, "twitter", "GET", "/1.1/account/verify_credentials.json", {}, account);
    }
    // Same application, other user: only the token pair differs from the demo account's.
    static OAuthSecrets secondTwitterAccount()
    {
        return {twitterConsumer().consumerKey, twitterConsumer().consumerSecret, TwitterFake::kSecondToken,
                TwitterFake::kSecondTokenSecret};
    }
    // Really decodes the picture, as a status of 200 alone would also fit garbage. Bytes that are
    // no JPEG give a null image with sides of 0, so the result is false.
    static bool isJpegOf(const Http& r, int side)
    {
        const QImage image = QImage::fromData(r.body, "JPEG");
        return r.status == 200 && image.width() == side && image.height() == side;
    }

    // All four belong to the server and are valid from SetUp() on.
    devserver::GravatarFake* gravatar = nullptr;
    devserver::FacebookGraphFake* graph = nullptr;
    FacebookDialogFake* pages = nullptr;
    TwitterFake* twitter = nullptr;
};

TEST_F(AvatarFakes, GravatarKnowsItsAddressesByTheirDigest)
{
    EXPECT_TRUE(isJpegOf(call(server, "GET", gravatarPath(devserver::GravatarFake::kDemoAddress)), 640));
    EXPECT_EQ(call(server, "GET", gravatarPath("someone@example.org")).status, 404);
    // Blanks around the address and capitals in it must not matter: the digest asked for on the
    // next line is made from the plain lower-case form. The 404 before it shows that the address
    // was unknown until now.
    gravatar->addAddress(" Someone@Example.org ");
    EXPECT_TRUE(isJpegOf(call(server, "GET", gravatarPath("someone@example.org")), 640));
    // Another size, default or rating than the application's is no call of the application.
    EXPECT_EQ(call(server, "GET", gravatarPath(devserver::GravatarFake::kDemoAddress, "s=80&d=404&r=pg")).status, 400);
    EXPECT_EQ(call(server, "GET", gravatarPath(devserver::GravatarFake::kDemoAddress, "s=640&d=mm&r=pg")).status, 400);
    EXPECT_EQ(server.loopbackSettings().value("GravatarBaseURL").toString(), server.serviceBaseUrl("gravatar"));
}

TEST_F(AvatarFakes, FacebookPictureNeedsATokenOfTheSignInPage)
{
    EXPECT_EQ(facebookPicture("fbtok-guessed").status, 400);
    EXPECT_EQ(call(server, "GET", "/svc/facebook/me/picture?width=400&height=400").status, 400);
    // Issued by the sign-in page's fake and accepted by the picture's, which works only because
    // the two are joined.
    const QString token = pages->issueToken();
    EXPECT_TRUE(isJpegOf(facebookPicture(token), 400));
    EXPECT_TRUE(isJpegOf(call(server, "GET", "/svc/facebook/me/picture?width=400&height=400&access_token=" + token), 400));
}

// The Facebook page asks for its account (demo / demo) while the browser has no session there: a wrong or missing
// pair is answered on the page again, with what the request carried, and hands out nothing.
TEST_F(AvatarFakes, FacebookPageSignsInWithTheDemoAccount)
{
    const Fields ask{{"client_id", FacebookDialogFake::kAppId},
                     {"type", "user_agent"},
                     {"scope", "public_profile"},
                     {"redirect_uri", FacebookDialogFake::kAuthorizeReturn}};
    const Http page = call(server, "GET", "/svc/facebook-dialog/dialog/oauth?" + formBody(ask));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("id=\"email\"") && page.body.contains("type=\"password\""));

    // Wrong password, wrong name, and no account at all. The empty row must be refused like the
    // others and not pass as "nothing to check".
    for (const Fields& wrong : {Fields{{"email", "demo"}, {"pass", "guess"}}, Fields{{"email", "sam"}, {"pass", "demo"}}, Fields{}}) {
        Fields answer = ask;
        answer.append(qMakePair(QStringLiteral("answer"), QStringLiteral("allow")));
        answer.append(wrong);
        const Http refused = call(server, "POST", "/svc/facebook-dialog/dialog/oauth", {}, formBody(answer).toUtf8());
        EXPECT_EQ(refused.status, 401);
        EXPECT_TRUE(refused.location.isEmpty());
        EXPECT_TRUE(refused.setCookie.isEmpty());
        EXPECT_TRUE(refused.body.contains("id=\"problem\""));
        // The page shown again still holds the request's return address, so a second try can
        // complete the same sign-in.
        EXPECT_TRUE(refused.body.contains("name=\"redirect_uri\" value=\"fb470318925664021://authorize\""))
            << refused.body.toStdString();
        // What was typed as the password must not be written back into the page.
        EXPECT_FALSE(refused.body.contains("value=\"guess\""));
    }
    // None of the three refusals may have opened a session, or a later visit would be let in
    // without the account.
    EXPECT_EQ(pages->sessionCount(), 0);

    // Deny needs no account; the right pair signs in.
    Fields deny = ask;
    deny.append(qMakePair(QStringLiteral("answer"), QStringLiteral("deny")));
    EXPECT_EQ(call(server, "POST", "/svc/facebook-dialog/dialog/oauth", {}, formBody(deny).toUtf8()).status, 302);
    Fields right = ask;
    right.append({{"answer", "allow"}, {"email", "demo"}, {"pass", "demo"}});
    const Http allowed = call(server, "POST", "/svc/facebook-dialog/dialog/oauth", {}, formBody(right).toUtf8());
    ASSERT_EQ(allowed.status, 302) << allowed.body.toStdString();
    EXPECT_FALSE(locationFields(allowed.location).value("access_token").isEmpty());
}

// A sign-on that asks for nothing beyond the profile gets a token for the picture, not for posting.
TEST_F(AvatarFakes, FacebookReadOnlySignOnCannotPost)
{
    const Fields ask{{"client_id", FacebookDialogFake::kAppId},
                     {"type", "user_agent"},
                     {"scope", ""},
                     {"redirect_uri", FacebookDialogFake::kAuthorizeReturn},
                     {"answer", "allow"},
                     {"email", "demo"},
                     {"pass", "demo"}};
    const Http allowed = call(server, "POST", "/svc/facebook-dialog/dialog/oauth", {}, formBody(ask).toUtf8());
    const QString token = locationFields(allowed.location).value("access_token");
    ASSERT_FALSE(token.isEmpty()) << allowed.status << allowed.body.toStdString();
    EXPECT_TRUE(isJpegOf(facebookPicture(token), 400));
    // The application id and the return address are right and the token is a real one, so the
    // error can only be about what the token permits.
    const Http feed = call(server, "GET", "/svc/facebook-dialog/dialog/feed?app_id=" + QString(FacebookDialogFake::kAppId)
                                              + "&redirect_uri=fbconnect%3A%2F%2Fsuccess&access_token=" + token);
    EXPECT_TRUE(feed.body.contains("Error validating access token.")) << feed.status;
    // An unknown permission is refused outright.
    Fields unknown = ask;
    // Index 2 is the scope.
    unknown[2].second = "read_mailbox";
    EXPECT_EQ(call(server, "GET", "/svc/facebook-dialog/dialog/oauth?" + formBody(unknown)).status, 400);
}

// Each system account gets its own user and its pictures; the small one's name leads to the full size.
TEST_F(AvatarFakes, TwitterAnswersEachSystemAccountWithItsPicture)
{
    // Both accounts share the application's keys, so the fake must tell them apart by the token
    // that signed the call.
    const OAuthSecrets demo = TwitterFake::demoAccount(TwitterFake::Service::Twitter).secrets;
    const Http first = verifyCredentials(demo);
    const Http second = verifyCredentials(secondTwitterAccount());
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(first.json()["screen_name"].toString(), TwitterFake::kDemoScreenName);
    EXPECT_EQ(second.json()["screen_name"].toString(), TwitterFake::kSecondScreenName);
    const QString small = second.json()["profile_image_url"].toString();
    ASSERT_TRUE(small.endsWith("/profile_images/stowly_reader_normal.jpg")) << small.toStdString();
    const QString base = server.serviceBaseUrl("twitter");
    EXPECT_TRUE(isJpegOf(call(server, "GET", "/svc/twitter" + small.mid(base.size())), 48));
    // Dropping "_normal" turns stowly_reader_normal.jpg into stowly_reader.jpg, the picture with
    // sides of 400 instead of 48. mid() cuts off the base address, as call() wants a path on the
    // server.
    EXPECT_TRUE(isJpegOf(call(server, "GET", "/svc/twitter" + QString(small).replace("_normal.", ".").mid(base.size())), 400));
    // A signature with another secret is refused.
    OAuthSecrets wrong = secondTwitterAccount();
    wrong.tokenSecret = "not-the-secret";
    EXPECT_EQ(verifyCredentials(wrong).status, 401);
}

struct AvatarFailureCase {
    const char* name;
    const char* service; // "gravatar", "facebook", "twitter", "twitter-picture"
    const char* kind;    // "401", "404", "500", "garbage", "nothing"
    int status;          // 0: no answer
};

// Inherits the mounted and joined services, since a failing Facebook picture still needs a valid
// token from the sign-in page.
class AvatarFakeFailures : public AvatarFakes, public ::testing::WithParamInterface<AvatarFailureCase> {};

// Told to fail, each picture service fails its next call that way, then answers as usual again.
TEST_P(AvatarFakeFailures, FailTheNextCallAsTold)
{
    const QString service = GetParam().service;
    const auto kind = devserver::AvatarFailures::kindNamed(GetParam().kind);
    // None stands for "no failure", so a misspelt kind in the table stops here instead of arming
    // nothing.
    ASSERT_NE(kind, devserver::AvatarFailures::Kind::None);
    const QString token = pages->issueToken();
    const OAuthSecrets demo = TwitterFake::demoAccount(TwitterFake::Service::Twitter).secrets;
    // Holds the row's call so that exactly the same one can be made twice. `side` is the expected
    // edge of the picture and stays 0 for the call that answers with JSON.
    std::function<Http()> ask;
    int side = 0;
    if (service == "gravatar") {
        gravatar->failures().failNext(1, kind);
        ask = [&] { return call(server, "GET", gravatarPath(devserver::GravatarFake::kDemoAddress)); };
        side = 640;
    } else if (service == "facebook") {
        graph->failures().failNext(1, kind);
        ask = [&] { return facebookPicture(token); };
        side = 400;
    } else if (service == "twitter") {
        twitter->avatarFailures().failNext(1, kind);
        // Fails the account call itself, whereas the last branch fails only the picture it points
        // to; the two are armed separately.
        ask = [&] { return verifyCredentials(demo); };
    } else {
        twitter->pictureFailures().failNext(1, kind);
        ask = [&] { return call(server, "GET", "/svc/twitter/profile_images/stowly_demo.jpg"); };
        side = 400;
    }
    const Http failed = ask();
    EXPECT_EQ(failed.status, GetParam().status);
    // Only garbage comes with 200: there is a body, but it must not decode as a picture in any
    // format Qt recognises.
    if (GetParam().status == 200) {
        EXPECT_FALSE(failed.body.isEmpty());
        EXPECT_TRUE(QImage::fromData(failed.body).isNull());
    }
    if (service == "twitter" && GetParam().status == 401) {
        EXPECT_EQ(failed.json()["errors"].toArray().at(0).toObject()["code"].toInt(), 215);
    }
    // The failure was armed for one call, so the same request must now succeed.
    const Http again = ask();
    if (side) {
        EXPECT_TRUE(isJpegOf(again, side));
    } else {
        EXPECT_EQ(again.status, 200);
        EXPECT_FALSE(again.json()["profile_image_url"].toString().isEmpty());
    }
}

// "nothing" is expected as status 0, the value call() returns when the connection ends without an
// answer. Garbage keeps the status 200, so only a client that looks at the body notices it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AvatarFakeFailures,
    ::testing::Values(AvatarFailureCase{"Gravatar401", "gravatar", "401", 401},
                      AvatarFailureCase{"Gravatar404", "gravatar", "404", 404},
                      AvatarFailureCase{"Gravatar500", "gravatar", "500", 500},
                      AvatarFailureCase{"GravatarGarbage", "gravatar", "garbage", 200},
                      AvatarFailureCase{"GravatarNothing", "gravatar", "nothing", 0},
                      AvatarFailureCase{"Facebook401", "facebook", "401", 401},
                      AvatarFailureCase{"Facebook500", "facebook", "500", 500},
                      AvatarFailureCase{"FacebookGarbage", "facebook", "garbage", 200},
                      AvatarFailureCase{"FacebookNothing", "facebook", "nothing", 0},
                      AvatarFailureCase{"Twitter401", "twitter", "401", 401},
                      AvatarFailureCase{"Twitter404", "twitter", "404", 404},
                      AvatarFailureCase{"TwitterGarbage", "twitter", "garbage", 200},
                      AvatarFailureCase{"TwitterNothing", "twitter", "nothing", 0},
                      AvatarFailureCase{"TwitterPicture500", "twitter-picture", "500", 500},
                      AvatarFailureCase{"TwitterPictureNothing", "twitter-picture", "nothing", 0}),
    CaseName());

} // namespace
} // namespace devtest
