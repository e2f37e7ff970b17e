#pragma once
// The end-to-end driver: starts a program with the automation option (its control socket in a private folder
// of a temporary directory) and drives it over that socket: tap a point or a labelled view, type, evaluate
// script in the front web page, wait until a condition holds, take a screenshot. Every call blocks the caller
// (the test, never the program) until the program answers or the deadline passes; on failure `error()` says why.
#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace e2e {

class Driver {
public:
    struct Options {
        QString program;
        QStringList arguments;
        // The program in a process group of its own (as a desktop session starts it), so that a signal can reach
        // the whole group (`signalProcessGroup`).
        bool ownProcessGroup = false;
        // Added to the driver's own environment (which gets QT_QPA_PLATFORM=offscreen and the web engine's
        // sandbox switch unless these set them).
        QProcessEnvironment environment;
        int startTimeoutMs = 60000;
    };

    Driver();
    ~Driver();

    bool start(const Options& options);
    // Ends the program (terminate, then kill after a grace period).
    void stop();
    bool isRunning() const;
    // The program's exit code once it ended by itself within `timeoutMs`; none while it runs or after a crash.
    std::optional<int> waitForExit(int timeoutMs);
    // Sends `signal` to the program's process group (started with `ownProcessGroup`): the program and the
    // processes it started, such as the web engine's helpers. False when there is no such group.
    bool signalProcessGroup(int signal);
    // Sends `signal` to the program's process alone.
    bool signalProcess(int signal);
    // The program's process id; 0 when it does not run.
    qint64 processId() const;
    QString socketPath() const { return m_socketPath; }
    QString error() const { return m_error; }
    // What the program wrote to stdout and stderr so far: its last 8000 bytes (for failure messages) / all of it.
    QString programOutput();
    QString wholeProgramOutput();

    bool tap(double x, double y);
    bool tapLabel(const QString& label);
    // A touch where the front page's first element matching the CSS selector shows now.
    bool tapPageElement(const QString& selector);
    bool type(const QString& text);
    std::optional<QJsonValue> eval(const QString& script);
    // A view labelled `label` shows (with `text`, when given) / the script's value is truthy.
    bool waitForLabel(const QString& label, const std::optional<QString>& text = std::nullopt, int timeoutMs = 20000);
    bool waitForScript(const QString& script, int timeoutMs = 20000);
    // No view labelled `label` shows any more.
    bool waitForLabelGone(const QString& label, int timeoutMs = 20000);
    // A view showing `text` is in sight (on the screen, not scrolled out of view).
    bool waitForShown(const QString& text, int timeoutMs = 20000);
    bool screenshot(const QString& pngPath);
    // Text onto the program's pasteboard; its window minimised (the program goes to the background) / restored.
    bool paste(const QString& text);
    // A slow drag from one screen point to another (scrolls what is under it).
    bool swipe(double fromX, double fromY, double toX, double toY);
    bool minimise();
    bool restore();
    // The text on the program's pasteboard.
    std::optional<QString> pasteboard();
    // The network as the program's device reports it: "none", "wifi", "wwan", or "system" (the desktop's own).
    bool setNetwork(const QString& status);
    // The program's state: "active", "inactive" or "background"; empty when it did not answer.
    QString state();
    // A touch on the row so titled of the picker showing now.
    bool pick(const QString& title);
    // The front page's menu for its selected text, and its item titled `title`.
    bool chooseInSelectionMenu(const QString& title);

    // One raw request; the answer, or an object with "ok": false and "error" when none came.
    QJsonObject request(const QJsonObject& request, int timeoutMs = 30000);

private:
    bool answered(const QJsonObject& answer);
    // Reads what the program wrote since the last call.
    void drainOutput();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socketPath;
    QProcess m_process;
    QLocalSocket m_socket;
    QByteArray m_buffer;
    QByteArray m_output;
    QString m_error;
    bool m_ownProcessGroup = false;
};

} // namespace e2e
