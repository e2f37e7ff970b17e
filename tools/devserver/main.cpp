// The `devserver` program: runs the loopback product server until interrupted, so the application can be
// pointed at it.
//   devserver [--port N] [--data-dir DIR] [--seed-account user:password[:items]]...
#include "DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Block the stop signals in every thread, then wait for them on this one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("devserver");
    QCommandLineParser parser;
    parser.setApplicationDescription("Loopback product server for trying and testing the application.");
    parser.addHelpOption();
    parser.addOption({"port", "Port to listen on (0: any free port).", "port", "0"});
    parser.addOption({"data-dir", "Folder holding the server's data (default: a temporary folder).", "dir"});
    parser.addOption({"seed-account", "Account to create: user:password[:items]. May be repeated.", "spec"});
    parser.process(app);

    bool portOk = false;
    const int port = parser.value("port").toInt(&portOk);
    if (!portOk || port < 0 || port > 65535) {
        fprintf(stderr, "devserver: invalid port \"%s\"\n", qPrintable(parser.value("port")));
        return 2;
    }

    devserver::DevServer server(parser.value("data-dir"));
    if (!server.start(port)) {
        fprintf(stderr, "devserver: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    for (const QString& spec : parser.values("seed-account")) {
        const QStringList parts = spec.split(':');
        if (parts.size() < 2 || parts.size() > 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
            fprintf(stderr, "devserver: --seed-account wants user:password[:items], not \"%s\"\n", qPrintable(spec));
            return 2;
        }
        QString token = server.accessToken(parts[0]);
        if (token.isEmpty())
            token = server.addAccount(parts[0], parts[1]);
        if (token.isEmpty()) {
            fprintf(stderr, "devserver: cannot create the account %s: %s\n", qPrintable(parts[0]),
                    qPrintable(server.errorString()));
            return 1;
        }
        const int items = parts.size() == 3 ? parts[2].toInt() : 0;
        const int added = items > 0 ? server.seedItems(parts[0], items) : 0;
        fprintf(stderr, "devserver: account %s (%d items added)\n", qPrintable(parts[0]), added);
    }

    fprintf(stderr, "devserver: API base %s, text service %s, data in %s\n", qPrintable(server.apiBaseUrl()),
            qPrintable(server.textServiceUrl()), qPrintable(server.dataDirectory()));
    printf("%s\n", qPrintable(server.baseUrl()));
    fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
