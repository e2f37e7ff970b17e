// The Google Reader sharer against its loopback fake: the ClientLogin reply read into a session (three lines, a
// line with a second "=", lines that are no plain value), the login form (accepted, a password holding "&", "="
// and an entity, BadAuthentication, CaptchaRequired, a reply in another form), the note (saved with the session
// in the token and note requests' own header fields; a stored password refused, a captcha, replies in another
// form and no connection each ending the share once), the note queued offline and replayed quietly, a second
// share reusing the session, a session that ran out signed in again once, and the session kept out of the shared
// cookie store and its file. The addresses are
// HTTPS. Reference images of the login form on a phone and a tablet.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "devserver/GoogleReaderFake.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"
#include "sharing/sharers/RLYBookmarkSharers.h"
#include "sharing/sharers/RLYGoogleReader.h"
#include "sharing/ui/RLYFormController.h"
#include "support/SettingsOverrides.h"
#include "support/ui/ReferenceImage.h"

#include <QFile>

#include <ostream>

namespace google_reader_test {
namespace {

using namespace sharing_test;
using devserver::GoogleReaderFake;

// One name serves twice: `RLYSharer::make` finds the sharer by it, and the stored email and
// password are kept under it.
const QString kSharer = QStringLiteral("RLYGoogleReader");
const QString kFake = QStringLiteral("googlereader");
// The query holds an "&", so a link posted without escaping would lose "&lang=en" and no longer
// equal the address the fake recorded for the note.
const QString kLink = QStringLiteral("https://example.com/bridges?part=2&lang=en");
const QString kEmail = QString::fromLatin1(GoogleReaderFake::kEmail);
const QString kFinish = QString::fromLatin1(kRLYSendDidFinishNotification);
const QString kFail = QString::fromLatin1(kRLYSendDidFailWithErrorNotification);
const QString kCancel = QString::fromLatin1(kRLYSendDidCancelNotification);

// ---- the ClientLogin reply ----

struct ReplyCase {
    const char* name;
    QString reply;
    RLYGoogleReader::Session session;
};

// googletest finds this by argument-dependent lookup, so it has to stand in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes instead of its name. The
// other `PrintTo` overloads below serve the same end.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class GoogleReaderReply : public ::testing::TestWithParam<ReplyCase> {};

// The whole session is compared, so an entry too many fails a case just as a missing one does.
TEST_P(GoogleReaderReply, GivesTheSessionOfItsPlainLines)
{
    const ReplyCase& c = GetParam();
    EXPECT_EQ(RLYGoogleReader::sessionFromReply(c.reply), c.session);
}

// A line is taken whole or dropped whole: "Auth=a3=x" gives no Auth at all, not "a3". In the
// plain-token case a space in the value, a ";", an empty value and a space in the name each drop
// their line, which leaves only X. The HTML page also holds a single "=", so counting the signs is
// not enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoogleReaderReply,
    ::testing::Values(
        ReplyCase{"ThreeSessionLines", "SID=s1\nLSID=l2\nAuth=a3\n", {{"SID", "s1"}, {"LSID", "l2"}, {"Auth", "a3"}}},
        ReplyCase{"CarriageReturns", "SID=s1\r\nAuth=a3\r\n", {{"SID", "s1"}, {"Auth", "a3"}}},
        ReplyCase{"SecondEqualsSignLeftOut", "SID=s1\nAuth=a3=x\nLSID=l2", {{"SID", "s1"}, {"LSID", "l2"}}},
        ReplyCase{"ErrorLine", "Error=BadAuthentication\n", {{"Error", "BadAuthentication"}}},
        // Nothing that could end the header field or add a cookie of its own.
        ReplyCase{"ValuesThatAreNoPlainTokens", "SID=s 1\nLSID=l;x\nAuth=\nName with space=v\nX=ok", {{"X", "ok"}}},
        ReplyCase{"PageInAnotherForm", "<html><meta charset=\"utf-8\"><body>Auth</body></html>", {}},
        ReplyCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GoogleReaderSigning, OneCookiePerEntryAndTheGoogleLoginHeader)
{
    const QVariantMap fields = RLYGoogleReader::signedHeaderFields({{"SID", "s1"}, {"LSID", "l2"}, {"Auth", "a3"}});
    const QStringList cookies = fields.value("Cookie").toString().split("; ");
    // The cookies are compared as a set because their order is not part of the rule. The extra
    // parentheses keep the commas inside the braces from being read as further macro arguments.
    EXPECT_EQ(QSet<QString>(cookies.begin(), cookies.end()), (QSet<QString>{"SID=s1", "LSID=l2", "Auth=a3"}));
    EXPECT_EQ(fields.value("Authorization").toString(), "GoogleLogin auth=a3");
}

// The line end after a good token is trimmed off. A reply that is no plain token gives a null
// string rather than a shortened one: "a&T=b" is not cut down to "a". `isNull` is stricter than
// `isEmpty`, since a QString made from "" is empty but not null.
TEST(GoogleReaderToken, OnlyAPlainTokenIsTaken)
{
    EXPECT_EQ(RLYGoogleReader::tokenFromReply("tok-123_abc\n"), "tok-123_abc");
    EXPECT_TRUE(RLYGoogleReader::tokenFromReply("").isNull());
    EXPECT_TRUE(RLYGoogleReader::tokenFromReply("<html><body>gone</body></html>").isNull());
    EXPECT_TRUE(RLYGoogleReader::tokenFromReply("a&T=b").isNull());
}

// Every address is HTTPS unless a setting points at this machine; the edit token's too.
TEST(GoogleReaderAddresses, AreHttps)
{
    test::SettingsOverrides none;
    // The empty settings object leaves out the loopback addresses the fixture below uses, so the
    // built-in addresses are what gets checked.
    ASSERT_TRUE(none.set({}));
    for (const Url& url : {RLYGoogleReader::signInURL(), RLYGoogleReader::tokenURL(1700000000), RLYGoogleReader::noteURL()})
        EXPECT_EQ(url.toQUrl().scheme(), "https") << url.absoluteString().toStdString();
    EXPECT_EQ(RLYGoogleReader::tokenURL(1700000000).toQUrl().path(), "/reader/api/0/token");
    // The number handed to `tokenURL` comes back unchanged as the value of "ck", and it is the
    // whole query.
    EXPECT_EQ(RLYGoogleReader::tokenURL(1700000000).toQUrl().query(), "ck=1700000000");
}

// ---- against the fake ----

class GoogleReaderSharer : public SharingTest {
protected:
    // The order matters. The sharers are registered before any is made by name, and the server
    // runs with the fake mounted before its loopback settings are read. The session is forgotten
    // here because it is shared by the sharer objects of the process, so one left by an earlier
    // test would let a share skip its sign-in.
    void SetUp() override
    {
        SharingTest::SetUp();
        registerBookmarkSharers();
        RLYGoogleReader::forgetSession();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto fake = std::make_unique<GoogleReaderFake>();
        // The plain pointer is taken before the move, because `fake` is empty afterwards. The
        // server owns the object from then on, so `reader` may only be used while the server keeps
        // it mounted.
        reader = fake.get();
        ASSERT_TRUE(server.mountService(std::move(fake)));
        pointSettingsAt(server.loopbackSettings());
        // Without stored credentials a share opens the login form first, which the login tests
        // rely on. Tests that want the note form first call `storeCredentials`.
        for (const char* key : {"email", "password"})
            RLY::removeAuthValueForKey(QString::fromLatin1(key), kSharer);
    }
    void TearDown() override
    {
        SharingTest::TearDown();
        RLYGoogleReader::forgetSession();
        overrides.clear();
    }

