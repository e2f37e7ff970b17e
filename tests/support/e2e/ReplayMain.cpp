// Replays a scenario file against a program through its automation socket, printing each step:
//   e2e_replay [--screenshots <folder>] <scenario file> <program> [program arguments...]
// Exit status 0 when every step passed, 1 at the first failing step, 2 for bad arguments.
#include "E2EDriver.h"
#include "Scenario.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString screenshots = QDir::currentPath();
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--screenshots")) {
        screenshots = arguments[1];
        arguments = arguments.mid(2);
    }
    if (arguments.size() < 2 || arguments[0] == QLatin1String("--help")) {
        std::fprintf(stderr, "usage: e2e_replay [--screenshots <folder>] <scenario file> <program> [arguments...]\n");
        return 2;
    }
    const e2e::Scenario scenario = e2e::Scenario::load(arguments[0]);
    if (!scenario.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(scenario.error));
        return 2;
    }
    e2e::Driver driver;
    e2e::Driver::Options options;
    options.program = arguments[1];
    options.arguments = arguments.mid(2);
    if (!driver.start(options)) {
        std::fprintf(stderr, "%s\n", qPrintable(driver.error()));
        return 1;
    }
    QString failure;
    const bool passed = e2e::runScenario(driver, scenario, screenshots, &failure, [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    if (!passed)
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    return passed ? 0 : 1;
}
