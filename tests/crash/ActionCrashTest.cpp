// Crash safety of committed actions. A child process (this test program, started with the child's test
// selected and its folder in the environment) commits actions in a loop through `Action` against the list
// database in a folder of the parent's; the parent kills it with SIGKILL after a short random delay, then
// opens the database and checks that it is intact and that the action queue and the list agree: every change
// to the list has its queued action and every queued action its change (replaying the queue gives the list),
// and nothing the child saw committed is missing. Then the next child carries on with the same database.
#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/list/ListServices.h"
#include "data/list/ListTestSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"
#include "support/ChildTest.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// The child's application home (the parent's folder) and the number of its first action.
constexpr char kChildHomeVariable[] = "STW_CRASH_CHILD_HOME";
constexpr char kFirstSeqVariable[] = "STW_CRASH_FIRST_SEQ";
constexpr char kChildFilter[] = "--gtest_filter=ActionCrashChild.CommitsUntilKilled";

// Actions the child keeps queued ahead of the ones known to be committed, so a kill finds transactions in
// every stage.
constexpr qint64 kActionsInFlight = 16;
// Sixty kills, or as many as fit in the test's time on a slow machine (each round starts a child, which under the
// sanitizers costs seconds), and never fewer than kMinKills.
constexpr int kKills = 60;
constexpr int kMinKills = 25;
constexpr qint64 kKillingBudgetMs = 70'000;

// ---------------------------------------------------------------------------------------------------------
// The child.

void tellParent(int channel, const QByteArray& line)
{
    test::tellParent(channel, line);
}

[[noreturn]] void childFails(const QString& why)
{
    test::childFails("crash-test child", why);
}

// The next action of the child's mix: new items, and changes to items the child knows. An item chosen for
// archiving is forgotten at once, so no later action names it.
ActionPtr nextAction(qint64 seq, QRandomGenerator& random, QList<qint64>& known)
{
    const QVariantMap tag{{"seq", seq}};
    const int roll = random.bounded(100);
    if (known.size() < 4 || roll < 30) {
        return Action::action("add", {{"url", QStringLiteral("https://crash.example.com/item/%1").arg(seq)},
                                      {"title", QStringLiteral("Item %1").arg(seq)},
                                      {"seq", seq}});
    }
    const int index = random.bounded(static_cast<int>(known.size()));
    const qint64 uid = known.at(index);
    if (roll < 36) {
        known.removeAt(index);
        return Action::action("archive", uid, 0, tag, {});
    }
    if (roll < 52)
        return Action::action("favorite", uid, 0, tag, {});
    if (roll < 64)
        return Action::action("unfavorite", uid, 0, tag, {});
    if (roll < 82)
        return Action::action("tags_add", uid, 0,
                              {{"seq", seq}, {"tags", QVariantList{QStringLiteral("t%1").arg(seq)}}}, {});
    return Action::action("scrolled", uid, 0,
                          {{"seq", seq},
                           {"view", 1 + random.bounded(2)},
                           {"section", 0},
                           {"page", 1},
                           {"node_index", static_cast<int>(seq % 50)},
                           {"percent", static_cast<int>(seq % 100)},
                           {"time_updated", 1700000000}},
                          {});
}

// Commits actions until killed. After each action a probe operation on the database queue (which runs only
// once the action's transaction has committed) tells the parent "committed <seq>".
void runChild()
{
    const int channel = test::becomeChildOfCrashTest("crash-test child", kChildHomeVariable);
    ListServices::setShared(std::make_shared<RecordingListServices>());
    if (!DataOperationQueue::mainQueue()->db())
        childFails("the list database did not open: " + DataOperationQueue::mainQueue()->openError());

    QList<qint64> known;
    auto load = std::make_shared<listtest::BlockDataOperation>([&known](DataOperation& op) {
        const auto set = op.db()->executeQuery("SELECT unique_id FROM items ORDER BY unique_id");
        if (!set)
            return false;
        while (set->next())
            known.append(set->longLongIntForColumnIndex(0));
        return true;
    });
    if (!listtest::runAndWait(load) || !load->success())
        childFails("cannot read the items");

    const qint64 firstSeq = qEnvironmentVariableIntValue(kFirstSeqVariable);
    QRandomGenerator random(static_cast<quint32>(firstSeq) * 2654435761u);
    auto finished = std::make_shared<std::atomic<qint64>>(firstSeq - 1);
    tellParent(channel, "ready");

    // A parent that never kills is not waited for forever.
    for (qint64 seq = firstSeq; seq < firstSeq + 200000; ++seq) {
        if (!test::waitUntil([&] { return seq - finished->load() <= kActionsInFlight; }, 10000))
            childFails(QStringLiteral("action %1 did not finish").arg(finished->load() + 1));
        const ActionPtr action = nextAction(seq, random, known);
        action->commitAction();
        auto probe = std::make_shared<listtest::BlockDataOperation>([channel, seq](DataOperation&) {
            tellParent(channel, "committed " + QByteArray::number(seq));
            return true;
        });
        probe->setCallback([finished, action, seq, &known](const DataOperationPtr&) {
            if (action->name() == QLatin1String("add")) {
                const qint64 uid = longLongValue(action->attr("unique_id"));
                if (uid < 1)
                    childFails(QStringLiteral("add %1 got no unique id").arg(seq));
                known.append(uid);
            }
            finished->store(seq);
        });
        DataOperationQueue::mainQueue()->addOperation(probe);
    }
    std::_Exit(0);
}

