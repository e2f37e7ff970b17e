// Whole clients against the in-process product server, each client a separate process of this test program
// with its own application home: two devices of one account converge; and a client killed (SIGKILL) at random
// points of its sync rounds, while the server fails or drops random calls, loses no committed action.
#include "SyncTestSupport.h"
#include "data/list/ListTestSupport.h"

#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/list/ListDataOperation.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using listtest::rows;
using listtest::value;

// ---- the client process ----

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

bool engineIdle(Sync* engine)
{
    return !engine->syncing() && !engine->sending() && !engine->getting() && !engine->fetching()
           && engine->requests().operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
}

bool waitIdle(Sync* engine, int ms = 10000)
{
    return test::waitUntil([engine] { return engineIdle(engine); }, ms);
}

// Applies and queues an action; prints its mark once it is committed (a mark printed is an action committed).
void commitMarked(const QString& name, qint64 uniqueId, const QVariantMap& data, const QString& mark, bool delayed)
{
    auto op = std::make_shared<ListDataOperation>();
    op->arguments().insert("action", QVariant::fromValue(Action::action(name, uniqueId, 0, data,
                                                                          QVariantMap{{"cxt_mark", mark}})));
    op->arguments().insert("delayed", delayed);
    if (listtest::runAndWait(op) && op->committed() && op->success()) {
        std::printf("COMMITTED %s\n", qPrintable(mark));
        std::fflush(stdout);
    }
}

QVariantList localList()
{
    QVariantList list;
    for (const QVariantMap& row : rows("SELECT unique_id, item_id, favorite FROM items WHERE status = 0 ORDER BY item_id")) {
        QStringList tags;
        for (const QVariantMap& tag : rows("SELECT tag FROM item_tags WHERE unique_id = ?", {row.value("unique_id")}))
            tags << tag.value("tag").toString();
        tags.sort();
        list << QVariantMap{{"item_id", row.value("item_id")}, {"favorite", row.value("favorite")},
                            {"tags", QVariantList(tags.begin(), tags.end())}};
    }
    return list;
}

// Presses "Try Again" on a first-fetch error page that is showing.
void tryAgainIfShown(const std::shared_ptr<HeadlessAppDelegate>& app, int& pressed)
{
    const auto pages = app->errorPages();
    if (pages.size() > pressed) {
        pressed = int(pages.size());
        pages.last().callback();
    }
}

// Syncs until nothing is queued and a sync after that has completed, then prints the list.
void finish(Sync* engine, const std::shared_ptr<HeadlessAppDelegate>& app, int& pressed)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        tryAgainIfShown(app, pressed);
        if (!UserDefaults::standardUserDefaults().boolForKey("hasFetched")) {
            engine->fetch();
            waitIdle(engine);
            continue;
        }
        engine->sync(false);
        waitIdle(engine);
        if (value("SELECT COUNT(*) FROM action_queue") == "0") {
            engine->sync(false);
            waitIdle(engine);
            break;
        }
    }
    std::printf("LIST %s\n", qPrintable(jsonString(localList())));
    std::fflush(stdout);
}

