// The action sharers: copy, mail, open in the browser and report. Each share ends with exactly one outcome
// (mail in every way the composer can end, without a mail account too; the report against the loopback
// product server, failing and offline); the mail body escapes what the item holds; the browser and the mail
// signature use the web site of the settings.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "platform/foundation/OperationQueue.h"

#include "data/extras/AppSettings.h"
#include "data/extras/StringAdditions.h"
#include "data/extras/UrlAdditions.h"
#include "data/sync/APIRequest.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/MailComposer.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/NavigationController.h"
#include "sharing/sharers/RLYActionSharers.h"
#include "sharing/sharers/RLYMail.h"

#include <QImage>

namespace sharing_test {
namespace {

// The path holds an escaped space, so the tests can tell the written form from the decoded one.
// The pasteboard must hold this text unchanged, while the redirect page and the server's list of
// reports are compared with forms made from the decoded address.
const QString kArticle = QStringLiteral("https://news.example/story%20one?id=7");

// Replaces the two ways out of the program, the mail transport and the desktop opener, with
// recorders that the tests read back. Both are set through static functions and so outlast a
// single test, which is why TearDown has to take them out again.
class ActionSharers : public SharingTest {
protected:
    void SetUp() override
    {
        // The base comes first here. The test clock, the recorded alerts and the heads-up display
        // used below are not declared in this class but inherited from it.
        SharingTest::SetUp();
        registerActionSharers();
        mail = std::make_shared<RecordingMailTransport>();
        MailComposer::setTransport(mail);
        // The opener answers true, so the sharer sees the address as opened. It records the fully
        // encoded form, so expectations on opened have to be written with their escapes.
        UrlOpener::setDesktopOpener([this](const QUrl& url) {
            opened << url.toString(QUrl::FullyEncoded);
            return true;
        });
        // The hash lives in the standard defaults, which other tests write too. Without the
        // removal, a value left by an earlier test could stand in for the one the copy test
        // expects to be written.
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("lastClipboardURLHash"));
    }
    void TearDown() override
    {
        // The opener captures this fixture by pointer, so it must be gone before the fixture is
        // destroyed.
        UrlOpener::setDesktopOpener(nullptr);
        MailComposer::setTransport(nullptr);
        SharingTest::TearDown();
        // Requests may still be under way when a test body ends. The server is a member and still
        // runs here, so they can finish before the addresses and the token are cleared. The check
        // is an EXPECT and not an ASSERT, so the clearing happens even when the five seconds run
        // out.
        if (serverStarted) {
            EXPECT_TRUE(test::waitUntil([] { return APIRequestQueue::shared()->requests().operationCount() == 0; }, 5000));
            APIRequest::setServerURLs({}, {});
            STWUser::loggedInUser()->setAccessToken(QString());
        }
    }

    // The loopback product server with a signed-in account.
    void startServer()
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        // Set only once the server has started, so that TearDown clears the addresses and the
        // token just for the tests that set them.
        serverStarted = true;
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("test-guid-1"), QStringLiteral("guid"));
        // The token returned for the new account is handed to the signed-in user below. The
        // reports are later read from the server under the same name, ann, so the two names must
        // stay equal.
        const QString token = server.addAccount(QStringLiteral("ann"), QStringLiteral("secret"));
        STWUser::loggedInUser()->setUsername(QStringLiteral("ann"));
        STWUser::loggedInUser()->setAccessToken(token);
    }

    // Runs the short-URL step and the pause before `share` (answering the short-URL call when there is one).
    void runUpToSend(const QVariant& shortUrlReplyJson = QVariant())
    {
        // Empty when the share asked for no short address, and the step is then skipped. With the
        // default argument the call is answered with an invalid QVariant, that is, with no short
        // address. The reply has to come before the pause, because the share goes on to it only
        // afterwards.
        if (shortUrlReply) {
            shortUrlReply(shortUrlReplyJson);
            settle();
        }
        // The pause is passed by moving the test clock and not by waiting, so its length costs the
        // test no real time.
        clock->advance(RLYSharer::kShareDelay);
        settle();
    }

    // The mail composer the sharing helper shows.
    static std::shared_ptr<sheets::MailComposeViewController> shownComposer()
    {
        // The composer may be shown directly or inside a navigation controller, whose top screen
        // is then taken. When nothing or another screen is shown the casts give null, so callers
        // assert on the result before they use it.
        auto current = RLYHelper::currentHelper().currentView();
        if (auto* navigation = dynamic_cast<ui::NavigationController*>(current.get()))
            current = navigation->topViewController();
        return std::dynamic_pointer_cast<sheets::MailComposeViewController>(current);
    }

    // Built for each test but started only by startServer(). Tests of the mail, the pasteboard and
    // the browser run without it.
    devserver::DevServer server;
    bool serverStarted = false;
    std::shared_ptr<RecordingMailTransport> mail;
    QStringList opened;
};