[[maybe_unused]] const bool childRegistered
    = test::registerChildTest(kChildHomeVariable, "ActionCrashChild", "CommitsUntilKilled", runChild);

// ---------------------------------------------------------------------------------------------------------
// The parent.

struct ItemState {
    bool favorite = false;
    QStringList tags;
    QMap<int, int> percentByView;
    bool operator==(const ItemState&) const = default;
};

std::string describe(const QMap<qint64, ItemState>& items)
{
    QStringList lines;
    for (auto it = items.begin(); it != items.end(); ++it) {
        QStringList scroll;
        for (auto s = it->percentByView.begin(); s != it->percentByView.end(); ++s)
            scroll.append(QStringLiteral("%1:%2").arg(s.key()).arg(s.value()));
        lines.append(QStringLiteral("%1 fav=%2 tags=[%3] scroll=[%4]")
                         .arg(it.key())
                         .arg(it->favorite)
                         .arg(it->tags.join(','), scroll.join(',')));
    }
    return lines.join('\n').toStdString();
}

struct Verdict {
    qint64 lastSeq = 0;  // the last action in the queue (0 when none)
    int items = 0;       // items in the list
    QStringList faults;  // empty when the database is consistent
};

// Opens the database the child left behind and checks it. Replaying the action queue in order must give
// exactly the list's items, favourites, tags and positions; the actions' numbers must run 1, 2, 3, ... with no
// gap (an action lost while its successors were kept) and no repeat.
Verdict checkDatabase(const QString& path)
{
    Verdict verdict;
    if (!QFile::exists(path)) { // opening would make an empty file
        verdict.faults.append("the database file is missing");
        return verdict;
    }
    auto db = Database::databaseWithPath(path);
    if (!db->open()) {
        verdict.faults.append("cannot open: " + db->lastErrorMessage());
        return verdict;
    }
    auto query = [&](const QString& sql) {
        QList<QVariantMap> result;
        const auto set = db->executeQuery(sql);
        if (!set) {
            verdict.faults.append(sql + ": " + db->lastErrorMessage());
            return result;
        }
        while (set->next())
            result.append(set->resultDict());
        if (db->hadError())
            verdict.faults.append(sql + ": " + db->lastErrorMessage());
        return result;
    };

    const auto integrity = query("PRAGMA integrity_check");
    if (integrity.size() != 1 || integrity.first().value("integrity_check").toString() != "ok") {
        QStringList messages;
        for (const QVariantMap& row : integrity)
            messages.append(row.value("integrity_check").toString());
        verdict.faults.append("integrity_check: " + messages.join("; "));
        return verdict;
    }

    QMap<qint64, ItemState> expected;
    QSet<QString> expectedTags;
    qint64 largestUid = 0;
    for (const QVariantMap& row : query("SELECT action FROM action_queue ORDER BY rowid")) {
        const QVariantMap action = jsonValue(row.value("action").toString().toUtf8()).toMap();
        const qint64 seq = longLongValue(action.value("seq"));
        if (seq != verdict.lastSeq + 1)
            verdict.faults.append(QStringLiteral("action %1 follows action %2 in the queue").arg(seq).arg(verdict.lastSeq));
        verdict.lastSeq = seq;
        const QString name = stringValue(action.value("action"));
        const qint64 uid = longLongValue(action.value("unique_id"));
        if (name == "add") {
            if (uid < 1 || expected.contains(uid))
                verdict.faults.append(QStringLiteral("add %1 was queued with unique id %2").arg(seq).arg(uid));
            expected.insert(uid, ItemState());
            largestUid = std::max(largestUid, uid);
            continue;
        }
        if (!expected.contains(uid))
            continue; // its item was archived by an action queued before it: no local effect
        ItemState& item = expected[uid];
        if (name == "archive") {
            expected.remove(uid);
        } else if (name == "favorite" || name == "unfavorite") {
            item.favorite = name == "favorite";
        } else if (name == "tags_add") {
            for (const QVariant& tag : action.value("tags").toList()) {
                item.tags.append(tag.toString());
                expectedTags.insert(tag.toString());
            }
        } else if (name == "scrolled") {
            item.percentByView.insert(intValue(action.value("view")), intValue(action.value("percent")));
        } else {
            verdict.faults.append("unexpected action in the queue: " + name);
        }
    }

    QMap<qint64, ItemState> actual;
    for (const QVariantMap& row : query("SELECT unique_id, favorite FROM items"))
        actual[longLongValue(row.value("unique_id"))].favorite = intValue(row.value("favorite")) == 1;
    for (const QVariantMap& row : query("SELECT unique_id, tag FROM item_tags ORDER BY rowid"))
        actual[longLongValue(row.value("unique_id"))].tags.append(row.value("tag").toString());
    for (const QVariantMap& row : query("SELECT unique_id, view, percent FROM scroll"))
        actual[longLongValue(row.value("unique_id"))].percentByView.insert(intValue(row.value("view")),
                                                                          intValue(row.value("percent")));
    verdict.items = static_cast<int>(actual.size());
    if (actual != expected)
        verdict.faults.append(QString::fromStdString("the list is not what its queued actions made it\nexpected:\n"
                                                     + describe(expected) + "\nfound:\n" + describe(actual)));

    QSet<QString> tags;
    for (const QVariantMap& row : query("SELECT tag FROM tags"))
        tags.insert(row.value("tag").toString());
    if (tags != expectedTags)
        verdict.faults.append(QStringLiteral("the tag list has %1 names, the queued actions added %2")
                                  .arg(tags.size())
                                  .arg(expectedTags.size()));

    const auto counter = query("SELECT value FROM vars WHERE var = 'unique_id'");
    const qint64 stored = counter.isEmpty() ? 0 : longLongValue(counter.first().value("value"));
    if (stored < largestUid)
        verdict.faults.append(QStringLiteral("the stored id counter %1 lags behind unique id %2").arg(stored).arg(largestUid));
    db->close();
    return verdict;
}

