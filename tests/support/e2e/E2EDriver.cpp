/*
 * Runs a program as a child process and drives it through one local socket, with one line of JSON
 * for a request and one for its answer. start() launches the program and retries the socket until
 * it connects; the command methods then build a request object, pass it to request() and let
 * answered() turn the reply into a bool and the stored error text. Nothing here needs an event
 * loop, because data moves only inside blocking waits. Those waits also collect the program's
 * output in m_output, which failure messages quote.
 */
#include "E2EDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace e2e {

Driver::Driver() = default;

Driver::~Driver()
{
    // May block for about 20 seconds, when the program ignores both the polite and the forced end.
    stop();
}

// Can be called again on the same object, as stop() first ends an earlier program and removes its
// folder. The start timeout counts twice, once for the launch and once for the socket, so the
// default of 60000 ms can become about two minutes. A false return after the launch may leave the
// program running until stop(), the next start() or the destructor.
bool Driver::start(const Options& options)
{
    stop();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/stw-e2e-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    // The program makes (or checks) the private folder itself.
    m_socketPath = m_dir->path() + QStringLiteral("/control/automation.socket");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Comes after the two defaults above, since insert() replaces an existing key and the caller's
    // value has to win.
    for (const QString& key : options.environment.keys())
        environment.insert(key, options.environment.value(key));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_ownProcessGroup = options.ownProcessGroup;
    // The modifier runs in the child before the program is loaded and makes the child's pid its
    // group id, which signalProcessGroup() relies on. The else branch clears the modifier of an
    // earlier start, because m_process is reused.
    if (m_ownProcessGroup)
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    else
        m_process.setChildProcessModifier({});
    m_output.clear();
    m_process.start(options.program, QStringList(options.arguments) << QStringLiteral("--automation-socket") << m_socketPath);
    if (!m_process.waitForStarted(options.startTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(options.program, m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(options.startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("the program ended before its control socket was up:\n%1").arg(programOutput());
            return false;
        }
        if (QFileInfo::exists(m_socketPath)) {
            // The file's existence does not prove that the program accepts connections yet, so a
            // failed attempt is aborted, which returns the socket to its unconnected state for the
            // next round.
            m_socket.connectToServer(m_socketPath);
            if (m_socket.waitForConnected(1000))
                return true;
            m_socket.abort();
        }
        // The program is another process: wait for its output (or a short while) instead of spinning.
        m_process.waitForReadyRead(100);
        m_output += m_process.readAll();
    }
    m_error = QStringLiteral("the control socket did not appear within %1 ms:\n%2").arg(options.startTimeoutMs).arg(programOutput());
    return false;
}

void Driver::stop()
{
    m_socket.abort();
    // Two waits of up to 10000 ms each: the first gives the program time to end by itself, the
    // second lets the killed process be collected.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Removed last, because the running program has its socket in this folder.
    m_dir.reset();
}

bool Driver::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

std::optional<int> Driver::waitForExit(int timeoutMs)
{
    // The state is tested first because waitForFinished() also returns false for a process that
    // has already ended, which would read as a timeout.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
        m_error = QStringLiteral("the program still runs after %1 ms").arg(timeoutMs);
        return std::nullopt;
    }
    if (m_process.exitStatus() != QProcess::NormalExit) {
        m_error = QStringLiteral("the program crashed:\n%1").arg(programOutput());
        return std::nullopt;
    }
    return m_process.exitCode();
}

bool Driver::signalProcessGroup(int signal)
{
    // kill() takes a negative number as a group id, so pid 4200 becomes kill(-4200, signal). The
    // test for pid > 0 matters: with 0 the signal would go to the caller's own group.
    const qint64 pid = processId();
    return m_ownProcessGroup && pid > 0 && ::kill(-pid_t(pid), signal) == 0;
}

bool Driver::signalProcess(int signal)
{
    const qint64 pid = processId();
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

qint64 Driver::processId() const
{
    return m_process.state() == QProcess::NotRunning ? 0 : m_process.processId();
}

void Driver::drainOutput()
{
    // Only a wait moves what the program wrote from its pipe into the process's buffer (the test runs no event
    // loop); a pipe left full would stop the program at its next log line.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0))
        m_output += m_process.readAll();
    // Takes what is left when the loop did not run or stopped early: bytes that an earlier wait
    // had buffered and the last words of a program that has ended.
    m_output += m_process.readAll();
}

QString Driver::programOutput()
{
    drainOutput();
    // The cut counts bytes, so a character of several bytes may be split at the start of the text.
    // Shorter output is returned whole.
    return QString::fromLocal8Bit(m_output.right(8000));
}

QString Driver::wholeProgramOutput()
{
    drainOutput();
    return QString::fromLocal8Bit(m_output);
}

// Sends one request and blocks for one answer line. Failures made here have the same shape as the
// program's own, so answered() treats both alike. Sending and waiting each get timeoutMs, so the
// call can last about twice that.
QJsonObject Driver::request(const QJsonObject& request, int timeoutMs)
{
    auto fail = [](const QString& why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    };
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return fail(QStringLiteral("not connected to the program"));
    // Compact JSON contains no raw newline, as those inside strings are escaped, so the added one
    // marks the end of the request.
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!m_socket.waitForBytesWritten(timeoutMs))
        return fail(QStringLiteral("cannot send to the program: %1").arg(m_socket.errorString()));
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Bytes after the newline stay in m_buffer. With {"ok":true} followed by a newline and
        // {"o, the index is 11, 12 bytes are removed and {"o waits for its remainder.
        const qsizetype newline = m_buffer.indexOf('\n');
        if (newline >= 0) {
            const QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            return doc.isObject() ? doc.object() : fail(QStringLiteral("the program answered something that is not JSON"));
        }
        // Tested after the buffer, so an answer that came with the last read still counts.
        if (deadline.hasExpired())
            return fail(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
        // Short waits, with the program's output read in between (see drainOutput).
        if (!m_socket.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100)))) &&
            m_socket.state() != QLocalSocket::ConnectedState)
            return fail(QStringLiteral("the program closed the connection:\n%1").arg(programOutput()));
        m_buffer += m_socket.readAll();
        drainOutput();
    }
}

