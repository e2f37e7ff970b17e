#pragma once
// The end-to-end session: the devserver program with its demo account and the real program with a fresh home,
// driven through the automation driver. Each test's screenshots go to the build folder's
// e2e-screenshots/<folder>/ (with STW_UPDATE_UI_REFERENCES=1 those of a device's scenarios also to
// tests/e2e/screenshots/<device>/, where the reviewed ones are kept).
#include "support/Wait.h"
#include "support/e2e/E2EDriver.h"
#include "support/e2e/Scenario.h"

#include "devserver/DevServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>

#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>

#include <memory>

namespace e2e {

// Waits until `done()` holds, for a check that asks the program, the devserver or their files: asked every 50 ms,
// as often as the program's own waits look. Asked every 2 ms (the in-process default), the asking alone kept the
// test, the program and the server busy, which on two cores slowed every other test of the run.
template <typename Predicate>
bool waitUntil(Predicate&& done, int timeoutMs)
{
    return test::waitUntil(std::forward<Predicate>(done), timeoutMs, 50);
}

// Every row of `sql`, its parameters bound to `arguments` (texts and integers), over the SQLite file at `path`,
// read-only (the program or the server keeps writing it meanwhile); a row's columns joined with "|". Empty when
// the file cannot be read.
inline QStringList rowsOf(const QString& path, const QString& sql, const QVariantList& arguments = {})
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        bool bound = true;
        for (int i = 0; i < arguments.size() && bound; ++i) {
            if (arguments[i].typeId() == QMetaType::QString) {
                const QByteArray text = arguments[i].toString().toUtf8();
                bound = sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
            } else {
                bound = sqlite3_bind_int64(statement, i + 1, arguments[i].toLongLong()) == SQLITE_OK;
            }
        }
        while (bound && sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
            rows << columns.join('|');
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}


// The devserver program with its demo account, in a folder of its own; its first line of output is its address.
// Started again on its former port and folder, it is the same server back on the network. With `services`, the
// outside services' fakes are mounted too, as `scripts/run` starts it (--demo --demo-services).
class LoopbackServer {
public:
    bool start(const QString& dataDir, QString* error, int port = 0, bool services = false)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        QStringList arguments{"--demo", "--data-dir", dataDir, "--port", QString::number(port)};
        if (services)
            arguments << "--demo-services";
        m_process.start(QStringLiteral(STW_DEVSERVER), arguments);
        if (!m_process.waitForStarted(30000)) {
            *error = QStringLiteral("devserver did not start: ") + m_process.errorString();
            return false;
        }
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000)) {
                *error = QStringLiteral("devserver gave no address");
                return false;
            }
        }
        m_url = QString::fromUtf8(m_process.readLine()).trimmed();
        return m_url.startsWith(QLatin1String("http://127.0.0.1:"));
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
    ~LoopbackServer() { stop(); }
    QString url() const { return m_url; }
    int port() const { return QUrl(m_url).port(); }

    // What the running program holds in memory, from its inspection addresses (GET /inspect/<path>, see the
    // devserver's DevServer.h): the JSON object it answers, empty when it answered none.
    QJsonObject inspect(const QString& path) const
    {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(30, 0);
        const auto reply = client.Get(("/inspect/" + path).toStdString());
        return reply && reply->status == 200 ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object()
                                             : QJsonObject();
    }
    // Steers the mounted fake `service` (POST /inspect/services/<service>/<steer>); whether it did.
    bool steer(const QString& service, const QString& steer) const
    {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(30, 0);
        const auto reply = client.Post(("/inspect/services/" + service + "/" + steer).toStdString());
        return reply && reply->status == 200;
    }

private:
    QProcess m_process;
    QString m_url;
};

// The product server in the test's own process (so a test sees and sets what it holds) with the demo account and
// its list, and the settings file in `folder` that points the program at it: its address, or empty with `error`.
// With `services`, the outside services' fakes are mounted too (as `devserver --demo-services` does) and the
// settings file points the program at them.
inline QString startDemoServerInProcess(std::unique_ptr<devserver::DevServer>& server, const QString& folder, QString* error,
                                        bool services = false)
{
    server = std::make_unique<devserver::DevServer>(folder);
    if (!server->start()) {
        *error = server->errorString();
        return {};
    }
    if (services)
        server->mountDemoServices();
    if (server->addAccount("demo", "demo").isEmpty() || server->seedDemo("demo") < 20) {
        *error = "cannot make the demo account: " + server->errorString();
        return {};
    }
    QFile overrides(folder + "/Settings.loopback.json");
    if (!overrides.open(QIODevice::WriteOnly) || overrides.write(QJsonDocument(server->loopbackSettings()).toJson()) <= 0) {
        *error = "cannot write " + overrides.fileName();
        return {};
    }
    return server->baseUrl();
}