    // Returns void because a googletest `ASSERT_` macro leaves its function with a plain return. A
    // second call, as in the no-connection case, puts other addresses in place of those from
    // `SetUp`.
    void pointSettingsAt(const QJsonObject& settings) { ASSERT_TRUE(overrides.set(settings)); }

    // A sharer made by name, as the menus and the sign-out make them.
    static std::shared_ptr<RLYGoogleReader> made()
    {
        // The cast is unchecked, so it holds only as long as `kSharer` names an `RLYGoogleReader`.
        // Each call gives a new object, and the tests use that to see which state outlives a
        // single sharer.
        return std::static_pointer_cast<RLYGoogleReader>(RLYSharer::make(kSharer));
    }

    static void storeCredentials(const QString& password = QStringLiteral("demo"))
    {
        RLY::setAuthValue(kEmail, QStringLiteral("email"), kSharer);
        RLY::setAuthValue(password, QStringLiteral("password"), kSharer);
    }

    std::shared_ptr<RLYSharer> startShare()
    {
        // The title carries an entity on purpose: "Bridges &amp; tunnels" has to reach the service
        // as "Bridges & tunnels".
        auto started = RLYSharer::shareURL(kSharer, Url(kLink), QStringLiteral("Bridges &amp; tunnels"));
        // The share shows its form only after `kShareDelay`. Moving the test clock on by that much
        // and then settling means that callers can look at `forms` straight away.
        clock->advance(RLYSharer::kShareDelay);
        settle();
        return started;
    }