bool Driver::answered(const QJsonObject& answer)
{
    // A missing or non-boolean "ok" counts as failure. Success clears m_error, so error()
    // describes the latest command only.
    if (answer.value(QStringLiteral("ok")).toBool()) {
        m_error.clear();
        return true;
    }
    m_error = answer.value(QStringLiteral("error")).toString();
    return false;
}

bool Driver::tap(double x, double y)
{
    return answered(request({{"command", "tap"}, {"x", x}, {"y", y}}));
}

bool Driver::tapLabel(const QString& label)
{
    return answered(request({{"command", "tap"}, {"label", label}}));
}

bool Driver::tapPageElement(const QString& selector)
{
    return answered(request({{"command", "tap"}, {"selector", selector}}));
}

bool Driver::type(const QString& text)
{
    return answered(request({{"command", "type"}, {"text", text}}));
}

std::optional<QJsonValue> Driver::eval(const QString& script)
{
    const QJsonObject answer = request({{"command", "eval"}, {"script", script}});
    if (!answered(answer))
        return std::nullopt;
    // An answer without "result" gives an undefined value inside the optional; an empty optional
    // means that the request failed.
    return answer.value(QStringLiteral("result"));
}

bool Driver::waitForLabel(const QString& label, const std::optional<QString>& text, int timeoutMs)
{
    QJsonObject r{{"command", "wait"}, {"label", label}, {"timeout", timeoutMs}};
    if (text)
        r.insert(QStringLiteral("text"), *text);
    // The socket deadline is 30000 ms longer than the timeout sent along, so the program's own
    // answer about an expired wait can still arrive: 20000 ms there means 50000 ms here.
    return answered(request(r, timeoutMs + 30000));
}

bool Driver::waitForLabelGone(const QString& label, int timeoutMs)
{
    return answered(request({{"command", "wait"}, {"label", label}, {"gone", true}, {"timeout", timeoutMs}}, timeoutMs + 30000));
}

bool Driver::waitForShown(const QString& text, int timeoutMs)
{
    return answered(request({{"command", "wait"}, {"shown", text}, {"timeout", timeoutMs}}, timeoutMs + 30000));
}

bool Driver::waitForScript(const QString& script, int timeoutMs)
{
    return answered(request({{"command", "wait"}, {"script", script}, {"timeout", timeoutMs}}, timeoutMs + 30000));
}

bool Driver::pick(const QString& title)
{
    return answered(request({{"command", "pick"}, {"title", title}}));
}

bool Driver::chooseInSelectionMenu(const QString& title)
{
    return answered(request({{"command", "menu"}, {"title", title}}));
}

bool Driver::screenshot(const QString& pngPath)
{
    const QJsonObject answer = request({{"command", "screenshot"}});
    if (!answered(answer))
        return false;
    const QByteArray png = QByteArray::fromBase64(answer.value(QStringLiteral("result")).toString().toLatin1());
    QFile file(pngPath);
    // The empty check comes first, so a missing image does not create or truncate the file. The
    // size comparison catches a partial write.
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
        m_error = QStringLiteral("cannot write %1").arg(pngPath);
        return false;
    }
    return true;
}

bool Driver::paste(const QString& text)
{
    return answered(request({{"command", "paste"}, {"text", text}}));
}

bool Driver::swipe(double fromX, double fromY, double toX, double toY)
{
    return answered(request({{"command", "swipe"}, {"from", QJsonArray{fromX, fromY}}, {"to", QJsonArray{toX, toY}}}));
}

bool Driver::minimise()
{
    return answered(request({{"command", "minimise"}}));
}

bool Driver::restore()
{
    return answered(request({{"command", "restore"}}));
}

std::optional<QString> Driver::pasteboard()
{
    const QJsonObject answer = request({{"command", "pasteboard"}});
    // Keeps a failed request (no value) apart from an empty pasteboard (an empty string).
    if (!answered(answer))
        return std::nullopt;
    return answer.value("result").toString();
}

bool Driver::setNetwork(const QString& status)
{
    return answered(request({{"command", "network"}, {"status", status}}));
}

QString Driver::state()
{
    const QJsonObject answer = request({{"command", "state"}});
    return answered(answer) ? answer.value(QStringLiteral("result")).toString() : QString();
}

} // namespace e2e