// Starts a child on the folder; its first action gets number `firstSeq`.
void startChild(QProcess& child, const QString& home, qint64 firstSeq)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildHomeVariable, home);
    environment.insert(kFirstSeqVariable, QString::number(firstSeq));
    child.setProcessEnvironment(environment);
    child.setReadChannel(QProcess::StandardOutput);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {kChildFilter});
}

// Reads the child's lines until `line` arrives (or the child stops or the deadline passes). The numbers of
// "committed <seq>" lines go into `committed`.
bool readUntil(QProcess& child, const QByteArray& line, qint64& committed, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        while (child.canReadLine()) {
            const QByteArray got = child.readLine().trimmed();
            if (got.startsWith("committed "))
                committed = std::max(committed, got.mid(10).toLongLong());
            if (got == line)
                return true;
        }
        if (deadline.hasExpired() || child.state() == QProcess::NotRunning)
            return false;
        child.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

TEST(ActionCrashTest, KillsAtRandomMomentsLoseNothingAndLeaveNothingHalfDone)
{
    QTemporaryDir home(QDir::tempPath() + "/stw-crash-XXXXXX");
    ASSERT_TRUE(home.isValid());
    const QString databasePath = home.path() + "/Documents/" + DataOperationQueue::databaseFileName();
    QRandomGenerator* random = QRandomGenerator::global();

    qint64 nextSeq = 1;
    int kills = 0;
    int killsWithUnreportedCommits = 0;
    QElapsedTimer spent;
    spent.start();
    for (int round = 0; round < kKills && (round < kMinKills || spent.elapsed() < kKillingBudgetMs); ++round) {
        QProcess child;
        startChild(child, home.path(), nextSeq);
        qint64 reported = 0;
        ASSERT_TRUE(readUntil(child, "ready", reported, 10000)) << "round " << round << ": the child did not start";

        // A random moment: after a few of its actions committed, plus a random part of a commit's time.
        const int waitFor = random->bounded(6);
        if (waitFor > 0)
            readUntil(child, "committed " + QByteArray::number(nextSeq + waitFor - 1), reported, 5000);
        QThread::usleep(random->bounded(3000));
        ASSERT_EQ(child.state(), QProcess::Running) << "round " << round << ": the child stopped by itself";
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(5000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
        ++kills;
        readUntil(child, QByteArray(), reported, 0); // what it wrote before it died

        const Verdict verdict = checkDatabase(databasePath);
        ASSERT_TRUE(verdict.faults.isEmpty()) << "after kill " << kills << ":\n"
                                              << verdict.faults.join("\n").toStdString();
        ASSERT_GE(verdict.lastSeq, reported) << "after kill " << kills << ": actions the child saw committed are lost";
        if (verdict.lastSeq > reported)
            ++killsWithUnreportedCommits;
        nextSeq = verdict.lastSeq + 1;
    }

    EXPECT_GE(kills, kMinKills);
    RecordProperty("kills", kills);
    // The children did real work: items were added, changed and archived across the kills.
    EXPECT_GE(nextSeq, 2 * kills) << "too few actions committed for the kills to mean anything";
    RecordProperty("actions", static_cast<int>(nextSeq - 1));
    RecordProperty("killsWithUnreportedCommits", killsWithUnreportedCommits);
}

} // namespace
