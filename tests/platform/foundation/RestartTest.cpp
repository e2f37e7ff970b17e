// Defaults and keychain entries outlive the process that wrote them. A child process (this test program,
// started with the child's test selected and the shared application home in its environment) writes through
// the application's shared instances and ends with _Exit, so no destructor, flush or exit handler runs; the
// parent then reads everything back through new instances. A second child checks the parent's changes the
// same way, so both directions of a restart are covered.
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include "support/ChildTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kChildHomeVariable[] = "STW_RESTART_CHILD_HOME";
constexpr char kChildModeVariable[] = "STW_RESTART_CHILD_MODE";
constexpr char kChildFilter[] = "--gtest_filter=RestartChild.WritesOrChecks";
// A code no test run ends with, so a child that never ran its test cannot pass for one that did.
constexpr int kChildSucceeded = 42;

const QDateTime kDate = QDateTime::fromSecsSinceEpoch(1367824089, Qt::UTC);

QString defaultsPath()
{
    return Paths::preferencesDirectory() + QStringLiteral("/defaults.plist");
}

// ---- The child ------------------------------------------------------------------------------------------

[[noreturn]] void childFails(const char* why)
{
    std::fprintf(stderr, "restart-test child: %s\n", why);
    std::fflush(stderr);
    std::_Exit(3);
}

void childWrites()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.path() != defaultsPath())
        childFails("the shared defaults are not in the application home");
    const bool written = defaults.setObject(QStringLiteral("12"), QStringLiteral("numberAsText"))
                         && defaults.setObject(qint64(5000000000), QStringLiteral("big"))
                         && defaults.setObject(true, QStringLiteral("flag"))
                         && defaults.setObject(0, QStringLiteral("zero"))
                         && defaults.setObject(QVariant::fromValue(nullptr), QStringLiteral("storedNull"))
                         && defaults.setObject(kDate, QStringLiteral("date"))
                         && defaults.setObject(QByteArray("\x00\x01\xff", 3), QStringLiteral("data"))
                         && defaults.setObject(QVariantMap{{QStringLiteral("list"), QVariantList{1, QStringLiteral("b")}}},
                                               QStringLiteral("dict"));
    if (!written)
        childFails("a default was refused");
    defaults.removeObjectForKey(QStringLiteral("removeMe")); // written by the parent beforehand

    if (!Keychain::setPassword(QStringLiteral("s3cret \u00e9"), QStringLiteral("Stowly"), QStringLiteral("password"))
        || !Keychain::setPassword(QStringLiteral("key"), QStringLiteral("RLY_AUTHRLYTwitter"), QStringLiteral("accessKey"))
        || !Keychain::setPassword(QStringLiteral("1356998400.000000"), QStringLiteral("RLY_AUTHRLYFacebook"),
                                  QStringLiteral("expirationDate"))
        || !Keychain::setPassword(QString(QLatin1String("")), QStringLiteral("RLY_AUTHRLYFacebook"),
                                  QStringLiteral("accessToken"))
        || !Keychain::deletePassword(QStringLiteral("RLY_AUTHRLYTwitter"), QStringLiteral("accessSecret")))
        childFails("a keychain entry was not stored");
}

void childChecks()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.stringForKey(QStringLiteral("fromParent")) != QStringLiteral("hello child"))
        childFails("the parent's default is missing");
    if (defaults.hasKey(QStringLiteral("flag")))
        childFails("the default the parent removed is back");
    if (defaults.integerForKey(QStringLiteral("numberAsText")) != 12)
        childFails("the first child's default is missing");
    if (Keychain::passwordForService(QStringLiteral("Stowly"), QStringLiteral("password")) != QStringLiteral("changed"))
        childFails("the parent's keychain change is missing");
    if (!Keychain::passwordForService(QStringLiteral("RLY_AUTHRLYTwitter"), QStringLiteral("accessKey")).isNull())
        childFails("the keychain entry the parent deleted is back");
}

void runChild()
{
    // The shared application home replaces the one this process was given.
    qputenv("STW_HOME", qgetenv(kChildHomeVariable));
    if (Keychain::backend() != Keychain::Backend::File)
        childFails("the keychain is not the file form");
    if (qgetenv(kChildModeVariable) == "write")
        childWrites();
    else
        childChecks();
    std::_Exit(kChildSucceeded); // no destructors, no exit handlers: only what is already on disk counts
}