// A second start of the program with its arguments and the first one's environment: its exit code and output.
struct SecondStart {
    int exitCode = -1;
    QString output;
};

// One program session with a fresh home against a fresh devserver, on the device `device()` names.
class Session : public ::testing::Test {
protected:
    virtual QString device() const { return QStringLiteral("phone"); }
    // The folder of its screenshots; the device's own for the device scenarios.
    virtual QString screenshotFolder() const { return QStringLiteral("other"); }

    // Starts the product server the program is pointed at (the devserver program, its data and settings file in
    // the home's "server" folder) and answers its address; empty, with `error`, when it did not start.
    virtual QString startServer(QString* error)
    {
        return m_server.start(m_home.filePath("server"), error) ? m_server.url() : QString();
    }
    // The folder under tests/e2e/screenshots/ where STW_UPDATE_UI_REFERENCES=1 copies the test's screenshots
    // (over files of the same name); none for a test whose screenshots are not kept.
    virtual QString referenceFolder() const { return screenshotFolder() == device() ? device() : QString(); }
    // The program in a process group of its own, as a desktop session starts it (for signals to the group).
    virtual bool ownProcessGroup() const { return false; }
    // Adds a test's own variables to the program's environment.
    virtual void addEnvironment(QProcessEnvironment&) const {}

    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        QString error;
        const QString serverUrl = startServer(&error);
        ASSERT_FALSE(serverUrl.isEmpty()) << error.toStdString();

