// The Google Reader fake over HTTP: ClientLogin's three answers (a session, BadAuthentication, CaptchaRequired),
// a token call that wants the session both as cookies and in the GoogleLogin header, a note whose "T" is a token
// handed out and not used yet; every session value and token handed out is in the secret ledger, and the "/svc/"
// listing shows what the fake received with the password, the token and the session masked.
#include "DevServerFixture.h"

#include "devserver/GoogleReaderFake.h"

#include <httplib.h>

#include <QJsonArray>
#include <QUrl>

namespace devtest {
namespace {

// Plays a Reader client against a fake mounted in the development server. Requests travel over
// HTTP through the "/svc/googlereader" mount, while the tests keep a pointer to the same fake to
// change its password, demand a captcha, expire sessions and read the notes it kept. The calls
// build on each other: a sign-in yields session lines, these become cookies and a header, with
// both a token can be fetched, and the token pays for one note. An answer with status 0 means that
// no HTTP response came.
struct ReaderAnswer {
    int status = 0;
    QByteArray body;
};

class GoogleReaderFakeTest : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        auto fake = std::make_unique<devserver::GoogleReaderFake>();
        // The pointer is taken before the move, after which the server owns the fake. It may be
        // used only while the server keeps the service mounted.
        reader = fake.get();
        ASSERT_TRUE(server.mountService(std::move(fake)));
    }

    // Sends a GET when the method is "GET" and a form POST for anything else; a GET ignores the
    // form. Each call uses a new client and only the headers given, so a session counts only where
    // a test passes it.
    ReaderAnswer call(const std::string& method, const QString& path, const QByteArray& form = {},
                const httplib::Headers& headers = {})
    {
        httplib::Client http("127.0.0.1", server.port());
        const std::string target = "/svc/googlereader" + path.toStdString();
        httplib::Result res = method == "GET" ? http.Get(target, headers)
                                              : http.Post(target, headers, form.toStdString(),
                                                          "application/x-www-form-urlencoded");
        // Without a response the status stays 0, which no expectation here accepts.
        if (!res)
            return {};
        return {res->status, QByteArray::fromStdString(res->body)};
    }

    ReaderAnswer signIn(const QString& password)
    {
        // The password is percent-encoded because the form has its own use for some characters:
        // "p&ss=w+rd" goes out as "p%26ss%3Dw%2Brd". Unencoded, the "&" would end the field and
        // the "+" would be read as a space.
        return call("POST", "/accounts/ClientLogin",
                    "service=reader&source=Relaybox-Stowly-0.2.1&Email=" + QUrl::toPercentEncoding(devserver::GoogleReaderFake::kEmail)
                        + "&Passwd=" + QUrl::toPercentEncoding(password) + "&accountType=GOOGLE");
    }

    // The session lines of a sign-in's answer.
    static QMap<QString, QString> lines(const QByteArray& body)
    {
        // Each line is cut at its first "=", so a value may hold more of them. Lines without a
        // name, such as the empty one after the last line break, are skipped.
        QMap<QString, QString> values;
        for (const QByteArray& line : body.split('\n'))
            if (const qsizetype at = line.indexOf('='); at > 0)
                values.insert(QString::fromLatin1(line.left(at)), QString::fromLatin1(line.mid(at + 1)));
        return values;
    }

    devserver::GoogleReaderFake* reader = nullptr;
};

TEST_F(GoogleReaderFakeTest, SignInAnswersASessionOrTheServicesErrors)
{
    const ReaderAnswer wrong = signIn("wrong");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.body, "Error=BadAuthentication\n");

    // The right password is used, so the refusal can come only from the captcha setting. It is
    // switched off again before the next sign-ins.
    reader->setCaptchaRequired(true);
    const ReaderAnswer captcha = signIn("demo");
    EXPECT_EQ(captcha.status, 403);
    EXPECT_EQ(lines(captcha.body).value("Error"), "CaptchaRequired");
    reader->setCaptchaRequired(false);

    // The new password holds the characters a form treats specially, and the old one must stop
    // working at once.
    reader->setPassword("p&ss=w+rd");
    EXPECT_EQ(signIn("demo").status, 403);
    const ReaderAnswer accepted = signIn("p&ss=w+rd");
    ASSERT_EQ(accepted.status, 200) << accepted.body.toStdString();
    const QMap<QString, QString> session = lines(accepted.body);
    // QMap sorts its keys, so this order says nothing about the order of the lines in the answer.
    EXPECT_EQ(session.keys(), (QStringList{"Auth", "LSID", "SID"}));
    for (const QString& value : session)
        EXPECT_FALSE(ledgerKind(value).isEmpty()) << "not in the ledger";
    // The three refused sign-ins before the accepted one (wrong password, captcha, old password)
    // must not count as sessions.
    EXPECT_EQ(reader->sessionsIssued(), 1);
    EXPECT_EQ(call("POST", "/accounts/ClientLogin", "Email=x&Passwd=y").status, 400) << "service and source are wanted";
}

