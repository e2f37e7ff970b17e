/*
 * Drives the running program from outside over a local socket: a client sends one JSON object per
 * line and gets one JSON line back for each. The server half prepares the socket path, turns away
 * peers of another user and hands each accepted connection to its own session. A session cuts the
 * bytes into lines, queues them and runs one request at a time; the next starts only when the
 * current one calls its reply. Each path through a command therefore has to reply exactly once.
 * Commands that wait do so with single-shot timers and closures that hold themselves alive until
 * they have answered.
 */
#include "app/STWAutomationServer.h"

#include "app/AutomationTouches.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Reachability.h"
#include "platform/app/Application.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/UrlHandoff.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace {

// Bounds the bytes held for a line whose newline has not come yet; whole lines are taken out of
// the buffer before the comparison.
constexpr qint64 kMaxRequestLine = 1024 * 1024;
constexpr int kDefaultWaitMs = 10000;
// Serves both `wait` and the drawn check before a screenshot. The pause starts after a check has
// finished, so the real period is this plus the time the check took.
constexpr int kConditionCheckMs = 50;
constexpr int kScreenshotFrameMs = 100;
// With a frame of 100 ms, a screen that never stops changing is captured about fifteen times
// before the last image is taken as it is.
constexpr int kScreenshotSettleMs = 1500;
constexpr int kScreenshotDrawnMs = 5000;

} // namespace

// `server` is null whenever nothing listens: `close` and a failed `listen` both reset it, and
// `isListening` relies on that.
struct STWAutomationServer::Impl {
    QLocalServer* server = nullptr;
};

STWAutomationServer::STWAutomationServer() : d(std::make_unique<Impl>()) {}

// Closes here, while `d` still exists: the QObject base would delete the child server only after
// the members are gone.
STWAutomationServer::~STWAutomationServer()
{
    close();
}

// Accepts the path as the argument after the option or joined to it by "=". The first match wins,
// and only the first "=" is cut off, so a path may contain one itself. An option that stands last
// with no value matches neither form and gives an empty path, the same as no option.
QString STWAutomationServer::socketPathFromArguments(const QStringList& arguments)
{
    const QString option = QString::fromLatin1(kOption);
    // Starts at 1 because argument 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == option && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].startsWith(option + u'='))
            return arguments[i].mid(option.size() + 1);
    }
    return {};
}

bool STWAutomationServer::isListening() const
{
    return d->server && d->server->isListening();
}

// May be called at any time, also twice. Sessions already open go on: each has taken its socket
// away from the server and ends when its client disconnects.
void STWAutomationServer::close()
{
    if (d->server) {
        // Read before closing, because QLocalServer forgets its name in `close`.
        const QString path = d->server->fullServerName();
        d->server->close();
        delete d->server;
        d->server = nullptr;
        QFile::remove(path);
    }
}

namespace automation {

// One client: reads request lines and answers them one at a time, in order.
class AutomationSession : public QObject {
public:
    // A session has no parent and nobody keeps a pointer to it; it lives as long as its
    // connection.
    explicit AutomationSession(QLocalSocket* socket) : m_socket(socket)
    {
        // The socket comes as a child of the server. Taking it over keeps it alive when `close`
        // deletes the server, and ties its end to the session's.
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this] { readLines(); });
        // Deleted on a later turn, since this runs inside a signal of the socket that the session
        // owns.
        connect(socket, &QLocalSocket::disconnected, this, [this] { deleteLater(); });
    }

