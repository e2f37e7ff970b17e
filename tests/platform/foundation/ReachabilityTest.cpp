/*
 * Checks the shared network-status monitor and the notification it posts when its status changes.
 * The fixture fetches the monitor, registers an observer that records what it saw and on which
 * thread, and undoes both effects afterwards. Tests force a status with setStatusForTesting,
 * sometimes from a worker thread, and then compare the recorded values with the monitor's own
 * answers. Since the monitor outlives a test, a forced status has to be cleared before the next
 * one runs.
 */
#include "platform/foundation/Reachability.h"

#include "platform/foundation/NotificationCenter.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        monitor = Reachability::reachabilityForInternetConnection();
        NotificationCenter::defaultCenter().addObserver(this, kReachabilityChangedNotification, nullptr,
                                                        [this](const Notification& n) {
                                                            ++posts;
                                                            lastObject = n.object;
                                                            // Asks the monitor from inside the callback, which
                                                            // shows whether the new status was already in place
                                                            // when the notification went out.
                                                            statusSeen = monitor->currentReachabilityStatus();
                                                            postThread = QThread::currentThread();
                                                        });
    }
    void TearDown() override
    {
        // The observer goes first: its lambda holds this, and the clearing below must not be
        // counted or reach a fixture that is about to be destroyed.
        NotificationCenter::defaultCenter().removeObserver(this);
        monitor->clearStatusForTesting();
    }

    Reachability* monitor = nullptr;
    // Atomic because the observer runs on the thread that made the change, which can be a worker.
    std::atomic<int> posts{0};
    std::atomic<const void*> lastObject{nullptr};
    std::atomic<int> statusSeen{-1};
    std::atomic<QThread*> postThread{nullptr};
};

TEST_F(ReachabilityTest, isOneSharedMonitor)
{
    EXPECT_EQ(monitor, Reachability::reachabilityForInternetConnection());
    Reachability* fromWorker = nullptr;
    std::thread([&] { fromWorker = Reachability::reachabilityForInternetConnection(); }).join();
    EXPECT_EQ(fromWorker, monitor);
    EXPECT_TRUE(monitor->startNotifier());
}

TEST_F(ReachabilityTest, withoutABackendTheNetworkCountsAsWiFi)
{
    // The default is only predictable when neither a backend nor the environment variable supplies
    // a status.
    if (monitor->hasSystemBackend() || qEnvironmentVariableIsSet("STW_REACHABILITY"))
        GTEST_SKIP() << "a system backend or $STW_REACHABILITY decides the status here";
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachableViaWiFi);
    // Forces a different status first, so the last check proves that clearing returns to the
    // default.
    monitor->setStatusForTesting(NotReachable);
    monitor->clearStatusForTesting();
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachableViaWiFi);
}

struct StatusCase {
    NetworkStatus status;
    bool reachable;
    bool wifi;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << "status " << int(c.status); }

// Takes the parameter through WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class ReachabilityStatusTest : public ReachabilityTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ReachabilityStatusTest, settingTheStatusPostsTheChangeWithTheMonitor)
{
    const StatusCase& c = GetParam();
    monitor->setStatusForTesting(c.status);
    // Read straight after the call without waiting, so this observer must be called before
    // setStatusForTesting returns.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(lastObject, monitor);
    EXPECT_EQ(statusSeen, int(c.status)); // observers already see the new status
    EXPECT_EQ(monitor->currentReachabilityStatus(), c.status);
    EXPECT_EQ(monitor->isReachable(), c.reachable);
    EXPECT_EQ(monitor->isReachableViaWiFi(), c.wifi);

    // Readable from another thread.
    std::atomic<int> seen{-1};
    std::thread([&] { seen = monitor->currentReachabilityStatus(); }).join();
    EXPECT_EQ(seen, int(c.status));
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReachabilityStatusTest,
                         ::testing::Values(StatusCase{NotReachable, false, false},
                                           StatusCase{ReachableViaWiFi, true, true},
                                           StatusCase{ReachableViaWWAN, true, false}));

TEST_F(ReachabilityTest, aChangeMadeOnAWorkerIsPostedOnThatWorker)
{
    monitor->setStatusForTesting(ReachableViaWiFi);
    // Forgets the post from the setup call above, so that the 1 below counts just the worker's
    // change.
    posts = 0;
    QThread* worker = nullptr;
    std::thread([&] {
        worker = QThread::currentThread();
        monitor->setStatusForTesting(NotReachable);
    }).join();
    EXPECT_EQ(posts, 1);
    // The pointer is only compared: Qt's object for a std::thread belongs to that thread, which
    // has already ended.
    EXPECT_EQ(postThread, worker);
    EXPECT_EQ(monitor->currentReachabilityStatus(), NotReachable);
}

TEST_F(ReachabilityTest, blockObserversHearTheChangeOnTheMainThread)
{
    std::atomic<int> heard{-1};
    const NotificationToken token = NotificationCenter::defaultCenter().addObserverForName(
        kReachabilityChangedNotification, monitor, [&](const Notification&) {
            heard = monitor->currentReachabilityStatus();
        });
    std::thread([&] { monitor->setStatusForTesting(ReachableViaWWAN); }).join();
    // The worker has finished, but delivery is handed over to the main thread and may come later,
    // so the test waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return heard == int(ReachableViaWWAN); }, 2000));
    // The block refers to the local variable heard, so it must be gone before the test returns.
    // The check above is an EXPECT, so this line runs even after a failure.
    NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
