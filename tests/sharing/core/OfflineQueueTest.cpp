// The offline share queue: what is written, when entries leave, replays that never report, and bad input.
#include "SharingFixtures.h"

#include "platform/foundation/OperationQueue.h"

#include <QFile>
#include <QImage>

namespace sharing_test {
namespace {

class OfflineQueue : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        RLYOfflineQueue::removeQueue();
        TestSharer::config.withForm = false;
    }
    void TearDown() override
    {
        // Replays still waiting end here (their sharers report), so no operation outlives the test.
        test::waitUntil([] { return RLYOfflineQueue::operationQueue().operationCount() == 0 || reportAll(); }, 5000);
        SharingTest::TearDown();
    }
    static bool reportAll()
    {
        for (TestSharer* s : TestSharer::sent)
            if (!s->hasEnded())
                s->sendDidCancel();
        return false;
    }

    static QVariantList list() { return RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()); }
    static QStringList uids()
    {
        QStringList out;
        for (const QVariant& e : list())
            out << e.toMap().value(QStringLiteral("uid")).toString();
        return out;
    }
    static QStringList folder()
    {
        QStringList names = Paths::children(RLYOfflineQueue::offlineQueuePath());
        names.removeAll(QStringLiteral("RLYOfflineQueue.plist"));
        return names;
    }
    static bool queue(const std::shared_ptr<RLYItem>& item, const QString& sharer = QStringLiteral("RLYTestSharer"))
    {
        return RLYOfflineQueue::addToOfflineQueue(*item, sharer);
    }
    // No replay runs and every reported entry has left the list.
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
};

TEST_F(OfflineQueue, AnEntryLeavesOnlyOnceItsReplayReported)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("later"))));
    ASSERT_EQ(uids().size(), 1);
    EXPECT_TRUE(folder().isEmpty()) << "a text share spools nothing";
    const QString uid = uids().front();
    EXPECT_TRUE(uid.startsWith(QStringLiteral("RLYTestSharer-2-")));

    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    EXPECT_TRUE(TestSharer::sent[0]->quiet());
    EXPECT_EQ(TestSharer::sent[0]->item()->text(), "later");
    EXPECT_EQ(uids(), QStringList{uid}) << "the entry left before its replay reported";
    EXPECT_TRUE(RLYOfflineQueue::entriesInFlight().contains(uid));

    // A second flush leaves the entry in flight alone.
    RLYOfflineQueue::flushOfflineQueue();
    test::runEventsFor(50);
    EXPECT_EQ(TestSharer::sent.size(), 1u);

    TestSharer::sent[0]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_TRUE(uids().isEmpty());
    EXPECT_TRUE(RLYOfflineQueue::entriesInFlight().isEmpty());
    EXPECT_TRUE(headless->completedTexts().isEmpty()) << "a replay is quiet";
}

TEST_F(OfflineQueue, ReportedEntriesLeaveTogetherAndAreNotReplayedMeanwhile)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("one"))));
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("two"))));
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 2; }));
    TestSharer::sent[0]->sendDidFinish();
    test::runEventsFor(20);
    // The other replay still runs: the reported entry waits for the batch, and a flush does not send it again.
    EXPECT_EQ(uids().size(), 2);
    RLYOfflineQueue::flushOfflineQueue();
    test::runEventsFor(30);
    EXPECT_EQ(TestSharer::sent.size(), 2u);
    clock->advance(RLYOfflineQueue::kRemovalDelay);
    EXPECT_EQ(uids().size(), 1) << "the batch was not written a second after its first report";
    TestSharer::sent[1]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
    EXPECT_TRUE(RLYOfflineQueue::entriesInFlight().isEmpty());
}

TEST_F(OfflineQueue, ImagesAndFilesAreSpooledUntilTheirReplayReported)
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
    EXPECT_EQ(folder().size(), 2) << "spooled data went before the replay reported";
    for (TestSharer* s : TestSharer::sent)
        s->sendDidFailWithError(RLY::error(QStringLiteral("no")));
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_TRUE(uids().isEmpty()) << "a failed replay is not queued again";
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(OfflineQueue, AReplayWaitsTwoMinutesAtMostAndItsEntryStays)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("slow"))));
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 1; }));
    clock->advance(RLYOfflineQueue::kReplayWait - 1);
    test::runEventsFor(20);
    EXPECT_NE(RLYOfflineQueue::operationQueue().operationCount(), 0);
    clock->advance(2);
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_EQ(uids().size(), 1);
    EXPECT_TRUE(RLYOfflineQueue::entriesInFlight().isEmpty());

    // The late outcome of the abandoned replay removes nothing; the next flush tries again.
    TestSharer::sent[0]->sendDidFinish();
    test::runEventsFor(20);
    EXPECT_EQ(uids().size(), 1);
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return TestSharer::sent.size() == 2; }));
    TestSharer::sent[1]->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return idle() && uids().isEmpty(); }));
}