private:
    // Bytes arrive in arbitrary pieces: after `{"command":"state"}\n{"comm` the first request is
    // queued and `{"comm` stays in the buffer until its rest comes. Cutting happens on bytes,
    // before any decoding, so a character split between two reads is put together again.
    void readLines()
    {
        m_buffer += m_socket->readAll();
        qsizetype newline;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            m_pending.push_back(m_buffer.left(newline));
            m_buffer.remove(0, newline + 1);
        }
        if (m_buffer.size() > kMaxRequestLine) {
            m_buffer.clear();
            // An empty line is not a JSON object, so `handle` refuses it in its turn, after the
            // answers to the requests queued earlier.
            m_pending.push_back(QByteArray()); // answered as a bad request
        }
        runNext();
    }

    // Called after each read and after each answer; it does nothing while a request is under way,
    // which is what keeps the answers in request order.
    void runNext()
    {
        if (m_busy || m_pending.empty())
            return;
        // Set before the turn is posted: more bytes may arrive in between, and their `runNext`
        // must not start a second request.
        m_busy = true;
        const QByteArray line = m_pending.front();
        m_pending.pop_front();
        // The client may disconnect before the turn comes or while a long `wait` runs; the pointer
        // is then null and the answer is dropped.
        QPointer<AutomationSession> self(this);
        // A later turn: the request never runs inside whatever callback delivered the bytes.
        nextTurn([self, line] {
            if (!self)
                return;
            // A command that never replies leaves `m_busy` set and stops this client's queue; one
            // that replies twice sends an extra line and starts the next request too early.
            self->handle(line, [self](const QJsonObject& answer) {
                if (!self)
                    return;
                // Compact JSON escapes line breaks inside strings, so the newline added here is
                // the only one and marks the end of the answer.
                self->m_socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
                self->m_socket->flush();
                self->m_busy = false;
                self->runNext();
            });
        });
    }

    // Picks the command by name. Those that act on the screen go through `whenSettled`; the others
    // start at once. `reply` may be called before this returns or much later, so nothing here may
    // count on the answer having been sent.
    void handle(const QByteArray& line, const Reply& reply)
    {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        // Covers broken JSON as well as valid JSON of another kind, such as an array. An object
        // without a "command" passes here and ends as an unknown command with an empty name.
        if (!doc.isObject()) {
            reply(answerError(QStringLiteral("a request is one JSON object on one line (at most 1 MiB)")));
            return;
        }
        const QJsonObject request = doc.object();
        const QString command = request.value(QStringLiteral("command")).toString();
        if (command == QLatin1String("tap"))
            whenSettled([request, reply] { tap(request, reply); });
        else if (command == QLatin1String("type"))
            type(request, reply);
        else if (command == QLatin1String("eval"))
            whenSettled([request, reply] { eval(request, reply); }); // a script acts like a touch: on a still screen
        else if (command == QLatin1String("wait"))
            wait(request, reply);
        else if (command == QLatin1String("screenshot"))
            screenshot(reply);
        else if (command == QLatin1String("swipe"))
            whenSettled([request, reply] { swipe(request, reply); });
        else if (command == QLatin1String("paste"))
            paste(request, reply);
        else if (command == QLatin1String("minimise") || command == QLatin1String("restore"))
            setMinimised(command == QLatin1String("minimise"), reply);
        else if (command == QLatin1String("state"))
            reply(answerOk(stateName()));
        else if (command == QLatin1String("pick"))
            whenSettled([request, reply] { pick(request, reply); });
        else if (command == QLatin1String("menu"))
            whenSettled([request, reply] { selectionMenu(request, reply); });
        else if (command == QLatin1String("pasteboard"))
            reply(answerOk(Pasteboard::generalPasteboard().string()));
        else if (command == QLatin1String("network"))
            setNetwork(request, reply);
        else
            reply(answerError(QStringLiteral("unknown command \"%1\" (tap, type, eval, wait, screenshot, swipe, paste, "
                                             "pasteboard, minimise, restore, state, network, pick, menu)").arg(command.left(40))));
    }

    static void eval(const QJsonObject& request, const Reply& reply)
    {
        // A missing script returns without a reply from here, so `requiredText`, which is given
        // `reply` for this, must have answered already.
        const std::optional<QString> script = requiredText(request, "script", "eval", reply);
        if (!script)
            return;
        evaluateInFrontPage(*script, [reply](const QJsonObject& answer) {
            if (answer.contains(QStringLiteral("error")))
                reply(answerError(answer.value(QStringLiteral("error")).toString()));
            else
                reply(answerOk(answer.value(QStringLiteral("value"))));
        });
    }

    // Checks the condition now and on a timer until it holds or the deadline passes.
    static void wait(const QJsonObject& request, const Reply& reply)
    {
        // Only strings count: `"label": 5` is the same as no label. The sum below then demands
        // exactly one kind of condition.
        const bool byLabel = request.value(QStringLiteral("label")).isString();
        const bool byScript = request.value(QStringLiteral("script")).isString();
        const bool byShown = request.value(QStringLiteral("shown")).isString();
        if (int(byLabel) + int(byScript) + int(byShown) != 1) {
            reply(answerError(QStringLiteral("wait needs one of \"label\" (and optional \"text\" or \"gone\"), \"script\" "
                                             "or \"shown\"")));
            return;
        }
        // A "timeout" that is absent or not an integer gives the default.
        const int timeout = request.value(QStringLiteral("timeout")).toInt(kDefaultWaitMs);
        // Clamped to 0 to 600000 ms: -5 becomes 0 and 900000 becomes ten minutes. With 0 the
        // condition is still tested once, because each check looks at the condition before the
        // deadline. The closures share the one timer, so repeating a check does not extend it.
        auto deadline = std::make_shared<QDeadlineTimer>(qBound(0, timeout, 600000));
        // Holds the check that will be run repeatedly. The closure stored in it captures `check`
        // itself, a deliberate cycle that outlives this call; assigning null to the function
        // breaks it, and every ending has to do so.
        auto check = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakCheck = check;
        auto again = [weakCheck] {
            // The timer holds only a weak reference, so a pending tick does not prolong a finished
            // wait. While it runs, `c` keeps the function object alive even if the check clears
            // itself.
            QTimer::singleShot(kConditionCheckMs, qApp, [weakCheck] {
                if (auto c = weakCheck.lock())
                    (*c)();
            });
        };
        // Replies before clearing: this lambda can itself be a capture of the closure being
        // destroyed, so `reply` and `check` must not be touched after that.
        auto timedOut = [check, reply](const QString& what) {
            reply(answerError(QStringLiteral("timed out waiting for %1").arg(what)));
            *check = nullptr; // ends the cycle
        };
        if (byShown) {
            const QString shown = request.value(QStringLiteral("shown")).toString();
            *check = [check, deadline, shown, reply, again, timedOut] {
                // The text must match exactly and the view's centre must be in sight; a matching
                // view scrolled out of sight does not end the wait.
                if (findFrontMost([&](const ui::ViewPtr& v) { return textOf(*v) == shown && centreIsInSight(v); })) {
                    reply(answerOk());
                    *check = nullptr;
                } else if (deadline->hasExpired()) {
                    timedOut(QStringLiteral("\"%1\" to show in sight").arg(shown));
                } else {
                    again();
                }
            };
        } else if (byLabel) {
            const QString label = request.value(QStringLiteral("label")).toString();
            const QJsonValue text = request.value(QStringLiteral("text"));
            const bool gone = request.value(QStringLiteral("gone")).toBool(); // until no such view shows
            *check = [check, deadline, label, text, gone, reply, again, timedOut] {
                const auto view = viewLabelled(label);
                // With "gone" set, "text" plays no part: the view has to disappear, whatever it
                // shows.
                if (gone && !view) {
                    reply(answerOk());
                    *check = nullptr;
                    return;
                }
                // Without "text" the view's presence is enough. The answer carries what the view
                // shows, so the client need not ask again.
                if (!gone && view && (!text.isString() || textOf(*view) == text.toString())) {
                    reply(answerOk(textOf(*view)));
                    *check = nullptr;
                    return;
                }
                if (deadline->hasExpired()) {
                    const QString what = gone ? QStringLiteral("the view labelled \"%1\" to go").arg(label)
                                         : text.isString() ? QStringLiteral("\"%1\" to show \"%2\"").arg(label, text.toString())
                                                           : QStringLiteral("a view labelled \"%1\"").arg(label);
                    // Adds what the view shows instead, for example: timed out waiting for "Save"
                    // to show "Done" (it shows "Wait").
                    timedOut(what + (view ? QStringLiteral(" (it shows \"%1\")").arg(textOf(*view)) : QString()));
                    return;
                }
                again();
            };
        } else {
            const QString script = request.value(QStringLiteral("script")).toString();
            *check = [check, deadline, script, reply, again, timedOut] {
                // The page answers later, and the next check is scheduled only from that answer,
                // so two evaluations of one wait never overlap.
                evaluateInFrontPage(script, [check, deadline, script, reply, again, timedOut](const QJsonObject& answer) {
                    const QJsonValue value = answer.value(QStringLiteral("value"));
                    // Close to JavaScript's idea of true: null, false, 0 and "" do not hold, while
                    // "0" and an empty array do. An error counts as "not yet", so a script may
                    // refer to something the page has still to define.
                    const bool holds = !answer.contains(QStringLiteral("error")) && !value.isNull()
                                       && value != QJsonValue(false) && value != QJsonValue(0)
                                       && value != QJsonValue(QString());
                    if (holds) {
                        reply(answerOk(value));
                        *check = nullptr;
                    } else if (deadline->hasExpired()) {
                        timedOut(QStringLiteral("the script to hold: %1").arg(script.left(200)));
                    } else {
                        again();
                    }
                });
            };
        }
        // The cycle keeps itself alive through `check` until it ends.
        (*check)();
    }

    // Text on the general pasteboard, as if the user copied it in another program.
    static void paste(const QJsonObject& request, const Reply& reply)
    {
        const std::optional<QString> text = requiredText(request, "text", "paste", reply);
        if (!text)
            return;
        Pasteboard::generalPasteboard().setString(*text);
        reply(answerOk());
    }

    // The program's network as the device reports it: "none", "wifi" or "wwan" fixes it (the change is posted as a
    // real one would be, so the program reacts as on a device losing or finding its connection); "system" gives
    // it back to the desktop's own network state. Answers the status in force afterwards.
    static void setNetwork(const QJsonObject& request, const Reply& reply)
    {
        const std::optional<QString> status = requiredText(request, "status", "network", reply);
        if (!status)
            return;
        Reachability* reachability = Reachability::reachabilityForInternetConnection();
        if (*status == QLatin1String("none"))
            reachability->setStatusForTesting(NotReachable);
        else if (*status == QLatin1String("wifi"))
            reachability->setStatusForTesting(ReachableViaWiFi);
        else if (*status == QLatin1String("wwan"))
            reachability->setStatusForTesting(ReachableViaWWAN);
        else if (*status == QLatin1String("system"))
            reachability->clearStatusForTesting();
        else {
            // Reached before any status was changed, so a mistyped name leaves the network as it
            // was.
            reply(answerError(QStringLiteral("network needs \"status\": none, wifi, wwan or system")));
            return;
        }
        // The desktop's state is read back on a later main turn: answer after it.
        QTimer::singleShot(0, qApp, [reply, reachability] {
            // Reports the status read back, not the one asked for: after "system" the client
            // learns what the desktop has.
            const NetworkStatus now = reachability->currentReachabilityStatus();
            reply(answerOk(now == NotReachable       ? QStringLiteral("none")
                           : now == ReachableViaWiFi ? QStringLiteral("wifi")
                                                     : QStringLiteral("wwan")));
        });
    }

    // The application's state: "active", "inactive" or "background".
    static QString stateName()
    {
        const ApplicationState state = ui::Application::sharedApplication().applicationState();
        return state == ApplicationState::Background ? QStringLiteral("background")
               : state == ApplicationState::Active   ? QStringLiteral("active")
                                                     : QStringLiteral("inactive");
    }

    // Minimises or restores the screen's window, as the user does; the application goes to the background or
    // comes back through its window's events. Answers the state it is in then.
    static void setMinimised(bool minimised, const Reply& reply)
    {
        // The state is read in the same turn, right after the window call, and success depends on
        // it: "minimise" needs Background, "restore" needs Active, and Inactive is not enough for
        // either. The error names the state found.
        QWidget* window = ui::Screen::main().widget();
        if (minimised)
            window->showMinimized();
        else
            window->showNormal();
        const ApplicationState state = ui::Application::sharedApplication().applicationState();
        const bool reached = minimised ? state == ApplicationState::Background : state == ApplicationState::Active;
        const QString name = stateName();
        if (reached)
            reply(answerOk(name));
        else
            reply(answerError(QStringLiteral("the application is %1 after the window was %2").arg(name, minimised ? "minimised" : "restored")));
    }

    // The web engine paints a page change a few frames later, later still on a busy machine: the front page is
    // asked for two animation frames and the capture waits until it has drawn them (5 s at most; a hidden page
    // draws none), then the screen is captured until two captures a frame apart agree (a second at most), so a
    // screenshot after a change shows it.
    static void screenshot(const Reply& reply)
    {
        const auto view = frontWebView();
        auto* web = dynamic_cast<ui::WebView*>(view.get());
        // No front web view gives a null `web`, and a hidden page draws no frames; in both cases
        // there is nothing to wait for and only the captures are compared.
        if (!web || web->isPageHidden()) {
            captureSettled(reply);
            return;
        }
        // Asked and checked without waiting on the page: a busy page never holds the main thread here.
        std::weak_ptr<ui::View> weak = view;
        // The flag is put back to false first, or the true left by an earlier screenshot would end
        // the wait at once. The closing 0 makes the script's result a plain number. The answer is
        // ignored: if the script failed, the flag stays unset and the deadline ends the wait.
        evaluateInFrontPage(QStringLiteral("window.__stwDrawn = false; requestAnimationFrame(function () {"
                                           " requestAnimationFrame(function () { window.__stwDrawn = true; }); }); 0"),
                            [weak, reply](const QJsonObject&) {
                                waitUntilDrawn(weak, std::make_shared<QDeadlineTimer>(kScreenshotDrawnMs), reply);
                            });
    }

    // Asks the page for the flag every 50 ms, calling itself with the same deadline, so the limit
    // covers all rounds together.
    static void waitUntilDrawn(const std::weak_ptr<ui::View>& weak, std::shared_ptr<QDeadlineTimer> deadline,
                               const Reply& reply)
    {
        QTimer::singleShot(kConditionCheckMs, qApp, [weak, deadline, reply] {
            // Also stops when another page has come to the front, since the flag would then be
            // read from a page that was never asked to draw. The weak reference lets the page go
            // away during the wait.
            if (!weak.lock() || deadline->hasExpired() || frontWebView() != weak.lock()) {
                captureSettled(reply);
                return;
            }
            evaluateInFrontPage(QStringLiteral("window.__stwDrawn === true"), [weak, deadline, reply](const QJsonObject& answer) {
                // An error or a missing value reads as false and leads to another round.
                if (answer.value(QStringLiteral("value")).toBool())
                    nextTurn([reply] { captureSettled(reply); });
                else
                    waitUntilDrawn(weak, deadline, reply);
            });
        });
    }

    // Compares each capture with the one before. If the first shows A and the next two show B, the
    // second differs and is kept, the third agrees and is sent, about 200 ms after the start.
    static void captureSettled(const Reply& reply)
    {
        auto previous = std::make_shared<QImage>(ui::Screen::main().snapshot());
        auto deadline = std::make_shared<QDeadlineTimer>(kScreenshotSettleMs);
        // The same self-holding cycle as in `wait`: the stored closure captures `step`, and the
        // timer only a weak reference to it.
        auto step = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakStep = step;
        *step = [step, previous, deadline, reply, weakStep] {
            QTimer::singleShot(kScreenshotFrameMs, qApp, [previous, deadline, reply, weakStep] {
                auto self = weakStep.lock();
                const QImage image = ui::Screen::main().snapshot();
                if (image != *previous && !deadline->hasExpired()) {
                    *previous = image;
                    if (self)
                        (*self)();
                    return;
                }
                // Clearing may come before the reply here, unlike in `wait`: the code running is
                // the timer's lambda, which has its own copies of `reply` and `previous`.
                if (self)
                    *self = nullptr; // ends the cycle
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                // Two empty captures compare equal, so a screen that cannot be captured ends the
                // loop after one frame and is reported here.
                if (image.isNull() || !image.save(&buffer, "PNG"))
                    reply(answerError(QStringLiteral("the screen could not be captured")));
                else
                    reply(answerOk(QString::fromLatin1(png.toBase64())));
            });
        };
        (*step)();
    }

    QLocalSocket* m_socket;
    // Bytes after the last newline: the beginning of a request that is not complete yet.
    QByteArray m_buffer;
    std::deque<QByteArray> m_pending;
    // True from taking a line until its answer is written. It belongs to one session, so requests
    // of two clients can overlap.
    bool m_busy = false;
};

} // namespace automation

