// The share life cycle on a clock the tests move: the short-URL step and its time limit, the pause before
// `share`, authorization, the share form, sending online and offline, and one outcome per share.
#include "SharingFixtures.h"

#include "webapp/WebViewController.h"

#include "platform/foundation/UserDefaults.h"

namespace sharing_test {
namespace {

// Drives whole shares through a test sharer and checks when they send, what they show and how they
// end. A test sets the sharer's static config first, because the share reads it as it runs, and
// creates its outcome recorder before the share so that no notification is missed. It then
// advances the clock past the share delay, acts on the captured form or reports a result in the
// service's place, and lets queued main-thread work run with settle() before counting outcomes.
// The fixture's lists of forms, alerts and sent shares are the evidence.
const Url kLong = *Url::parse(QStringLiteral("https://example.com/long%20path?a=1"));

// ---- the short-URL step ----

struct TimingCase {
    const char* name;
    bool shorten;
    double replyAfter;     // seconds after the start; < 0: no reply at all
    QVariant reply;        // the reply's JSON
    // With shortening on, this is the reply time held between 0.5 and 3 seconds: a reply at 0.2
    // gives 0.5, one at 2.0 gives 2.0, and none gives 3.0.
    double shareAt;        // when `share` runs, seconds after the start
    const char* finalUrl;
};

// SharingTest is already a complete fixture, so the case comes in through WithParamInterface
// rather than TestWithParam, which would bring a second test base.
class ShortUrlTiming : public SharingTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ShortUrlTiming, ShareStartsOnTime)
{
    const TimingCase& c = GetParam();
    TestSharer::config.shorten = c.shorten;
    TestSharer::config.withForm = false;
    TestSharer::config.sendAnswer = false; // only the timing matters here
    const double start = clock->now();
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong);
    ASSERT_TRUE(sharer);

    if (c.replyAfter >= 0) {
        // A reply time of 0 still enters this branch: the clock does not move and the reply is
        // given before the half second has passed.
        clock->advance(c.replyAfter);
        ASSERT_TRUE(shortUrlReply);
        shortUrlReply(c.reply);
        settle(); // the reply hops to the main queue
    }
    // Ten seconds is past every limit in the table, so a share that was going to start has
    // started, and a second start would show in the count.
    clock->advance(10);
    ASSERT_EQ(TestSharer::shareTimes.size(), 1u);
    // The share time is the clock's reading when share ran, not the time after the advance, so one
    // jump of ten seconds still tells 0.5 from 3.0. The tolerance is for floating-point sums.
    EXPECT_NEAR(TestSharer::shareTimes.front() - start, c.shareAt, 1e-6);
    EXPECT_EQ(sharer->item()->URL().absoluteString(), QString::fromLatin1(c.finalUrl));
    EXPECT_EQ(overlays, 0) << "the overlay is left up";
    if (c.shorten) {
        // The item keeps the long URL in readable form: the %20 of kLong is a space here, while
        // the item's own URL keeps its escape.
        EXPECT_EQ(sharer->item()->customValueForKey(QStringLiteral("originalUrl")).toString(),
                  "https://example.com/long path?a=1");
    }
    // A reply that comes after the time limit changes nothing.
    if (shortUrlReply) {
        // In the cases that were already answered this is a second reply to the same request, so
        // duplicates are covered as well as late ones.
        shortUrlReply(QVariantMap{{"shortUrl", "https://s.example/late"}});
        settle();
        clock->advance(10);
        EXPECT_EQ(TestSharer::shareTimes.size(), 1u);
        EXPECT_EQ(sharer->item()->URL().absoluteString(), QString::fromLatin1(c.finalUrl));
    }
}

