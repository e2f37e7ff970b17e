#pragma once
// The common main of the benchmark programs: an application home of their own in a temporary folder (a benchmark
// never touches a real list), the file keychain and fixed connectivity, the Qt application on the offscreen
// platform, then Google Benchmark.
#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <functional>

namespace bench {

// Spins the main thread's events until `done` holds (true) or `timeoutMs` passed (false). It looks every
// millisecond, so waiting adds at most about that much to a measured time.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The process's peak resident memory so far, in megabytes.
inline double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// `prepare` runs once the application object exists, before the benchmarks; returning false ends the run.
template <typename Application>
int run(int argc, char** argv, const std::function<bool()>& prepare = {})
{
    QTemporaryDir home(QDir::tempPath() + "/stw-bench-XXXXXX");
    if (!home.isValid())
        return 2;
    qputenv("STW_HOME", home.path().toUtf8());
    qputenv("STW_KEYCHAIN", "file");
    qputenv("STW_REACHABILITY", "wifi");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (prepare && !prepare())
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