// Runs one client as the environment describes: the application home, the server, the account and the mode.
TEST(SyncClientProcess, DISABLED_Run)
{
    ASSERT_FALSE(env("STW_SYNC_CHILD_HOME").isEmpty()) << "run by SyncClientsTest only";
    qputenv("STW_HOME", env("STW_SYNC_CHILD_HOME").toUtf8());
    APIRequest::setServerURLs(env("STW_SYNC_CHILD_API"), QString());
    APIRequest::setPersistentConnections(false);
    auto app = std::make_shared<HeadlessAppDelegate>();
    AppDelegateServices::setShared(app);
    STWUser::loggedInUser()->setUsername(env("STW_SYNC_CHILD_USER"));
    STWUser::loggedInUser()->setAccessToken(env("STW_SYNC_CHILD_TOKEN"));
    if (!UserDefaults::standardUserDefaults().hasKey("hasFetched"))
        app->loggedIn(false);
    ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(false));
    std::printf("READY\n");
    std::fflush(stdout);
    Sync* engine = Sync::mainDelegate();
    int pressed = 0;
    const QString mode = env("STW_SYNC_CHILD_MODE");
    const QString seed = env("STW_SYNC_CHILD_SEED");

    if (mode == "converge") {
        if (!UserDefaults::standardUserDefaults().boolForKey("hasFetched")) {
            ASSERT_TRUE(engine->fetch());
            ASSERT_TRUE(test::waitUntil([] { return UserDefaults::standardUserDefaults().boolForKey("hasFetched"); }, 10000));
            ASSERT_TRUE(waitIdle(engine));
        }
        int n = 0;
        for (const QString& url : env("STW_SYNC_CHILD_URLS").split(',', Qt::SkipEmptyParts))
            commitMarked("add", 0, {{"url", url}}, QStringLiteral("%1-%2").arg(seed).arg(++n), true);
        if (!env("STW_SYNC_CHILD_FAVORITE").isEmpty()) {
            const QString uid = value("SELECT unique_id FROM items WHERE item_id = ?", {env("STW_SYNC_CHILD_FAVORITE")});
            commitMarked("favorite", uid.toLongLong(), {}, QStringLiteral("%1-fav").arg(seed), true);
        }
        finish(engine, app, pressed);
        return;
    }
    if (mode == "finish") {
        finish(engine, app, pressed);
        return;
    }

    // "crash": commit and sync for ever; the parent kills this process at a random point.
    QRandomGenerator random(seed.toUInt());
    for (int n = 1;; ++n) {
        tryAgainIfShown(app, pressed);
        if (!UserDefaults::standardUserDefaults().boolForKey("hasFetched")) {
            engine->fetch();
        } else {
            const QString mark = QStringLiteral("%1-%2").arg(seed).arg(n);
            const auto items = rows("SELECT unique_id FROM items WHERE status = 0");
            const qint64 uid = items.isEmpty() ? 0 : items[random.bounded(int(items.size()))].value("unique_id").toLongLong();
            switch (uid == 0 ? 0 : random.bounded(5)) {
            case 0:
                commitMarked("add", 0, {{"url", QStringLiteral("https://example.com/crash/%1").arg(mark)}}, mark, false);
                break;
            case 1:
                commitMarked("favorite", uid, {}, mark, false);
                break;
            case 2:
                commitMarked("unfavorite", uid, {}, mark, false);
                break;
            case 3:
                commitMarked("tags_add", uid, {{"tags", QVariantList{QStringLiteral("t%1").arg(n % 3)}}}, mark, false);
                break;
            default:
                commitMarked("archive", uid, {}, mark, false);
                break;
            }
            engine->sync(false);
            if (random.bounded(3) == 0) {
                // A cancel in the middle of a send: its reply, still on its way, is stored when it comes, and
                // the next sync does not send its rows again meanwhile.
                test::runEventsFor(int(random.bounded(0, 30)));
                if (engine->sending())
                    engine->cancelSync();
            }
        }
        test::runEventsFor(int(random.bounded(5, 40)));
    }
}

// ---- the test side ----

class SyncClientsTest : public synctest::ServerTest {
protected:
    struct Client {
        bool ready = false;
        QStringList committed;
        QVariantList list;
        bool listed = false;
    };

    QProcessEnvironment environment(const QTemporaryDir& home, const QString& user, const QString& mode,
                                    const QString& seed) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("STW_SYNC_CHILD_HOME", home.path());
        e.insert("STW_SYNC_CHILD_API", server.apiBaseUrl());
        e.insert("STW_SYNC_CHILD_USER", user);
        e.insert("STW_SYNC_CHILD_TOKEN", server.accessToken(user));
        e.insert("STW_SYNC_CHILD_MODE", mode);
        e.insert("STW_SYNC_CHILD_SEED", seed);
        return e;
    }

    static void read(QProcess& process, Client& client)
    {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line == "READY")
                client.ready = true;
            else if (line.startsWith("COMMITTED "))
                client.committed << line.mid(10);
            else if (line.startsWith("LIST ")) {
                client.list = jsonValue(line.mid(5).toUtf8()).toList();
                client.listed = true;
            }
        }
    }

    // Runs a client to its end (or, with killAfterMs, kills it then). Returns what it printed.
    Client run(const QProcessEnvironment& e, int killAfterMs = -1, int fetchGraceMs = 1500, int timeoutMs = 20000)
    {
        Client client;
        QProcess process;
        process.setProcessEnvironment(e);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_also_run_disabled_tests", "--gtest_filter=SyncClientProcess.DISABLED_Run"});
        EXPECT_TRUE(process.waitForStarted(5000));
        QElapsedTimer sinceReady, sinceWork;
        const int limit = killAfterMs >= 0 ? killAfterMs : timeoutMs;
        // The kill time counts from the client's first committed action (or from a while after it is ready, when
        // it is still fetching), so that kills land inside its sync rounds.
        bool working = false;
        test::waitUntil([&] {
            read(process, client);
            if (client.ready && !sinceReady.isValid())
                sinceReady.start();
            if (!working
                && (killAfterMs < 0 || !client.committed.isEmpty()
                    || (sinceReady.isValid() && sinceReady.elapsed() > fetchGraceMs))) {
                working = true;
                sinceWork.start();
            }
            return process.state() == QProcess::NotRunning || (working && sinceWork.elapsed() >= limit);
        }, timeoutMs);
        if (process.state() != QProcess::NotRunning) {
            process.kill(); // SIGKILL
            process.waitForFinished(5000);
        }
        read(process, client);
        return client;
    }

    // The server's list as the clients print theirs: items in the list, with favorite and tags.
    QVariantList serverList(const QString& user) const
    {
        QMap<qint64, QVariantMap> byId;
        for (const QVariant& value : server.items(user)) {
            const QVariantMap item = value.toMap();
            if (item.value("status").toString() != "0")
                continue;
            QStringList tags = item.value("tags").toMap().keys();
            tags.sort();
            byId.insert(item.value("item_id").toLongLong(), QVariantMap{{"item_id", item.value("item_id").toString()},
                                                                         {"favorite", item.value("favorite").toString()},
                                                                         {"tags", QVariantList(tags.begin(), tags.end())}});
        }
        QVariantList list;
        for (const QVariantMap& item : byId)
            list << item;
        return list;
    }

    // A list as JSON text, ordered by item id, for comparing (and printing) lists.
    static std::string sortedById(QVariantList list)
    {
        std::sort(list.begin(), list.end(), [](const QVariant& a, const QVariant& b) {
            return a.toMap().value("item_id").toLongLong() < b.toMap().value("item_id").toLongLong();
        });
        return jsonString(list).toStdString();
    }

    QSet<QString> appliedMarks(const QString& user) const
    {
        QSet<QString> marks;
        for (const QVariant& action : server.appliedActions(user))
            marks.insert(action.toMap().value("cxt_mark").toString());
        return marks;
    }
};

