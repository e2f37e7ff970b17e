#pragma once
// One running instance per user: the first start of the program listens on a local socket; a later start with
// URLs (another app or the desktop opened a URL of one of our schemes, see the .desktop file) hands them to
// the running instance over that socket and ends, instead of starting a second application.
//
//   if (UrlHandoff::handToRunningInstance(UrlHandoff::defaultServerName(), urls))
//       return 0;                                  // the running instance has them
//   UrlHandoff handoff;
//   handoff.listen(UrlHandoff::defaultServerName(), [](const QUrl& url, const QString& source) { ... });
//
// The socket lives in a private folder ("stowly-<uid>", mode 0700, owned by the user) under $XDG_RUNTIME_DIR
// (the temporary folder when there is none) and has mode 0600. A folder that is a link, belongs to another
// user or can be entered by others is refused, by the listener and by a later start alike, so nobody else can
// stand in for the running instance. The listener also checks that the peer runs as the same user. What comes in is
// outside input: one JSON object a line ({"url": "...", "source": "..."}), at most 64 KiB a connection; a line
// that is not such an object or whose URL does not parse is dropped with a log line. A start with nothing to
// hand over sends an empty message: every hand-over brings the running instance to the front. A sender never
// sends more than the listener takes: a longer message is refused before it goes, with an error.
#include <QObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

class UrlHandoff : public QObject {
public:
    using Handler = std::function<void(const QUrl& url, const QString& sourceApplication)>;

    // The most one hand-over may carry.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    UrlHandoff();
    ~UrlHandoff() override;

    static QString defaultServerName();
    // Makes `folder` (mode 0700) when missing; true when it is a real folder of this user that nobody else can
    // enter (a folder of ours with a looser mode is tightened). `error` (optional) says why not.
    static bool ensurePrivateFolder(const QString& folder, QString* error = nullptr);
    // Whether `folder` exists and is private as above (nothing is made or changed).
    static bool isPrivateFolder(const QString& folder, QString* error = nullptr);
    // The folder for a socket at a path someone gave: made (mode 0700) when missing; an existing one is taken as
    // it is when it is a real folder of this user that nobody else can write to, and refused otherwise. An
    // existing folder is never changed.
    static bool prepareSocketFolder(const QString& folder, QString* error = nullptr);

    // What a hand-over of `urls` sends.
    static QByteArray message(const QList<QUrl>& urls, const QString& sourceApplication = {});
    // Connects to a running instance and sends it the URLs (and the source application, where known); with no
    // URLs it only brings that instance to the front. True when one was there and took them. False, with
    // `error`, when nobody listens or the message is longer than the listener takes (nothing is sent then).
    // Blocks for at most `timeoutMs` (before the event loop runs).
    static bool handToRunningInstance(const QString& serverName, const QList<QUrl>& urls,
                                      const QString& sourceApplication = {}, int timeoutMs = 3000,
                                      QString* error = nullptr);

    // Starts listening; false when another instance already listens (or the socket cannot be made).
    // A socket left behind by an instance that died is replaced. On this object's thread, each hand-over runs
    // `activate` (when given), then the handler for each of its URLs.
    bool listen(const QString& serverName, Handler handler, std::function<void()> activate = {});
    bool isListening() const;
    void close();

    // Whether the process at the other end of a local socket runs as this user (Linux: SO_PEERCRED).
    static bool peerIsSameUser(QLocalSocket* socket);

    // Parses what a peer sent; exposed for tests of bad input.
    static QList<QPair<QUrl, QString>> parseMessage(const QByteArray& data);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
