// The offline share queue: what is written, each entry's state beside the list, when entries leave, replays
// that fail in a way that may pass, are refused or never report, and bad input.
#include "SharingFixtures.h"

#include "platform/foundation/OperationQueue.h"

#include <QFile>
#include <QImage>

namespace sharing_test {
namespace {

// Sharers that never queue: their entries (from another version, a broken list) are never replayed.
class NeverQueuedSharer : public TestSharer {
public:
    bool canShareOffline() const override { return false; }
};
class WithoutNetworkSharer : public TestSharer {
public:
    bool shareRequiresInternetConnection() const override { return false; }
};

class OfflineQueue : public SharingTest {
protected:
    using State = RLYOfflineQueue::EntryState;

    void SetUp() override
    {
        SharingTest::SetUp();
        RLYOfflineQueue::removeQueue();
        RLYSharer::registerClass<NeverQueuedSharer>(QStringLiteral("RLYTestNeverQueued"));
        RLYSharer::registerClass<WithoutNetworkSharer>(QStringLiteral("RLYTestWithoutNetwork"));
        TestSharer::config.withForm = false;
    }
    void TearDown() override
    {
        // A replay still waiting for its sharer fails the test; it ends here, so no operation outlives it.
        expectNoShareLeftRunning();
        test::waitUntil([] { return RLYOfflineQueue::operationQueue().operationCount() == 0; }, 5000);
        SharingTest::TearDown();
    }

    static QVariantList list() { return RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()); }
    static QStringList uids()
    {
        QStringList out;
        for (const QVariant& e : list())
            out << e.toMap().value(QStringLiteral("uid")).toString();
        return out;
    }
    // The queue folder's files but the list and the states file.
    static QStringList folder()
    {
        QStringList names = Paths::children(RLYOfflineQueue::offlineQueuePath());
        names.removeAll(QStringLiteral("RLYOfflineQueue.plist"));
        names.removeAll(QStringLiteral("RLYOfflineQueue.states"));
        return names;
    }
    // Appends to the states file as the program does (or a line cut short, without its end).
    static void writeState(const QString& line, bool whole = true)
    {
        QFile states(RLYOfflineQueue::statesPath());
        ASSERT_TRUE(states.open(QIODevice::Append));
        states.write(line.toUtf8() + (whole ? "\n" : ""));
    }
    static bool queue(const std::shared_ptr<RLYItem>& item, const QString& sharer = QStringLiteral("RLYTestSharer"))
    {
        return RLYOfflineQueue::addToOfflineQueue(*item, sharer);
    }
    // No replay runs and every entry with an outcome has left the list.
    static bool idle()
    {
        return RLYOfflineQueue::operationQueue().operationCount() == 0 && RLYOfflineQueue::entriesInFlight().isEmpty();
    }
    static QImage picture()
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return image;
    }
    QStringList told() const
    {
        QStringList out;
        for (const auto& [title, message] : headless->prompts())
            out << title + QStringLiteral(": ") + message;
        return out;
    }
};

TEST_F(OfflineQueue, AnEntrysStateIsWrittenBeforeAndAfterItsSend)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("later"))));
    ASSERT_EQ(uids().size(), 1);
    EXPECT_TRUE(folder().isEmpty()) << "a text share spools nothing";
    const QString uid = uids().front();
    EXPECT_TRUE(uid.startsWith(QStringLiteral("RLYTestSharer-2-")));
    EXPECT_EQ(RLYOfflineQueue::entryState(uid), State::Waiting);

    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    EXPECT_TRUE(TestSharer::sent[0]->quiet());
    EXPECT_EQ(TestSharer::sent[0]->item()->text(), "later");
    EXPECT_EQ(TestSharer::sent[0]->shareKey(), uid) << "every try of an entry carries the same key";
    EXPECT_EQ(RLYOfflineQueue::entryState(uid), State::Sending) << "the send began before its state said so";
    EXPECT_EQ(uids(), QStringList{uid}) << "the entry left before its replay reported";

    // A second flush leaves the entry in flight alone.
    RLYOfflineQueue::flushOfflineQueue();
    test::runEventsFor(50);
    EXPECT_EQ(TestSharer::sent.size(), 1u);

    TestSharer::sent[0]->sendDidFinish();
    EXPECT_EQ(RLYOfflineQueue::entryState(uid), State::Done) << "the outcome was not written at once";
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_TRUE(uids().isEmpty());
    EXPECT_TRUE(folder().isEmpty());
    EXPECT_EQ(Paths::readFile(RLYOfflineQueue::statesPath()), "") << "the states of entries gone stay";
    EXPECT_TRUE(headless->completedTexts().isEmpty()) << "a replay is quiet";
    EXPECT_TRUE(told().isEmpty());
}

