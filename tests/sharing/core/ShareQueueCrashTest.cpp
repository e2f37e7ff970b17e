// Crash safety of the offline share queue. A child process (this test program, started with the child's test
// selected and its folder in the environment) queues shares while offline, then goes online, flushes and
// replays them, round after round; the parent kills it with SIGKILL at a random moment, then checks that every
// share the child reported queued is still in the queue's list or reached its server, and that a share reached
// its server twice only where it may: never for the product server's reports (they carry their share's key),
// elsewhere only for an entry whose send was in flight at a kill or whose replay gave up waiting for its answer
// (a loaded server may take a share and answer after that). The next child carries on with the same
// folder (and replays what is left).
//
// Three receivers, each failing one request in four: a report endpoint of the parent's and Buffer's update call
// (queued from the sharer's own offline path, with the update inside the entry) fail before doing anything
// (503, 429, 500, or an answer delayed past the replay's time-out); the product server's article report fails
// at random, before or after keeping the report (a 503, a connection closed before or after, a garbled
// answer), and answers some reports after the replay gave up.
#include "SharingFixtures.h"

#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "devserver/DevServer.h"
#include "platform/foundation/OperationQueue.h"
#include "sharing/core/RLYRequest.h"
#include "sharing/sharers/RLYBuffer.h"
#include "sharing/sharers/RLYReportArticle.h"
#include "support/ChildTest.h"
#include "support/servers/LoopbackServer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QUrlQuery>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace sharing_test {
namespace {

constexpr char kChildHomeVariable[] = "STW_SHARE_CRASH_CHILD_HOME";
constexpr char kServerVariable[] = "STW_SHARE_CRASH_SERVER";
constexpr char kApiVariable[] = "STW_SHARE_CRASH_API";
constexpr char kTokenVariable[] = "STW_SHARE_CRASH_TOKEN";
constexpr char kFirstIdVariable[] = "STW_SHARE_CRASH_FIRST_ID";
constexpr char kChildFilter[] = "--gtest_filter=ShareQueueCrashChild.QueuesAndReplaysUntilKilled";
constexpr char kReportPrefix[] = "https://example.com/report/";
// Fifty kills, or as many as fit in the test's time on a slow machine (each round starts a child, which under the
// sanitizers costs seconds), and never fewer than kMinKills.
constexpr int kKills = 50;
constexpr int kMinKills = 20;
constexpr qint64 kKillingBudgetMs = 70'000;
// The child's replays give up after kReplayWaitMs; a delayed answer comes after kDelayMs.
constexpr int kReplayWaitMs = 300;
constexpr int kDelayMs = 700;

// ---------------------------------------------------------------------------------------------------------
// The child.

void tellParent(int channel, const QByteArray& line)
{
    test::tellParent(channel, line);
}

[[noreturn]] void childFails(const QString& why)
{
    test::childFails("share crash child", why);
}

int g_channel = -1;

// A replay that gave up on its answer (its call is stopped): whether the share arrived is not known, so it may
// arrive again with the next try. The parent hears of it.
void tellSendInDoubt(const QString& id)
{
    tellParent(g_channel, "in doubt " + id.toUtf8());
}

// Reports a text share to the parent's server: POST /report with the share's id as the body. No key: the
// parent's server cannot tell a share sent twice.
class ReportSharer : public RLYSharer {
public:
    void stopSending() override
    {
        tellSendInDoubt(item()->text());
        RLYSharer::stopSending();
    }
    QString sharerTitle() const override { return QStringLiteral("Report"); }
    bool canShareText() const override { return true; }
    bool requiresAuthentication() const override { return false; }
    bool send() override
    {
        if (!validateItem())
            return false;
        sendDidStart();
        auto self = sharedAs<RLYSharer>();
        const Url url = *Url::parse(qEnvironmentVariable(kServerVariable) + QStringLiteral("/report"));
        setRequest(RLYRequest::make(url, item()->text(), [self](RLYRequest& request) {
            if (request.success())
                self->sendDidFinish();
            else
                self->sendDidFailWithError(RLY::error(QStringLiteral("report failed")),
                                           failureCodeForStatus(request.response().statusCode()));
        }, QStringLiteral("POST"), true));
        return true;
    }
};

// Buffer, telling the parent of an update in doubt.
class CrashBuffer : public RLYBuffer {
public:
    void stopSending() override
    {
        tellSendInDoubt(item()->customValueForKey(RLYBuffer::kUpdateKey).toString());
        RLYBuffer::stopSending();
    }
};

void queueShare(const QString& sharerId, const std::shared_ptr<RLYItem>& item, qint64 id)
{
    auto sharer = RLYSharer::make(sharerId);
    sharer->setItem(item);
    sharer->setQuiet(true);
    sharer->beginShare();
    if (!sharer->tryToSend())
        childFails(QStringLiteral("share %1 was not queued").arg(id));
}

void runChild()
{
    const int channel = test::becomeChildOfCrashTest("share crash child", kChildHomeVariable);
    g_channel = channel;

    QLoggingCategory::setFilterRules(QStringLiteral("stw.*.info=false\nstw.*.warning=false"));
    RLYSharer::registerClass<ReportSharer>(QStringLiteral("RLYCrashReport"));
    RLYSharer::registerClass<CrashBuffer>(QStringLiteral("RLYBuffer"));
    RLYSharer::registerClass<RLYReportArticle>(QStringLiteral("RLYReportArticle"));
    RLY::setAuthValue(QStringLiteral("crash-buffer-token"), RLYBuffer::kAccessTokenKey, QStringLiteral("RLYBuffer"));
    APIRequest::setServerURLs(qEnvironmentVariable(kApiVariable), QString());
    STWUser::loggedInUser()->setUsername(QStringLiteral("crash"));
    STWUser::loggedInUser()->setAccessToken(qEnvironmentVariable(kTokenVariable));
    RLYOfflineQueue::setReplayWait(kReplayWaitMs / 1000.0);
    auto reachability = Reachability::reachabilityForInternetConnection();
    reachability->setStatusForTesting(NotReachable);
    RLYOfflineQueue::startFlushing(); // what a launch does: files no entry names go
    qint64 id = qEnvironmentVariableIntValue(kFirstIdVariable);
    QRandomGenerator random(quint32(id) * 2654435761u);
    tellParent(channel, "ready");

    for (int round = 0; round < 10000; ++round) {
        reachability->setStatusForTesting(NotReachable);
        const int shares = 1 + random.bounded(6);
        for (int i = 0; i < shares; ++i, ++id) {
            switch (random.bounded(3)) {
            case 0: {
                // A Buffer update: its text is the share's id.
                auto buffer = std::static_pointer_cast<RLYBuffer>(RLYSharer::make(QStringLiteral("RLYBuffer")));
                buffer->setItem(RLYItem::URL(Url(QStringLiteral("https://example.com/%1").arg(id)), QStringLiteral("t")));
                buffer->setQuiet(true);
                buffer->beginShare();
                const qsizetype before = RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size();
                buffer->postBufferUpdate(QString::number(id), {QStringLiteral("crash-profile")});
                if (RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size() != before + 1)
                    childFails(QStringLiteral("Buffer update %1 was not queued").arg(id));
                break;
            }
            case 1:
                queueShare(QStringLiteral("RLYCrashReport"), RLYItem::text(QString::number(id)), id);
                break;
            default:
                queueShare(QStringLiteral("RLYReportArticle"),
                           RLYItem::URL(Url(QLatin1String(kReportPrefix) + QString::number(id)), QStringLiteral("r")), id);
                break;
            }
            tellParent(channel, "queued " + QByteArray::number(id));
        }
        reachability->setStatusForTesting(ReachableViaWiFi);
        RLYOfflineQueue::flushOfflineQueue();
        // Replays run; sometimes the next round starts while some are still under way.
        test::waitUntil([] { return RLYOfflineQueue::operationQueue().operationCount() == 0; }, random.bounded(5, 60));
    }
    std::_Exit(0);
}

[[maybe_unused]] const bool childRegistered =
    test::registerChildTest(kChildHomeVariable, "ShareQueueCrashChild", "QueuesAndReplaysUntilKilled", runChild);

// ---------------------------------------------------------------------------------------------------------
// The parent.

// The share id an entry stands for, and whether its send was in flight (its last state line says so).
struct QueuedShare {
    qint64 id = 0;
    bool sending = false;
};

// The last state of each entry in the queue's states file ("<state> <uid>" lines; a last line without its end
// counts for nothing).
QHash<QString, QByteArray> lastStates(const QString& folder)
{
    QHash<QString, QByteArray> states;
    QFile file(folder + QStringLiteral("/RLYOfflineQueue.states"));
    if (!file.open(QIODevice::ReadOnly))
        return states;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const qsizetype blank = lines[i].indexOf(' ');
        if (blank > 0)
            states.insert(QString::fromUtf8(lines[i].mid(blank + 1)), lines[i].left(blank));
    }
    return states;
}

