// The headless application delegate and the registration of the real one.
#include "data/services/AppDelegateServices.h"
#include "data/services/DeviceServices.h"
#include "data/services/WebAppHostServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Checks the headless application delegate: connectivity answers, login and logout, start-up, the
// status bar flag, and the prompts and pages it records where a real application would show them.
// Tests reach it through delegate, or through appDelegate(), which returns whatever was registered
// in SetUp. Reachability, user defaults, the notification centre and the registered services are
// shared by the whole process, so TearDown clears the overrides and tests remove their own
// observers. Notifications are awaited and not expected at once.
class HeadlessAppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delegate = std::make_shared<HeadlessAppDelegate>();
        AppDelegateServices::setShared(delegate);
    }
    void TearDown() override
    {
        reachability()->clearStatusForTesting();
        AppDelegateServices::setShared(nullptr);
        DeviceServices::setShared(nullptr);
    }
    static Reachability* reachability() { return Reachability::reachabilityForInternetConnection(); }
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

    std::shared_ptr<HeadlessAppDelegate> delegate;
};

TEST_F(HeadlessAppDelegateTest, AppDelegateAnswersWithTheRegisteredImplementation)
{
    EXPECT_EQ(appDelegate(), delegate);
    // With nothing registered, appDelegate() still answers, with a headless delegate other than
    // the one removed here. Callers therefore get an object in either case, though its window and
    // webApp are null.
    AppDelegateServices::setShared(nullptr);
    const auto fresh = appDelegate();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, delegate);
    EXPECT_NE(std::dynamic_pointer_cast<HeadlessAppDelegate>(fresh), nullptr);
    EXPECT_EQ(fresh->window(), nullptr);
    EXPECT_EQ(fresh->webApp(), nullptr);
}

// A forced reachability status and the three answers expected from the delegate; networkStatus is
// the delegate's own numbering, not the enum's value taken over.
struct ConnectivityCase {
    NetworkStatus status;
    bool connected;
    bool wifi;
    int networkStatus;
};

class ConnectivityTest : public HeadlessAppDelegateTest, public ::testing::WithParamInterface<ConnectivityCase> {};

TEST_P(ConnectivityTest, FollowsTheReachabilityMonitor)
{
    reachability()->setStatusForTesting(GetParam().status);
    EXPECT_EQ(appDelegate()->connected(), GetParam().connected);
    EXPECT_EQ(appDelegate()->connectedWifi(), GetParam().wifi);
    EXPECT_EQ(appDelegate()->networkStatus(), GetParam().networkStatus);
    // From another thread too.
    bool fromThread = !GetParam().connected;
    // The flag starts as the opposite of the expected answer, so a thread that failed to set it
    // would be noticed. Joining at once makes the later read free of a race.
    std::thread([&] { fromThread = appDelegate()->connected(); }).join();
    EXPECT_EQ(fromThread, GetParam().connected);
}

// A mobile connection counts as connected but not as Wi-Fi. The status numbers start at 1, so even
// the offline answer is non-zero and cannot be used as a truth value.
INSTANTIATE_TEST_SUITE_P(Statuses, ConnectivityTest,
                         ::testing::Values(ConnectivityCase{NotReachable, false, false, 1},
                                           ConnectivityCase{ReachableViaWiFi, true, true, 2},
                                           ConnectivityCase{ReachableViaWWAN, true, false, 3}));

TEST_F(HeadlessAppDelegateTest, ConnectedPromptShowsTheBannerOnlyWhenOffline)
{
    reachability()->setStatusForTesting(ReachableViaWiFi);
    EXPECT_TRUE(delegate->connectedPrompt(QStringLiteral("download this page.")));
    EXPECT_TRUE(delegate->bannerMessages().isEmpty());
    reachability()->setStatusForTesting(NotReachable);
    EXPECT_FALSE(delegate->connectedPrompt(QStringLiteral("download this page.")));
    // The argument is the end of a sentence, full stop included; the delegate puts the fixed
    // beginning in front of it.
    EXPECT_EQ(delegate->bannerMessages(),
              QStringList{QStringLiteral("You must be connected to the Internet to download this page.")});
}

TEST_F(HeadlessAppDelegateTest, LoggedInWritesTheFetchFlags)
{
    // The two flags are opposites: true marks the list as fetched, false asks for fetching to
    // start.
    delegate->loggedIn(true);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("hasFetched")));
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("needsToStartFetching")));
    delegate->loggedIn(false);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("hasFetched")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("needsToStartFetching")));
}

TEST_F(HeadlessAppDelegateTest, LogoutRemovesTheAccountDefaultsAndAnnouncesIt)
{
    // Each account key is given a value first, so that its absence later proves a removal.
    // downloadAuto stands for a setting that does not belong to the account and must survive.
    for (const QString& key : HeadlessAppDelegate::accountDefaultsKeys())
        defaults().setObject(QStringLiteral("1"), key);
    defaults().setObject(QStringLiteral("keep"), QStringLiteral("downloadAuto"));
    std::atomic<int> announced{0};
    const NotificationToken token = NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(kHasLoggedOutNotification), nullptr, [&](const Notification&) { ++announced; });

    delegate->logoutAction();
    for (const QString& key : HeadlessAppDelegate::accountDefaultsKeys())
        EXPECT_FALSE(defaults().hasKey(key)) << qPrintable(key);
    EXPECT_TRUE(defaults().hasKey(QStringLiteral("downloadAuto")));
    EXPECT_TRUE(test::waitUntil([&] { return announced.load() == 1; }, 2000));
    // The observer refers to the local counter, so it must be removed before the test ends.
    NotificationCenter::defaultCenter().removeObserver(token);
    defaults().removeObjectForKey(QStringLiteral("downloadAuto"));
}