// ---- one outcome per share ----

enum class Act { MailSend, MailCancel, MailNoAccount, Report };

// One row for the ShareOutcomes test: the conditions first, then all that the user, the server and
// the offline queue must show afterwards. The mail answer matters only where the test calls
// send(); the cancelled, accountless and report rows carry Sent without using it.
struct OutcomeCase {
    const char* name;
    const char* sharer;
    Act act;
    MailComposeResult mailResult; // what the mail transport answers to Send
    int serverStatus;             // the report's reply: 200, or a failure injected
    bool online;
    const char* outcome;          // the one outcome notification
    QStringList completed;        // the heads-up display's completed texts
    int alerts;
    int reportsOnServer;
    int queued;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutcomeCase. Without it, a failing row would be printed as raw bytes instead of its name.
void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from the GoogleTest base class, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in that base a second time.
class ShareOutcomes : public ActionSharers, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ShareOutcomes, EndsWithExactlyOneOutcome)
{
    // The server, the injected failure, the mail transport and the network state are all set
    // before shareItem, since that call starts the share and the pause is the only thing that
    // holds it back.
    const OutcomeCase& c = GetParam();
    if (c.act == Act::Report)
        startServer();
    // The failure is armed for one call only, and only for rows whose status is not 200.
    if (c.serverStatus != 200)
        server.failNext(QStringLiteral("reportArticleView"), 1, c.serverStatus, QStringLiteral("Broken"));
    mail->canSend = c.act != Act::MailNoAccount;
    mail->result = c.mailResult;
    setOnline(c.online);
    // The recorder has to exist before the share starts, or a notification posted early would be
    // missed.
    OutcomeRecorder outcomes;

    auto item = RLYItem::URL(*Url::parse(kArticle), QStringLiteral("A story"));
    auto sharer = RLYSharer::shareItem(QString::fromLatin1(c.sharer), item);
    ASSERT_TRUE(sharer);
    runUpToSend();

    // The row without a mail account passes over this block, as no composer is expected there. The
    // check for a screen left up further down covers that row as well.
    if (c.act == Act::MailSend || c.act == Act::MailCancel) {
        auto composer = shownComposer();
        ASSERT_TRUE(composer) << "no mail composer shown";
        EXPECT_EQ(composer->message().subject, "A story");
        if (c.act == Act::MailSend)
            composer->send();
        else
            composer->cancel();
    }
    // The whole list is compared, so a share that ends twice fails just as one that never ends.
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{QString::fromLatin1(c.outcome)});
    EXPECT_FALSE(RLYHelper::currentHelper().currentView()) << "a sharing screen is left up";
    EXPECT_EQ(headless->completedTexts(), c.completed);
    EXPECT_EQ(alerts.size(), c.alerts) << alerts.join(QLatin1Char('\n')).toStdString();
    if (c.act == Act::Report) {
        EXPECT_EQ(server.reportedArticleViews(QStringLiteral("ann")).size(), c.reportsOnServer);
    }
    // A list that was never stored counts as empty here, so rows expecting 0 pass with either
    // state.
    EXPECT_EQ(RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(), c.queued);
}

// Short forms of the notification names for the table below. The test turns the chosen one into a
// QString before it compares it with the recorded outcomes.
const char* kFinish = kRLYSendDidFinishNotification;
const char* kFail = kRLYSendDidFailWithErrorNotification;
const char* kCancel = kRLYSendDidCancelNotification;
using R = MailComposeResult;