std::vector<QueuedShare> queuedShares(const QString& home, QStringList& faults)
{
    std::vector<QueuedShare> shares;
    const QString folder = home + QStringLiteral("/Library/Caches/RLY");
    const QString path = folder + QStringLiteral("/RLYOfflineQueue.plist");
    if (!QFile::exists(path))
        return shares;
    QString why;
    const QVariant list = Plist::readFile(path, &why);
    if (list.typeId() != QMetaType::QVariantList) {
        faults << QStringLiteral("the queue's list cannot be read: ") + why;
        return shares;
    }
    const QHash<QString, QByteArray> states = lastStates(folder);
    for (const QVariant& entry : list.toList()) {
        const QVariantMap map = entry.toMap();
        const QString uid = map.value(QStringLiteral("uid")).toString();
        if (states.value(uid) == "done")
            continue; // its outcome came: it has to have arrived
        const QVariantMap item = map.value(QStringLiteral("item")).toMap();
        const QVariant update = item.value(QStringLiteral("custom")).toMap().value(RLYBuffer::kUpdateKey);
        const QString url = item.value(QStringLiteral("URL")).toString();
        qint64 id = 0;
        if (update.isValid())
            id = update.toLongLong();
        else if (url.startsWith(QLatin1String(kReportPrefix)))
            id = url.mid(int(strlen(kReportPrefix))).toLongLong();
        else
            id = item.value(QStringLiteral("text")).toLongLong();
        shares.push_back({id, states.value(uid) == "sending"});
    }
    return shares;
}

