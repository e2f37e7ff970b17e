// A second start of the program with a stowly: URL hands it to the running program (two processes) and the
// URL reaches the list as "openURL"; the socket sits in a private folder; bad arguments get a clear error.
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
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kChildVariable[] = "STW_SINGLE_INSTANCE_CHILD";

// The second start: its command line holds the URL (the test framework takes its own options out first).
void runSecondStart()
{
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments.removeIf([](const QString& a) { return a.startsWith("--gtest"); });
    ASSERT_EQ(arguments.size(), 1);
    const STWStartDecision decision = STWSingleInstance::start(arguments, STWSingleInstance::serverName(), "browser");
    ASSERT_EQ(decision.outcome, STWStartDecision::HandedOver) << decision.error.toStdString();
}
[[maybe_unused]] const bool childRegistered =
    test::registerChildTest(kChildVariable, "SingleInstanceChild", "HandsOver", runSecondStart);

// A start by another user (the parent runs as root and this child drops to "nobody"): it cannot reach the
// running program and is told to launch its own.
void runOtherUsersStart()
{
    ASSERT_EQ(setuid(65534), 0);
    const STWStartDecision decision = STWSingleInstance::start({"stowly://other-user"}, STWSingleInstance::serverName());
    EXPECT_EQ(decision.outcome, STWStartDecision::Launch);
}
[[maybe_unused]] const bool otherUserRegistered =
    test::registerChildTest(kChildVariable, "SingleInstanceChild", "OtherUser", runOtherUsersStart);

using linkstest::fileMode;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    // Starts this test program again as a later start of the program, running the child test `name`.
    void startChild(QProcess& child, const QString& name, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, "1");
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--gtest_filter=SingleInstanceChild." + name} + arguments);
        ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }

    QTemporaryDir runtime;
    QByteArray savedRuntime;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsUrlToTheRunningProgramWhichGivesItToTheList)
{
    const QString name = STWSingleInstance::serverName();
    EXPECT_EQ(name, runtime.path() + QStringLiteral("/stowly-%1/handoff.socket").arg(getuid()));

    auto host = std::make_shared<HeadlessWebAppHost>("list", "mobile.html");
    STWOpenURLHandler handler;
    handler.setListHostProvider([host] { return host; });
    UrlHandoff running;
    QStringList sources;
    ASSERT_TRUE(running.listen(name, [&](const QUrl& url, const QString& source) {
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
}

TEST_F(SingleInstanceTest, AnotherUsersStartCannotReachTheRunningProgram)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    UrlHandoff running;
    QList<QUrl> got;
    ASSERT_TRUE(running.listen(STWSingleInstance::serverName(), [&](const QUrl& url, const QString&) { got << url; }));
    // The folder must be passable for the other user to even try: open the runtime folder, keep ours private.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);

    QProcess other;
    ASSERT_NO_FATAL_FAILURE(startChild(other, "OtherUser"));
    test::runEventsFor(200);
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(SingleInstanceTest, BadArgumentsAreRefusedWithAMessageAndNoProgramMeansLaunch)
{
    const STWStartDecision bad = STWSingleInstance::start({"stowly://ok", "https://elsewhere.example/"});
    EXPECT_EQ(bad.outcome, STWStartDecision::BadArguments);
    EXPECT_TRUE(bad.error.contains("https://elsewhere.example/")) << bad.error.toStdString();
    EXPECT_TRUE(bad.urls.isEmpty());
    EXPECT_EQ(STWSingleInstance::start({"not a url"}).outcome, STWStartDecision::BadArguments);

    const STWStartDecision alone = STWSingleInstance::start({"stowly://open"});
    EXPECT_EQ(alone.outcome, STWStartDecision::Launch);
    EXPECT_EQ(alone.urls, QList<QUrl>({QUrl("stowly://open")}));
    EXPECT_EQ(STWSingleInstance::start({}).outcome, STWStartDecision::Launch);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterOrALinkIsRefused)
{
    // Another user's folder cannot be made here; a link and an open folder of someone who is not us are
    // what a squatter could prepare. A link is refused outright.
    const QString target = runtime.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(target));
    const QString folder = runtime.path() + QStringLiteral("/stowly-%1").arg(getuid());
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder).constData()), 0);
    UrlHandoff handoff;
    EXPECT_FALSE(handoff.listen(STWSingleInstance::serverName(), {}));
    QString error;
    EXPECT_FALSE(UrlHandoff::isPrivateFolder(folder, &error));
    EXPECT_TRUE(error.contains("link")) << error.toStdString();
    EXPECT_FALSE(UrlHandoff::handToRunningInstance(STWSingleInstance::serverName(), {QUrl("stowly://x")}, {}, 500));
    EXPECT_FALSE(QFileInfo::exists(target + "/handoff.socket"));

    // Our own folder left open to others is tightened before use.
    ASSERT_EQ(unlink(QFile::encodeName(folder).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ASSERT_TRUE(handoff.listen(STWSingleInstance::serverName(), {}));
    EXPECT_EQ(fileMode(folder), 0700);
}

} // namespace