    // The note form's "Send", with the note typed.
    void sendNote(const QString& note = QStringLiteral("read this & that"))
    {
        // Works on the newest form and checks its button title first, so a login form still on top
        // is reported here instead of being sent a note it has no field for.
        ASSERT_FALSE(forms.empty());
        ASSERT_EQ(forms.back()->rightButtonTitle, QStringLiteral("Send to Google Reader"));
        forms.back()->validate({QVariantMap{{"text", note}}});
    }

    bool waitForOutcome(const RLYSharer* sharer)
    {
        return test::waitUntil([&] { return !recorder.outcomesOf(sharer).isEmpty(); }, 10000);
    }
    int startsOf(const RLYSharer* sharer) const
    {
        // The sharer is compared by address and never dereferenced, so the count may still be
        // taken after the share was released.
        return int(std::count_if(recorder.events.begin(), recorder.events.end(), [&](const auto& event) {
            return event.second == sharer && event.first == QLatin1String(kRLYSendDidStartNotification);
        }));
    }
    // Keeps the requests in the order the server lists them and matches the path exactly. The
    // callers check the size before they index into the result.
    QList<devserver::RecordedRequest> requestsTo(const QString& path) const
    {
        QList<devserver::RecordedRequest> found;
        for (const auto& request : server.serviceRequests(kFake))
            if (request.path == path)
                found << request;
        return found;
    }

    devserver::DevServer server;
    GoogleReaderFake* reader = nullptr;
    test::SettingsOverrides overrides;
    OutcomeRecorder recorder;
};

// ---- the login form ----

enum class Answer { Service, Captcha, Html };

struct LoginCase {
    const char* name;
    // Equal to `entered` in the accepted cases. In "BadAuthentication" the two differ ("demo"
    // against "wrong"), and that difference alone makes the fake refuse.
    QString servicePassword; // what the fake takes
    QString entered;
    Answer answer;
    QString alert;           // empty: accepted, no alert
};

void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter comes in through `WithParamInterface` because the fixture already derives from
// `::testing::Test`; `TestWithParam` would bring in that base a second time.
class GoogleReaderLogin : public GoogleReaderSharer, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(GoogleReaderLogin, StoresTheAddressAndPasswordOnlyWhenTheServiceAcceptsThem)
{
    const LoginCase& c = GetParam();
    reader->setPassword(c.servicePassword);
    reader->setCaptchaRequired(c.answer == Answer::Captcha);
    // Only the Html answer replaces the reply itself. The captcha case keeps the service's own
    // form of reply and is switched on by the line above.
    reader->setSignInReply(c.answer == Answer::Html ? GoogleReaderFake::Reply::Html : GoogleReaderFake::Reply::Service);
    LogRecorder log;
    auto share = startShare();
    // Nothing is stored, so the login form is the first and only form. The check is fatal because
    // `front()` on an empty list is undefined.
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms.front()->title, "Login");
    const QList<RLYFormFieldSettings> rows = forms.front()->sections.value(0).fields;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].key, "email");
    EXPECT_EQ(rows[0].label, "Email");
    EXPECT_EQ(rows[1].key, "password");
    EXPECT_EQ(rows[1].type, RLYFormFieldSettings::Password);

    const RLYFormValues values{QVariantMap{{"email", kEmail}, {"password", c.entered}}};
    forms.front()->validate(values);
    forms.front()->validate(values); // a second press while the service is asked does not ask again
    // A refusal shows as an alert and an acceptance as a second form, so either one ends the wait.
    // Settling afterwards gives a sign-in wrongly sent by the second press time to arrive before
    // the requests are counted.
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty() || forms.size() > 1; }, 10000));
    settle();

    const auto signIns = requestsTo("/accounts/ClientLogin");
    ASSERT_EQ(signIns.size(), 1);
    EXPECT_EQ(signIns[0].param("Email"), kEmail);
    EXPECT_EQ(signIns[0].param("Passwd"), c.entered) << "the password arrives whole, as one field";
    EXPECT_EQ(signIns[0].param("service"), "reader");
    EXPECT_EQ(signIns[0].param("accountType"), "GOOGLE");
    EXPECT_EQ(signIns[0].param("source"), "Relaybox-Stowly-0.2.1");
    if (c.alert.isEmpty()) {
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
        // The test itself stored nothing, so a value found here was written by the accepted login.
        // In the refused cases the same key has to be still null.
        EXPECT_EQ(RLY::getAuthValueForKey("password", kSharer), c.entered);
        EXPECT_EQ(RLY::getAuthValueForKey("email", kSharer), kEmail);
        ASSERT_EQ(forms.size(), 2u);
        EXPECT_EQ(forms.back()->rightButtonTitle, "Send to Google Reader");
        EXPECT_EQ(forms.back()->sections.value(0).fields.value(0).label, "Note");
    } else {
        EXPECT_EQ(alerts, QStringList{c.alert});
        EXPECT_TRUE(RLY::getAuthValueForKey("password", kSharer).isNull());
        EXPECT_EQ(forms.size(), 1u) << "the login form stays for another try";
        EXPECT_TRUE(static_cast<RLYGoogleReader&>(*share).session().isEmpty());
    }
    EXPECT_TRUE(recorder.outcomesOf(share.get()).isEmpty()) << "a login never ends the share";
    EXPECT_FALSE(log.contains(c.entered));
    EXPECT_FALSE(log.contains("Passwd"));
    // The form on screen is the note form after an accepted login and the login form after a
    // refused one. Cancelling either must end the share, with exactly one outcome.
    cancelShownForm();
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.outcomesOf(share.get()).isEmpty(); }, 10000));
    EXPECT_EQ(recorder.outcomesOf(share.get()), QStringList{kRLYSendDidCancelNotification});
}

