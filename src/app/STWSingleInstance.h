#pragma once
// One running program per data folder: the database, the user defaults, the keychain file and the offline store
// of a folder have one writer. The program's main asks `start` with the positional arguments of its command line
// (the URLs the desktop passes, see the .desktop file's %u) and its data folder before it makes any screen:
//
//   STWStartDecision start = STWSingleInstance::start(parser.positionalArguments(), Paths::home());
//   if (start.outcome == STWStartDecision::BadArguments) { fputs(qPrintable(start.error + "\n"), stderr); return 2; }
//   if (start.outcome == STWStartDecision::Refused) { fputs(qPrintable(start.error + "\n"), stderr); return 1; }
//   if (start.outcome == STWStartDecision::HandedOver) return 0;          // the running program has them
//   ... keep start.lock for the program's life, launch with start.urls.value(0) as the launch URL, then, once
//   launched:
//   ui::Application::sharedApplication().listenForHandedURLs(STWSingleInstance::serverName(Paths::home()));
//
// The first start on a folder holds a lock file in it ("stowly.lock") for its life; a lock whose process has
// ended is taken over. A later start on the same folder hands its URLs to the running program, which comes to
// the front (with no URLs it only comes to the front), and ends; when the running program cannot be reached
// (or the URLs are too long to hand over) the later start ends with a message saying so.
//
// Every positional argument must be a URL of one of the application's own schemes; anything else is refused
// with a message naming it, before anything reaches a running program.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QLockFile;

struct STWStartDecision {
    enum Outcome { Launch, HandedOver, BadArguments, Refused };
    Outcome outcome = Launch;
    QList<QUrl> urls;                // Launch: the URLs to launch with (the first is the launch URL)
    QString error;                   // BadArguments, Refused: what was wrong, for the terminal
    std::shared_ptr<QLockFile> lock; // Launch: the data folder's lock, held while this is kept
};

class STWSingleInstance {
public:
    // How long a later start tries to reach the program that holds the folder's lock (it may still be starting).
    static constexpr int kHandOverWaitMs = 15000;

    // The hand-over socket of the program on `dataFolder`: <runtime dir>/stowly-<uid>/<digest of the folder's
    // path>.socket (short enough for a socket's path, the same for every spelling of the folder).
    static QString serverName(const QString& dataFolder);
    static QString lockFilePath(const QString& dataFolder);

    // Takes the data folder's lock and says to launch; or hands the URLs to the program holding it.
    static STWStartDecision start(const QStringList& positionalArguments, const QString& dataFolder,
                                  const QString& sourceApplication = {});
};