// Two rows traced: ReportServerError gets one 500, so it ends with kFail, shows one alert, and
// leaves nothing on the server or in the queue. ReportOfflineIsQueued never reaches the server, so
// it ends with kCancel, shows Queued! and leaves one entry. The row's name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShareOutcomes,
    ::testing::Values(
        OutcomeCase{"MailSent", "RLYMail", Act::MailSend, R::Sent, 200, true, kFinish, {}, 0, 0, 0},
        // A draft kept in the mail client has not been shared.
        OutcomeCase{"MailSavedAsDraft", "RLYMail", Act::MailSend, R::Saved, 200, true, kCancel, {}, 0, 0, 0},
        OutcomeCase{"MailCancelled", "RLYMail", Act::MailCancel, R::Sent, 200, true, kCancel, {}, 0, 0, 0},
        // Quiet: no alert for a failed mail.
        OutcomeCase{"MailFailed", "RLYMail", Act::MailSend, R::Failed, 200, true, kFail, {}, 0, 0, 0},
        OutcomeCase{"MailWithoutAMailAccount", "RLYMail", Act::MailNoAccount, R::Sent, 200, true, kCancel, {}, 0, 0, 0},
        // The mail needs no network: offline it is composed all the same.
        OutcomeCase{"MailOffline", "RLYMail", Act::MailSend, R::Sent, 200, false, kFinish, {}, 0, 0, 0},
        OutcomeCase{"ReportAccepted", "RLYReportArticle", Act::Report, R::Sent, 200, true, kFinish,
                    {"Reported!", "Saved!"}, 0, 1, 0},
        OutcomeCase{"ReportServerError", "RLYReportArticle", Act::Report, R::Sent, 500, true, kFail, {},
                    1, 0, 0},
        OutcomeCase{"ReportOfflineIsQueued", "RLYReportArticle", Act::Report, R::Sent, 200, false, kCancel,
                    {"Queued!"}, 0, 0, 1}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// The table above counts alerts only; this test pins the wording of the alert and of the activity
// text shown while the report is on its way.
TEST_F(ActionSharers, AFailedReportSaysSo)
{
    startServer();
    server.failNext(QStringLiteral("reportArticleView"), 1, 500, QStringLiteral("Broken"));
    OutcomeRecorder outcomes;
    // The clock is moved directly and not through runUpToSend(), whose settle() could let the
    // answer in and take the activity text away before it is checked.
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYReportArticle"), *Url::parse(kArticle));
    clock->advance(RLYSharer::kShareDelay); // the answer reaches the main thread only on a later turn
    EXPECT_EQ(headless->activityText(), "Sending Report");
    // The answer comes over a real connection, which the test clock does not drive, so this wait
    // is in real time. Outcomes are looked up by the sharer's address, so it has to stay alive
    // until then.
    ASSERT_TRUE(test::waitUntil([&] { return !outcomes.outcomesOf(sharer.get()).isEmpty(); }, 10000));
    EXPECT_EQ(alerts, QStringList{"Error: There was an error while sharing"});
}

TEST_F(ActionSharers, AQueuedReportReachesTheServerOnceOnline)
{
    startServer();
    // Being offline before the share starts is what sends the report to the queue instead of the
    // server.
    setOnline(false);
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYReportArticle"), *Url::parse(kArticle));
    runUpToSend();
    ASSERT_EQ(RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(), 1);

    setOnline(true);
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([&] { return server.reportedArticleViews(QStringLiteral("ann")).size() == 1; }, 10000));
    EXPECT_TRUE(test::waitUntil([] {
        // The fallback here is a list with one element, unlike the empty one used elsewhere: a
        // missing list counts as not yet empty, so the wait ends only when an empty list has
        // really been stored.
        return RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList{1}).isEmpty();
    }, 10000));
    // The server lists the address decoded, so the expected text goes through decoded() as well.
    // Comparing the whole list also rules out a second copy of the report.
    EXPECT_EQ(server.reportedArticleViews(QStringLiteral("ann")), QStringList{decoded(*Url::parse(kArticle))});
    EXPECT_TRUE(alerts.isEmpty()) << "the quiet replay showed an alert";
}