TEST_F(OfflineQueue, DoneEntriesLeaveTogetherAndAreNotReplayedMeanwhile)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("one"))));
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("two"))));
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 2; }));
    TestSharer::sent[0]->sendDidFinish();
    test::runEventsFor(20);
    // The other replay still runs: the done entry waits for the batch, and a flush does not send it again.
    EXPECT_EQ(uids().size(), 2);
    RLYOfflineQueue::flushOfflineQueue();
    test::runEventsFor(30);
    EXPECT_EQ(TestSharer::sent.size(), 2u);
    clock->advance(RLYOfflineQueue::kRemovalDelay);
    EXPECT_EQ(uids().size(), 1) << "the batch was not written a second after its first outcome";
    TestSharer::sent[1]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
}

// What a program killed in between left: an entry whose outcome came but which was still listed is not sent
// again; one whose send was under way is (the only kind of entry that can go twice).
TEST_F(OfflineQueue, AfterAKillOnlyAnEntryInFlightIsSentAgain)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("done before the kill"))));
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("in flight at the kill"))));
    const QStringList ids = uids();
    writeState("sending " + ids[0]);
    writeState("sending " + ids[1]);
    writeState("done " + ids[0]);
    writeState("sending " + ids[0], false); // the machine stopped in the middle of a line: it counts for nothing
    RLYOfflineQueue::startFlushing();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    EXPECT_EQ(TestSharer::sent[0]->item()->text(), "in flight at the kill");
    TestSharer::sent[0]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
    EXPECT_TRUE(folder().isEmpty());
    EXPECT_EQ(TestSharer::sent.size(), 1u);
}

TEST_F(OfflineQueue, AtLaunchFilesNoEntryNamesAreRemoved)
{
    setOnline(false);
    ASSERT_TRUE(queue(RLYItem::image(picture(), QStringLiteral("Kept"))));
    const QString kept = uids().front();
    const QString folderPath = RLYOfflineQueue::offlineQueuePath();
    // A spooled picture whose entry was never written, files of an earlier version, a write cut short.
    for (const char* name : {"RLYTestSharer-3-1-77", "RLYTestSharer-2-1-78.sending", "RLYOfflineQueue.plist.unreadable-1",
                             ".RLYOfflineQueue.plist.tmp123"})
        ASSERT_TRUE(Paths::writeFile(folderPath + QLatin1Char('/') + QLatin1String(name), "left over"));
    RLYOfflineQueue::startFlushing();
    EXPECT_EQ(folder(), QStringList{kept});
    EXPECT_EQ(uids(), QStringList{kept});
}

