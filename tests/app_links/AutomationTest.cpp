// The end-to-end driver against a small program of its own: the control socket exists only with the
// automation option, in a private folder with mode 0600; commands and a replayed scenario drive the program.
#include "support/e2e/E2EDriver.h"
#include "support/e2e/Scenario.h"
#include "FileMode.h"

#include "app/STWAutomationServer.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using linkstest::fileMode;

class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        e2e::Driver::Options options;
        options.program = QStringLiteral(STW_AUTOMATION_DEMO);
        ASSERT_TRUE(driver.start(options)) << driver.error().toStdString();
    }
    e2e::Driver driver;
};

TEST_F(AutomationTest, TheSocketIsPrivateAndEachCommandDrivesTheProgram)
{
    EXPECT_EQ(fileMode(QFileInfo(driver.socketPath()).absolutePath()), 0700);
    // Nobody but the user reaches the socket. (The server narrows it to 0600 just after it listens; a driver that
    // connects in between may still see the 0700 the socket was made with, which is as private.)
    EXPECT_EQ(fileMode(driver.socketPath()) & 0077, 0);

    // The demo's page replaces the first blank page: wait for it, then read it.
    ASSERT_TRUE(driver.waitForScript("document.getElementById('heading') != null")) << driver.error().toStdString();
    const auto title = driver.eval("document.title");
    ASSERT_TRUE(title) << driver.error().toStdString();
    EXPECT_EQ(title->toString(), "Automation demo");
    // Script text travels as data: quotes and line separators inside it cannot break out of the evaluation.
    const auto tricky = driver.eval(QString::fromUtf8("'a\\'b\"c' + '\u2028'.length"));
    ASSERT_TRUE(tricky) << driver.error().toStdString();
    EXPECT_EQ(tricky->toString(), "a'b\"c1");
    EXPECT_FALSE(driver.eval("throw new Error('boom')"));
    EXPECT_TRUE(driver.error().contains("boom")) << driver.error().toStdString();

    ASSERT_TRUE(driver.tapLabel("Name")) << driver.error().toStdString();
    ASSERT_TRUE(driver.type("Grace")) << driver.error().toStdString();
    ASSERT_TRUE(driver.tapLabel("Greet")) << driver.error().toStdString();
    EXPECT_TRUE(driver.waitForLabel("Greeting", QStringLiteral("Hello, Grace"))) << driver.error().toStdString();

    // A field of the page, touched while the native field still has the keyboard: it takes the typed text and
    // Return sends its form.
    ASSERT_TRUE(driver.tap(116, 198)) << driver.error().toStdString();
    ASSERT_TRUE(driver.waitForScript("document.activeElement.id == 'field'")) << driver.error().toStdString();
    ASSERT_TRUE(driver.type("Ada\n")) << driver.error().toStdString();
    EXPECT_TRUE(driver.waitForScript("document.getElementById('heading').textContent == 'Sent: Ada'"))
        << driver.error().toStdString() << " " << driver.eval("document.getElementById('field').value")->toString().toStdString();

    // The same field touched by its selector, where the page shows it; a selector that matches nothing is named.
    ASSERT_TRUE(driver.eval("document.activeElement.blur()")) << driver.error().toStdString();
    ASSERT_TRUE(driver.waitForScript("document.activeElement.id != 'field'")) << driver.error().toStdString();
    ASSERT_TRUE(driver.tapPageElement("#field")) << driver.error().toStdString();
    EXPECT_TRUE(driver.waitForScript("document.activeElement.id == 'field'")) << driver.error().toStdString();
    EXPECT_FALSE(driver.tapPageElement("#nothing-here"));
    EXPECT_TRUE(driver.error().contains("#nothing-here")) << driver.error().toStdString();
    // Under a view laid over the page for a while (as a loading overlay is), the touch waits for it to go: it
    // reaches the field, not the cover.
    ASSERT_TRUE(driver.eval("document.activeElement.blur()")) << driver.error().toStdString();
    ASSERT_TRUE(driver.waitForScript("document.activeElement.id != 'field'")) << driver.error().toStdString();
    ASSERT_TRUE(driver.tapLabel("Cover the page")) << driver.error().toStdString();
    ASSERT_TRUE(driver.waitForLabel("Cover")) << driver.error().toStdString();
    ASSERT_TRUE(driver.tapPageElement("#field")) << driver.error().toStdString();
    EXPECT_TRUE(driver.waitForScript("document.activeElement.id == 'field'")) << driver.error().toStdString();

    // Clear errors, and the program keeps serving after each.
    EXPECT_FALSE(driver.tapLabel("No such view"));
    EXPECT_TRUE(driver.error().contains("No such view"));
    EXPECT_FALSE(driver.tap(5000, 10));
    EXPECT_FALSE(driver.waitForLabel("Greeting", QStringLiteral("never"), 200));
    EXPECT_TRUE(driver.error().contains("timed out")) << driver.error().toStdString();
    const QJsonObject bad = driver.request(QJsonObject{{"command", "format-disk"}});
    EXPECT_FALSE(bad.value("ok").toBool());
    EXPECT_TRUE(bad.value("error").toString().contains("unknown command"));

    QTemporaryDir out;
    const QString png = out.filePath("screen.png");
    ASSERT_TRUE(driver.screenshot(png)) << driver.error().toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 960)); // a phone at scale 2
}

