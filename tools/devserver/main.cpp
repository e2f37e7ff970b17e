// The `devserver` program: runs the loopback product server until interrupted, so the application can be
// pointed at it.
//   devserver [--port N] [--data-dir DIR] [--seed-account user:password[:items]]... [--demo]
//             [--demo-account user:password] [--empty-account user:password] [--slow-page-ms N]
//             [--demo-services] [--service-keys FILE]
#include "DevServer.h"
#include "ServiceFake.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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

    // The demo's pictures are drawn with QPainter, text included (a friend's initial on its avatar), which needs
    // the font database of a GUI application: one on the offscreen platform, which never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("devserver");
    QCommandLineParser parser;
    parser.setApplicationDescription("Loopback product server for trying and testing the application.");
    parser.addHelpOption();
    parser.addOption({"port", "Port to listen on (0: any free port).", "port", "0"});
    parser.addOption({"data-dir", "Folder holding the server's data (default: a temporary folder).", "dir"});
    parser.addOption({"seed-account", "Account to create: user:password[:items]. May be repeated.", "spec"});
    parser.addOption({"demo", "Serve the demo: an account whose list points at the demo site (under /demo/) and an "
                              "account with an empty list, for the first run and sign-up."});
    parser.addOption({"demo-account", "The demo account with the demo list (default demo:demo).", "user:password",
                      "demo:demo"});
    parser.addOption({"empty-account", "The demo account with an empty list (default newbie:newbie).", "user:password",
                      "newbie:newbie"});
    parser.addOption({"demo-services", "Mount every outside service's loopback fake under /svc/<name>/ and point the "
                                       "application's settings at them (/svc/ lists what each received)."});
    parser.addOption({"service-keys", "A JSON file with your own application's keys at the real services (for "
                                      "example TumblrConsumerKey and TumblrConsumerSecret), passed on to the application "
                                      "with the other settings; other members are ignored.", "file"});
    parser.addOption({"slow-page-ms", "How long the demo site's slow page takes to answer (default 1500).", "ms", "1500"});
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
    bool slowOk = false;
    const int slowMs = parser.value("slow-page-ms").toInt(&slowOk);
    if (!slowOk || slowMs < 0) {
        fprintf(stderr, "devserver: invalid --slow-page-ms \"%s\"\n", qPrintable(parser.value("slow-page-ms")));
        return 2;
    }
    server.setSlowPageDelay(slowMs);

    // user:password[:items] -> the account (made when missing); false after printing why.
    auto ensureAccount = [&](const QString& option, const QString& spec, bool withItems, QString* user, int* items) {
        const QStringList parts = spec.split(':');
        if (parts.size() < 2 || parts.size() > (withItems ? 3 : 2) || parts[0].isEmpty() || parts[1].isEmpty()) {
            fprintf(stderr, "devserver: --%s wants user:password%s, not \"%s\"\n", qPrintable(option),
                    withItems ? "[:items]" : "", qPrintable(spec));
            return false;
        }
        if (server.accessToken(parts[0]).isEmpty() && server.addAccount(parts[0], parts[1]).isEmpty()) {
            fprintf(stderr, "devserver: cannot create the account %s: %s\n", qPrintable(parts[0]),
                    qPrintable(server.errorString()));
            return false;
        }
        *user = parts[0];
        *items = parts.size() == 3 ? parts[2].toInt() : 0;
        return true;
    };
    for (const QString& spec : parser.values("seed-account")) {
        QString user;
        int items = 0;
        if (!ensureAccount("seed-account", spec, true, &user, &items))
            return 2;
        const int added = items > 0 ? server.seedItems(user, items) : 0;
        fprintf(stderr, "devserver: account %s (%d items added)\n", qPrintable(user), added);
    }
    if (parser.isSet("demo")) {
        QString user, empty;
        int unused = 0;
        if (!ensureAccount("demo-account", parser.value("demo-account"), false, &user, &unused)
            || !ensureAccount("empty-account", parser.value("empty-account"), false, &empty, &unused))
            return 2;
        // A data folder kept from an earlier run already holds the demo list.
        const int added = server.items(user).isEmpty() ? server.seedDemo(user) : 0;
        fprintf(stderr, "devserver: demo account %s (%d items added), empty account %s, demo site %s/demo/\n",
                qPrintable(user), added, qPrintable(empty), qPrintable(server.baseUrl()));
        // Made-up accounts on the loopback: tests of this program read what it holds in memory at /inspect/.
        server.setInspectable(true);
    }

    if (parser.isSet("demo-services")) {
        const int mounted = server.mountDemoServices();
        fprintf(stderr, "devserver: %d outside service fake%s under %s/svc/ (that page lists what each received)\n",
                mounted, mounted == 1 ? "" : "s", qPrintable(server.baseUrl()));
        for (const auto& [name, signIn] : server.serviceSignIns())
            fprintf(stderr, "devserver:   %s at %s/ - sign in with %s\n", qPrintable(name),
                    qPrintable(server.serviceBaseUrl(name)), qPrintable(signIn));
    }

    // The application's settings that name this server's site and the mounted fakes, for $STW_SETTINGS_OVERRIDES,
    // with a developer's own keys for the real services. The file may hold secrets: for this user only.
    QJsonObject settings = server.loopbackSettings();
    if (parser.isSet("service-keys")) {
        QFile keysFile(parser.value("service-keys"));
        QString error;
        QStringList ignored;
        const QJsonObject keys = keysFile.open(QIODevice::ReadOnly) ? devserver::applicationKeys(keysFile.readAll(), &ignored, &error)
                                                                    : QJsonObject();
        if (!keysFile.isOpen() || !error.isEmpty()) {
            fprintf(stderr, "devserver: --service-keys: %s\n",
                    qPrintable(keysFile.isOpen() ? error : "cannot read " + parser.value("service-keys")));
            return 2;
        }
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            settings.insert(it.key(), it.value());
        fprintf(stderr, "devserver: service keys passed on: %s%s\n", qPrintable(keys.keys().join(", ")),
                ignored.isEmpty() ? "" : qPrintable("; ignored: " + ignored.join(", ")));
    }
    const QString overrides = server.dataDirectory() + "/Settings.loopback.json";
    QFile out(overrides);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(QJsonDocument(settings).toJson());
    }
    out.close(); // written now: the server runs until stopped, and the application reads the file meanwhile

    fprintf(stderr, "devserver: the mails it sends (address confirmation links) are listed at %s/mail/\n",
            qPrintable(server.baseUrl()));
    fprintf(stderr, "devserver: API base %s, text service %s, data in %s\n", qPrintable(server.apiBaseUrl()),
            qPrintable(server.textServiceUrl()), qPrintable(server.dataDirectory()));
    fprintf(stderr, "devserver: point the application here with STW_API_BASE_URL=%s STW_TEXT_SERVICE_URL=%s "
                    "STW_SETTINGS_OVERRIDES=%s\n",
            qPrintable(server.apiBaseUrl()), qPrintable(server.textServiceUrl()), qPrintable(overrides));
    printf("%s\n", qPrintable(server.baseUrl()));
    fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