const QVariant kShort = QVariantMap{{"shortUrl", "https://s.example/x"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortUrlTiming,
    ::testing::Values(
        TimingCase{"NoShortening", false, -1, {}, 0.5, "https://example.com/long%20path?a=1"},
        TimingCase{"QuickReplyWaitsForTheHalfSecond", true, 0.2, kShort, 0.5, "https://s.example/x"},
        TimingCase{"SlowReplySharesAtOnce", true, 2.0, kShort, 2.0, "https://s.example/x"},
        TimingCase{"NoReplyGoesOnWithTheLongUrlAfterThreeSeconds", true, -1, {}, 3.0,
                   "https://example.com/long%20path?a=1"},
        TimingCase{"ReplyWithoutShortUrl", true, 0.1, QVariantMap{{"other", 1}}, 0.5,
                   "https://example.com/long%20path?a=1"},
        TimingCase{"ReplyThatIsNotAUrl", true, 0.1, QVariantMap{{"shortUrl", "::"}}, 0.5,
                   "https://example.com/long%20path?a=1"},
        TimingCase{"OfflineReplyComesAtOnce", true, 0, {}, 0.5, "https://example.com/long%20path?a=1"}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// ---- outcomes ----

using SharerOutcomes = SharingTest;

TEST_F(SharerOutcomes, ASecondReportIsIgnored)
{
    TestSharer::config.withForm = false;
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong);
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_EQ(TestSharer::sent.size(), 1u);
    EXPECT_TRUE(sharer->isInFlight());
    // The first report settles the share. The three after it must add no notification, no second
    // "Saved!" and no alert for the "late" error.
    sharer->sendDidFinish();
    sharer->sendDidCancel();
    sharer->sendDidFailWithError(RLY::error(QStringLiteral("late")));
    sharer->sendDidFinish();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidFinishNotification});
    EXPECT_EQ(headless->completedTexts(), QStringList{"Saved!"});
    EXPECT_TRUE(alerts.isEmpty());
    // The share leaves the registry on a later turn, not inside sendDidFinish(), so the test has
    // to wait for it.
    EXPECT_TRUE(test::waitUntil([] { return RLYSharer::runningShares().empty(); }));
}

TEST_F(SharerOutcomes, TheRegistryHoldsAShareUntilItsOutcome)
{
    TestSharer::config.withForm = false;
    // The test keeps only a weak pointer once the inner block ends, so the share lives on only if
    // something else owns it.
    std::weak_ptr<RLYSharer> weak;
    {
        auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong);
        weak = sharer;
    }
    clock->advance(RLYSharer::kShareDelay);
    settle();
    ASSERT_FALSE(weak.expired()) << "a share in flight was released";
    // lock() gives a temporary owner that lasts for the whole call, so the sharer cannot vanish
    // while it reports its own end.
    weak.lock()->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([&] { return weak.expired(); }));
}

TEST_F(SharerOutcomes, AFormClosedWithNothingInFlightEndsCancelled)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong, QStringLiteral("Title"));
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0]->rightButtonTitle, "Send to Test Service");
    EXPECT_EQ(RLYHelper::currentHelper().currentView(), sharer);
    ASSERT_TRUE(sharer->isViewLoaded() && sharer->view()->window());

    // The screen goes away without Send or Cancel (an outside dismissal).
    sharer->presentingViewController()->dismissViewControllerAnimated(false);
    // The departure is judged on a later turn, so the outcome is read only after queued work has
    // run.
    settle();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
    EXPECT_FALSE(RLYHelper::currentHelper().currentView());
}

// The in-app browser is a sharing screen too: when it closes itself (its Done) with nothing in flight, the share
// it belonged to ends cancelled; while it is covered by a page it pushed, it has not left.
TEST_F(SharerOutcomes, AnInAppBrowserClosedByItselfEndsItsShareCancelled)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong, QStringLiteral("Title"));
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_EQ(RLYHelper::currentHelper().currentView(), sharer);
    auto browser = std::make_shared<WebViewController>();
    RLYHelper::currentHelper().showViewController(browser, sharer.get());
    settle();
    // The helper may hold a new screen back for this delay, so the clock is moved past it before
    // the browser is expected in a window.
    clock->advance(RLYHelper::kPendingDelay);
    settle();
    ASSERT_TRUE(browser->isViewLoaded() && browser->view()->window());
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());

    auto nav = browser->navigationController();
    ASSERT_TRUE(nav);
    // Pushing a page takes the browser's view off screen while the browser stays on the navigation
    // stack. Ending the share on disappearance alone would cancel it here.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    settle();
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty()) << "a page over the browser is no departure";
    nav->popViewControllerAnimated(false);
    settle();

    // The dismissal goes through the controller that presented the navigation controller, so the
    // browser leaves together with its whole stack.
    auto presenting = nav->presentingViewController();
    ASSERT_TRUE(presenting);
    presenting->dismissViewControllerAnimated(false);
    settle();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
    EXPECT_FALSE(RLYHelper::currentHelper().currentView());
}

TEST_F(SharerOutcomes, FormSendCopiesValuesAndSends)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong, QStringLiteral("Title"));
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_EQ(forms.size(), 1u);
    ASSERT_EQ(forms[0]->sections.size(), 1);
    EXPECT_EQ(forms[0]->sections[0].footer, kLong.absoluteString());
    EXPECT_EQ(forms[0]->sections[0].fields[0].start, "Title");

    // The form hands back one map per section. "title" lands in the item's own title, while
    // "note", which is no item property, becomes a custom value.
    forms[0]->validate({QVariantMap{{"title", "New"}, {"note", "n"}}});
    ASSERT_EQ(TestSharer::sent.size(), 1u);
    EXPECT_EQ(sharer->item()->title(), "New");
    EXPECT_EQ(sharer->item()->customValueForKey(QStringLiteral("note")).toString(), "n");
    // The sending sharer's screen leaves: with the send in flight, that is no cancel.
    RLYHelper::currentHelper().hideCurrentViewController();
    settle();
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    sharer->sendDidFinish();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidFinishNotification});
}

