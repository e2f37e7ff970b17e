// The notification centre: synchronous delivery on the posting thread, name and sender filters, removal
// (also during delivery and while another thread delivers), block observers on the main thread.
#include "platform/foundation/NotificationCenter.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Each test uses its own centre so observers never leak between tests; the default centre is the same class.
class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    // Only the addresses of these four are used, so their values never matter.
    int observerA = 0; // identities of observers and senders
    int observerB = 0;
    int senderX = 0;
    int senderY = 0;
};

// One row of the filter table: what is observed, what is posted, and whether the two must meet.
struct FilterCase {
    const char* name;
    QString observedName;    // empty: every name
    bool filterOnX;          // observe only senderX
    QString postedName;
    // A number instead of a pointer, because the rows are built before a fixture exists; the test
    // body turns it into the address of its own senderX or senderY.
    int postedSender;        // 0: none, 1: senderX, 2: senderY
    bool delivered;
};

class NotificationFilterTest : public NotificationCenterTest, public ::testing::WithParamInterface<FilterCase> {};

// Registers one observer, posts once and counts the calls. The count is read straight after post
// without waiting, which relies on delivery being synchronous.
TEST_P(NotificationFilterTest, DeliversOnlyMatchingNameAndSender)
{
    const FilterCase& c = GetParam();
    int calls = 0;
    Notification received;
    center.addObserver(&observerA, c.observedName, c.filterOnX ? &senderX : nullptr, [&](const Notification& n) {
        ++calls;
        // Copied so that the contents can be checked after the callback has returned.
        received = n;
    });
    const void* sender = c.postedSender == 1 ? static_cast<const void*>(&senderX)
                         : c.postedSender == 2 ? static_cast<const void*>(&senderY)
                                               : nullptr;
    center.post(c.postedName, sender, {{QStringLiteral("k"), 7}});
    EXPECT_EQ(calls, c.delivered ? 1 : 0);
    if (c.delivered) {
        EXPECT_EQ(received.name, c.postedName);
        EXPECT_EQ(received.object, sender);
        EXPECT_EQ(received.userInfo.value(QStringLiteral("k")).toInt(), 7);
    }
}

