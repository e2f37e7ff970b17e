#pragma once
// Tests that run in a child process which a test program starts from its own file: the child's test is
// registered only when the parent set `variable` in its environment, so listings and normal runs never show it.
#include <gtest/gtest.h>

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

} // namespace test
