// The network-activity set behind the indicator, from several threads.
#include "data/extras/NetworkActivity.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Checks the process-wide set of running network activities and the handler that is told about the
// indicator. Beginning an activity adds its key, ending it removes the key, and the indicator
// shows while the set holds anything. That state outlives a test, so the fixture clears it
// afterwards.
class NetworkActivityTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The handler goes first: ending the leftover keys would otherwise call a lambda whose
        // captured locals died with the test body.
        setNetworkActivityIndicatorHandler({});
        for (const QString& key : networkActivityKeys())
            networkActivityEnded(key);
    }
};

TEST_F(NetworkActivityTest, IsASetNotACounter)
{
    networkActivityBegan(QStringLiteral("https://h/a"));
    networkActivityBegan(QStringLiteral("https://h/a"));
    EXPECT_TRUE(networkActivityIndicatorVisible());
    networkActivityBegan(QStringLiteral("https://h/b"));
    // One end is enough although the key began twice, since the second begin added nothing to the
    // set.
    networkActivityEnded(QStringLiteral("https://h/a"));
    EXPECT_TRUE(networkActivityIndicatorVisible()); // b still runs
    networkActivityEnded(QStringLiteral("https://h/b"));
    EXPECT_FALSE(networkActivityIndicatorVisible());
    EXPECT_TRUE(networkActivityKeys().isEmpty());
}

TEST_F(NetworkActivityTest, EmptyKeysAndUnknownEndsChangeNothing)
{
    networkActivityBegan(QString());
    EXPECT_FALSE(networkActivityIndicatorVisible());
    networkActivityEnded(QStringLiteral("never-began"));
    EXPECT_FALSE(networkActivityIndicatorVisible());
    EXPECT_TRUE(networkActivityKeys().isEmpty());
}

TEST_F(NetworkActivityTest, ConcurrentBeginsAndEndsLeaveTheIndicatorInStepWithTheSet)
{
    // The handler sees every update in order; its last value must match the final set.
    std::atomic<int> updates{0};
    std::atomic<bool> lastVisible{false};
    // The handler is called from the worker threads, so what it writes to is atomic.
    setNetworkActivityIndicatorHandler([&](bool visible) {
        lastVisible = visible;
        ++updates;
    });

    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRounds; ++i) {
                // The thread number keeps the threads' keys apart, while i % 5 makes each thread
                // begin the same five keys again after ending them.
                const QString key = QStringLiteral("https://h/%1/%2").arg(t).arg(i % 5);
                networkActivityBegan(key);
                networkActivityEnded(key);
            }
            networkActivityBegan(QStringLiteral("https://h/left/%1").arg(t)); // one activity per thread stays
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(networkActivityKeys().size(), kThreads);
    EXPECT_TRUE(networkActivityIndicatorVisible());
    EXPECT_TRUE(lastVisible.load());
    // Each begin and each end reports once, even if the visibility stays the same: 8 * (2 * 300 +
    // 1) = 4808 updates.
    EXPECT_EQ(updates.load(), kThreads * (2 * kRounds + 1));

    for (int t = 0; t < kThreads; ++t)
        networkActivityEnded(QStringLiteral("https://h/left/%1").arg(t));
    // Ending the eight remaining keys empties the set, and the last report must say so too.
    EXPECT_FALSE(networkActivityIndicatorVisible());
    EXPECT_FALSE(lastVisible.load());
}

} // namespace
