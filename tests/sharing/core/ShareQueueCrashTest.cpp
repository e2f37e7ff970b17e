// Crash safety of the offline share queue. A child process (this test program, started with the child's test
// selected and its folder in the environment) queues shares while offline, then goes online, flushes and
// replays them against a loopback server of the parent's, round after round; the parent kills it with SIGKILL
// at a random moment, then checks that every share the child reported queued is still in the queue's list or
// reached the server. The next child carries on with the same folder (and replays what is left). Some of the
// shares are Buffer updates, queued from the sharer's own offline path with the update inside the entry.
#include "SharingFixtures.h"

#include "platform/foundation/OperationQueue.h"
#include "sharing/core/RLYRequest.h"
#include "sharing/sharers/RLYBuffer.h"
#include "support/ChildTest.h"
#include "support/servers/LoopbackServer.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QUrlQuery>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sharing_test {
namespace {

constexpr char kChildHomeVariable[] = "STW_SHARE_CRASH_CHILD_HOME";
constexpr char kServerVariable[] = "STW_SHARE_CRASH_SERVER";
constexpr char kFirstIdVariable[] = "STW_SHARE_CRASH_FIRST_ID";
constexpr char kChildFilter[] = "--gtest_filter=ShareQueueCrashChild.QueuesAndReplaysUntilKilled";
constexpr int kKills = 30;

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

// Reports a text share to the parent's server: POST /report with the share's id as the body.
class ReportSharer : public RLYSharer {
public:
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
                self->sendDidFailWithError(RLY::error(QStringLiteral("report failed")));
        }, QStringLiteral("POST"), true));
        return true;
    }
};

void runChild()
{
    const int channel = test::becomeChildOfCrashTest("share crash child", kChildHomeVariable);

    QLoggingCategory::setFilterRules(QStringLiteral("stw.sharing.info=false"));
    RLYSharer::registerClass<ReportSharer>(QStringLiteral("RLYCrashReport"));
    RLYSharer::registerClass<RLYBuffer>(QStringLiteral("RLYBuffer"));
    RLY::setAuthValue(QStringLiteral("crash-buffer-token"), RLYBuffer::kAccessTokenKey, QStringLiteral("RLYBuffer"));
    auto reachability = Reachability::reachabilityForInternetConnection();
    qint64 id = qEnvironmentVariableIntValue(kFirstIdVariable);
    QRandomGenerator random(quint32(id) * 2654435761u);
    tellParent(channel, "ready");

    for (int round = 0; round < 10000; ++round) {
        reachability->setStatusForTesting(NotReachable);
        const int shares = 1 + random.bounded(6);
        for (int i = 0; i < shares; ++i, ++id) {
            if (random.bounded(3) == 0) {
                // A Buffer update: its text is the share's id.
                auto buffer = std::static_pointer_cast<RLYBuffer>(RLYSharer::make(QStringLiteral("RLYBuffer")));
                buffer->setItem(RLYItem::URL(Url(QStringLiteral("https://example.com/%1").arg(id)), QStringLiteral("t")));
                buffer->setQuiet(true);
                buffer->beginShare();
                const qsizetype before = RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size();
                buffer->postBufferUpdate(QString::number(id), {QStringLiteral("crash-profile")});
                if (RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size() != before + 1)
                    childFails(QStringLiteral("Buffer update %1 was not queued").arg(id));
                tellParent(channel, "queued " + QByteArray::number(id));
                continue;
            }
            auto sharer = RLYSharer::make(QStringLiteral("RLYCrashReport"));
            sharer->setItem(RLYItem::text(QString::number(id)));
            sharer->setQuiet(true);
            sharer->beginShare();
            if (!sharer->tryToSend())
                childFails(QStringLiteral("share %1 was not queued").arg(id));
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

QSet<qint64> queuedIds(const QString& home, QStringList& faults)
{
    QSet<qint64> ids;
    const QString path = home + QStringLiteral("/Library/Caches/RLY/RLYOfflineQueue.plist");
    if (!QFile::exists(path))
        return ids;
    QString why;
    const QVariant list = Plist::readFile(path, &why);
    if (list.typeId() != QMetaType::QVariantList) {
        faults << QStringLiteral("the queue's list cannot be read: ") + why;
        return ids;
    }
    for (const QVariant& entry : list.toList()) {
        const QVariantMap item = entry.toMap().value(QStringLiteral("item")).toMap();
        const QVariant update = item.value(QStringLiteral("custom")).toMap().value(RLYBuffer::kUpdateKey);
        ids.insert(update.isValid() ? update.toLongLong() : item.value(QStringLiteral("text")).toLongLong());
    }
    return ids;
}

TEST(ShareQueueCrash, EveryQueuedShareIsStillQueuedOrReachedTheServer)
{
    test::LoopbackServer server;
    std::mutex mutex;
    QList<qint64> received;
    server.server().Post("/report", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        received.append(QByteArray::fromStdString(req.body).toLongLong());
        res.status = 200;
        res.set_content("{}", "application/json");
    });
    int bufferUpdates = 0;
    server.server().Post("/1/updates/create.json", [&](const httplib::Request& req, httplib::Response& res) {
        const QUrlQuery form(QString::fromStdString(req.body));
        std::lock_guard lock(mutex);
        received.append(form.queryItemValue(QStringLiteral("text")).toLongLong());
        ++bufferUpdates;
        res.status = 200;
        res.set_content(R"({"success":true})", "application/json");
    });
    ASSERT_TRUE(server.start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The children's Buffer talks to this server.
    QFile settings(home.filePath(QStringLiteral("settings-overrides.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral(R"({"BufferAPIBaseURL": "%1"})").arg(server.baseUrl()).toUtf8());
    settings.close();

    QRandomGenerator random(20261216);
    QSet<qint64> reported; // every share a child said was queued
    qint64 nextId = 1;
    int killedWithWork = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildHomeVariable, home.path());
        environment.insert(kServerVariable, server.baseUrl());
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
                    until.setRemainingTime(random.bounded(30, 400));
                } else if (line.startsWith("queued ")) {
                    const qint64 id = line.mid(7).toLongLong();
                    reported.insert(id);
                    nextId = std::max(nextId, id + 1);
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
        const QSet<qint64> queued = queuedIds(home.path(), faults);
        QSet<qint64> arrived;
        {
            std::lock_guard lock(mutex);
            arrived = QSet<qint64>(received.begin(), received.end());
        }
        for (qint64 id : reported)
            if (!queued.contains(id) && !arrived.contains(id))
                faults << QStringLiteral("share %1 was reported queued but is neither queued nor arrived").arg(id);
        if (!queued.isEmpty())
            ++killedWithWork;
        ASSERT_TRUE(faults.isEmpty()) << "after kill " << kill << ":\n" << faults.join('\n').toStdString();
    }
    std::lock_guard lock(mutex);
    EXPECT_GT(reported.size(), kKills) << "the children queued too little to tell anything";
    EXPECT_GT(received.size(), 0) << "no replay reached the server";
    EXPECT_GT(bufferUpdates, 0) << "no Buffer update was replayed";
    EXPECT_GT(killedWithWork, 0) << "no kill came while shares were queued";
}

} // namespace
} // namespace sharing_test