TEST_F(SharerOutcomes, FormCancelEndsCancelledOnce)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong);
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_EQ(forms.size(), 1u);
    forms[0]->cancel();
    // Cancel and the screen's departure can each end the share. Both happen here, and only one
    // cancel notification may come out.
    RLYHelper::currentHelper().hideCurrentViewController();
    settle();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
}

TEST_F(SharerOutcomes, SignInThenShare)
{
    TestSharer::config.requiresAuth = true;
    TestSharer::config.autoShare = true;
    // Stored credentials would count as signed in, so both are removed to make the share stop at
    // the login form.
    RLY::removeAuthValueForKey(QStringLiteral("username"), QStringLiteral("RLYTestSharer"));
    RLY::removeAuthValueForKey(QStringLiteral("password"), QStringLiteral("RLYTestSharer"));
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong);
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0]->title, "Login");
    // The sharer remembers that a share was waiting for the sign-in; a valid login takes it up
    // again without a new call from outside.
    EXPECT_EQ(sharer->pendingAction(), RLYSharer::PendingShare);
    EXPECT_TRUE(forms[0]->autoSelect);

    // This one call stores the credentials and resumes the share. With auto-share on, no share
    // form comes between, so the send is already there on the next check.
    forms[0]->validate({QVariantMap{{"username", "ann"}, {"password", "pw"}}});
    EXPECT_EQ(RLY::getAuthValueForKey(QStringLiteral("username"), QStringLiteral("RLYTestSharer")), "ann");
    EXPECT_TRUE(sharer->isAuthorized());
    ASSERT_EQ(TestSharer::sent.size(), 1u) << "auto-share sends once signed in";
    // The login form leaves while the send is under way: no cancel.
    RLYHelper::currentHelper().hideCurrentViewController();
    settle();
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    sharer->sendDidFinish();
    sharer->logout();
    EXPECT_FALSE(sharer->isAuthorized());
}

TEST_F(SharerOutcomes, ASignInClosedWithoutLoggingInEndsCancelled)
{
    TestSharer::config.requiresAuth = true;
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong);
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_EQ(forms.size(), 1u);
    // Giving up the login gives up the share that waited for it, so the outcome is the same cancel
    // as from the share form.
    forms[0]->cancel();
    settle();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
}

TEST_F(SharerOutcomes, FailureAsksForTheFormAgainWithoutEnding)
{
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareURL(QStringLiteral("RLYTestSharer"), kLong);
    clock->advance(RLYSharer::kShareDelay);
    forms[0]->validate({QVariantMap{{"title", "t"}}});
    // The %@ is filled from the list, giving "Refused by the service". FailureShowForm makes this
    // failure a chance to try again: an alert and a new form, but no failure notification.
    sharer->sendDidFailWithError(RLY::error(QStringLiteral("Refused by %@"), {"the service"}),
                                 RLYSharer::FailureShowForm);
    EXPECT_EQ(alerts, QStringList{"Error: Refused by the service"});
    EXPECT_EQ(forms.size(), 2u) << "the share form is shown again";
    EXPECT_FALSE(sharer->hasEnded());
    // The share was still open, so cancelling the second form gives its first and only outcome.
    forms[1]->cancel();
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
}

// ---- offline ----

TEST_F(SharerOutcomes, OfflineShareIsQueuedAndEndsCancelled)
{
    TestSharer::config.withForm = false;
    setOnline(false);
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareText(QStringLiteral("RLYTestSharer"), QStringLiteral("later"));
    clock->advance(RLYSharer::kShareDelay);
    EXPECT_TRUE(TestSharer::sent.empty());
    EXPECT_EQ(headless->completedTexts(), QStringList{"Queued!"});
    // Queuing ends this share without a send, so listeners get a cancel although the text is kept;
    // the entry in the queue's list stands for the later send.
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
    EXPECT_EQ(RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(), 1);
}

TEST_F(SharerOutcomes, QueuingThatFailsSaysSoAndIsNotQueued)
{
    TestSharer::config.withForm = false;
    setOnline(false);
    // A plain file where the queue folder belongs: nothing can be written under it.
    RLYOfflineQueue::removeQueue();
    // The queue is removed first so that the path is free for the file; with a folder there, the
    // write would fail.
    ASSERT_TRUE(Paths::writeFile(Paths::cachesDirectory() + QStringLiteral("/RLY"), "in the way"));
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareText(QStringLiteral("RLYTestSharer"), QStringLiteral("later"));
    clock->advance(RLYSharer::kShareDelay);
    EXPECT_TRUE(headless->completedTexts().isEmpty()) << "\"Queued!\" for a share that was not queued";
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});
    // The file has to go again, or later tests in this process could not create their queue
    // folder.
    Paths::removeRecursively(Paths::cachesDirectory() + QStringLiteral("/RLY"));
}