TEST_F(SyncClientsTest, TwoClientsOfOneAccountConvergeAfterEachSyncs)
{
    server.addAccount("dave", "pw");
    ASSERT_EQ(server.seedItems("dave", 5), 5);
    const QString favorite = server.items("dave").last().toMap().value("item_id").toString();
    QTemporaryDir homeA, homeB;

    QProcessEnvironment a = environment(homeA, "dave", "converge", "a");
    a.insert("STW_SYNC_CHILD_URLS", "https://example.com/a/1,https://example.com/a/2");
    const Client a1 = run(a);
    ASSERT_TRUE(a1.listed);
    EXPECT_EQ(a1.list.size(), 7);

    QProcessEnvironment b = environment(homeB, "dave", "converge", "b");
    b.insert("STW_SYNC_CHILD_URLS", "https://example.com/b/1");
    b.insert("STW_SYNC_CHILD_FAVORITE", favorite);
    const Client b1 = run(b);
    ASSERT_TRUE(b1.listed);
    EXPECT_EQ(sortedById(b1.list), sortedById(serverList("dave"))) << "B sees A's items and its own";

    const Client a2 = run(environment(homeA, "dave", "finish", "a"));
    ASSERT_TRUE(a2.listed);
    EXPECT_EQ(sortedById(a2.list), sortedById(serverList("dave"))) << "A sees B's item and favorite";
    EXPECT_EQ(sortedById(a2.list), sortedById(b1.list));
    EXPECT_EQ(a2.list.size(), 8);
    EXPECT_EQ(appliedMarks("dave"), (QSet<QString>{"a-1", "a-2", "b-1", "b-fav"}));
}

// Rounds of commit-and-sync, some syncs cancelled in the middle of their send, each round killed at a random
// point while the server fails or drops a fifth of the calls; then one clean run. Every action a client committed has reached the server, and the lists agree.
// On a slow machine the first rounds can end inside the first fetch (which the next round resumes): rounds go
// on, each giving the fetch more time, until some actions were committed, so kills land among sync rounds too.
TEST_F(SyncClientsTest, KilledClientLosesNoCommittedActionUnderServerFaults)
{
    server.addAccount("carol", "pw");
    ASSERT_EQ(server.seedItems("carol", 20), 20);
    QTemporaryDir home;
    QStringList committed;
    const quint32 seed = QRandomGenerator::global()->generate() % 100000;
    QRandomGenerator random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    constexpr int kRounds = 4, kMostRounds = 8;
    for (int round = 0; round < kRounds || (committed.size() < kRounds && round < kMostRounds); ++round) {
        server.setRandomFailures(0.2, seed + round);
        const Client killed = run(environment(home, "carol", "crash", QString::number(seed + round)),
                                  int(random.bounded(100, 450)), 1500 * (1 + round));
        committed << killed.committed;
    }
    server.clearFaults();
    server.setRandomFailures(0, 0);
    const Client last = run(environment(home, "carol", "finish", "end"));
    ASSERT_TRUE(last.listed);
    EXPECT_GE(committed.size(), kRounds);

    const QSet<QString> applied = appliedMarks("carol");
    for (const QString& mark : committed)
        EXPECT_TRUE(applied.contains(mark)) << "committed but never applied: " << mark.toStdString();
    EXPECT_EQ(sortedById(last.list), sortedById(serverList("carol")));
}

} // namespace
