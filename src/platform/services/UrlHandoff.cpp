/*
 * Passes URLs from a newly started program to an instance already running, over a local socket
 * that carries one JSON object per line. The sender checks the socket's folder, connects, writes
 * and disconnects, blocking with timeouts. The receiver works from signals: it collects a
 * connection's bytes until the peer disconnects, and only then parses them and calls the handlers.
 * Both ends insist on a folder that belongs to the user and is closed to others, and both apply
 * the same size limit.
 */
#include "platform/services/UrlHandoff.h"

#include "platform/foundation/Log.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxMessage = UrlHandoff::kMaxMessageBytes;

} // namespace

bool UrlHandoff::peerIsSameUser(QLocalSocket* socket)
{
#ifdef SO_PEERCRED
    // The kernel supplies these credentials, not the peer's message. If they cannot be had, the
    // peer counts as another user.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

struct UrlHandoff::Impl {
    // Null whenever nothing is listening; otherwise a child of the UrlHandoff object.
    QLocalServer* server = nullptr;
    Handler handler;
    std::function<void()> activate;
};

UrlHandoff::UrlHandoff() : d(std::make_unique<Impl>()) {}

UrlHandoff::~UrlHandoff()
{
    // Closes while d still exists; the base class would delete the child server only after d is
    // gone.
    close();
}

QString UrlHandoff::defaultServerName()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    // The user id keeps users who share the temporary folder apart: for user 1000 and /tmp this
    // gives /tmp/stowly-1000/handoff.socket.
    return dir + QStringLiteral("/stowly-%1/handoff.socket").arg(getuid());
}

namespace {

// Returns false in every case, so a check can report and fail in one return statement; error may
// be null.
bool folderError(const QString& folder, const QString& why, QString* error)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(folder, why);
    return false;
}

// Whether `folder` is a real folder (not a link) of this user whose mode has none of `othersBits`; `what` says
// what those bits would let others do.
bool isOwnFolderWithout(const QString& folder, mode_t othersBits, const QString& what, QString* error)
{
    struct stat info {};
    if (lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return folderError(folder, QString::fromLocal8Bit(std::strerror(errno)), error);
    if (!S_ISDIR(info.st_mode))
        return folderError(folder, QStringLiteral("not a folder (a link or a file)"), error);
    if (info.st_uid != getuid())
        return folderError(folder, QStringLiteral("belongs to another user"), error);
    // With othersBits 077 a folder of mode 0755 fails, as 0755 & 077 is 055, and the text shows
    // "mode 755". With 022 the same folder passes, as no write bit is set for group or others.
    if ((info.st_mode & othersBits) != 0)
        return folderError(folder, QStringLiteral("others may %1 (mode %2)").arg(what).arg(info.st_mode & 0777, 3, 8, QLatin1Char('0')),
                           error);
    return true;
}

} // namespace

bool UrlHandoff::isPrivateFolder(const QString& folder, QString* error)
{
    return isOwnFolderWithout(folder, 077, QStringLiteral("enter it"), error);
}

bool UrlHandoff::ensurePrivateFolder(const QString& folder, QString* error)
{
    const QByteArray path = QFile::encodeName(folder);
    // Makes one level only, so the parent must exist. A folder that is already there goes on to
    // the checks below.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return folderError(folder, QString::fromLocal8Bit(std::strerror(errno)), error);
    struct stat info {};
    if (lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
        && (info.st_mode & 077) != 0)
        chmod(path.constData(), 0700); // our own folder left too open: tighten it
    // Looks at the folder afresh, so a chmod that failed or was skipped, as for a link or another
    // user's folder, shows up here.
    return isPrivateFolder(folder, error);
}