// A queued report whose replay the product server fails: what may pass stays queued and is kept by the server
// once, even when the first try was kept and only its answer was lost (the report carries its share's key); a
// refusal ends it, and the user is told.
enum class ReportFault { Unavailable, TooManyRequests, ClosedBefore, ClosedAfter, GarbledAfter, AnswerTooLate, Refused };

// kept says whether the entry is still queued after the first try, and keptByServer whether the
// report arrived all the same. Rows where both hold are the ones that need the share's key,
// because the retry sends a report the server already has.
struct ReportReplayCase {
    const char* name;
    ReportFault fault;
    bool kept;
    int keptByServer; // reports the server keeps after the first try
};

void PrintTo(const ReportReplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReportReplay : public ActionSharers, public ::testing::WithParamInterface<ReportReplayCase> {
protected:
    // Both conditions are needed: no operation may be left in the queue and no entry may still be
    // marked as in flight. Only then do the counts read after it describe a finished try.
    static bool idle()
    {
        return RLYOfflineQueue::operationQueue().operationCount() == 0 && RLYOfflineQueue::entriesInFlight().isEmpty();
    }
    static qsizetype queued() { return RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(); }
    QStringList reports() const { return server.reportedArticleViews(QStringLiteral("ann")); }
};

TEST_P(ReportReplay, IsKeptOnceOrEndsAndSaysSo)
{
    const ReportReplayCase& c = GetParam();
    const QString method = QStringLiteral("reportArticleView");
    startServer();
    setOnline(false);
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYReportArticle"), *Url::parse(kArticle));
    runUpToSend();
    // The fault is armed only after the entry is queued, so it meets the replay's call. Without a
    // queued entry the rest of the test would have nothing to replay.
    ASSERT_EQ(queued(), 1);
    switch (c.fault) {
    case ReportFault::Unavailable:
        server.failNext(method, 1, 503, QStringLiteral("Down for a moment"));
        break;
    case ReportFault::TooManyRequests:
        server.failNext(method, 1, 429, QStringLiteral("Slow down"));
        break;
    // Qt sends a request once more by itself when its connection closes without an answer.
    case ReportFault::ClosedBefore:
        // With a count of 1, Qt's own repeat would be answered and the first try would succeed, so
        // both requests have to be dropped.
        server.dropNext(method, 2, devserver::DevServer::DropWhen::BeforeProcessing);
        break;
    case ReportFault::ClosedAfter:
        // Both requests are processed before their connection is closed, yet the row expects one
        // report. The key therefore has to work within the first try already, not just for the
        // later retry.
        server.dropNext(method, 2, devserver::DevServer::DropWhen::AfterProcessing);
        break;
    case ReportFault::GarbledAfter:
        server.malformedNext(method);
        break;
    case ReportFault::AnswerTooLate:
        // The delay is in real milliseconds, while the replay's own limit follows the test clock.
        // Moving that clock below lets the limit pass first, whatever its length.
        server.delayNext(method, 1500);
        break;
    case ReportFault::Refused:
        server.failNext(method, 1, 400, QStringLiteral("Missing or unusable url."));
        break;
    }
    setOnline(true);
    RLYOfflineQueue::flushOfflineQueue();
    // The request must have arrived before the clock moves. Otherwise the replay could give up
    // without having sent anything, and the server would never hold the report this row expects.
    if (c.fault == ReportFault::AnswerTooLate) {
        // The replay gives up before the answer: its call is stopped, and the server keeps the report anyway.
        ASSERT_TRUE(test::waitUntil([&] { return server.requestCount(method) == 1; }, 10000));
        clock->advance(RLYOfflineQueue::kReplayWait);
    }
    // Idle alone is not enough: with a late answer, the server may store the report after the
    // replay has ended. The wait therefore also covers the server's count.
    ASSERT_TRUE(test::waitUntil([&] { return idle() && int(reports().size()) == c.keptByServer; }, 10000))
        << reports().size();
    EXPECT_EQ(queued(), c.kept ? 1 : 0);
    QStringList told;
    for (const auto& [title, message] : headless->prompts())
        told << title + QStringLiteral(": ") + message;
    if (!c.kept) {
        // The prompt names the sharer by its full title and the address as it was shared, with its
        // escapes kept.
        EXPECT_EQ(told, QStringList{QStringLiteral("A Share Was Not Sent: Report Issue with this Article, \u201C") + kArticle
                                    + QStringLiteral("\u201D: There was an error while sharing")});
        // A refused entry has left the queue, so the retry checked below does not apply to it.
        return;
    }
    EXPECT_TRUE(told.isEmpty());
    // Moving the clock by the wait that follows one failed try starts the second, without another
    // flush. The armed fault is used up by then, so this try is answered. For ClosedAfterKeeping
    // the server held 1 report before it and must still hold 1 after it.
    clock->advance(RLYOfflineQueue::retryWait(1));
    ASSERT_TRUE(test::waitUntil([&] { return idle() && queued() == 0; }, 10000));
    EXPECT_EQ(reports(), QStringList{decoded(*Url::parse(kArticle))}) << "kept other than once";
    EXPECT_TRUE(alerts.isEmpty()) << "the quiet replay showed an alert";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReportReplay,
    ::testing::Values(ReportReplayCase{"Unavailable", ReportFault::Unavailable, true, 0},
                      ReportReplayCase{"TooManyRequests", ReportFault::TooManyRequests, true, 0},
                      ReportReplayCase{"ClosedBeforeKeeping", ReportFault::ClosedBefore, true, 0},
                      ReportReplayCase{"ClosedAfterKeeping", ReportFault::ClosedAfter, true, 1},
                      ReportReplayCase{"GarbledAfterKeeping", ReportFault::GarbledAfter, true, 1},
                      ReportReplayCase{"AnswerAfterTheReplayGaveUp", ReportFault::AnswerTooLate, true, 1},
                      ReportReplayCase{"Refused", ReportFault::Refused, false, 0}),
    [](const ::testing::TestParamInfo<ReportReplayCase>& info) { return std::string(info.param.name); });

// ---- copy and the browser ----

TEST_F(ActionSharers, CopyingALinkFillsThePasteboardAndQuietsTheClipboardPrompt)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYCopy"), *Url::parse(kArticle));
    runUpToSend();
    Pasteboard& pasteboard = Pasteboard::generalPasteboard();
    // The link is copied as written, so the %20 in it stays.
    EXPECT_EQ(pasteboard.string(), kArticle);
    // The clipboard prompt compares this hash with the pasteboard's link before it offers it.
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("lastClipboardURLHash")),
              SHA1Hash(pasteboard.url().toString(QUrl::FullyEncoded)));
    EXPECT_EQ(headless->completedTexts(), QStringList{"Copied!"});
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidFinishNotification});
}

