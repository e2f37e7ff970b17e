// The cold launch of the application to its first painted list rows, with 2,000 saved items, beside its floor:
// the list page bench's bare page (the same rows as a static page, the list page's markup and stylesheet without
// its scripts, in a bare web view the size of the screen) loaded to its first painted frame.
//
// Both are measured as a true cold start: every iteration starts a fresh process (this program again, in a child
// mode) and the clock runs from the start of the process to the line it writes once the rows are painted. A
// fresh process is the honest measure of a launch: the web engine's own start (its helper processes, its
// profile) is most of what a user waits for, and an in-process loop would only time it once. The floor is
// measured the same way, so the engine's start is in both and the ratio shows what our launch path adds. The
// launch child runs the program's own start (the phone and tablet application delegate's launch, the start view,
// the list host with "mobile.html") on a copy of a data folder prepared once: a signed-in account whose database
// holds 2,000 items and that has run before, against the loopback product server. The file cache of the system
// stays warm (dropping it needs the whole machine); a first start after a reboot is slower for both.
//
// Counters: "x_floor" (the launch's mean over the floor's; the floor runs first), "peak_rss_mb" (the process's
// peak resident memory at the first painted rows) and "with_engine_mb" (the resident memory of the process and
// of the engine processes it started, at that moment).
#include "BenchWeb.h"

#include "app/MGNAppDelegate.h"
#include "app/MGNApplication.h"
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/STWUser.h"
#include "devserver/DevServer.h"
#include "platform/app/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sqlite/Database.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebViewSchemes.h"
#include "webapp/MGNAppController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

constexpr int kItems = 2000;
constexpr int kFirstRows = 25; // the rows of the list page's first screen, as the list page bench waits for
constexpr int kChildDeadlineMs = 60000;
constexpr char kUser[] = "bench";

// ---- the child: one cold start ---------------------------------------------------------------------------------

int rowCount(MGNAppController& host)
{
    return host
        .stringByEvaluatingJavaScriptFromString(QStringLiteral("String(document.querySelectorAll('#rows .row').length)"))
        .toInt();
}

// The list page as painted, without its scripts and its signal frame: the floor's page.
bool writeStaticPage(MGNAppController& host, const QString& path)
{
    const QString html =
        bench::staticMarkup(host.stringByEvaluatingJavaScriptFromString(QStringLiteral("document.documentElement.outerHTML")));
    QFile file(path);
    return !html.isEmpty() && file.open(QIODevice::WriteOnly) && file.write("<!DOCTYPE html>\n") > 0
           && file.write(html.toUtf8()) > 0;
}

// Started as "--child=launch [--static-page=<file>]" or "--child=floor --static-page=<file>". Writes
// "painted <peak MB> <with engine MB>" on stdout at the first painted rows, then ends.
int childMain(int argc, char** argv, const QString& mode, const QString& staticPage)
{
    ui::registerWebViewSchemes();
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("stowly"));
    ui::Device::configure(QStringList()); // the program's defaults: a phone at scale 2

    bool ok = false;
    std::shared_ptr<bench::BareWebView> bare;
    std::shared_ptr<MGNAppDelegate> delegate;
    if (mode == QLatin1String("floor")) {
        bare = bench::BareWebView::make();
        ok = bare->loadToPaint(staticPage);
    } else {
        // As the program starts (src/app/main.cpp), without its options and the single-program check.
        delegate = std::make_shared<MGNAppDelegate>();
        AppDelegateServices::setShared(delegate);
        ui::Application& app = ui::Application::sharedApplication();
        app.setDelegate(delegate);
        ui::Screen::main().widget()->show();
        MGNApplication::install();
        app.launch();
        const auto rowsShown = [&] {
            const auto host = delegate->webAppController();
            return host && host->pageReady() && rowCount(*host) >= kFirstRows;
        };
        const auto js = [&](const QString& s) { return delegate->webAppController()->stringByEvaluatingJavaScriptFromString(s); };
        ok = bench::spinUntil(rowsShown, kChildDeadlineMs) && bench::painted(js);
        if (ok && !staticPage.isEmpty())
            ok = writeStaticPage(*delegate->webAppController(), staticPage);
    }
    if (ok)
        std::printf("painted %.1f %.1f\n", bench::peakResidentMegabytes(), bench::residentMegabytesWithChildren());
    else
        std::printf("failed\n");
    std::fflush(stdout);
    // The engine's processes end with ours; nothing of the launch needs to be kept.
    ui::Application::sharedApplication().setDelegate(nullptr);
    AppDelegateServices::setShared(nullptr);
    std::_Exit(ok ? 0 : 1);
}