bool UrlHandoff::prepareSocketFolder(const QString& folder, QString* error)
{
    if (mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
        return isPrivateFolder(folder, error);
    if (errno != EEXIST)
        return folderError(folder, QString::fromLocal8Bit(std::strerror(errno)), error);
    // Unlike ensurePrivateFolder this leaves an existing folder's mode alone and only asks that
    // others cannot write: 0755 is accepted, 0775 is refused.
    return isOwnFolderWithout(folder, 022, QStringLiteral("write to it"), error);
}

QByteArray UrlHandoff::message(const QList<QUrl>& urls, const QString& sourceApplication)
{
    QByteArray message;
    for (const QUrl& url : urls) {
        QJsonObject line{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
        if (!sourceApplication.isEmpty())
            line.insert(QStringLiteral("source"), sourceApplication);
        // Compact JSON escapes line breaks inside strings, so the newline can only mean the end of
        // an object. An empty URL list gives an empty message.
        message += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return message;
}

// The timeout applies to each wait separately, so the call can block for up to three times
// timeoutMs. True means the bytes were sent, not that the other program accepted the URLs.
bool UrlHandoff::handToRunningInstance(const QString& serverName, const QList<QUrl>& urls,
                                       const QString& sourceApplication, int timeoutMs, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray text = message(urls, sourceApplication);
    if (text.size() > kMaxMessage)
        return fail(QStringLiteral("the links are too long to hand over (%1 bytes; at most %2)")
                        .arg(text.size())
                        .arg(kMaxMessage));
    // Only a socket in a private folder of ours can be the running instance.
    QString folderError;
    if (!isPrivateFolder(QFileInfo(serverName).absolutePath(), &folderError)) {
        // A missing folder is the ordinary case of no instance running and is not logged; a folder
        // that exists but fails the check is.
        if (QFileInfo::exists(QFileInfo(serverName).absolutePath()))
            qCWarning(lcPlatform) << "URL hand-off: not handing URLs over:" << folderError;
        return fail(folderError);
    }
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return fail(QStringLiteral("nothing listens at %1").arg(serverName));
    socket.write(text);
    // An empty message has nothing to wait for, and waitForBytesWritten would report that as a
    // failure.
    if (!text.isEmpty() && !socket.waitForBytesWritten(timeoutMs))
        return fail(QStringLiteral("the running program took nothing: %1").arg(socket.errorString()));
    // Bytes still pending are written before the socket closes. The disconnect also marks the end
    // of the message for the receiver.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

QList<QPair<QUrl, QString>> UrlHandoff::parseMessage(const QByteArray& data)
{
    QList<QPair<QUrl, QString>> out;
    // Each line stands alone, so a bad one is dropped and the rest still count. The piece after
    // the final newline is empty and is skipped without a warning.
    for (const QByteArray& raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        const QJsonValue urlValue = doc.isObject() ? doc.object().value(QStringLiteral("url")) : QJsonValue();
        const QUrl url = urlValue.isString() ? QUrl(urlValue.toString(), QUrl::StrictMode) : QUrl();
        // A relative text such as "a/b" can be a valid QUrl, hence the separate demand for a
        // scheme.
        if (!url.isValid() || url.scheme().isEmpty()) {
            qCWarning(lcPlatform) << "URL hand-off: dropping a line that is not a URL message";
            continue;
        }
        const QJsonValue source = doc.object().value(QStringLiteral("source"));
        out.append({url, source.isString() ? source.toString() : QString()});
    }
    return out;
}

bool UrlHandoff::listen(const QString& serverName, Handler handler, std::function<void()> activate)
{
    // Ends an earlier listen first, so calling again replaces the server and both callbacks.
    close();
    d->handler = std::move(handler);
    d->activate = std::move(activate);
    QString folderError;
    if (!ensurePrivateFolder(QFileInfo(serverName).absolutePath(), &folderError)) {
        qCWarning(lcPlatform) << "URL hand-off: cannot listen:" << folderError;
        return false;
    }
    // A socket with a listener is a running instance. (Listening would silently take the name over: with
    // access options Qt makes the socket elsewhere and renames it into place.) A socket file without a
    // listener is what an instance that died leaves behind; it is replaced.
    {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        if (probe.waitForConnected(500))
            return false;
    }
    // Must come after the probe: removing the file earlier would cut a live instance off from new
    // senders.
    QLocalServer::removeServer(serverName);
    d->server = new QLocalServer(this);
    // Has to be set before listen(), which applies the access options when it creates the socket.
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!d->server->listen(serverName)) {
        qCWarning(lcPlatform) << "URL hand-off: cannot listen:" << d->server->errorString();
        delete d->server;
        d->server = nullptr;
        return false;
    }
    // Qt makes the socket 0700 for the user; reading and writing is all a peer needs.
    ::chmod(QFile::encodeName(d->server->fullServerName()).constData(), 0600);
    connect(d->server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket* socket = d->server->nextPendingConnection()) {
            if (!peerIsSameUser(socket)) {
                qCWarning(lcPlatform) << "URL hand-off: refusing a peer of another user";
                socket->abort();
                socket->deleteLater();
                continue;
            }
            struct Incoming {
                QByteArray data;
                bool overflow = false;
            };
            // Shared by the two slots below and freed with the socket's connections.
            auto buffer = std::make_shared<Incoming>();
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                if (buffer->overflow)
                    return;
                buffer->data += socket->readAll();
                if (buffer->data.size() > kMaxMessage) {
                    qCWarning(lcPlatform) << "URL hand-off: message too long, dropped";
                    // Set before abort(), which can run the disconnected slot at once; that slot
                    // reads the flag to discard the message.
                    buffer->overflow = true;
                    buffer->data.clear();
                    socket->abort();
                }
            });
            // A callback may delete the UrlHandoff object, so the pointer is checked again before
            // each use after one has run.
            QPointer<UrlHandoff> self(this);
            connect(socket, &QLocalSocket::disconnected, socket, [self, socket, buffer] {
                if (!buffer->overflow)
                    buffer->data += socket->readAll();
                socket->deleteLater();
                if (!self || buffer->overflow || buffer->data.size() > kMaxMessage)
                    return;
                // Runs before parsing, so a message without any usable URL still activates the
                // program.
                if (self->d->activate)
                    self->d->activate();
                for (const auto& [url, source] : parseMessage(buffer->data))
                    if (self && self->d->handler)
                        self->d->handler(url, source);
            });
        }
    });
    return true;
}

bool UrlHandoff::isListening() const
{
    return d->server && d->server->isListening();
}

void UrlHandoff::close()
{
    // Deleting the server also deletes the accepted sockets, which are its children. Resetting the
    // pointer makes a second close() harmless; the callbacks stay until the next listen().
    if (d->server) {
        d->server->close();
        delete d->server;
        d->server = nullptr;
    }
}