// Sent unescaped, the second password would reach the service as "p", cut at its first "&", and a
// raw "+" would be decoded as a space. The alerts show that BadAuthentication is turned into a
// sentence, while CaptchaRequired is shown as the service's own word.
INSTANTIATE_TEST_SUITE_P(
    Answers, GoogleReaderLogin,
    ::testing::Values(
        LoginCase{"Accepted", "demo", "demo", Answer::Service, {}},
        // "&", "=", "+" and an entity stay inside the password's field.
        LoginCase{"PasswordWithAmpersandAndEquals", "p&amp;ss=w&rd+1", "p&amp;ss=w&rd+1", Answer::Service, {}},
        LoginCase{"BadAuthentication", "demo", "wrong", Answer::Service, "Login Error: Incorrect username and password"},
        LoginCase{"CaptchaRequired", "demo", "demo", Answer::Captcha, "Login Error: CaptchaRequired"},
        LoginCase{"ReplyInAnotherForm", "demo", "demo", Answer::Html,
                  "Login Error: There was an error logging into Google Reader"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the note ----

enum class Trouble { None, StoredPasswordWrong, Captcha, SignInHtml, TokenHtml, NoConnection };

struct NoteCase {
    const char* name;
    Trouble trouble;
    QString outcome; // the one outcome; empty: none yet (the login form is asked for again)
    // Empty means that no alert may appear at all.
    QString alert;
};

void PrintTo(const NoteCase& c, std::ostream* os)
{
    *os << c.name;
}

class GoogleReaderNote : public GoogleReaderSharer, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(GoogleReaderNote, EndsOnceWithTheServicesAnswer)
{
    const NoteCase& c = GetParam();
    // "stale" differs from the "demo" used for the accepted cases. The note form still comes
    // first, since a stored password is put to the service only once the note is sent.
    storeCredentials(c.trouble == Trouble::StoredPasswordWrong ? QStringLiteral("stale") : QStringLiteral("demo"));
    reader->setCaptchaRequired(c.trouble == Trouble::Captcha);
    if (c.trouble == Trouble::SignInHtml)
        reader->setSignInReply(GoogleReaderFake::Reply::Html);
    if (c.trouble == Trouble::TokenHtml)
        reader->setTokenReply(GoogleReaderFake::Reply::Html);
    if (c.trouble == Trouble::NoConnection) {
        // Starts from the full loopback settings and replaces just the two base addresses with a
        // port that refuses connections, so any other setting still points at this machine.
        QJsonObject settings = server.loopbackSettings();
        for (const char* key : {"GoogleReaderAccountsBaseURL", "GoogleReaderAPIBaseURL"})
            settings.insert(key, QStringLiteral("http://127.0.0.1:%1").arg(server.refusedPort()));
        pointSettingsAt(settings);
    }
    auto share = startShare();
    ASSERT_EQ(forms.size(), 1u) << "signed in: the note form comes first";
    sendNote();
    // Only the refused stored password takes this branch. The share stays open and asks for a
    // login, so its one outcome comes from the cancel below.
    if (c.outcome.isEmpty()) {
        ASSERT_TRUE(test::waitUntil([&] { return forms.size() == 2; }, 10000));
        settle();
        EXPECT_EQ(forms.back()->title, "Login");
        EXPECT_TRUE(recorder.outcomesOf(share.get()).isEmpty());
        forms.back()->cancel(); // the user gives up: the share ends cancelled
        EXPECT_EQ(releaseAndAwaitOutcomes(share, recorder), QStringList{kCancel});
    } else {
        // Taken before the share is handed over for release; afterwards it serves only to tell
        // this sharer's events apart.
        const RLYSharer* id = share.get();
        EXPECT_EQ(releaseAndAwaitOutcomes(share, recorder), QStringList{c.outcome});
        EXPECT_EQ(startsOf(id), 1) << "the start is reported once";
    }
    EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
    EXPECT_EQ(reader->notes().size(), c.trouble == Trouble::None ? 1 : 0);
    if (c.trouble != Trouble::None) {
        // A fresh sharer sees the kept session, as it is not tied to one object. With `TokenHtml`
        // the sign-in had succeeded before the token failed, so the session is not empty; in the
        // other failing cases no sign-in was accepted and it is.
        EXPECT_EQ(made()->session().isEmpty(), c.trouble != Trouble::TokenHtml) << "only an accepted sign-in is kept";
        return;
    }
    const GoogleReaderFake::Note note = reader->notes().front();
    EXPECT_EQ(note.url, kLink);
    EXPECT_EQ(note.title, "Bridges & tunnels");
    EXPECT_EQ(note.snippet, "read this & that");
    EXPECT_TRUE(note.source.endsWith("/go")) << note.source.toStdString();
    // The token and the note went with the three session values as cookies and the Auth value in the header.
    for (const QString& path : {QStringLiteral("/reader/api/0/token"), QStringLiteral("/reader/api/0/item/edit")}) {
        const auto sent = requestsTo(path);
        // Exactly one request per path shows that nothing was repeated, and it makes `sent[0]`
        // below valid.
        ASSERT_EQ(sent.size(), 1) << path.toStdString();
        const QStringList cookies = sent[0].headers.value("cookie").split("; ");
        ASSERT_EQ(cookies.size(), 3) << sent[0].headers.value("cookie").toStdString();
        QStringList names;
        for (const QString& cookie : cookies)
            names << cookie.section('=', 0, 0);
        // Sorted because the cookies may come in any order.
        names.sort();
        EXPECT_EQ(names, (QStringList{"Auth", "LSID", "SID"}));
        // The anchored pattern picks the cookie named Auth and not one that merely holds "Auth="
        // in its value. `mid(5)` drops the five characters of "Auth=", so "Auth=a3" leaves "a3",
        // which the header has to repeat.
        const QString auth = cookies.filter(QRegularExpression("^Auth=")).value(0).mid(5);
        EXPECT_EQ(sent[0].headers.value("authorization"), "GoogleLogin auth=" + auth);
    }
    // Only its presence is checked, as the test does not fix the value the sharer passes.
    EXPECT_FALSE(requestsTo("/reader/api/0/token")[0].param("ck").isEmpty());
}

// An empty outcome sends "StoredPasswordRefusedAsksAgain" through the login-form branch. An
// unreadable sign-in reply and a refused connection end with the same alert, so the text does not
// tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoogleReaderNote,
    ::testing::Values(
        NoteCase{"Saved", Trouble::None, kFinish, {}},
        NoteCase{"StoredPasswordRefusedAsksAgain", Trouble::StoredPasswordWrong, {},
                 "Error: Incorrect username and password"},
        NoteCase{"CaptchaRequiredFails", Trouble::Captcha, kFail, "Error: CaptchaRequired"},
        NoteCase{"SignInReplyInAnotherForm", Trouble::SignInHtml, kFail,
                 "Error: There was an error logging into Google Reader"},
        NoteCase{"TokenReplyInAnotherForm", Trouble::TokenHtml, kFail,
                 "Error: There was a problem authenticating your account."},
        NoteCase{"NoConnection", Trouble::NoConnection, kFail, "Error: There was an error logging into Google Reader"}),
    [](const auto& info) { return std::string(info.param.name); });

// Offline the note waits in the share queue ("Queued!", the share ends cancelled) without the address, the
// password or any session value in the queue file; once online the replay signs in quietly and saves it, or,
// when the stored password is refused, ends without a login form or an alert and saves nothing.
struct ReplayCase {
    const char* name;
    QString storedPassword;
    // How many notes the fake holds after the replay; 0 also skips the look at the first note.
    int notes;
};

void PrintTo(const ReplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class GoogleReaderReplay : public GoogleReaderSharer, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(GoogleReaderReplay, TheQueuedNoteGoesQuietlyOnceOnline)
{
    const ReplayCase& c = GetParam();
    storeCredentials(c.storedPassword);
    // Has to come before the share is sent, so that the note goes to the queue instead of the
    // service.
    setOnline(false);
    auto share = startShare();
    sendNote(QStringLiteral("offline note"));
    EXPECT_EQ(releaseAndAwaitOutcomes(share, recorder), QStringList{kCancel});
    EXPECT_EQ(headless->completedTexts(), QStringList{"Queued!"});
    EXPECT_TRUE(server.serviceRequests(kFake).isEmpty()) << "nothing goes out while offline";
    const QByteArray queued = Paths::readFile(RLYOfflineQueue::offlineQueueListPath());
    // Fatal, and placed first, because the two checks below would also pass on an empty or missing
    // queue file.
    ASSERT_TRUE(queued.contains("offline note"));
    EXPECT_FALSE(queued.contains(c.storedPassword.toUtf8()));
    EXPECT_FALSE(queued.contains(kEmail.toUtf8()));

    // The offline share already showed its note form, so the replay is measured against this count
    // and not against zero.
    const std::size_t formsBefore = forms.size();
    setOnline(true);
    RLYOfflineQueue::flushOfflineQueue();
    // The order of the two waits matters: right after the flush the operation count may still be
    // zero, and waiting for that alone could end before the replay began. The sign-in request
    // proves that it is under way.
    ASSERT_TRUE(test::waitUntil([&] { return !requestsTo("/accounts/ClientLogin").isEmpty(); }, 10000));
    ASSERT_TRUE(test::waitUntil([] { return RLYOfflineQueue::operationQueue().operationCount() == 0; }, 20000));
    settle();
    EXPECT_EQ(int(reader->notes().size()), c.notes);
    if (c.notes)
        EXPECT_EQ(reader->notes().front().snippet, "offline note");
    EXPECT_EQ(forms.size(), formsBefore) << "a quiet replay shows no form";
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    // This holds for the refused password too: a quiet replay does not try the sign-in a second
    // time.
    EXPECT_EQ(requestsTo("/accounts/ClientLogin").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Replays, GoogleReaderReplay,
                         ::testing::Values(ReplayCase{"Saved", "demo", 1}, ReplayCase{"PasswordRefused", "stale", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second share while the session is kept does not sign in again; each reports its start once. A session
// that ran out meanwhile is made again once, and the note still goes.
TEST_F(GoogleReaderSharer, ASecondShareReusesTheSessionAndAnExpiredOneIsMadeAgainOnce)
{
    storeCredentials();
    // Round 1 signs in, round 2 uses the kept session, and round 3 finds it expired and signs in
    // again. That gives two sign-ins for three notes.
    for (int round = 1; round <= 3; ++round) {
        if (round == 3)
            reader->expireSessions();
        recorder.events.clear(); // a new sharer may take the address of the last one
        auto share = startShare();
        sendNote(QStringLiteral("round %1").arg(round));
        const RLYSharer* id = share.get();
        EXPECT_EQ(releaseAndAwaitOutcomes(share, recorder), QStringList{kFinish}) << "round " << round;
        EXPECT_EQ(startsOf(id), 1) << "round " << round;
        // `sendNote` works on the newest form, so one left from the last round could be taken for
        // the form of the next share.
        forms.clear();
    }
    EXPECT_EQ(reader->sessionsIssued(), 2) << "one sign-in for the first two shares, one after the session ran out";
    // Counts the requests as well as the sessions issued, so a further sign-in that was refused
    // would show up here.
    EXPECT_EQ(requestsTo("/accounts/ClientLogin").size(), 2);
    ASSERT_EQ(reader->notes().size(), 3);
    EXPECT_EQ(reader->notes()[2].snippet, "round 3");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
}

// The session lives in memory only: the shared cookie store never holds it, so its file never does; logging
// out forgets it.
TEST_F(GoogleReaderSharer, TheSessionNeverReachesTheCookieStoreOrItsFile)
{
    // Started before the login, so that the sign-in which creates the session values is covered
    // too.
    LogRecorder log;
    auto share = startShare();
    forms.front()->validate({QVariantMap{{"email", kEmail}, {"password", "demo"}}});
    ASSERT_TRUE(test::waitUntil([&] { return forms.size() == 2; }, 10000));
    sendNote();
    // A copy, because the share is released on the way to its outcome while the values are still
    // needed for the checks after it.
    const RLYGoogleReader::Session session = static_cast<RLYGoogleReader&>(*share).session();
    // Fatal because the loop below would check nothing for an empty session and pass.
    ASSERT_EQ(session.size(), 3);
    EXPECT_EQ(releaseAndAwaitOutcomes(share, recorder), QStringList{kFinish});

    auto jar = CookieJar::shared();
    // Written out first, so that the file read next matches what the store holds in memory. A file
    // that cannot be opened leaves `file` empty, which holds no session value either.
    jar->flush();
    QByteArray file;
    if (QFile stored(jar->filePath()); stored.open(QIODevice::ReadOnly))
        file = stored.readAll();
    for (const QString& value : session) {
        for (const QNetworkCookie& cookie : jar->allCookies())
            EXPECT_NE(QString::fromLatin1(cookie.value()), value) << cookie.name().toStdString();
        EXPECT_FALSE(file.contains(value.toLatin1()));
        EXPECT_FALSE(log.contains(value)) << "a session value reached the log";
    }
    // The defaults are saved before their file is read, for the same reason as the cookie store.
    ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    QFile defaults(UserDefaults::standardUserDefaults().path());
    const QByteArray kept = defaults.open(QIODevice::ReadOnly) ? defaults.readAll() : QByteArray();
    EXPECT_FALSE(kept.contains(session.value("Auth").toLatin1()));
    EXPECT_FALSE(kept.contains("RLY_AUTH"));

    // Logout runs on one new sharer and the result is read from another, which shows that it
    // clears the shared session and the stored password, not just the state of one object.
    made()->logout();
    EXPECT_TRUE(made()->session().isEmpty());
    EXPECT_TRUE(RLY::getAuthValueForKey("password", kSharer).isNull());
}

// ---- how the login form looks ----

class GoogleReaderLook : public GoogleReaderSharer, public ::testing::WithParamInterface<ui::Device::Kind> {};

TEST_P(GoogleReaderLook, TheLoginForm)
{
    // The device is shared by the whole process, so its kind and scale are remembered here and put
    // back at the end for the tests that follow.
    const ui::Device::Kind kind = ui::Device::current().kind();
    const double scale = ui::Device::current().scale();
    // Done before the window is shown, with the scale fixed at 1 so that the size of the picture
    // does not depend on the scale set before.
    ui::Device::configure(GetParam(), 1);
    showWindow();
    ui::Screen::main().widget()->show();
    registerFormFactory();
    auto share = RLYSharer::shareURL(kSharer, Url(kLink), QStringLiteral("Bridges"));
    clock->advance(RLYSharer::kShareDelay);
    settle();
    // Makes sure the share's form is really on screen, so that the picture is not taken of an
    // empty window.
    ASSERT_TRUE(RLYHelper::currentHelper().hasScreenOf(share.get()));
    settle();
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("sharing/core/reference"),
                                   GetParam() == ui::Device::Kind::Phone ? QStringLiteral("googlereader-login-phone")
                                                                         : QStringLiteral("googlereader-login-tablet"));
    // Nobody answers the form here, so the share is ended by hand before the device is set back.
    share->sendDidCancel();
    ui::Device::configure(kind, scale);
}

INSTANTIATE_TEST_SUITE_P(Screens, GoogleReaderLook,
                         ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet), deviceCaseName);

} // namespace
} // namespace google_reader_test