// An observer without a sender filter takes a post from any sender or none; with a filter on
// senderX, a post without a sender is rejected just like one from senderY. The final lambda turns
// the name into the test's suffix, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationFilterTest,
    ::testing::Values(FilterCase{"AnySenderNoSender", "n", false, "n", 0, true},
                      FilterCase{"AnySenderSomeSender", "n", false, "n", 2, true},
                      FilterCase{"FilterMatches", "n", true, "n", 1, true},
                      FilterCase{"FilterOtherSender", "n", true, "n", 2, false},
                      FilterCase{"FilterNoSender", "n", true, "n", 0, false},
                      FilterCase{"OtherName", "n", false, "m", 0, false},
                      FilterCase{"EmptyNameObservesAll", "", false, "m", 2, true},
                      FilterCase{"EmptyNameWithFilter", "", true, "m", 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The vector and postingThread need no lock: the worker alone writes them, and join orders those
// writes before the checks on the main thread.
TEST_F(NotificationCenterTest, DeliveryIsSynchronousOnThePostingThreadInAddOrder)
{
    std::vector<int> order;
    std::atomic<QThread*> thread{nullptr};
    center.addObserver(&observerA, QStringLiteral("n"), nullptr, [&](const Notification&) {
        order.push_back(1);
        thread = QThread::currentThread();
    });
    center.addObserver(&observerB, QStringLiteral("n"), nullptr, [&](const Notification&) { order.push_back(2); });
    QThread* postingThread = nullptr;
    std::thread worker([&] {
        postingThread = QThread::currentThread();
        center.post(QStringLiteral("n"));
    });
    worker.join(); // delivered before post returned
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // The two are compared as pointers only. Neither may be dereferenced here, since the posting
    // thread has already ended.
    EXPECT_EQ(thread.load(), postingThread);
}

// One key holds two registrations under different names, so the test can tell the removal of one
// pair from the removal of the whole key.
TEST_F(NotificationCenterTest, RemoveObserverByKeyAndByName)
{
    int a1 = 0;
    int a2 = 0;
    int b = 0;
    center.addObserver(&observerA, QStringLiteral("one"), nullptr, [&](const Notification&) { ++a1; });
    center.addObserver(&observerA, QStringLiteral("two"), nullptr, [&](const Notification&) { ++a2; });
    center.addObserver(&observerB, QStringLiteral("one"), nullptr, [&](const Notification&) { ++b; });
    // Drops only the pair of observerA and "one". The posts below still reach observerA through
    // "two" and observerB through "one".
    center.removeObserver(&observerA, QStringLiteral("one"));
    center.post(QStringLiteral("one"));
    center.post(QStringLiteral("two"));
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(a2, 1);
    EXPECT_EQ(b, 1);
    // Without a name, whatever is still registered for the key goes, so a2 stays at 1 after the
    // next post.
    center.removeObserver(&observerA);
    center.post(QStringLiteral("two"));
    EXPECT_EQ(a2, 1);
}

// Add order puts observerA first, so observerB is still due in the same post when it is removed.
// Delivering from a snapshot without checking again would make b 1. The second post finds no
// observer, which keeps a at 1.
TEST_F(NotificationCenterTest, AnObserverRemovedDuringDeliveryIsNotCalled)
{
    int a = 0;
    int b = 0;
    center.addObserver(&observerA, QStringLiteral("n"), nullptr, [&](const Notification&) {
        ++a;
        center.removeObserver(&observerB);
        // Removal waits for a delivery running on another thread, but it must not wait for the one
        // it is called from, or this line would block forever.
        center.removeObserver(&observerA); // itself, from its own delivery
    });
    center.addObserver(&observerB, QStringLiteral("n"), nullptr, [&](const Notification&) { ++b; });
    center.post(QStringLiteral("n"));
    center.post(QStringLiteral("n"));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

// Once removeObserver returns, the callback must neither be running nor start again; that lets an
// owner destroy what its callback uses right after removal.
TEST_F(NotificationCenterTest, RemovalWaitsForADeliveryInFlightOnAnotherThread)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    center.addObserver(&observerA, QStringLiteral("n"), nullptr, [&](const Notification&) {
        ++calls;
        // Set before entered, so that main, having seen entered, knows inside was already true. In
        // the reverse order the check after the removal could pass without the callback having got
        // that far.
        inside = true;
        entered = true;
        std::this_thread::sleep_for(60ms); // the observer is busy while main removes it
        inside = false;
    });
    std::thread poster([&] { center.post(QStringLiteral("n")); });
    ASSERT_TRUE(test::waitUntil([&] { return entered.load(); }));
    center.removeObserver(&observerA);
    EXPECT_FALSE(inside.load()) << "removeObserver returned while the callback was still running";
    poster.join();
    // Nobody is registered any more, so the count stays at the one call from the worker's post.
    center.post(QStringLiteral("n"));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(NotificationCenterTest, BlockObserverGetsAWorkerPostOnTheMainThread)
{
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    // Needs no lock although the post comes from a worker: the block writes it on the main thread,
    // the same thread that reads it below.
    QVariantMap info;
    auto token = center.addObserverForName(QStringLiteral("n"), nullptr, [&](const Notification& n) {
        onMain = isMainThread();
        info = n.userInfo;
        ++calls;
    });
    ASSERT_TRUE(token);
    std::thread worker([&] { center.post(QStringLiteral("n"), nullptr, {{QStringLiteral("v"), 3}}); });
    worker.join();
    // join blocks the main thread without running its events, so the delivery queued by the worker
    // cannot have happened yet.
    EXPECT_EQ(calls.load(), 0) << "a worker's post reaches block observers through the main queue";
    ASSERT_TRUE(test::waitUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onMain.load());
    EXPECT_EQ(info.value(QStringLiteral("v")).toInt(), 3);

    center.post(QStringLiteral("n")); // on main: inline
    EXPECT_EQ(calls.load(), 2);
    center.removeObserver(token);
}

// The worker's post has already queued a delivery when the token is removed, so the removal has to
// take effect on queued deliveries too, not just on later posts.
TEST_F(NotificationCenterTest, ABlockObserverRemovedBeforeItsQueuedDeliveryIsNotCalled)
{
    std::atomic<int> calls{0};
    auto token = center.addObserverForName(QStringLiteral("n"), nullptr, [&](const Notification&) { ++calls; });
    std::thread worker([&] { center.post(QStringLiteral("n")); });
    worker.join();
    center.removeObserver(token);
    // Gives the main queue a chance to run the stale delivery; without it the zero below would
    // prove nothing.
    test::runEventsFor(30);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(NotificationCenterTest, ABlockMayRemoveItsOwnToken)
{
    int calls = 0;
    // Declared before the registration and captured by reference, so the block sees the value
    // assigned afterwards. A copy captured here would still be the empty token.
    NotificationToken token;
    token = center.addObserverForName(QStringLiteral("n"), &senderX, [&](const Notification&) {
        ++calls;
        center.removeObserver(token);
    });
    center.post(QStringLiteral("n"), &senderY); // filtered out
    // The first matching post raises calls to 1 and removes the token, so the second one finds
    // nobody.
    center.post(QStringLiteral("n"), &senderX);
    center.post(QStringLiteral("n"), &senderX);
    EXPECT_EQ(calls, 1);
}

// Unlike post, postOnMain defers even when called on the main thread: after one call from a worker
// and one from main the count is still 0, and both arrive once main runs its events.
TEST_F(NotificationCenterTest, PostOnMainDeliversOnALaterMainTurn)
{
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    center.addObserver(&observerA, QStringLiteral("n"), nullptr, [&](const Notification&) {
        onMain = isMainThread();
        ++calls;
    });
    std::thread worker([&] { center.postOnMain(QStringLiteral("n")); });
    worker.join();
    center.postOnMain(QStringLiteral("n"));
    EXPECT_EQ(calls.load(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return calls.load() == 2; }));
    EXPECT_TRUE(onMain.load());
}

// The centre outlives the test while key and calls are locals captured by reference, so the
// observer has to be removed before returning. The last post proves it is gone.
TEST(DefaultNotificationCenterTest, IsOneSharedCentre)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int key = 0;
    int calls = 0;
    NotificationCenter::defaultCenter().addObserver(&key, UIApplicationDidReceiveMemoryWarningNotification, nullptr,
                                                    [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post(UIApplicationDidReceiveMemoryWarningNotification);
    NotificationCenter::defaultCenter().removeObserver(&key);
    NotificationCenter::defaultCenter().post(UIApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(calls, 1);
}

} // namespace