// The test-driving commands: text onto the pasteboard, the window minimised and restored. The demo greets the
// pasteboard's text when it comes back from the background, so each command shows in what the program does.
TEST_F(AutomationTest, PasteMinimiseAndRestoreReachTheProgram)
{
    ASSERT_TRUE(driver.waitForLabel("Greeting", QStringLiteral("Hello"))) << driver.error().toStdString();
    ASSERT_TRUE(driver.paste("https://example.com/copied")) << driver.error().toStdString();
    const QJsonObject minimised = driver.request(QJsonObject{{"command", "minimise"}});
    EXPECT_EQ(minimised.value("result").toString(), "background") << QJsonDocument(minimised).toJson().toStdString();
    const QJsonObject restored = driver.request(QJsonObject{{"command", "restore"}});
    EXPECT_EQ(restored.value("result").toString(), "active") << QJsonDocument(restored).toJson().toStdString();
    EXPECT_TRUE(driver.waitForLabel("Greeting", QStringLiteral("Welcome back, https://example.com/copied")))
        << driver.error().toStdString();

    // Through the scenario language, as a person replays it.
    const e2e::Scenario scenario = e2e::Scenario::parse("paste \"Ada\"\nminimise\nrestore\nwait \"Greeting\" \"Welcome back, Ada\"\n");
    ASSERT_TRUE(scenario.error.isEmpty()) << scenario.error.toStdString();
    QString failure;
    EXPECT_TRUE(e2e::runScenario(driver, scenario, QString(), &failure)) << failure.toStdString();
    EXPECT_FALSE(driver.request(QJsonObject{{"command", "paste"}}).value("ok").toBool()) << "paste without text";
    EXPECT_TRUE(driver.swipe(160, 400, 160, 200)) << driver.error().toStdString();
    EXPECT_FALSE(driver.swipe(160, 400, 160, 5000)) << "a swipe off the screen";
}

// The network as the device reports it: each switch reaches the program as a change of the network, and the
// pasteboard reads back what is on it; both also as scenario lines.
TEST_F(AutomationTest, TheNetworkSwitchesAndThePasteboardReadsBack)
{
    const QJsonObject off = driver.request(QJsonObject{{"command", "network"}, {"status", "none"}});
    EXPECT_EQ(off.value("result").toString(), "none") << QJsonDocument(off).toJson().toStdString();
    EXPECT_TRUE(driver.waitForLabel("Network", QStringLiteral("offline"))) << driver.error().toStdString();
    ASSERT_TRUE(driver.setNetwork("wwan")) << driver.error().toStdString();
    EXPECT_TRUE(driver.waitForLabel("Network", QStringLiteral("online"))) << driver.error().toStdString();
    EXPECT_FALSE(driver.setNetwork("airplane")) << "an unknown status";
    EXPECT_FALSE(driver.request(QJsonObject{{"command", "network"}}).value("ok").toBool()) << "network without status";

    ASSERT_TRUE(driver.paste("https://example.com/held")) << driver.error().toStdString();
    EXPECT_EQ(driver.pasteboard().value_or("(none)"), "https://example.com/held");

    const e2e::Scenario scenario = e2e::Scenario::parse("network \"none\"\nwait \"Network\" \"offline\"\n"
                                                        "network \"wifi\"\nwait \"Network\" \"online\"\n"
                                                        "paste \"Ada\"\nexpect-pasteboard \"Ada\"\n");
    ASSERT_TRUE(scenario.error.isEmpty()) << scenario.error.toStdString();
    QString failure;
    EXPECT_TRUE(e2e::runScenario(driver, scenario, QString(), &failure)) << failure.toStdString();
    const e2e::Scenario wrong = e2e::Scenario::parse("expect-pasteboard \"Grace\"\n");
    EXPECT_FALSE(e2e::runScenario(driver, wrong, QString(), &failure));
    EXPECT_TRUE(failure.contains("the pasteboard holds \"Ada\"")) << failure.toStdString();
}