TEST_F(GoogleReaderFakeTest, TheTokenAndTheNoteWantTheSessionTwiceAndAFreshToken)
{
    const QMap<QString, QString> session = lines(signIn("demo").body);
    ASSERT_FALSE(session.value("Auth").isEmpty());
    const std::string cookie = QStringLiteral("SID=%1; LSID=%2; Auth=%3")
                                   .arg(session.value("SID"), session.value("LSID"), session.value("Auth"))
                                   .toStdString();
    const std::string header = "GoogleLogin auth=" + session.value("Auth").toStdString();
    const httplib::Headers both{{"Cookie", cookie}, {"Authorization", header}};

    // Each of the four refused calls leaves something out: everything, the cookies, the header, or
    // the "ck" parameter. The call after them has it all.
    EXPECT_EQ(call("GET", "/reader/api/0/token?ck=1").status, 401);
    EXPECT_EQ(call("GET", "/reader/api/0/token?ck=1", {}, {{"Authorization", header}}).status, 401) << "no cookies";
    EXPECT_EQ(call("GET", "/reader/api/0/token?ck=1", {}, {{"Cookie", cookie}}).status, 401) << "no header";
    EXPECT_EQ(call("GET", "/reader/api/0/token", {}, both).status, 401) << "no ck";
    const ReaderAnswer token = call("GET", "/reader/api/0/token?ck=1", {}, both);
    ASSERT_EQ(token.status, 200);
    EXPECT_EQ(ledgerKind(QString::fromLatin1(token.body)), "edit token");

    const QByteArray note = "T=" + token.body + "&url=https%3A%2F%2Fexample.com%2Fa&title=A&snippet=read";
    // The refusal must not use up the token: the same note is accepted two lines further down.
    EXPECT_EQ(call("POST", "/reader/api/0/item/edit", note).status, 401) << "without the session";
    EXPECT_EQ(call("POST", "/reader/api/0/item/edit", "T=made-up&url=x", both).status, 401);
    EXPECT_EQ(call("POST", "/reader/api/0/item/edit", note, both).status, 200);
    EXPECT_EQ(call("POST", "/reader/api/0/item/edit", note, both).status, 401) << "a token goes once";
    // Four notes were posted and only one was accepted, so exactly one is kept.
    ASSERT_EQ(reader->notes().size(), 1);
    EXPECT_EQ(reader->notes()[0].url, "https://example.com/a");
    EXPECT_EQ(reader->notes()[0].snippet, "read");

    // The same cookies and header were accepted above, so only the expiry can explain the refusal.
    reader->expireSessions();
    EXPECT_EQ(call("GET", "/reader/api/0/token?ck=2", {}, both).status, 401);

    // The listing shows what came, with the password, the token and the session masked.
    httplib::Client http("127.0.0.1", server.port());
    const httplib::Result listing = http.Get("/svc/?format=json");
    ASSERT_TRUE(listing);
    const QByteArray body = QByteArray::fromStdString(listing->body);
    // The listing must contain the request and its address first; otherwise an empty listing would
    // pass the checks for absent secrets.
    EXPECT_TRUE(body.contains("/reader/api/0/item/edit"));
    EXPECT_TRUE(body.contains("example.com"));
    // Looks for the whole quoted value, so the word inside a longer text does not count.
    EXPECT_FALSE(body.contains("\"demo\"")) << "the password";
    EXPECT_FALSE(body.contains(token.body));
    for (const QString& value : session)
        EXPECT_FALSE(body.contains(value.toLatin1()));
}

} // namespace
} // namespace devtest