        // Everything the program keeps or makes goes under the temporary home: data, settings, keychain file and
        // the single-instance socket (so a program of the developer's own is never reached).
        QProcessEnvironment environment;
        for (const char* dir : {"home", "data", "config", "cache", "run"})
            QDir().mkpath(m_home.filePath(dir));
        QFile::setPermissions(m_home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert("HOME", m_home.filePath("home"));
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        environment.insert("STW_API_BASE_URL", serverUrl + "/v3/");
        environment.insert("STW_TEXT_SERVICE_URL", serverUrl + "/v3beta/mobile");
        environment.insert("STW_PUSH_URL", serverUrl); // the server's stand-in push network
        environment.insert("STW_SETTINGS_OVERRIDES", m_home.filePath("server/Settings.loopback.json"));
        environment.insert("STW_KEYCHAIN", "file"); // under the temporary home, never the desktop's keychain
        // What the program hands to the desktop is written to a file of the home (desktopOpened), never opened.
        environment.insert("STW_DESKTOP_OPEN_LOG", m_home.filePath("desktop-opened.txt"));
        addEnvironment(environment);
        m_options.program = QStringLiteral(STW_PROGRAM);
        m_options.arguments = QStringList{"--device", device(), "--data-dir", m_home.filePath("app")};
        m_options.environment = environment;
        m_options.ownProcessGroup = ownProcessGroup();

        m_shots = QStringLiteral(STW_E2E_SCREENSHOTS "/") + screenshotFolder();
        QDir(m_shots).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_shots));
        ASSERT_TRUE(m_driver.start(m_options)) << m_driver.error().toStdString();
    }

    void TearDown() override
    {
        m_driver.stop();
        m_server.stop();
        if (qEnvironmentVariableIntValue("STW_UPDATE_UI_REFERENCES") == 1 && !referenceFolder().isEmpty()) {
            // Other tests keep theirs in the same folder: only this test's files are replaced.
            const QString kept = QStringLiteral(STW_TEST_SOURCE_DIR "/e2e/screenshots/") + referenceFolder();
            QDir().mkpath(kept);
            for (const QString& name : QDir(m_shots).entryList({"*.png"}, QDir::Files)) {
                QFile::remove(kept + "/" + name);
                QFile::copy(m_shots + "/" + name, kept + "/" + name);
            }
        }
    }

    // A second start of the program with `arguments`, on the first one's data folder (which the first one holds:
    // only a hand-over to it can follow).
    SecondStart startAgain(const QStringList& arguments)
    {
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        for (const QString& key : m_options.environment.keys())
            environment.insert(key, m_options.environment.value(key));
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(STW_PROGRAM), QStringList{"--data-dir", m_home.filePath("app")} + arguments);
        SecondStart result;
        if (!second.waitForFinished(60000)) {
            second.kill();
            second.waitForFinished(10000);
            result.output = QStringLiteral("(still running after 60 s) ");
        } else {
            result.exitCode = second.exitCode();
        }
        result.output += QString::fromLocal8Bit(second.readAll());
        return result;
    }

    // Replays scenarios/<name>.scenario; a failure names the step and shows the program's output.
    void replay(const char* name)
    {
        const e2e::Scenario scenario
            = e2e::Scenario::load(QStringLiteral(STW_TEST_SOURCE_DIR "/e2e/scenarios/") + QLatin1String(name) + ".scenario");
        ASSERT_TRUE(scenario.error.isEmpty()) << name << ": " << scenario.error.toStdString();
        QString failure;
        QStringList log;
        const bool passed = e2e::runScenario(m_driver, scenario, m_shots, &failure, [&](const QString& l) { log << l; });
        // What the screen showed when the step failed, beside the step's own screenshots.
        if (!passed)
            m_driver.screenshot(m_shots + "/failed-" + QString::fromUtf8(name).replace('/', '-') + ".png");
        ASSERT_TRUE(passed) << name << ": " << failure.toStdString() << "\n" << log.join('\n').toStdString()
                            << "\n--- program output ---\n" << m_driver.programOutput().right(6000).toStdString();
    }

    // Removes the screenshots whose names do not start with `prefix`: the sign-in scenarios' shots are kept by the
    // main end-to-end test, so a test that replays them keeps only its own.
    void keepOnlyScreenshotsStartingWith(const QString& prefix) const
    {
        for (const QString& name : QDir(m_shots).entryList({"*.png"}, QDir::Files))
            if (!name.startsWith(prefix) && !name.startsWith("failed-"))
                QFile::remove(m_shots + "/" + name);
    }

    // The screenshot of a step: the whole screen of the device (a phone 320x480 points, a tablet 768x1024, both
    // at scale 2), not blank.
    void expectScreenshot(const char* file)
    {
        const QImage image(m_shots + "/" + QLatin1String(file));
        ASSERT_FALSE(image.isNull()) << file;
        const bool tablet = device() == QLatin1String("tablet");
        EXPECT_EQ(image.size(), tablet ? QSize(1536, 2048) : QSize(640, 960)) << file;
        const QRgb first = image.pixel(0, image.height() / 2);
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 7)
            for (int x = 0; x < image.width() && !varied; x += 7)
                varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied) << file << " is one colour";
    }

    // An account's data on the server (the demo account's by default): its SQLite file in the server's data
    // folder (the home's "server").
    QString accountFile(const QString& username = QStringLiteral("demo")) const
    {
        const QString id = rowsOf(m_home.filePath("server/server.sqlite"),
                                  "SELECT user_id FROM accounts WHERE username = ?", {username}).value(0);
        return m_home.filePath(QStringLiteral("server/account-%1.sqlite").arg(id));
    }
    // The actions the server applied for the demo account, in order.
    QList<QJsonObject> serverActions() const
    {
        QList<QJsonObject> actions;
        for (const QString& text : rowsOf(accountFile(), "SELECT action FROM action_log ORDER BY seq"))
            actions << QJsonDocument::fromJson(text.toUtf8()).object();
        return actions;
    }
    // How many of the demo account's actions of that name the server applied.
    int serverActionCount(const QString& name) const
    {
        int count = 0;
        for (const QJsonObject& action : serverActions())
            count += action.value("action").toString() == name;
        return count;
    }
    // Whether the demo account's list on the server holds an unarchived item saved from `url`.
    bool serverHasItem(const QString& url) const
    {
        return !rowsOf(accountFile(), "SELECT item_id FROM items WHERE given_url = ? AND status = 0", {url}).isEmpty();
    }
    // The URLs the program handed to the desktop, in order.
    QStringList desktopOpened() const
    {
        QFile file(m_home.filePath("desktop-opened.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }

    // The pages the offline store keeps on disk.
    QStringList savedPages() const
    {
        QStringList pages;
        QDirIterator it(m_home.filePath("app/Library/Application Support/offline"), {"text.html"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            pages << it.next();
        return pages;
    }

    QTemporaryDir m_home;
    LoopbackServer m_server;
    e2e::Driver m_driver;
    e2e::Driver::Options m_options;
    QString m_shots;
};

// A session on the device the test's parameter names ("phone" or "tablet"), its screenshots in that device's
// folder.
class DeviceSession : public Session, public ::testing::WithParamInterface<const char*> {
protected:
    QString device() const override { return QString::fromLatin1(GetParam()); }
    QString screenshotFolder() const override { return device(); }
};

// A second start of the program: the first one's program and environment (Session::startAgain).
class OneProgram : public Session {};

} // namespace e2e