// Fails one request in four before doing anything with it, in turn: 503, 429, 500, or an answer (503) that
// comes after the client's replay has given up. True when the request is to be carried out.
class FailingReceiver {
public:
    explicit FailingReceiver(test::LoopbackServer& server) : server_(server) {}

    bool takes(httplib::Response& res)
    {
        const int n = ++requests_;
        if (n % 4 != 0)
            return true;
        switch ((n / 4) % 4) {
        case 0:
            res.status = 503;
            break;
        case 1:
            res.status = 429;
            break;
        case 2:
            res.status = 500;
            break;
        default:
            ++delayed_;
            server_.waitWhileRunning(kDelayMs);
            res.status = 503;
            break;
        }
        return false;
    }
    int delayed() const { return delayed_; }

private:
    test::LoopbackServer& server_;
    std::atomic<int> requests_{0};
    std::atomic<int> delayed_{0};
};

TEST(ShareQueueCrash, NoShareIsLostAndOnlyOneInDoubtGoesTwice)
{
    test::LoopbackServer server;
    FailingReceiver failing(server);
    std::mutex mutex;
    std::map<qint64, int> deliveries; // per share id, on the parent's report endpoint and Buffer
    int bufferUpdates = 0;
    server.server().Post("/report", [&](const httplib::Request& req, httplib::Response& res) {
        if (!failing.takes(res))
            return;
        std::lock_guard lock(mutex);
        ++deliveries[QByteArray::fromStdString(req.body).toLongLong()];
        res.status = 200;
        res.set_content("{}", "application/json");
    });
    server.server().Post("/1/updates/create.json", [&](const httplib::Request& req, httplib::Response& res) {
        if (!failing.takes(res))
            return;
        const QUrlQuery form(QString::fromStdString(req.body));
        std::lock_guard lock(mutex);
        ++deliveries[form.queryItemValue(QStringLiteral("text")).toLongLong()];
        ++bufferUpdates;
        res.status = 200;
        res.set_content(R"({"success":true})", "application/json");
    });
    ASSERT_TRUE(server.start());
    devserver::DevServer product;
    ASSERT_TRUE(product.start()) << product.errorString().toStdString();
    const QString token = product.addAccount(QStringLiteral("crash"), QStringLiteral("crash-secret"));
    product.setRandomFailures(0.25, 20261216);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The children's Buffer talks to this server.
    QFile settings(home.filePath(QStringLiteral("settings-overrides.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral(R"({"BufferAPIBaseURL": "%1"})").arg(server.baseUrl()).toUtf8());
    settings.close();

    QRandomGenerator random(20261216);
    QSet<qint64> reported;       // every share a child said was queued
    QSet<qint64> inFlightAtKill; // shares whose send was in flight at a kill
    QSet<qint64> inDoubt;        // shares whose replay gave up on an answer (its call stopped)
    qint64 nextId = 1;
    int killedWithWork = 0;
    int killedInFlight = 0;
    int kills = 0;
    QElapsedTimer spent;
    spent.start();
    for (int kill = 0; kill < kKills && (kill < kMinKills || spent.elapsed() < kKillingBudgetMs); ++kill) {
        ++kills;
        // Some of the product server's answers come after the replay gave up (the report is kept all the same).
        product.delayNext(QStringLiteral("reportArticleView"), kDelayMs);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildHomeVariable, home.path());
        environment.insert(kServerVariable, server.baseUrl());
        environment.insert(kApiVariable, product.apiBaseUrl());
        environment.insert(kTokenVariable, token);
        environment.insert(kFirstIdVariable, QString::number(nextId));
        environment.insert(QStringLiteral("STW_SETTINGS_OVERRIDES"), settings.fileName());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {kChildFilter});
        ASSERT_TRUE(child.waitForStarted(10000));

        QDeadlineTimer until(-1);
        bool ready = false;
        auto readLines = [&] {
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line == "ready") {
                    ready = true;
                    until.setRemainingTime(random.bounded(50, 900));
                } else if (line.startsWith("queued ")) {
                    const qint64 id = line.mid(7).toLongLong();
                    reported.insert(id);
                    nextId = std::max(nextId, id + 1);
                } else if (line.startsWith("in doubt ")) {
                    inDoubt.insert(line.mid(9).toLongLong());
                }
            }
        };
        QDeadlineTimer startLimit(30000);
        while (child.state() != QProcess::NotRunning && !(ready && until.hasExpired()) && !startLimit.hasExpired()) {
            child.waitForReadyRead(5);
            readLines();
        }
        ASSERT_TRUE(ready) << "the child did not start";
        ASSERT_EQ(child.state(), QProcess::Running) << "the child ended by itself";
        child.kill(); // SIGKILL
        child.waitForFinished(10000);
        readLines();
        nextId += 1000; // the next child's ids never meet this one's

        QStringList faults;
        QSet<qint64> queued;
        bool anyInFlight = false;
        for (const QueuedShare& share : queuedShares(home.path(), faults)) {
            queued.insert(share.id);
            if (share.sending) {
                inFlightAtKill.insert(share.id);
                anyInFlight = true;
            }
        }
        QSet<qint64> arrived;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, count] : deliveries)
                arrived.insert(id);
        }
        for (const QString& url : product.reportedArticleViews(QStringLiteral("crash")))
            arrived.insert(url.mid(int(strlen(kReportPrefix))).toLongLong());
        for (qint64 id : reported)
            if (!queued.contains(id) && !arrived.contains(id))
                faults << QStringLiteral("share %1 was reported queued but is neither queued nor arrived").arg(id);
        killedWithWork += queued.isEmpty() ? 0 : 1;
        killedInFlight += anyInFlight ? 1 : 0;
        ASSERT_TRUE(faults.isEmpty()) << "after kill " << kill << ":\n" << faults.join('\n').toStdString();
    }

    // Twice only where it may be: never a product report; elsewhere only a share in flight at a kill, or one
    // whose replay gave up on its answer (the service may have taken it all the same).
    std::map<qint64, int> reports;
    for (const QString& url : product.reportedArticleViews(QStringLiteral("crash")))
        ++reports[url.mid(int(strlen(kReportPrefix))).toLongLong()];
    int reportTwice = 0;
    for (const auto& [id, count] : reports)
        if (count > 1) {
            ++reportTwice;
            ADD_FAILURE() << "the product report of share " << id << " was kept " << count << " times";
        }
    std::lock_guard lock(mutex);
    int twice = 0;
    int twiceAtAKill = 0;
    int delivered = 0;
    for (const auto& [id, count] : deliveries) {
        delivered += count;
        if (count < 2)
            continue;
        ++twice;
        twiceAtAKill += inFlightAtKill.contains(id) ? 1 : 0;
        EXPECT_TRUE(inFlightAtKill.contains(id) || inDoubt.contains(id))
            << "share " << id << " arrived " << count
            << " times although its send was never in flight at a kill nor given up on";
    }
    std::printf("[ share crash ] %d kills (%d with shares queued, %d with a send in flight); %lld shares queued; "
                "%d deliveries of %zu shares to the parent's receivers, %d of them twice (%d in flight at a kill, "
                "the others given up on); %zu product reports, %d twice; %d answers delayed past the time-out, %lld "
                "sends given up on\n",
                kills, killedWithWork, killedInFlight, static_cast<long long>(reported.size()), delivered,
                deliveries.size(), twice, twiceAtAKill, reports.size(), reportTwice, failing.delayed(),
                static_cast<long long>(inDoubt.size()));
    EXPECT_GE(kills, kMinKills);
    EXPECT_GT(reported.size(), kills) << "the children queued too little to tell anything";
    EXPECT_GT(deliveries.size(), 0u) << "no replay reached the parent's server";
    EXPECT_GT(reports.size(), 0u) << "no product report was replayed";
    EXPECT_GT(bufferUpdates, 0) << "no Buffer update was replayed";
    EXPECT_GT(killedWithWork, 0) << "no kill came while shares were queued";
    EXPECT_GT(failing.delayed(), 0) << "no answer came after a replay gave up";
}

} // namespace
} // namespace sharing_test