TEST_F(AutomationTest, AScenarioFileIsReplayedStepByStep)
{
    const e2e::Scenario scenario = e2e::Scenario::load(QStringLiteral(STW_TEST_SOURCE_DIR "/app_links/scenarios/greet.scenario"));
    ASSERT_TRUE(scenario.error.isEmpty()) << scenario.error.toStdString();
    ASSERT_EQ(scenario.steps.size(), 10);
    QTemporaryDir out;
    QString failure;
    QStringList log;
    const bool passed = e2e::runScenario(driver, scenario, out.path(), &failure, [&](const QString& l) { log << l; });
    ASSERT_TRUE(passed) << failure.toStdString() << "\n" << log.join('\n').toStdString();
    EXPECT_EQ(log.size(), 10);
    EXPECT_FALSE(QImage(out.filePath("greeted.png")).isNull());

    // A failing expectation names its line and what came back.
    const e2e::Scenario wrong = e2e::Scenario::parse("\n# comment\nexpect document.title == \"Other\"\n");
    EXPECT_FALSE(e2e::runScenario(driver, wrong, out.path(), &failure));
    EXPECT_TRUE(failure.startsWith("line 3")) << failure.toStdString();
    EXPECT_TRUE(failure.contains("\"Automation demo\"")) << failure.toStdString();
}

// Text in sight: a label scrolled out of its strip is not; the scenario line waits for one that is.
TEST_F(AutomationTest, ShownTextIsOnlyTextInSight)
{
    const e2e::Scenario scenario = e2e::Scenario::parse("wait-shown \"In sight\"\n");
    ASSERT_TRUE(scenario.error.isEmpty()) << scenario.error.toStdString();
    QString failure;
    EXPECT_TRUE(e2e::runScenario(driver, scenario, QString(), &failure)) << failure.toStdString();
    EXPECT_FALSE(driver.waitForShown("Scrolled away", 300));
    EXPECT_TRUE(driver.error().contains("timed out")) << driver.error().toStdString();
    EXPECT_TRUE(driver.waitForShown("Greet")) << "a button's title";
    EXPECT_FALSE(driver.request(QJsonObject{{"command", "wait"}, {"shown", "x"}, {"label", "y"}}).value("ok").toBool())
        << "one condition at a time";
}

TEST(AutomationScenarioFile, UnreadableLinesAreNamed)
{
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {Case{"tap", "line 1: cannot read"}, Case{"tap \"unterminated", "line 1: cannot read"},
                          Case{"\nfly away", "line 2: unknown command \"fly\""},
                          Case{"expect document.title", "line 1: cannot read"},
                          Case{"screenshot ../escape.png", "line 1: cannot read"},
                          Case{"wait \"a\" \"b\" \"c\"", "line 1: cannot read"},
                          Case{"paste https://example.com/", "line 1: cannot read"},
                          Case{"minimise now", "line 1: cannot read"},
                          Case{"swipe 10 20 30", "line 1: cannot read"},
                          Case{"wait-shown Hello", "line 1: cannot read"},
                          Case{"network \"airplane\"", "line 1: cannot read"},
                          Case{"network none", "line 1: cannot read"},
                          Case{"expect-pasteboard", "line 1: cannot read"}}) {
        const e2e::Scenario s = e2e::Scenario::parse(QString::fromUtf8(c.text));
        EXPECT_TRUE(s.error.startsWith(QString::fromUtf8(c.error))) << c.text << " -> " << s.error.toStdString();
    }
    const e2e::Scenario ok = e2e::Scenario::parse("tap 10 20.5\ntype \"a\\nb\"\nwait \"L\" \"T\"\n");
    ASSERT_TRUE(ok.error.isEmpty());
    EXPECT_EQ(ok.steps[0].kind, e2e::ScenarioStep::Kind::TapPoint);
    EXPECT_EQ(ok.steps[0].y, 20.5);
    EXPECT_EQ(ok.steps[1].text, "a\nb");
    EXPECT_TRUE(ok.steps[2].hasSecondText);
}