TEST_F(OfflineQueue, ImagesAndFilesAreSpooledUntilTheirReplayHadAnOutcome)
{
    ASSERT_TRUE(queue(RLYItem::image(picture(), QStringLiteral("Pic"))));
    ASSERT_TRUE(queue(RLYItem::file("file bytes", QStringLiteral("a.bin"), QStringLiteral("application/x"), QString())));
    const QStringList ids = uids();
    ASSERT_EQ(ids.size(), 2);
    QStringList expected = ids;
    expected.sort();
    EXPECT_EQ(folder(), expected);
    EXPECT_EQ(QImage(RLYOfflineQueue::spoolPath(ids[0])).size(), QSize(8, 6));
    EXPECT_EQ(Paths::readFile(RLYOfflineQueue::spoolPath(ids[1])), "file bytes");

    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 2; }));
    for (TestSharer* s : TestSharer::sent) {
        if (s->item()->shareType() == RLYItem::ShareTypeImage)
            EXPECT_EQ(s->item()->image().size(), QSize(8, 6));
        else
            EXPECT_EQ(s->item()->data(), "file bytes");
    }
    // The service could not be reached: both stay, with their data, for a later try.
    for (TestSharer* s : TestSharer::sent)
        s->sendDidFailWithError(RLY::error(QStringLiteral("no answer")), RLYSharer::FailureKeepQueued);
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_EQ(uids(), ids) << "a replay that may pass later was dropped";
    EXPECT_EQ(folder(), expected);
    EXPECT_TRUE(told().isEmpty());

    clock->advance(RLYOfflineQueue::retryWait(1));
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 4; }));
    TestSharer::sent[2]->sendDidFinish();
    TestSharer::sent[3]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
    EXPECT_TRUE(folder().isEmpty());
}

// How a replay's failure ends its entry: one that may pass waits, a longer wait each time; a definite refusal
// (or a cancel) goes, and the user is told once which share failed and why.
struct FailureCase {
    const char* name;
    int should;        // the failure code; -1: the sharer cancels
    bool kept;
    QString notice;    // what the user is told; empty: nothing
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfflineQueueFailure : public OfflineQueue, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OfflineQueueFailure, EndsOrWaitsAsTheFailureSays)
{
    const FailureCase& c = GetParam();
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("The text"))));
    const QString uid = uids().front();
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    if (c.should < 0)
        TestSharer::sent[0]->sendDidCancel();
    else
        TestSharer::sent[0]->sendDidFailWithError(RLY::error(QStringLiteral("The service said no.")), c.should);
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_EQ(uids(), c.kept ? QStringList{uid} : QStringList());
    EXPECT_EQ(told(), c.notice.isEmpty() ? QStringList() : QStringList{c.notice});
    if (!c.kept)
        return;
    EXPECT_EQ(RLYOfflineQueue::entryState(uid), State::Waiting);
    // Not before its wait is over, flush or not; then on its own; each failure doubles the wait.
    RLYOfflineQueue::flushOfflineQueue();
    clock->advance(RLYOfflineQueue::kFirstRetryWait - 1);
    test::runEventsFor(30);
    EXPECT_EQ(TestSharer::sent.size(), 1u);
    clock->advance(1);
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 2; }));
    TestSharer::sent[1]->sendDidFailWithError(RLY::error(QStringLiteral("no answer")), RLYSharer::FailureKeepQueued);
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_EQ(RLYOfflineQueue::retryWait(2), 2 * RLYOfflineQueue::kFirstRetryWait);
    clock->advance(RLYOfflineQueue::retryWait(2) - 1);
    test::runEventsFor(30);
    EXPECT_EQ(TestSharer::sent.size(), 2u);
    clock->advance(1);
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 3; }));
    TestSharer::sent[2]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
    EXPECT_TRUE(told().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineQueueFailure,
    ::testing::Values(
        FailureCase{"MayPassLater", RLYSharer::FailureKeepQueued, true, {}},
        FailureCase{"Refused", RLYSharer::FailureNothing, false,
                    QStringLiteral("A Share Was Not Sent: Test Service, \u201CThe text\u201D: The service said no.")},
        FailureCase{"SignInGone", RLYSharer::FailureRelogin, false,
                    QStringLiteral("A Share Was Not Sent: Test Service, \u201CThe text\u201D: The service said no.")},
        FailureCase{"Cancelled", -1, false,
                    QStringLiteral("A Share Was Not Sent: Test Service, \u201CThe text\u201D: The share was cancelled.")}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(OfflineQueue, RefusalsOfOneTurnAreToldInOneNotice)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("first"))));
    ASSERT_TRUE(queue(RLYItem::URL(Url(QStringLiteral("https://example.com/second")), QString())));
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 2; }));
    // The replays run side by side: which one sent first is not known.
    const bool firstIsText = TestSharer::sent[0]->item()->text() == "first";
    TestSharer::sent[firstIsText ? 0 : 1]->sendDidFailWithError(RLY::error(QStringLiteral("Too long.")));
    TestSharer::sent[firstIsText ? 1 : 0]->sendDidFailWithError(RLY::error(QStringLiteral("Not allowed.")));
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
    EXPECT_EQ(told().join("|").toStdString(),
              QStringLiteral("Shares Were Not Sent: Test Service, \u201Cfirst\u201D: Too long.\n"
                             "Test Service, \u201Chttps://example.com/second\u201D: Not allowed.")
                  .toStdString());
}