// ---- the benchmark program -------------------------------------------------------------------------------------

struct ChildReport {
    double ms = 0;
    double peakMB = 0;
    double withEngineMB = 0;
};

struct Launches {
    std::optional<devserver::DevServer> server;
    QString template_;    // the prepared data folder (this program's own home)
    QString staticPage;   // the floor's page
    QTemporaryDir work{QDir::tempPath() + QStringLiteral("/stw-launch-XXXXXX")};
    QString settingsFile; // the site settings that point at the loopback server

    QProcessEnvironment environment(const QString& home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STW_HOME"), home);
        env.insert(QStringLiteral("STW_API_BASE_URL"), server->apiBaseUrl());
        env.insert(QStringLiteral("STW_TEXT_SERVICE_URL"), server->textServiceUrl());
        env.insert(QStringLiteral("STW_SETTINGS_OVERRIDES"), settingsFile);
        return env;
    }

    // Starts this program in a child mode with `home` as its data folder; the time to its "painted" line.
    std::optional<ChildReport> run(const QStringList& arguments, const QString& home) const
    {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(arguments);
        child.setProcessEnvironment(environment(home));
        const QString log = qEnvironmentVariable("STW_BENCH_CHILD_LOG");
        child.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log);
        QElapsedTimer clock;
        clock.start();
        child.start();
        const auto answeredOrEnded = [&] { return child.canReadLine() || child.state() == QProcess::NotRunning; };
        const bool answered = bench::spinUntil(answeredOrEnded, kChildDeadlineMs + 10000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const QList<QByteArray> words = answered ? child.readLine().trimmed().split(' ') : QList<QByteArray>();
        if (!child.waitForFinished(20000)) {
            child.kill();
            child.waitForFinished(5000);
        }
        if (words.size() != 3 || words[0] != "painted")
            return std::nullopt;
        return ChildReport{ms, words[1].toDouble(), words[2].toDouble()};
    }

    // A fresh copy of the prepared data folder.
    bool copyTemplate(const QString& to) const
    {
        QDirIterator it(template_, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString target = to + from.mid(template_.size());
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(from, target))
                return false;
        }
        return true;
    }
};

Launches* g_launches = nullptr;
double g_floorMs = 0;

// Runs `arguments` cold `state.iterations()` times, each on a fresh copy of the prepared data folder.
void coldStarts(benchmark::State& state, const QStringList& arguments, double* meanMs)
{
    double totalMs = 0, peak = 0, withEngine = 0;
    int runs = 0;
    for (auto _ : state) {
        QTemporaryDir home(g_launches->work.filePath(QStringLiteral("home-XXXXXX")));
        if (!home.isValid() || !g_launches->copyTemplate(home.path())) {
            state.SkipWithError("the data folder could not be copied");
            return;
        }
        const std::optional<ChildReport> report = g_launches->run(arguments, home.path());
        if (!report) {
            state.SkipWithError("the child did not paint its rows (STW_BENCH_CHILD_LOG=<file> keeps its output)");
            return;
        }
        state.SetIterationTime(report->ms / 1000.0);
        totalMs += report->ms;
        peak += report->peakMB;
        withEngine += report->withEngineMB;
        ++runs;
    }
    if (runs == 0)
        return;
    *meanMs = totalMs / runs;
    state.counters["peak_rss_mb"] = peak / runs;
    state.counters["with_engine_mb"] = withEngine / runs;
}