// Returns false with the reason in `error`, which may be null. A server already listening is
// closed first, so after a failure nothing listens, not even at the earlier path.
bool STWAutomationServer::listen(const QString& socketPath, QString* error)
{
    close();
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (socketPath.isEmpty())
        return fail(QStringLiteral("no socket path was given"));
    // Made absolute because QLocalServer puts a plain name into the temporary folder instead of
    // the current one.
    const QString path = QFileInfo(socketPath).absoluteFilePath();
    QString folderError;
    if (!UrlHandoff::prepareSocketFolder(QFileInfo(path).absolutePath(), &folderError))
        return fail(QStringLiteral("the automation socket's folder cannot be used: %1").arg(folderError));
    {
        // Tells a socket in use from a file left by a program that ended without cleaning up: only
        // the first accepts a connection. This blocks for at most 300 ms.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(300))
            return fail(QStringLiteral("another program already listens at %1").arg(path));
    }
    // Removes such a leftover file, which would make `listen` fail with the address in use. It has
    // to follow the probe, or it would take the path away from a running program.
    QLocalServer::removeServer(path);
    d->server = new QLocalServer(this);
    // Takes effect only when set before `listen`.
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!d->server->listen(path)) {
        // Copied before the server that holds the message is deleted.
        const QString why = d->server->errorString();
        delete d->server;
        d->server = nullptr;
        return fail(QStringLiteral("cannot listen at %1: %2").arg(path, why));
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(d->server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket* socket = d->server->nextPendingConnection()) {
            if (!UrlHandoff::peerIsSameUser(socket)) {
                qCWarning(lcApp) << "automation: refusing a peer of another user";
                socket->abort();
                socket->deleteLater();
                continue;
            }
            new automation::AutomationSession(socket);
        }
    });
    qCInfo(lcApp) << "automation: listening at" << path;
    return true;
}

// Returns true also when no path was given, because automation is then simply not wanted; false
// means it was asked for and could not start.
bool installAutomationServer(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return true;
    // One server for the whole program: a second call with another path moves it there, since
    // `listen` closes the old socket first.
    static STWAutomationServer* server = nullptr;
    if (!server)
        server = new STWAutomationServer; // for the program's life
    QString error;
    if (!server->listen(socketPath, &error)) {
        fprintf(stderr, "stowly: automation: %s\n", qPrintable(error));
        return false;
    }
    return true;
}