// A replay without an outcome in time: its calls are stopped (and its share ends) before the entry can be sent
// again, and a late answer of the stopped send changes nothing.
TEST_F(OfflineQueue, ATimedOutReplayIsStoppedBeforeItsEntryIsSentAgain)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("slow"))));
    const QString uid = uids().front();
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    // What a late answer holds: the sharer it reports to.
    const std::shared_ptr<RLYSharer> first = TestSharer::sent[0]->sharedAs<RLYSharer>();
    clock->advance(RLYOfflineQueue::kReplayWait - 1);
    test::runEventsFor(20);
    EXPECT_NE(RLYOfflineQueue::operationQueue().operationCount(), 0);
    EXPECT_EQ(TestSharer::calls, QStringList{"send 0"});
    clock->advance(2);
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_EQ(TestSharer::calls, (QStringList{"send 0", "stop 0"}));
    EXPECT_TRUE(first->hasEnded()) << "the stopped share was left running";
    EXPECT_EQ(uids(), QStringList{uid});
    EXPECT_EQ(RLYOfflineQueue::entryState(uid), State::Waiting);

    first->sendDidFinish(); // late, and ignored
    test::runEventsFor(20);
    EXPECT_EQ(uids(), QStringList{uid});
    clock->advance(RLYOfflineQueue::retryWait(1));
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 2; }));
    EXPECT_EQ(TestSharer::calls, (QStringList{"send 0", "stop 0", "send 1"}));
    TestSharer::sent[1]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
}

TEST_F(OfflineQueue, ASignedOutSharerEndsItsEntryAndSaysSo)
{
    TestSharer::config.requiresAuth = true;
    RLY::removeAuthValueForKey(QStringLiteral("username"), QStringLiteral("RLYTestSharer"));
    RLY::removeAuthValueForKey(QStringLiteral("password"), QStringLiteral("RLYTestSharer"));
    ASSERT_TRUE(queue(RLYItem::image(picture(), QStringLiteral("Holiday"))));
    RLYOfflineQueue::flushOfflineQueue();
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_TRUE(TestSharer::sent.empty());
    EXPECT_TRUE(uids().isEmpty());
    EXPECT_TRUE(folder().isEmpty());
    EXPECT_EQ(told(), QStringList{QStringLiteral(
                          "A Share Was Not Sent: Test Service, \u201CHoliday\u201D: You are no longer signed in to Test Service.")});
}

TEST_F(OfflineQueue, OfflineAgainDuringTheReplayLeavesTheEntryAsItIs)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("again"))));
    const QStringList before = uids();
    RLYOfflineQueue::flushOfflineQueue();
    setOnline(false); // before the replay's sharer runs on the main thread
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_EQ(uids(), before) << "the entry was replaced or queued twice";
    EXPECT_EQ(RLYOfflineQueue::entryState(before.front()), State::Waiting);
    EXPECT_TRUE(TestSharer::sent.empty());
    EXPECT_TRUE(told().isEmpty());
    setOnline(true);
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    TestSharer::sent[0]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
}

// The network goes while the replay is under way, before its send: the sharer finds itself offline, and the
// entry stays as it is rather than being queued a second time.
TEST_F(OfflineQueue, OfflineWithinTheReplayLeavesTheEntryAsItIs)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("again"))));
    const QStringList before = uids();
    TestSharer::config.networkGoesWhenAskedForSignIn = true;
    RLYOfflineQueue::flushOfflineQueue();
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_EQ(uids(), before) << "the entry was replaced or queued twice";
    EXPECT_TRUE(TestSharer::sent.empty());
    EXPECT_TRUE(told().isEmpty());
    EXPECT_TRUE(headless->completedTexts().isEmpty()) << "a replay said \"Queued!\" again";
}