TEST_F(OfflineQueue, ASignedOutSharerDropsItsEntryAndSpooledData)
{
    TestSharer::config.requiresAuth = true;
    RLY::removeAuthValueForKey(QStringLiteral("username"), QStringLiteral("RLYTestSharer"));
    RLY::removeAuthValueForKey(QStringLiteral("password"), QStringLiteral("RLYTestSharer"));
    ASSERT_TRUE(queue(RLYItem::image(picture())));
    RLYOfflineQueue::flushOfflineQueue();
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_TRUE(TestSharer::sent.empty());
    EXPECT_TRUE(uids().isEmpty());
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(OfflineQueue, OfflineAgainDuringTheReplayQueuesItOnce)
{
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("again"))));
    const QString first = uids().front();
    RLYOfflineQueue::flushOfflineQueue();
    setOnline(false); // before the replay's sharer runs on the main thread
    EXPECT_TRUE(test::waitUntil([] { return idle(); }));
    const QStringList now = uids();
    ASSERT_EQ(now.size(), 1);
    EXPECT_NE(now.front(), first);
    EXPECT_TRUE(TestSharer::sent.empty());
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
    int replays;              // replays of the good entry (and of any readable one)
    QStringList remainingSharers; // the sharers of the entries left once the replays reported
};

class OfflineQueueBadInput : public OfflineQueue, public ::testing::WithParamInterface<BadInputCase> {};

QVariantMap entry(const QString& sharer, const QString& uid, int type = 2)
{
    QVariantMap e{{"item", QVariantMap{{"shareType", type}, {"text", "t"}}}, {"uid", uid}};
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
    ASSERT_TRUE(test::waitUntil([&] { return int(TestSharer::sent.size()) == c.replays; }));
    for (TestSharer* s : TestSharer::sent)
        s->sendDidFinish();
    ASSERT_TRUE(test::waitUntil([] { return idle(); }));
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logLine))) << log.lines().join('\n').toStdString();
    QStringList remaining;
    for (const QVariant& e : list())
        remaining << e.toMap().value(QStringLiteral("sharer")).toString();
    EXPECT_EQ(remaining, c.remainingSharers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineQueueBadInput,
    ::testing::Values(
        BadInputCase{"TruncatedList",
                     [](const QString& folder) {
                         writeList(folder, {entry("RLYTestSharer", "RLYTestSharer-2-1-1")});
                         QFile f(folder + "/RLYOfflineQueue.plist");
                         ASSERT_TRUE(f.resize(f.size() / 2));
                     },
                     "the list cannot be read", 1, {}},
        BadInputCase{"ForeignList",
                     [](const QString& folder) {
                         ASSERT_TRUE(Plist::writeFile(folder + "/RLYOfflineQueue.plist", QVariantMap{{"a", 1}}));
                     },
                     "the list cannot be read", 1, {}},
        BadInputCase{"EntryWithoutASharer",
                     [](const QString& folder) {
                         writeList(folder, {entry(QString(), "RLYGone-4-1-1"), QStringLiteral("not an entry")});
                         ASSERT_TRUE(Paths::writeFile(folder + "/RLYGone-4-1-1", "data"));
                     },
                     "an entry without a sharer", 1, {}},
        BadInputCase{"UnknownSharerName",
                     [](const QString& folder) { writeList(folder, {entry("RLYFromANewerVersion", "RLYFromANewerVersion-2-1-1")}); },
                     "names no sharer of this program", 1, {"RLYFromANewerVersion"}},
        BadInputCase{"TruncatedSpooledImage",
                     [](const QString& folder) {
                         writeList(folder, {entry("RLYTestSharer", "RLYTestSharer-3-1-1", 3)});
                         ASSERT_TRUE(Paths::writeFile(folder + "/RLYTestSharer-3-1-1", QByteArray("\xff\xd8\xff\xe0", 4)));
                     },
                     "cannot be decoded", 1, {}},
        BadInputCase{"EntryEscapingTheFolder",
                     [](const QString& folder) { writeList(folder, {entry("RLYTestSharer", "../../escape")}); },
                     "an entry without a sharer, an id or an item", 1, {}}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

TEST_F(OfflineQueue, AnUnreadableListIsKeptAside)
{
    const QString path = RLYOfflineQueue::offlineQueueListPath();
    ASSERT_TRUE(Paths::writeFile(path, "garbage that is no property list"));
    ASSERT_TRUE(queue(RLYItem::text(QStringLiteral("new"))));
    EXPECT_EQ(uids().size(), 1);
    QStringList aside = folder().filter(QStringLiteral("RLYOfflineQueue.plist.unreadable-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(Paths::readFile(RLYOfflineQueue::offlineQueuePath() + "/" + aside.front()),
              "garbage that is no property list");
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