// A stored lock, the orientation the device starts in, and whether the lock is still stored
// afterwards.
struct RotationLockCase {
    int locked;
    int orientation;
    bool kept;
};

class FinishInitTest : public HeadlessAppDelegateTest, public ::testing::WithParamInterface<RotationLockCase> {};

TEST_P(FinishInitTest, DropsARotationLockThatContradictsTheStartingOrientation)
{
    auto device = std::make_shared<HeadlessDevice>();
    device->setInterfaceOrientation(GetParam().orientation);
    // Device and stored lock are both in place before finishInit, which compares the one with the
    // other.
    DeviceServices::setShared(device);
    defaults().setObject(GetParam().locked, QStringLiteral("rotationLockedPosition"));
    delegate->finishInit();
    EXPECT_EQ(defaults().hasKey(QStringLiteral("rotationLockedPosition")), GetParam().kept);
    defaults().removeObjectForKey(QStringLiteral("rotationLockedPosition"));
}

// Lock 1 agrees with the portrait orientations and lock 2 with landscape: 2 with portrait is
// dropped, 1 with upside-down portrait is kept. Lock 0 contradicts nothing and stays.
INSTANTIATE_TEST_SUITE_P(Cases, FinishInitTest,
                         ::testing::Values(RotationLockCase{2, OrientationPortrait, false},
                                           RotationLockCase{2, OrientationLandscapeLeft, true},
                                           RotationLockCase{1, OrientationLandscapeRight, false},
                                           RotationLockCase{1, OrientationPortraitUpsideDown, true},
                                           RotationLockCase{0, OrientationPortrait, true}));

TEST_F(HeadlessAppDelegateTest, StatusBarFlagPostsTheStatusChange)
{
    std::atomic<int> posts{0};
    const NotificationToken token = NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(kOfflineSyncStatusChangedNotification), nullptr, [&](const Notification&) { ++posts; });
    // A made-up address that is compared but must never be followed. The test holds as long as the
    // delegate merely stores the pointer.
    auto* source = reinterpret_cast<STWStatusBarDelegate*>(0x1);
    appDelegate()->setCustomStatusBarOn(true, source);
    EXPECT_TRUE(appDelegate()->customStatusBarOn());
    EXPECT_EQ(delegate->statusBarDelegate(), source);
    appDelegate()->setCustomStatusBarOn(false);
    EXPECT_FALSE(appDelegate()->customStatusBarOn());
    EXPECT_EQ(delegate->statusBarDelegate(), source); // kept when none is given
    // One post for switching on and one for switching off.
    EXPECT_TRUE(test::waitUntil([&] { return posts.load() == 2; }, 2000));
    NotificationCenter::defaultCenter().removeObserver(token);
}

// A status bar taller than 20 points (an in-call bar) leaves the custom bar alone.
class TallStatusBarDevice : public HeadlessDevice {
public:
    // 40 points is twice the limit of 20, which puts this device clearly on the tall side.
    QSizeF statusBarFrameSize() const override { return QSizeF(320, 40); }
};

TEST_F(HeadlessAppDelegateTest, StatusBarFlagIsIgnoredUnderATallSystemStatusBar)
{
    DeviceServices::setShared(std::make_shared<TallStatusBarDevice>());
    appDelegate()->setCustomStatusBarOn(true);
    EXPECT_FALSE(appDelegate()->customStatusBarOn());
}

TEST_F(HeadlessAppDelegateTest, VerifyAccountScreenFromAnotherThreadWaitsForMain)
{
    std::atomic<bool> returned{false};
    // The call hands its work to the main thread and returns when that is done, so it has to be
    // made from a separate thread here.
    std::thread worker([&] {
        appDelegate()->showVerifyAccountScreen();
        returned = true;
    });
    // The main thread must keep handling events while the worker waits for it. Joining first would
    // leave both threads waiting for each other.
    EXPECT_TRUE(test::waitUntil([&] { return returned.load(); }, 3000));
    worker.join();
    EXPECT_EQ(delegate->verifyAccountScreenCount(), 1);
    appDelegate()->showVerifyAccountScreen(); // inline on main
    EXPECT_EQ(delegate->verifyAccountScreenCount(), 2);
}

TEST_F(HeadlessAppDelegateTest, ErrorPagesAndSystemMessagesAreRecorded)
{
    int taps = 0;
    // No page object exists without a screen, so the result is null; the page is recorded with its
    // texts and callback instead.
    EXPECT_EQ(delegate->showError(QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("Retry"), [&] { ++taps; }), nullptr);
    ASSERT_EQ(delegate->errorPages().size(), 1);
    EXPECT_EQ(delegate->errorPages().first().button, QStringLiteral("Retry"));
    // Called by hand in place of a tap on the button, to show that the recorded callback is the
    // one passed in.
    delegate->errorPages().first().callback();
    EXPECT_EQ(taps, 1);
    delegate->showMarginoteSystemMessage({{QStringLiteral("title"), QStringLiteral("Hello")}});
    EXPECT_EQ(delegate->systemMessages().size(), 1);
}

} // namespace
