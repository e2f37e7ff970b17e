// Background tasks: the granted time runs only in the background, the expiry handler runs once per task from
// a timer, an ended task never expires, and a used-up background refuses new tasks.
#include "platform/services/ApplicationState.h"
#include "platform/services/BackgroundTasks.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

class BackgroundTasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplicationStatus::setState(ApplicationState::Active);
        BackgroundTasks::setGrantedTime(0.3);
    }
    void TearDown() override
    {
        ApplicationStatus::setState(ApplicationState::Active);
        // The tasks live in the process: one a test leaves open would count in the next test.
        EXPECT_EQ(BackgroundTasks::openTaskCount(), 0) << "a task begun by this test was never ended";
    }
};

TEST_F(BackgroundTasksTest, ExpiryHandlerRunsOnceWhenTheGrantedTimeRunsOut)
{
    int expired = 0, endedExpired = 0;
    const auto open = BackgroundTasks::beginBackgroundTask([&] { ++expired; });
    const auto ended = BackgroundTasks::beginBackgroundTask([&] { ++endedExpired; });
    ASSERT_NE(open, UIBackgroundTaskInvalid);
    ASSERT_NE(ended, open);
    BackgroundTasks::endBackgroundTask(ended);

    // In the foreground the clock does not run.
    EXPECT_EQ(BackgroundTasks::backgroundTimeRemaining(), BackgroundTasks::kUnbounded);
    test::runEventsFor(450);
    EXPECT_EQ(expired, 0);

    ApplicationStatus::setState(ApplicationState::Background);
    EXPECT_LE(BackgroundTasks::backgroundTimeRemaining(), 0.3);
    ASSERT_TRUE(test::waitUntil([&] { return expired > 0; }, 10000));
    test::runEventsFor(500);
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(endedExpired, 0);
    EXPECT_EQ(BackgroundTasks::backgroundTimeRemaining(), 0);
    // The time is used up: the platform refuses a new task.
    EXPECT_EQ(BackgroundTasks::beginBackgroundTask({}), UIBackgroundTaskInvalid);
    BackgroundTasks::endBackgroundTask(open);
    EXPECT_EQ(BackgroundTasks::openTaskCount(), 0);
}

TEST_F(BackgroundTasksTest, ReturningToTheForegroundStopsTheClock)
{
    int expired = 0;
    const auto id = BackgroundTasks::beginBackgroundTask([&] { ++expired; });
    ApplicationStatus::setState(ApplicationState::Background);
    ApplicationStatus::setState(ApplicationState::Inactive); // will enter foreground before the time ran out
    test::runEventsFor(600);
    EXPECT_EQ(expired, 0);
    const auto another = BackgroundTasks::beginBackgroundTask({});
    EXPECT_NE(another, UIBackgroundTaskInvalid);
    BackgroundTasks::endBackgroundTask(another);

    // A new stay in the background grants new time; the handler still runs once.
    ApplicationStatus::setState(ApplicationState::Background);
    ASSERT_TRUE(test::waitUntil([&] { return expired > 0; }, 10000));
    test::runEventsFor(400);
    EXPECT_EQ(expired, 1);
    BackgroundTasks::endBackgroundTask(id);
}

TEST_F(BackgroundTasksTest, TasksEndFromAnyThread)
{
    int expired = 0;
    const auto id = BackgroundTasks::beginBackgroundTask([&] { ++expired; });
    std::thread worker([id] { BackgroundTasks::endBackgroundTask(id); });
    worker.join();
    ApplicationStatus::setState(ApplicationState::Background);
    test::runEventsFor(700);
    EXPECT_EQ(expired, 0);
    EXPECT_EQ(BackgroundTasks::openTaskCount(), 0);
}

} // namespace