TEST(AutomationOption, WithoutTheOptionNothingListens)
{
    EXPECT_TRUE(STWAutomationServer::socketPathFromArguments({"stowly", "--device", "tablet"}).isEmpty());
    EXPECT_EQ(STWAutomationServer::socketPathFromArguments({"stowly", "--automation-socket", "/x/s"}), "/x/s");
    EXPECT_EQ(STWAutomationServer::socketPathFromArguments({"stowly", "--automation-socket=/y/s"}), "/y/s");

    // The program itself started without the option: it comes up, and the only socket it makes anywhere is the
    // hand-over socket of its data folder.
    QTemporaryDir home, data;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", home.path());
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    environment.insert("STW_API_BASE_URL", "http://127.0.0.1:1/v3/"); // nothing leaves the machine
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(STW_PROGRAM), {"--data-dir", data.path()});
    ASSERT_TRUE(program.waitForStarted(30000));
    QByteArray output;
    ASSERT_TRUE(test::waitUntil([&] {
        output += program.readAll();
        return output.contains("Stowly 3: Version") || program.state() != QProcess::Running;
    }, 60000)) << output.toStdString();
    ASSERT_TRUE(output.contains("Stowly 3: Version")) << output.toStdString();
    const auto socketsUnderHome = [&] {
        QStringList sockets;
        QDirIterator entries(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
                sockets << QDir(home.path()).relativeFilePath(path);
        }
        return sockets;
    };
    // The hand-over socket comes once the program's loop runs, after an automation socket would have been made.
    ASSERT_TRUE(test::waitUntil([&] { return !socketsUnderHome().isEmpty(); }, 30000));
    const QStringList sockets = socketsUnderHome();
    ASSERT_EQ(sockets.size(), 1) << sockets.join(", ").toStdString();
    EXPECT_TRUE(sockets.front().startsWith("stowly-") && sockets.front().endsWith(".socket")) << sockets.front().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
}

TEST(AutomationOption, ALinkedFolderIsNotUsed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("open");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("target")));
    ASSERT_EQ(symlink(QFile::encodeName(dir.filePath("target")).constData(), QFile::encodeName(folder).constData()), 0);
    STWAutomationServer server;
    QString error;
    EXPECT_FALSE(server.listen(folder + "/automation.socket", &error));
    EXPECT_TRUE(error.contains("a link")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("target/automation.socket")));
}

// The socket's folder as the option names it: one that does not exist is made private; an existing one is
// taken as it is when nobody else can write to it, refused when others can; it is never changed.
struct SocketFolderCase {
    const char* name;
    int mode;      // of the existing folder; -1: there is none
    bool listens;
    int modeAfter; // of the folder once the program tried
    friend void PrintTo(const SocketFolderCase& c, std::ostream* os) { *os << c.name; }
};

class AutomationSocketFolder : public ::testing::TestWithParam<SocketFolderCase> {};

TEST_P(AutomationSocketFolder, IsMadePrivateOrTakenAsItIsOrRefused)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("control");
    if (GetParam().mode >= 0) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), mode_t(GetParam().mode)), 0);
    }
    STWAutomationServer server;
    QString error;
    EXPECT_EQ(server.listen(folder + "/automation.socket", &error), GetParam().listens) << error.toStdString();
    EXPECT_EQ(QFileInfo::exists(folder + "/automation.socket"), GetParam().listens);
    if (!GetParam().listens) {
        EXPECT_TRUE(error.contains("others may write")) << error.toStdString();
    }
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(int(info.st_mode & 07777), GetParam().modeAfter);
}

INSTANTIATE_TEST_SUITE_P(Modes, AutomationSocketFolder,
                         ::testing::Values(SocketFolderCase{"Missing", -1, true, 0700},
                                           SocketFolderCase{"Private", 0700, true, 0700},
                                           SocketFolderCase{"HomeLike", 0755, true, 0755},
                                           SocketFolderCase{"ReadableByAll", 0711, true, 0711},
                                           SocketFolderCase{"GroupWritable", 0775, false, 0775},
                                           SocketFolderCase{"WorldWritable", 0777, false, 0777},
                                           SocketFolderCase{"SharedTemporary", 01777, false, 01777}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// What a person runs: the replay tool with a scenario file and the program, printing each step.
TEST(AutomationReplayTool, ReplaysAScenarioFileFromTheCommandLine)
{
    QTemporaryDir shots;
    QProcess replay;
    replay.setProcessChannelMode(QProcess::MergedChannels);
    replay.start(QStringLiteral(STW_E2E_REPLAY),
                 {"--screenshots", shots.path(), QStringLiteral(STW_TEST_SOURCE_DIR "/app_links/scenarios/greet.scenario"),
                  QStringLiteral(STW_AUTOMATION_DEMO)});
    ASSERT_TRUE(replay.waitForStarted(30000));
    ASSERT_TRUE(test::waitUntil([&] { return replay.state() == QProcess::NotRunning; }, 110000));
    const QString output = QString::fromLocal8Bit(replay.readAll());
    EXPECT_EQ(replay.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output.count("\nok   ") + (output.startsWith("ok   ") ? 1 : 0), 10) << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(shots.filePath("greeted.png")));
}

} // namespace