void BM_ColdStaticRowsToFirstPaint_Floor(benchmark::State& state)
{
    const QString page = QStringLiteral("--static-page=") + g_launches->staticPage;
    coldStarts(state, {QStringLiteral("--child=floor"), page}, &g_floorMs);
}

void BM_ColdLaunchToFirstRows(benchmark::State& state)
{
    double meanMs = 0;
    coldStarts(state, {QStringLiteral("--child=launch")}, &meanMs);
    if (meanMs > 0 && g_floorMs > 0)
        state.counters["x_floor"] = meanMs / g_floorMs;
}

BENCHMARK(BM_ColdStaticRowsToFirstPaint_Floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ColdLaunchToFirstRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The prepared data folder: this program's home with a signed-in account of the loopback server, 2,000 items in
// its database, and one launch run on it (so the program has run before, and the floor's page is written).
bool prepare(Launches& launches)
{
    launches.server.emplace();
    if (!launches.work.isValid() || !launches.server->start()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return false;
    }
    launches.settingsFile = launches.work.filePath(QStringLiteral("Settings.loopback.json"));
    QFile settings(launches.settingsFile);
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write(QJsonDocument(launches.server->loopbackSettings()).toJson()) <= 0)
        return false;
    settings.close();
    const QString token = launches.server->addAccount(kUser, QStringLiteral("secret"));
    STWUser::loggedInUser()->setUsername(kUser);
    STWUser::loggedInUser()->setAccessToken(token);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(true, QStringLiteral("hasFetched"));
    defaults.setObject(QDateTime::currentSecsSinceEpoch(), QStringLiteral("since"));
    defaults.synchronize();

    if (!DataOperationQueue::createAndOpenDatabase(true))
        return false;
    std::atomic<bool> filled = false;
    auto fill = std::make_shared<bench::FillList>(1, kItems);
    fill->setCallback([&filled](const DataOperationPtr&) { filled = true; });
    DataOperationQueue::mainQueue()->addOperation(fill);
    if (!bench::spinUntil([&] { return filled.load(); }, 60000) || !fill->success())
        return false;
    DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    launches.template_ = QDir(qEnvironmentVariable("STW_HOME")).absolutePath();

    const QString folder = launches.work.filePath(QStringLiteral("static"));
    QDir().mkpath(folder + QStringLiteral("/css"));
    QFile::copy(QStringLiteral(STW_BUILD_RESOURCES_DIR "/manifest/cache/css/list.css"),
                folder + QStringLiteral("/css/list.css"));
    launches.staticPage = folder + QStringLiteral("/rows.html");
    if (!launches.run({QStringLiteral("--child=launch"), QStringLiteral("--static-page=") + launches.staticPage},
                      launches.template_)) {
        std::fprintf(stderr, "the first launch did not paint its rows\n");
        return false;
    }
    // The floor shows the same rows as the launch.
    QFile page(launches.staticPage);
    static const QRegularExpression row(QStringLiteral("<article class=\"row[ \"]"));
    const qsizetype rows = page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()).count(row) : 0;
    if (rows < kFirstRows) {
        std::fprintf(stderr, "the floor's page holds %d rows\n", int(rows));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QString mode, staticPage;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--child=")))
            mode = arg.mid(8);
        else if (arg.startsWith(QLatin1String("--static-page=")))
            staticPage = arg.mid(14);
    }
    if (!mode.isEmpty())
        return childMain(argc, argv, mode, staticPage);

    Launches launches;
    g_launches = &launches;
    return bench::run<QApplication>(argc, argv, [&launches] { return prepare(launches); });
}