TEST_F(ActionSharers, CopyingAPictureLeavesTheLinkHashAlone)
{
    // A marker is stored first, so the test notices both a hash written over it and a hash
    // removed.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("earlier"), QStringLiteral("lastClipboardURLHash"));
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareImage(QStringLiteral("RLYCopy"), picture, QStringLiteral("Green"));
    runUpToSend();
    // Images of different formats do not compare equal, so the pasteboard's copy is brought to the
    // source's format before the comparison.
    EXPECT_EQ(Pasteboard::generalPasteboard().image().convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("lastClipboardURLHash")), "earlier");
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidFinishNotification});
}

TEST_F(ActionSharers, TheBrowserOpensTheWebSitesRedirectPage)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYSafari"), *Url::parse(kArticle));
    runUpToSend();
    const QString site = AppSettings::string(QStringLiteral("WebBaseURL"));
    // Stops the test when the setting is missing. The expected address is built from the same
    // setting, so both sides could otherwise agree on an unusable one.
    ASSERT_TRUE(site.startsWith(QLatin1String("https://")));
    // The query value is the decoded address, escaped once as a whole. Escaping the link as
    // written would escape the percent sign of its %20 a second time.
    EXPECT_EQ(opened, QStringList{site + QStringLiteral("/redirect?url=") +
                                  percentEscape(QStringLiteral("https://news.example/story one?id=7"))});
    EXPECT_TRUE(headless->completedTexts().isEmpty());
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidFinishNotification});
}

// ---- the mail body ----

