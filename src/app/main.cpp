// The application program: the phone layout unless told otherwise, its data under the user's data folder
// ($XDG_DATA_HOME/stowly, else ~/.local/share/stowly) or the folder given with --data-dir. The server and the
// site addresses come from the settings file, or from $STW_API_BASE_URL, $STW_TEXT_SERVICE_URL and
// $STW_SETTINGS_OVERRIDES (scripts/run sets them for the loopback server).
#include "app/MGNAppDelegate.h"
#include "app/MGNApplication.h"
#include "app/STWAutomationServer.h"
#include "app/STWSingleInstance.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebViewSchemes.h"
#include "sharing/sharers/RLYFacebook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kScreenshotDeadlineMs = 60000;
constexpr int kPaintSettleMs = 800;

// Saves the screen once the start view is ready (or at the deadline), then ends the program: the list or the
// page on top once it reported ready, or the first-run screen once its home view came in.
void scheduleScreenshot(const QString& file, std::weak_ptr<MGNAppDelegate> delegate)
{
    auto taken = std::make_shared<bool>(false);
    auto take = [file, taken] {
        if (*taken)
            return;
        *taken = true;
        const QImage image = ui::Screen::main().snapshot();
        const bool saved = image.save(file);
        std::fprintf(saved ? stdout : stderr, saved ? "Screenshot written to %s\n" : "Cannot write %s\n",
                     qPrintable(file));
        ui::Application::sharedApplication().terminate();
    };
    auto watch = new QTimer(QCoreApplication::instance());
    QObject::connect(watch, &QTimer::timeout, [watch, delegate, take] {
        const auto d = delegate.lock();
        if (!d || !d->startViewIsReady())
            return;
        watch->stop();
        QTimer::singleShot(kPaintSettleMs, take); // the start view's own entrance animation ends first
    });
    watch->start(100);
    QTimer::singleShot(kScreenshotDeadlineMs, take);
}

