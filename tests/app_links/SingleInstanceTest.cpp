// One program per data folder: the first start holds the folder's lock; a later start on the same folder hands
// its URL to the running program (two processes), which brings itself to the front and gives the URL to the list
// as "openURL"; a later start without URLs only brings it to the front. A lock left by a program that ended does
// not block. The socket sits in a private folder; bad arguments and links too long to hand over get a clear error.
#include "app/STWOpenURLHandler.h"
#include "app/STWSingleInstance.h"
#include "FileMode.h"

#include "data/services/WebAppHostServices.h"
#include "platform/services/UrlHandoff.h"
#include "support/ChildTest.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kChildVariable[] = "STW_SINGLE_INSTANCE_CHILD";
constexpr char kDataFolderVariable[] = "STW_SINGLE_INSTANCE_DATA";

QString childDataFolder()
{
    return qEnvironmentVariable(kDataFolderVariable);
}

// A later start on the same data folder: its command line holds the URLs (the test framework takes its own
// options out first).
void runSecondStart()
{
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments.removeIf([](const QString& a) { return a.startsWith("--gtest"); });
    const STWStartDecision decision = STWSingleInstance::start(arguments, childDataFolder(), "browser");
    ASSERT_EQ(decision.outcome, STWStartDecision::HandedOver) << decision.error.toStdString();
    EXPECT_FALSE(decision.lock);
}
[[maybe_unused]] const bool childRegistered =
    test::registerChildTest(kChildVariable, "SingleInstanceChild", "HandsOver", runSecondStart);

// A program that takes the folder and ends without letting it go (as one that crashed does).
void runStartThatEndsHoldingTheLock()
{
    const STWStartDecision decision = STWSingleInstance::start({}, childDataFolder());
    ASSERT_EQ(decision.outcome, STWStartDecision::Launch) << decision.error.toStdString();
    ASSERT_TRUE(decision.lock && decision.lock->isLocked());
    std::fflush(nullptr);
    _exit(0);
}
[[maybe_unused]] const bool endsRegistered =
    test::registerChildTest(kChildVariable, "SingleInstanceChild", "EndsHoldingTheLock", runStartThatEndsHoldingTheLock);

// A start by another user (the parent runs as root and this child drops to "nobody"), on a data folder of its
// own: it cannot reach the running program and is told to launch its own.
void runOtherUsersStart()
{
    ASSERT_EQ(setuid(65534), 0);
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const STWStartDecision decision = STWSingleInstance::start({"stowly://other-user"}, own.path());
    EXPECT_EQ(decision.outcome, STWStartDecision::Launch) << decision.error.toStdString();
}
[[maybe_unused]] const bool otherUserRegistered =
    test::registerChildTest(kChildVariable, "SingleInstanceChild", "OtherUser", runOtherUsersStart);

using linkstest::fileMode;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(data.isValid());
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    // Starts this test program again as a later start of the program on the data folder, running the child
    // test `name`.
    void startChild(QProcess& child, const QString& name, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, "1");
        environment.insert(kDataFolderVariable, data.path());
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--gtest_filter=SingleInstanceChild." + name} + arguments);
        ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }

    // This process as the running program: it holds the data folder and listens for hand-overs.
    void runAsTheProgram(UrlHandoff& listener, UrlHandoff::Handler handler)
    {
        first = STWSingleInstance::start({}, data.path());
        ASSERT_EQ(first.outcome, STWStartDecision::Launch) << first.error.toStdString();
        ASSERT_TRUE(first.lock);
        ASSERT_TRUE(listener.listen(STWSingleInstance::serverName(data.path()), std::move(handler), [this] { ++activations; }));
    }

    QTemporaryDir runtime;
    QTemporaryDir data;
    QByteArray savedRuntime;
    STWStartDecision first;
    int activations = 0;
};

TEST_F(SingleInstanceTest, ALaterStartOnTheSameFolderHandsItsUrlToTheRunningProgramWhichGivesItToTheList)
{
    const QString name = STWSingleInstance::serverName(data.path());
    EXPECT_EQ(QFileInfo(name).absolutePath(), runtime.path() + QStringLiteral("/stowly-%1").arg(getuid()));
    // Every spelling of the folder names the same program.
    EXPECT_EQ(STWSingleInstance::serverName(data.path() + "/./"), name);

    auto host = std::make_shared<HeadlessWebAppHost>("list", "mobile.html");
    STWOpenURLHandler handler;
    handler.setListHostProvider([host] { return host; });
    UrlHandoff running;
    QStringList sources;
    ASSERT_NO_FATAL_FAILURE(runAsTheProgram(running, [&](const QUrl& url, const QString& source) {
        sources << source;
        handler.openURL(url, source);
    }));
    EXPECT_EQ(fileMode(QFileInfo(name).absolutePath()), 0700);
    EXPECT_EQ(fileMode(name) & 0777, 0600);

    QProcess second;
    ASSERT_NO_FATAL_FAILURE(startChild(second, "HandsOver", {"stowly://open?url=https%3A%2F%2Fexample.com%2Fa"}));
    ASSERT_TRUE(test::waitUntil([&] { return !host->postedNotifications().isEmpty(); }, 10000));
    EXPECT_EQ(host->postedNotifications()[0].name, "openURL");
    EXPECT_EQ(host->postedNotifications()[0].object.toMap().value("url").toString(),
              "stowly://open?url=https%3A%2F%2Fexample.com%2Fa");
    EXPECT_EQ(sources, QStringList({"browser"}));
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, ALaterStartWithoutUrlsBringsTheRunningProgramToTheFront)
{
    UrlHandoff running;
    QList<QUrl> got;
    ASSERT_NO_FATAL_FAILURE(runAsTheProgram(running, [&](const QUrl& url, const QString&) { got << url; }));
    QProcess second;
    ASSERT_NO_FATAL_FAILURE(startChild(second, "HandsOver"));
    ASSERT_TRUE(test::waitUntil([&] { return activations == 1; }, 10000));
    EXPECT_TRUE(got.isEmpty());
    EXPECT_TRUE(first.lock->isLocked());
}

