/*
 * Follows a display link through its life: no frames before start, ticks while running, none while
 * paused, and none after invalidation, even if started again. Ticks are awaited by running the
 * event loop, and the plain counters shared with the callbacks depend on these arriving on the
 * test's own thread. Further cases cover a nested event loop, a callback that destroys its own
 * link, and the frame interval.
 */
#include "platform/foundation/DisplayLink.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

TEST(DisplayLinkTest, TicksEveryFrameOnceStartedWithRisingTimestamps)
{
    std::vector<double> stamps;
    DisplayLink link([&stamps](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    test::runEventsFor(50);
    EXPECT_TRUE(stamps.empty()) << "no frames before start";
    link.start();
    EXPECT_TRUE(link.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return stamps.size() >= 4; }, 3000));
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GT(stamps[i], stamps[i - 1]);
    EXPECT_DOUBLE_EQ(link.duration(), 1.0 / 60.0);
}

TEST(DisplayLinkTest, InvalidatingFromTheCallbackStopsItForGood)
{
    int ticks = 0;
    DisplayLink link([&ticks](DisplayLink& l) {
        // Compares with equality so that invalidate is called once, while a stray fourth tick
        // would still raise the count and fail the checks below.
        if (++ticks == 3)
            l.invalidate();
    });
    link.start();
    ASSERT_TRUE(test::waitUntil([&] { return ticks >= 3; }, 3000));
    test::runEventsFor(100);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(link.isValid());
    link.start(); // no effect once invalidated
    test::runEventsFor(60);
    EXPECT_EQ(ticks, 3);
}

TEST(DisplayLinkTest, PausedLinksGetNoFramesAndResume)
{
    int ticks = 0;
    DisplayLink link([&ticks](DisplayLink&) { ++ticks; });
    link.start();
    ASSERT_TRUE(test::waitUntil([&] { return ticks >= 1; }, 3000));
    link.setPaused(true);
    EXPECT_FALSE(link.isRunning());
    // Read after pausing, so the comparison covers only frames delivered while the link is paused.
    const int atPause = ticks;
    test::runEventsFor(100);
    EXPECT_EQ(ticks, atPause);
    link.setPaused(false);
    ASSERT_TRUE(test::waitUntil([&] { return ticks >= atPause + 2; }, 3000));
}

TEST(DisplayLinkTest, KeepsTickingInsideANestedEventLoop)
{
    bool nestedRunning = false;
    int nestedTicks = 0;
    DisplayLink link([&](DisplayLink&) {
        if (nestedRunning)
            ++nestedTicks;
    });
    link.start();
    // A nested loop (as a scroll or modal loop runs one) that ends after a few frames or three seconds.
    bool nestedDone = false;
    // The zero timer fires from the loop that waitUntil runs below, which makes the loop started
    // in here a truly nested one.
    QTimer::singleShot(0, [&] {
        QEventLoop nested;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (nestedTicks >= 4)
                nested.quit();
        });
        check.start(5);
        // The loop is the timer's context object, so if it ends early and is destroyed the pending
        // quit goes with it.
        QTimer::singleShot(3000, &nested, &QEventLoop::quit);
        // Set only around exec, so ticks delivered by the outer loop are not counted.
        nestedRunning = true;
        nested.exec();
        nestedRunning = false;
        nestedDone = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return nestedDone; }, 5000));
    EXPECT_GE(nestedTicks, 4);
}

TEST(DisplayLinkTest, TheCallbackMayDestroyItsOwnLink)
{
    int ticks = 0;
    // The pointer must exist before the real callback can capture it by reference. This first link
    // has no callback, is never started and is replaced below.
    auto link = std::make_unique<DisplayLink>(nullptr);
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    link = std::make_unique<DisplayLink>([&ticks, &link, alive](DisplayLink&) {
        ++ticks;
        EXPECT_EQ(*alive, 0); // what the callback holds stays alive while it runs
        // Destroys the link while its callback is on the stack. The pointer reads as null from
        // then on, which is what the wait below looks for.
        link.reset();
    });
    // Leaves the callback as the only holder of the value, so the weak pointer expires just when
    // the callback itself is released.
    alive.reset();
    link->start();
    ASSERT_TRUE(test::waitUntil([&] { return !link; }, 3000));
    test::runEventsFor(60);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(watch.expired()) << "the callback and what it holds are released";
}

TEST(DisplayLinkTest, FrameIntervalSpacesTheCallbacks)
{
    DisplayLink link([](DisplayLink&) {});
    // An interval below one frame makes no sense and is raised to 1.
    link.setFrameInterval(0);
    EXPECT_EQ(link.frameInterval(), 1);
    link.setFrameInterval(3);
    EXPECT_EQ(link.frameInterval(), 3);
    // Three frames at 60 per second are 0.05 seconds. The link was never started, so the duration
    // follows from the setting and not from measured frames.
    EXPECT_DOUBLE_EQ(link.duration(), 3.0 / 60.0);
}

} // namespace
