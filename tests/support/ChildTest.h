#pragma once
// Tests that run in a child process which a test program starts from its own file: the child's test is
// registered only when the parent set `variable` in its environment, so listings and normal runs never show it.
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace test {

inline bool registerChildTest(const char* variable, const char* suite, const char* name, void (*body)())
{
    if (qEnvironmentVariableIsEmpty(variable))
        return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, __FILE__, __LINE__, [body]() -> ::testing::Test* {
        struct Child : ::testing::Test {
            explicit Child(void (*run)()) : run(run) {}
            void TestBody() override { run(); }
            void (*run)();
        };
        return new Child(body);
    });
    return true;
}

// For a test that needs a process of its own: one in which no earlier test used a process-wide object yet, or
// one the test leaves in a state later tests could not work in (an application that terminated). In the test
// program it runs the current test again in a child process (with a home of its own, as every test process
// gets), checks that the child passed and answers true: the test then returns. In that child it answers false
// and the test does its work.
// `wrapper` is a command the child runs under (its program and arguments, the test program's after them), `extra`
// more of its environment.
//
//   if (test::handedToChildProcess())
//       return;
inline bool handedToChildProcess(int timeoutMs = 120000, const QStringList& wrapper = {},
                                 const QProcessEnvironment& extra = {})
{
    static const char kVariable[] = "STW_TEST_IN_CHILD_PROCESS";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("%1.%2").arg(info->test_suite_name(), info->name());
    if (qEnvironmentVariable(kVariable) == filter)
        return false;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVariable), filter);
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList command =
        wrapper + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter};
    child.start(command.first(), command.mid(1));
    const bool ended = waitUntil([&] { return child.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    EXPECT_TRUE(ended) << "the child process of " << filter.toStdString() << " did not end in time";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child process of " << filter.toStdString() << " crashed";
    EXPECT_EQ(child.exitCode(), 0) << "the test failed in its child process (its output is above)";
    return true;
}

// handedToChildProcess on a session bus of its own (dbus-run-session), never the desktop's: for a test of what
// the program says on the session bus, with a listener of its own on it.
inline bool handedToChildOnPrivateBus(int timeoutMs = 120000)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("STW_TEST_PRIVATE_BUS"), QStringLiteral("1"));
    return handedToChildProcess(timeoutMs, {QStringLiteral("dbus-run-session"), QStringLiteral("--")}, extra);
}

// For a child that a crash test kills at random points and that reports to its parent through a pipe.
// One line to the parent, written whole with one system call (safe from any thread); a parent that is gone
// ends the child.
inline void tellParent(int channel, const QByteArray& line)
{
    const QByteArray text = line + '\n';
    if (::write(channel, text.constData(), static_cast<size_t>(text.size())) != text.size())
        std::_Exit(4);
}

// The child cannot go on: says why on its error output and ends with a code the parent reports.
[[noreturn]] inline void childFails(const char* who, const QString& why)
{
    std::fprintf(stderr, "%s: %s\n", who, why.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(3);
}

// Sets up a killed child: its standard output becomes the channel to the parent, returned (the test framework's
// own output goes nowhere), and the child works in the parent's folder named by `homeVariable` instead of the
// empty home the test main made for it.
inline int becomeChildOfCrashTest(const char* who, const char* homeVariable)
{
    const int channel = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (channel < 0 || devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0)
        childFails(who, QStringLiteral("cannot set up the channel to the parent"));
    ::close(devNull);
    QDir(qEnvironmentVariable("STW_HOME")).removeRecursively();
    qputenv("STW_HOME", qgetenv(homeVariable));
    return channel;
}

} // namespace test
