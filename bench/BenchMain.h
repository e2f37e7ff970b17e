#pragma once
// The common main of the benchmark programs: an application home of their own in a temporary folder (a benchmark
// never touches a real list), the file keychain and fixed connectivity, the Qt application on the offscreen
// platform, then Google Benchmark.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace bench {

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