[[maybe_unused]] const bool childRegistered
    = test::registerChildTest(kChildHomeVariable, "RestartChild", "WritesOrChecks", runChild);

// ---- The parent -----------------------------------------------------------------------------------------

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        previousHome = qgetenv("STW_HOME");
        qputenv("STW_HOME", home.path().toUtf8());
    }
    void TearDown() override { qputenv("STW_HOME", previousHome); }

    // Runs a child in `mode` on this test's home; its exit code (kChildSucceeded when all went well).
    int runChildProcess(const char* mode)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildHomeVariable), home.path());
        environment.insert(QString::fromLatin1(kChildModeVariable), QString::fromLatin1(mode));
        environment.insert(QStringLiteral("STW_KEYCHAIN"), QStringLiteral("file"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFilter)});
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    }

    QTemporaryDir home;
    QByteArray previousHome;
};

TEST_F(RestartTest, DefaultsAndKeychainEntriesWrittenByAnotherProcessReadBackAfterItEnds)
{
    ASSERT_EQ(Keychain::backend(), Keychain::Backend::File);
    // What the child will change or remove.
    {
        UserDefaults before(defaultsPath());
        ASSERT_TRUE(before.setObject(QStringLiteral("x"), QStringLiteral("removeMe")));
    }
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("old"), QStringLiteral("Stowly"), QStringLiteral("password")));
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("gone"), QStringLiteral("RLY_AUTHRLYTwitter"),
                                      QStringLiteral("accessSecret")));

    ASSERT_EQ(runChildProcess("write"), kChildSucceeded);

    UserDefaults defaults(defaultsPath());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("numberAsText")), 12);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("numberAsText")), QStringLiteral("12"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("big")), qint64(5000000000));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_TRUE(defaults.hasKey(QStringLiteral("zero")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("zero")), 0);
    EXPECT_FALSE(defaults.hasKey(QStringLiteral("neverWritten")));
    EXPECT_TRUE(defaults.isNullForKey(QStringLiteral("storedNull")));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("storedNull")).isValid());
    EXPECT_EQ(defaults.dateForKey(QStringLiteral("date")), kDate);
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("dict")),
              (QVariantMap{{QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("b")}}}));
    EXPECT_FALSE(defaults.hasKey(QStringLiteral("removeMe")));

    EXPECT_EQ(Keychain::passwordForService(QStringLiteral("Stowly"), QStringLiteral("password")),
              QStringLiteral("s3cret \u00e9"));
    EXPECT_EQ(Keychain::passwordForService(QStringLiteral("RLY_AUTHRLYTwitter"), QStringLiteral("accessKey")),
              QStringLiteral("key"));
    EXPECT_EQ(Keychain::passwordForService(QStringLiteral("RLY_AUTHRLYFacebook"), QStringLiteral("expirationDate")),
              QStringLiteral("1356998400.000000"));
    const QString emptyToken =
        Keychain::passwordForService(QStringLiteral("RLY_AUTHRLYFacebook"), QStringLiteral("accessToken"));
    EXPECT_FALSE(emptyToken.isNull());
    EXPECT_TRUE(emptyToken.isEmpty());
    EXPECT_TRUE(Keychain::passwordForService(QStringLiteral("RLY_AUTHRLYTwitter"), QStringLiteral("accessSecret"))
                    .isNull());

    // The other way round: the parent's changes reach the next process.
    ASSERT_TRUE(defaults.setObject(QStringLiteral("hello child"), QStringLiteral("fromParent")));
    defaults.removeObjectForKey(QStringLiteral("flag"));
    ASSERT_TRUE(Keychain::setPassword(QStringLiteral("changed"), QStringLiteral("Stowly"), QStringLiteral("password")));
    ASSERT_TRUE(Keychain::deletePassword(QStringLiteral("RLY_AUTHRLYTwitter"), QStringLiteral("accessKey")));
    EXPECT_EQ(runChildProcess("check"), kChildSucceeded);
}

} // namespace
