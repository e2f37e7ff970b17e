#pragma once
// Tests that run in a child process which a test program starts from its own file: the child's test is
// registered only when the parent set `variable` in its environment, so listings and normal runs never show it.
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QtGlobal>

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

// Runs the current test again in a child process of this program (with a home of its own) with `variable` set in
// its environment, and waits while the main thread keeps running its events. Answers the child's exit code, or -1
// when it crashed or did not end in time. For a test that leaves its process in a state the later tests of the
// process could not work in: the test does its work when `variable` is set and otherwise runs itself this way.
inline int runCurrentTestInChild(const char* variable, int timeoutMs = 60000)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    if (!waitUntil([&] { return child.state() == QProcess::NotRunning; }, timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace test