TEST_F(OfflineQueue, AFlushWhileOfflineChangesNothing)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("x"))));
    setOnline(false);
    RLYOfflineQueue::flushOfflineQueue();
    test::runEventsFor(30);
    EXPECT_TRUE(TestSharer::sent.empty());
    EXPECT_EQ(uids().size(), 1);
}

TEST_F(OfflineQueue, FlushesTwoSecondsAfterTheNetworkReturns)
{
    setOnline(false);
    RLYOfflineQueue::startFlushing();
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("x"))));
    setOnline(true);
    setOnline(true); // a burst of changes flushes once
    clock->advance(RLYOfflineQueue::kFlushAfterReconnect - 0.1);
    test::runEventsFor(30);
    EXPECT_TRUE(TestSharer::sent.empty());
    clock->advance(0.2);
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    test::runEventsFor(30);
    EXPECT_EQ(TestSharer::sent.size(), 1u);
    TestSharer::sent[0]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
}

TEST_F(OfflineQueue, SignOutRemovesTheQueue)
{
    ASSERT_TRUE(queue(RLYItem::image(picture())));
    RLYOfflineQueue::removeQueue();
    EXPECT_FALSE(Paths::fileExists(Paths::cachesDirectory() + QStringLiteral("/RLY")));
    RLYOfflineQueue::flushOfflineQueue();
    test::runEventsFor(30);
    EXPECT_TRUE(TestSharer::sent.empty());
}

// ---- bad input ----

struct BadInputCase {
    const char* name;
    // Writes the bad input into the queue folder (a good entry for "RLYTestSharer" is queued after it).
    std::function<void(const QString& folder)> write;
    const char* logLine;
    QStringList replayed;         // the texts of the replayed items, in any order (the good one is "good")
    QStringList remainingSharers; // the sharers of the entries left once the replays reported
};

class OfflineQueueBadInput : public OfflineQueue, public ::testing::WithParamInterface<BadInputCase> {};

QVariantMap entry(const QString& sharer, const QString& uid, int type = 2, const QString& text = QStringLiteral("t"))
{
    QVariantMap e{{"item", QVariantMap{{"shareType", type}, {"text", text}}}, {"uid", uid}};
    if (!sharer.isNull())
        e.insert(QStringLiteral("sharer"), sharer);
    return e;
}

void writeList(const QString& folder, const QVariantList& list)
{
    ASSERT_TRUE(Plist::writeFile(folder + QStringLiteral("/RLYOfflineQueue.plist"), list));
}