// The program up to the end of its Qt application object; the exit status.
int runProgram(int& argc, char** argv)
{
    // Before Qt reads anything: where the data lives; the version needs no display; a screenshot needs none.
    QString dataDir;
    bool screenshot = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--version") || arg == QLatin1String("-v")) {
            std::printf("stowly %s\n", STW_VERSION);
            return 0;
        }
        screenshot = screenshot || arg == QLatin1String("--screenshot") || arg.startsWith(QLatin1String("--screenshot="));
        if (arg == QLatin1String("--data-dir") && i + 1 < argc)
            dataDir = QString::fromLocal8Bit(argv[i + 1]);
        else if (arg.startsWith(QLatin1String("--data-dir=")))
            dataDir = arg.mid(11);
    }
    if (!dataDir.isEmpty())
        qputenv("STW_HOME", QDir(dataDir).absolutePath().toUtf8());
    else if (qEnvironmentVariableIsEmpty("STW_HOME") && !qEnvironmentVariableIsEmpty("XDG_DATA_HOME"))
        qputenv("STW_HOME", (qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/stowly")).toUtf8());
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the engine's sandbox refuses to run as root

    // Facebook's sign-on and dialog returns end pages of the application like its own schemes do.
    ui::addWebViewCustomSchemes(RLYFacebook::returnSchemes());
    ui::registerWebViewSchemes();
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("stowly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Stowly"));
    QApplication::setApplicationVersion(QStringLiteral(STW_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves web pages to a reading list and reads them offline."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("device"), QStringLiteral("phone (default), tallphone or tablet."),
                      QStringLiteral("kind")});
    parser.addOption({QStringLiteral("scale"), QStringLiteral("1 or 2 (default) pixels per point."),
                      QStringLiteral("scale")});
    parser.addOption({QStringLiteral("system-version"), QStringLiteral("The system version to report."),
                      QStringLiteral("version")});
    parser.addOption({QStringLiteral("data-dir"),
                      QStringLiteral("Keep the data in this folder (default: $XDG_DATA_HOME/stowly)."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("screenshot"),
                      QStringLiteral("Write the screen to this PNG file once the first page is ready, then quit."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("automation-socket"),
                      QStringLiteral("Serve the automation control socket at this path (for end-to-end tests)."),
                      QStringLiteral("path")});
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A stowly: link to open."), QStringLiteral("[url]"));
    parser.process(qtApp);

    // The kit reads "--name=value"; the options may also come as "--name value".
    QStringList deviceOptions;
    for (const char* name : {"device", "scale", "system-version"})
        if (parser.isSet(QLatin1String(name)))
            deviceOptions << QStringLiteral("--%1=%2").arg(QLatin1String(name), parser.value(QLatin1String(name)));
    if (parser.isSet(QStringLiteral("device"))
        && !QStringList{QStringLiteral("phone"), QStringLiteral("tallphone"), QStringLiteral("tablet")}.contains(
            parser.value(QStringLiteral("device")).toLower())) {
        std::fprintf(stderr, "stowly: --device is phone, tallphone or tablet\n");
        return 2;
    }
    if (parser.isSet(QStringLiteral("scale"))
        && parser.value(QStringLiteral("scale")) != QLatin1String("1") && parser.value(QStringLiteral("scale")) != QLatin1String("2")) {
        std::fprintf(stderr, "stowly: --scale is 1 or 2\n");
        return 2;
    }
    ui::Device::configure(deviceOptions);

    // One program per data folder: a later start on the same folder hands its URLs to the running one (which
    // comes to the front) and ends.
    const QString dataFolder = Paths::home();
    const STWStartDecision start = STWSingleInstance::start(parser.positionalArguments(), dataFolder);
    if (start.outcome == STWStartDecision::BadArguments || start.outcome == STWStartDecision::Refused) {
        std::fprintf(stderr, "%s\n", qPrintable(start.error));
        return start.outcome == STWStartDecision::BadArguments ? 2 : 1;
    }
    if (start.outcome == STWStartDecision::HandedOver)
        return 0;
    if (!installAutomationServer(STWAutomationServer::socketPathFromArguments(QCoreApplication::arguments())))
        return 2;

    QVariantMap launchOptions;
    if (!start.urls.isEmpty())
        launchOptions.insert(UIApplicationLaunchOptionsURLKey, start.urls.first());

    auto delegate = std::make_shared<MGNAppDelegate>();
    AppDelegateServices::setShared(delegate);
    ui::Application& app = ui::Application::sharedApplication();
    app.setDelegate(delegate);
    app.setDesktopEntry(QStringLiteral("stowly")); // resources/desktop/stowly.desktop, its icon
    if (parser.isSet(QStringLiteral("screenshot")))
        scheduleScreenshot(parser.value(QStringLiteral("screenshot")), delegate);
    ui::Screen::main().widget()->show(); // the engine draws only for a shown screen
    MGNApplication::install();
    // URLs handed over by later starts go to the delegate's openURL, once launched.
    QTimer::singleShot(0, [&app, dataFolder] {
        if (!app.listenForHandedURLs(STWSingleInstance::serverName(dataFolder)))
            std::fprintf(stderr, "stowly: cannot listen for links from later starts\n");
    });
    const int status = app.run(launchOptions);
    // The delegate, its windows and their web views go while the Qt application still lives: left to the end of
    // the process (the shared slot is a static), a web view's widgets were torn down after it and the program
    // crashed on its way out of every normal end (a finished authorization request, a terminate signal).
    app.setDelegate(nullptr);
    AppDelegateServices::setShared(nullptr);
    delegate.reset();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const int status = runProgram(argc, argv);
    // The application object is gone and the program's own work is done, but queued work (downloads, image
    // resizing) may still run on worker threads. The process ends here, as a phone ends an app after its
    // will-terminate work: the exit handlers would otherwise tear down the libraries and their objects (image
    // format plugins, the network stack) under those threads, and the program crashed on its way out.
    std::fflush(nullptr);
    std::_Exit(status);
}