struct BodyCase {
    const char* name;
    // A function and not a finished item, because htmlBody() stores its result in the item. Each
    // run thus starts from an item without a body.
    std::function<std::shared_ptr<RLYItem>()> item;
    const char* content; // the body before the signature
};

void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class MailBody : public ActionSharers, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(MailBody, IsBuiltFromTheItemEscaped)
{
    // The sharer is made without starting a share, so the body can be read directly, with no
    // clock, short address or composer involved.
    auto sharer = std::dynamic_pointer_cast<RLYMail>(RLYSharer::make(QStringLiteral("RLYMail")));
    ASSERT_TRUE(sharer);
    sharer->setItem(GetParam().item());
    QString site = AppSettings::string(QStringLiteral("WebBaseURL"));
    ASSERT_TRUE(site.startsWith(QLatin1String("https://")));
    const QString signature = QStringLiteral("Sent from Stowly - <a href='") + site +
                              QStringLiteral("/go?src=email'>Get it free!</a>");
    // The signature's address comes from the settings and is put in unescaped, after two line
    // breaks that follow the item's own content.
    const QString expected = QString::fromUtf8(GetParam().content) + QStringLiteral("<br/><br/>") + signature;
    EXPECT_EQ(sharer->htmlBody(), expected);
    // The finished body is also stored in the item under this key. That stored value is what a
    // second mail of the same item takes up.
    EXPECT_EQ(sharer->item()->customValueForKey(QStringLiteral("body")).toString(), expected);
}

