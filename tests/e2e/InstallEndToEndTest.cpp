// The installed program: `cmake --install` of this build into a temporary prefix puts the program, what it reads
// at run time, its icon in the hicolor theme and its desktop entry there, and the program runs from there: its
// version, and its first screen written to a file against the loopback server, reading the prefix's resources.
#include "E2ESession.h"

#include "support/Wait.h"

#include <QRegularExpression>

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs a program to its end; its exit code and output, or -1 when it did not end in time.
int runToEnd(QProcess& process, const QString& program, const QStringList& arguments, QString* output, int ms)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = e2e::waitUntil([&] { return process.state() == QProcess::NotRunning; }, ms);
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    *output = QString::fromLocal8Bit(process.readAll());
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(InstalledProgram, RunsFromItsPrefixWithItsIconAndDesktopEntry)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QString output;
    QProcess install;
    ASSERT_EQ(runToEnd(install, QStringLiteral(STW_CMAKE_COMMAND),
                       {"--install", QStringLiteral(STW_BUILD_DIR), "--prefix", prefix.path()}, &output, 300000),
              0)
        << output.toStdString();

    const QString program = prefix.filePath("bin/stowly");
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    for (const char* file : {"share/stowly/resources/Settings.json", "share/stowly/resources/marginote3.sqlite",
                             "share/stowly/resources/manifest/cache/js/jquery.min.js",
                             "share/icons/hicolor/48x48/apps/stowly.png", "share/icons/hicolor/256x256/apps/stowly.png",
                             "share/icons/hicolor/scalable/apps/stowly.svg"})
        EXPECT_TRUE(QFileInfo(prefix.filePath(file)).isFile()) << file;
    EXPECT_EQ(QImage(prefix.filePath("share/icons/hicolor/48x48/apps/stowly.png")).size(), QSize(48, 48));
    const QString entry = readText(prefix.filePath("share/applications/stowly.desktop"));
    EXPECT_TRUE(entry.contains("\nExec=\"" + program + "\" %u\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nIcon=stowly\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nStartupWMClass=stowly\n")) << entry.toStdString();

    QProcess version;
    ASSERT_EQ(runToEnd(version, program, {"--version"}, &output, 30000), 0) << output.toStdString();
    EXPECT_TRUE(QRegularExpression("^stowly \\d+\\.\\d+(\\.\\d+)?\\n$").match(output).hasMatch()) << output.toStdString();

    // The first screen, against the loopback server, in a home of its own; no resources but the prefix's.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    e2e::LoopbackServer server;
    QString error;
    ASSERT_TRUE(server.start(home.filePath("server"), &error)) << error.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("STW_RESOURCES");
    for (const char* dir : {"home", "data", "config", "cache"})
        QDir().mkpath(home.filePath(dir));
    environment.insert("HOME", home.filePath("home"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("STW_API_BASE_URL", server.url() + "/v3/");
    environment.insert("STW_TEXT_SERVICE_URL", server.url() + "/v3beta/mobile");
    environment.insert("STW_SETTINGS_OVERRIDES", home.filePath("server/Settings.loopback.json"));
    environment.insert("STW_KEYCHAIN", "file");
    QProcess screenshot;
    screenshot.setProcessEnvironment(environment);
    const QString shot = home.filePath("first.png");
    ASSERT_EQ(runToEnd(screenshot, program, {"--data-dir", home.filePath("app"), "--screenshot", shot}, &output, 120000), 0)
        << output.toStdString();
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << output.toStdString();
    EXPECT_EQ(image.size(), QSize(640, 960)) << "the phone's screen at scale 2";
    // A drawn screen, not an empty one: more than one colour.
    const QRgb first = image.pixel(0, 0);
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; y += 7)
        for (int x = 0; x < image.width() && !drawn; x += 7)
            drawn = image.pixel(x, y) != first;
    EXPECT_TRUE(drawn);
}

} // namespace