TEST_P(OfflineQueueBadInput, IsLoggedAndReadableEntriesAreKept)
{
    const BadInputCase& c = GetParam();
    LogRecorder log;
    c.write(RLYOfflineQueue::offlineQueuePath());
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("good"))));
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([&] { return int(TestSharer::sent.size()) == c.replayed.size(); }));
    QStringList replayed;
    for (TestSharer* s : TestSharer::sent) {
        replayed << s->item()->text();
        s->sendDidFinish();
    }
    ASSERT_TRUE(test::waitUntil([] { return idle(); }));
    // Several replays run at once: the order in which they reach their sharers is not fixed.
    QStringList expected = c.replayed;
    expected.sort();
    replayed.sort();
    EXPECT_EQ(replayed, expected);
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logLine))) << log.lines().join('\n').toStdString();
    QStringList remaining;
    for (const QVariant& e : list())
        remaining << e.toMap().value(QStringLiteral("sharer")).toString();
    EXPECT_EQ(remaining, c.remainingSharers);
    EXPECT_TRUE(folder().isEmpty()) << folder().join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineQueueBadInput,
    ::testing::Values(
        // Cut short inside its second entry: the first is read and replayed.
        BadInputCase{"TruncatedList",
                     [](const QString& folder) {
                         writeList(folder, {entry("RLYTestSharer", "RLYTestSharer-2-1-1", 2, "readable"),
                                            entry("RLYTestSharer", "RLYTestSharer-2-1-2", 2, "cut off")});
                         QFile f(folder + "/RLYOfflineQueue.plist");
                         const QByteArray bytes = Paths::readFile(f.fileName());
                         ASSERT_TRUE(f.resize(bytes.indexOf("cut off")));
                     },
                     "kept 1 entries, left out 1 unreadable ones", {"readable", "good"}, {}},
        BadInputCase{"ForeignList",
                     [](const QString& folder) {
                         ASSERT_TRUE(Plist::writeFile(folder + "/RLYOfflineQueue.plist", QVariantMap{{"a", 1}}));
                     },
                     "the list cannot be read whole", {"good"}, {}},
        BadInputCase{"EntryWithoutASharer",
                     [](const QString& folder) {
                         writeList(folder, {entry(QString(), "RLYGone-4-1-1"), QStringLiteral("not an entry")});
                         ASSERT_TRUE(Paths::writeFile(folder + "/RLYGone-4-1-1", "data"));
                     },
                     "an entry without a sharer", {"good"}, {}},
        BadInputCase{"UnknownSharerName",
                     [](const QString& folder) { writeList(folder, {entry("RLYFromANewerVersion", "RLYFromANewerVersion-2-1-1")}); },
                     "names no sharer of this program", {"good"}, {"RLYFromANewerVersion"}},
        // Sharers that never queue are never replayed: a replay would act for the user in the background.
        BadInputCase{"SharerThatNeverQueues",
                     [](const QString& folder) {
                         writeList(folder, {entry("RLYTestNeverQueued", "RLYTestNeverQueued-2-1-1", 2, "never"),
                                            entry("RLYTestWithoutNetwork", "RLYTestWithoutNetwork-2-1-1", 2, "nor this")});
                     },
                     "which never queues; it is dropped", {"good"}, {}},
        BadInputCase{"TruncatedSpooledImage",
                     [](const QString& folder) {
                         writeList(folder, {entry("RLYTestSharer", "RLYTestSharer-3-1-1", 3)});
                         ASSERT_TRUE(Paths::writeFile(folder + "/RLYTestSharer-3-1-1", QByteArray("\xff\xd8\xff\xe0", 4)));
                     },
                     "cannot be decoded", {"good"}, {}},
        BadInputCase{"EntryEscapingTheFolder",
                     [](const QString& folder) { writeList(folder, {entry("RLYTestSharer", "../../escape")}); },
                     "an entry without a sharer, an id or an item", {"good"}, {}}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

TEST_F(OfflineQueue, AListThatIsNoPropertyListIsReplacedAndLogged)
{
    LogRecorder log;
    const QString path = RLYOfflineQueue::offlineQueueListPath();
    ASSERT_TRUE(Paths::writeFile(path, "garbage that is no property list"));
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("new"))));
    EXPECT_EQ(uids().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("kept 0 entries"))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(folder().isEmpty());
}

TEST(SharerList, BadListsReadAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RLYSharers.plist"));
    LogRecorder log;
    ASSERT_TRUE(Plist::writeFile(path, QVariantMap{{"popular", QVariantList{"RLYMail", 3}}, {"actions", "RLYCopy"}}));
    RLY::setSharersDictionaryPathForTesting(path);
    EXPECT_EQ(RLY::sharerList(QStringLiteral("popular")), QStringList{"RLYMail"});
    EXPECT_TRUE(RLY::sharerList(QStringLiteral("actions")).isEmpty());
    EXPECT_TRUE(RLY::sharerList(QStringLiteral("services")).isEmpty()) << "a list without the key";
    EXPECT_TRUE(log.contains(QStringLiteral("is not an array")));
    RLY::setSharersDictionaryPathForTesting(dir.filePath(QStringLiteral("missing.plist")));
    EXPECT_TRUE(RLY::allListedSharers().isEmpty());
    RLY::setSharersDictionaryPathForTesting(QString());
    EXPECT_EQ(RLY::sharerList(QStringLiteral("actions")),
              (QStringList{"RLYCopy", "RLYMail", "RLYSafari", "RLYReportArticle"}));
}

} // namespace
} // namespace sharing_test
