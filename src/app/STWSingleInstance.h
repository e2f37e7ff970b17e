#pragma once
// One running program per user. The program's main asks `start` with the positional arguments of its command
// line (the URLs the desktop passes, see the .desktop file's %u) before it makes any screen:
//
//   const STWStartDecision start = STWSingleInstance::start(parser.positionalArguments());
//   if (start.outcome == STWStartDecision::BadArguments) { fputs(qPrintable(start.error + "\n"), stderr); return 2; }
//   if (start.outcome == STWStartDecision::HandedOver) return 0;          // the running program has them
//   ... launch with start.urls.value(0) as the launch URL, then, once launched:
//   ui::Application::sharedApplication().listenForHandedURLs(STWSingleInstance::serverName());
//
// Every positional argument must be a URL of one of the application's own schemes; anything else is refused
// with a message naming it, before anything reaches a running program.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct STWStartDecision {
    enum Outcome { Launch, HandedOver, BadArguments };
    Outcome outcome = Launch;
    QList<QUrl> urls;   // Launch: the URLs to launch with (the first is the launch URL)
    QString error;      // BadArguments: what was wrong, for the terminal
};

class STWSingleInstance {
public:
    // The hand-over socket: <runtime dir>/stowly-<uid>/handoff.socket.
    static QString serverName();

    // Hands URLs to a running program when there is one; else says to launch (with them). `socketPath` empty:
    // serverName().
    static STWStartDecision start(const QStringList& positionalArguments, const QString& socketPath = {},
                                  const QString& sourceApplication = {});
};