// In TextIsEscaped, markup characters and quotes become references and the line break becomes a br
// tag. In LinkWithAnEscapedQuote, the %22 is decoded to a quote, which would end the href early if
// it were not written as a reference again.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailBody,
    ::testing::Values(
        BodyCase{"TextOnly", [] { return RLYItem::text(QStringLiteral("Worth a read")); }, "Worth a read"},
        BodyCase{"TextIsEscaped",
                 [] { return RLYItem::text(QStringLiteral("<script>x()</script> & \"more\"\nnext")); },
                 "&lt;script&gt;x()&lt;/script&gt; &amp; &quot;more&quot;<br/>next"},
        BodyCase{"ShortLinkShowsTheAddressBeforeShortening",
                 [] {
                     // The link leads to the short address while its visible text is the stored
                     // original one, so the reader sees where it ends up.
                     auto item = RLYItem::URL(*Url::parse(QStringLiteral("https://s.example/x")));
                     item->setCustomValue(QStringLiteral("https://news.example/a?b=1&c=<2>"),
                                          QStringLiteral("originalUrl"));
                     return item;
                 },
                 "<a href=\"https://s.example/x\">https://news.example/a?b=1&amp;c=&lt;2&gt;</a>"},
        BodyCase{"LinkWithAnEscapedQuote",
                 [] { return RLYItem::URL(*Url::parse(QStringLiteral("https://news.example/a%22onmouseover=x"))); },
                 "<a href=\"https://news.example/a&quot;onmouseover=x\">https://news.example/a&quot;onmouseover=x</a>"},
        BodyCase{"FileWithoutATitleNamesTheFile",
                 [] {
                     // The null title is what makes the body fall back to the file's name.
                     return RLYItem::file("%PDF", QStringLiteral("notes <1>.pdf"), QStringLiteral("application/pdf"),
                                          QString());
                 },
                 "Attached: notes &lt;1&gt;.pdf"},
        BodyCase{"FileTitleIsEscaped",
                 [] {
                     return RLYItem::file("%PDF", QStringLiteral("n.pdf"), QStringLiteral("application/pdf"),
                                          QStringLiteral("<b>Plan</b>"));
                 },
                 "Attached: &lt;b&gt;Plan&lt;/b&gt;"}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST_F(ActionSharers, ASecondMailOfTheItemReusesItsBody)
{
    auto item = RLYItem::text(QStringLiteral("first"));
    // A stored body is returned exactly as it is: its tags are not escaped and no signature is
    // added.
    item->setCustomValue(QStringLiteral("<p>kept</p>"), QStringLiteral("body"));
    auto sharer = std::dynamic_pointer_cast<RLYMail>(RLYSharer::make(QStringLiteral("RLYMail")));
    sharer->setItem(item);
    EXPECT_EQ(sharer->htmlBody(), "<p>kept</p>");
}

TEST_F(ActionSharers, TheMailGoesWithTheShortLinkAndThePicture)
{
    QImage picture(5, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto item = RLYItem::image(picture, QStringLiteral("Red"));
    auto sharer = RLYSharer::shareItem(QStringLiteral("RLYMail"), item);
    runUpToSend();
    auto composer = shownComposer();
    ASSERT_TRUE(composer);
    composer->send();
    ASSERT_TRUE(test::waitUntil([&] { return mail->messages.size() == 1; }));
    const MailMessage message = mail->messages.front();
    EXPECT_TRUE(message.isHTML);
    EXPECT_EQ(message.subject, "Red");
    ASSERT_EQ(message.attachments.size(), 1);
    EXPECT_EQ(message.attachments[0].mimeType, "image/jpeg");
    EXPECT_EQ(message.attachments[0].fileName, "Image.jpg");
    // JPEG does not keep exact pixels, so only the dimensions of the decoded attachment are
    // compared.
    EXPECT_EQ(QImage::fromData(message.attachments[0].data, "JPG").size(), picture.size());
}

TEST_F(ActionSharers, AMailComposerClosedFromOutsideEndsTheShareCancelled)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYMail"), *Url::parse(kArticle));
    // This time the short-address call gets a real answer, and the body has to link to it.
    runUpToSend(QVariantMap{{"shortUrl", "https://s.example/x"}});
    auto composer = shownComposer();
    ASSERT_TRUE(composer);
    EXPECT_TRUE(composer->message().body.contains(QLatin1String("<a href=\"https://s.example/x\">")));
    // The screen is taken down without send() or cancel() being called on the composer, and the
    // share must still end with one outcome.
    RLYHelper::currentHelper().hideCurrentViewController(false);
    settle();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(mail->messages.isEmpty());
}

// ---- names ----

TEST_F(ActionSharers, EachIsKnownByNameWithItsFlags)
{
    struct Expect {
        const char* name;
        const char* title;
        const char* sheetTitle;
        const char* icon;
        const char* types; // U, T, I, F
        bool internet;
        bool shorten;
    };
    for (const Expect& e : {Expect{"RLYCopy", "Copy Link", "Copy Link", "CopyLink", "UI", false, false},
                            Expect{"RLYMail", "Mail", "Mail", "OpenInEmail", "UTIF", false, true},
                            Expect{"RLYSafari", "Open in Safari", "Safari", "Safari", "U", false, false},
                            Expect{"RLYReportArticle", "Report Issue with this Article", "Report Article",
                                   "ReportArticle", "U", true, false}}) {
        SCOPED_TRACE(e.name);
        auto sharer = RLYSharer::make(QString::fromLatin1(e.name));
        ASSERT_TRUE(sharer);
        EXPECT_EQ(sharer->sharerId(), e.name);
        EXPECT_EQ(sharer->sharerTitle(), e.title);
        EXPECT_EQ(sharer->sharerActionSheetTitle(), e.sheetTitle);
        EXPECT_EQ(sharer->sharerServicesListIconName(), QStringLiteral("ShareServices_") + e.icon);
        QString types;
        // Builds the text from the accepted types in this fixed order, so the table must list its
        // letters as U, T, I, F. RLYCopy accepts 1 and 3, which gives UI.
        for (auto [type, letter] : {std::pair{1, 'U'}, {2, 'T'}, {3, 'I'}, {4, 'F'}})
            if (sharer->canShareType(type))
                types += QLatin1Char(letter);
        EXPECT_EQ(types, e.types);
        EXPECT_EQ(sharer->shareRequiresInternetConnection(), e.internet);
        EXPECT_EQ(sharer->shouldSTWShorten(), e.shorten);
        EXPECT_FALSE(sharer->requiresAuthentication());
        EXPECT_TRUE(sharer->shouldAutoShare());
        EXPECT_TRUE(sharer->canShareOffline());
        // The list holds these names because SetUp calls registerActionSharers().
        EXPECT_TRUE(RLY::sharerList(QStringLiteral("actions")).contains(QString::fromLatin1(e.name)));
    }
}

} // namespace
} // namespace sharing_test