TEST_F(SharerOutcomes, OfflineWithoutQueueingRefuses)
{
    TestSharer::config.withForm = false;
    TestSharer::config.canShareOffline = false;
    setOnline(false);
    OutcomeRecorder outcomes;
    auto sharer = RLYSharer::shareText(QStringLiteral("RLYTestSharer"), QStringLiteral("x"));
    clock->advance(RLYSharer::kShareDelay);
    EXPECT_EQ(alerts, QStringList{"Offline: You must be online in order to share with Test Service"});
    EXPECT_EQ(outcomes.outcomesOf(sharer.get()), QStringList{kRLYSendDidCancelNotification});

    // Quiet (a replay): refuses without a word or an outcome.
    auto quiet = RLYSharer::make(QStringLiteral("RLYTestSharer"));
    quiet->setItem(RLYItem::text(QStringLiteral("x")));
    quiet->setQuiet(true);
    EXPECT_FALSE(quiet->tryToSend());
    // The one alert is still that of the first, loud share; the quiet refusal shows only in the
    // false return value.
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(outcomes.outcomesOf(quiet.get()).isEmpty());
}

// ---- the helper's class operations ----

class CredentialedSharer : public TestSharer {
public:
    // The need to sign in is fixed in the class, not taken from the shared config, so it also
    // holds for instances the helper makes itself.
    bool requiresAuthentication() const override { return true; }
};

TEST_F(SharerOutcomes, LogoutOfAllReachesRegisteredSharersMissingFromTheList)
{
    RLYSharer::registerClass<CredentialedSharer>(QStringLiteral("RLYCredentialedTest"));
    RLY::setAuthValue(QStringLiteral("secret"), QStringLiteral("password"), QStringLiteral("RLYCredentialedTest"));
    UserDefaults::standardUserDefaults().setObject(true, RLY::autoShareKey(QStringLiteral("RLYCredentialedTest")));
    // The test means something only while the sharer is registered but unlisted: a logout that
    // walked the list alone would leave its password behind.
    ASSERT_FALSE(RLY::sharerList(QStringLiteral("services")).contains(QStringLiteral("RLYCredentialedTest")));

    RLYHelper::logoutOfAll();
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("password"), QStringLiteral("RLYCredentialedTest")).isNull());
    RLYHelper::turnOffAutoShare();
    // Turning auto-share off removes the key altogether; storing false would fail here.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey(RLY::autoShareKey(QStringLiteral("RLYCredentialedTest"))));
}

class PreparingSharer : public TestSharer {
public:
    // Static, because the helper creates the instances and the test never holds one. It is set
    // back to 0 before the walk.
    static inline int prepared = 0;
    bool needsToPrepareForSharing() const override { return true; }
    void prepareForSharingWithHandler(std::function<void()> handler) override
    {
        ++prepared;
        // From another thread, as a system account query would.
        std::thread([handler] { handler(); }).detach();
    }
};

TEST_F(SharerOutcomes, PrepareForSharingWalksTheListThenCallsBackOnMain)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("RLYSharers.plist"));
    RLYSharer::registerClass<PreparingSharer>(QStringLiteral("RLYPreparingTest"));
    // The known sharer stands in both groups and an unknown name sits between them. The expected
    // count of 2 means one preparation per listing, with the unknown name skipped and the walk
    // carried on.
    ASSERT_TRUE(Plist::writeFile(list, QVariantMap{{"popular", QVariantList{"RLYPreparingTest", "RLYNoSuchSharer"}},
                                                   {"services", QVariantList{"RLYPreparingTest"}}}));
    // The replaced list applies to the whole process, so the empty path at the end of the test
    // puts the usual one back.
    RLY::setSharersDictionaryPathForTesting(list);
    PreparingSharer::prepared = 0;
    bool called = false;
    bool onMain = false;
    // The handler writes to locals by reference, so the test must wait for it before returning.
    // The sharers answer from their own threads, yet the handler has to run on the main one.
    RLYHelper::prepareForSharingWithHandler([&] {
        called = true;
        onMain = isMainThread();
    });
    EXPECT_FALSE(called) << "the handler runs on a later turn";
    EXPECT_TRUE(test::waitUntil([&] { return called; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(PreparingSharer::prepared, 2);
    RLY::setSharersDictionaryPathForTesting(QString());
}

} // namespace
} // namespace sharing_test