TEST_F(SingleInstanceTest, TheLockOfAProgramThatEndedDoesNotBlock)
{
    QProcess ended;
    ASSERT_NO_FATAL_FAILURE(startChild(ended, "EndsHoldingTheLock"));
    ASSERT_TRUE(QFileInfo::exists(STWSingleInstance::lockFilePath(data.path()))) << "left behind";
    const STWStartDecision decision = STWSingleInstance::start({}, data.path());
    EXPECT_EQ(decision.outcome, STWStartDecision::Launch) << decision.error.toStdString();
    ASSERT_TRUE(decision.lock);
    EXPECT_TRUE(decision.lock->isLocked());
}

TEST_F(SingleInstanceTest, LinksTooLongToHandOverAreRefusedWithAMessage)
{
    UrlHandoff running;
    QList<QUrl> got;
    ASSERT_NO_FATAL_FAILURE(runAsTheProgram(running, [&](const QUrl& url, const QString&) { got << url; }));
    const QString longLink = "stowly://add?url=" + QString(70 * 1024, 'a');
    const STWStartDecision decision = STWSingleInstance::start({longLink}, data.path());
    EXPECT_EQ(decision.outcome, STWStartDecision::Refused);
    EXPECT_TRUE(decision.error.contains("too long")) << decision.error.toStdString();
    EXPECT_TRUE(decision.error.contains(QString::number(QCoreApplication::applicationPid()))) << "names the program";
    test::runEventsFor(100);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(activations, 0);
}

TEST_F(SingleInstanceTest, AnotherUsersStartCannotReachTheRunningProgram)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    UrlHandoff running;
    QList<QUrl> got;
    ASSERT_NO_FATAL_FAILURE(runAsTheProgram(running, [&](const QUrl& url, const QString&) { got << url; }));
    // The folder must be passable for the other user to even try: open the runtime folder, keep ours private.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);

    QProcess other;
    ASSERT_NO_FATAL_FAILURE(startChild(other, "OtherUser"));
    test::runEventsFor(200);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(activations, 0);
}

TEST_F(SingleInstanceTest, BadArgumentsAreRefusedWithAMessageAndNoProgramMeansLaunch)
{
    const STWStartDecision bad = STWSingleInstance::start({"stowly://ok", "https://elsewhere.example/"}, data.path());
    EXPECT_EQ(bad.outcome, STWStartDecision::BadArguments);
    EXPECT_TRUE(bad.error.contains("https://elsewhere.example/")) << bad.error.toStdString();
    EXPECT_TRUE(bad.urls.isEmpty());
    EXPECT_FALSE(bad.lock);
    EXPECT_EQ(STWSingleInstance::start({"not a url"}, data.path()).outcome, STWStartDecision::BadArguments);

    const STWStartDecision alone = STWSingleInstance::start({"stowly://open"}, data.path());
    EXPECT_EQ(alone.outcome, STWStartDecision::Launch);
    EXPECT_EQ(alone.urls, QList<QUrl>({QUrl("stowly://open")}));
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterOrALinkIsRefused)
{
    // Another user's folder cannot be made here; a link and an open folder of someone who is not us are
    // what a squatter could prepare. A link is refused outright.
    const QString name = STWSingleInstance::serverName(data.path());
    const QString target = runtime.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(target));
    const QString folder = runtime.path() + QStringLiteral("/stowly-%1").arg(getuid());
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder).constData()), 0);
    UrlHandoff handoff;
    EXPECT_FALSE(handoff.listen(name, {}));
    QString error;
    EXPECT_FALSE(UrlHandoff::isPrivateFolder(folder, &error));
    EXPECT_TRUE(error.contains("link")) << error.toStdString();
    EXPECT_FALSE(UrlHandoff::handToRunningInstance(name, {QUrl("stowly://x")}, {}, 500));
    EXPECT_TRUE(QDir(target).isEmpty());

    // Our own folder left open to others is tightened before use.
    ASSERT_EQ(unlink(QFile::encodeName(folder).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ASSERT_TRUE(handoff.listen(name, {}));
    EXPECT_EQ(fileMode(folder), 0700);
}

} // namespace
