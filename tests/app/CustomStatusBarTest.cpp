// The custom status bar in the launched application: it shows over the top of the program's screen with a
// progress source's counts, the screens below make room for it, a tap on it is announced, it goes 2.5 s after
// its job finished, and a full-screen screen holds it back until the status bar comes back.
#include "app/AppTestSupport.h"

#include "data/services/AppDelegateServices.h"
#include "data/services/STWStatusBarDelegate.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "platform/web/WebTestSupport.h"
#include "reader/Reader.h"
#include "screens/MGNStatusBar.h"
#include "screens/VorodIvevor.h"
#include "support/ui/ReferenceImage.h"

using namespace apptest;

namespace {

// A job that reports what a test sets.
class FakeProgress : public STWStatusBarDelegate {
public:
    bool showNumbersInStatusBar() const override { return numbers; }
    QString verbForStatusBar() const override { return verb; }
    int processedForStatusBar() const override { return processed; }
    int totalForStatusBar() const override { return total; }

    bool numbers = true;
    QString verb = QStringLiteral("Downloading");
    int processed = 0;
    int total = 0;
};

// Counts a notification while it lives.
struct Counter {
    explicit Counter(const QString& name)
        : token(NotificationCenter::defaultCenter().addObserverForName(name, nullptr, [this](const Notification&) { ++count; }))
    {
    }
    ~Counter() { NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    NotificationToken token;
};

QString barDeviceSuffix(ui::Device::Kind kind)
{
    return kind == ui::Device::Kind::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
}

class CustomStatusBar : public AppTest, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    CustomStatusBar() : AppTest(GetParam()) {}

    static ui::Rect barOnScreen(const MGNStatusBar& bar) { return onScreen(bar); }
    static ui::Rect viewOnScreen(ui::ViewController& screen) { return onScreen(*screen.view()); }

    bool statusWindowShown() const { return !delegate->statusWindow()->isHidden(); }
};

TEST_P(CustomStatusBar, ShowsTheCountsOverTheTopIsTappableAndGoesAfterTheJob)
{
    auto host = launchList();
    ASSERT_NE(host, nullptr);
    ui::Application& app = ui::Application::sharedApplication();
    const double width = ui::Screen::main().bounds().width();
    EXPECT_TRUE(app.isStatusBarHidden()) << "the program's screen starts without a status bar";
    EXPECT_EQ(viewOnScreen(*host).minY(), 0.0);
    // The launch's downloads for offline reading showed the bar, the offline queue its source, and it went.
    ASSERT_NE(delegate->statusBar(), nullptr);
    EXPECT_EQ(delegate->statusBar()->delegate(), OfflineQueue::mainQueue());

    Counter changed(QString::fromLatin1(kOfflineSyncStatusChangedNotification));
    Counter touched(kCustomStatusBarTouchedNotification);
    FakeProgress job;
    job.processed = 3;
    job.total = 10;
    delegate->setCustomStatusBarOn(true, &job);
    EXPECT_TRUE(delegate->customStatusBarOn());
    EXPECT_EQ(changed.count, 1);
    MGNStatusBar* bar = delegate->statusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->delegate(), &job);
    // The source reports its progress, as the queue and the sync engine do.
    bar->queueUpdated();
    EXPECT_EQ(bar->status(), "Downloading 3 / 10");
    EXPECT_NEAR(bar->percent(), 0.3, 1e-6);

    // In the status window, above the main window, along the top edge; the list makes room below it.
    ASSERT_TRUE(test::waitUntil([&] { return ui::Animations::runningCount() == 0; }, 5000));
    EXPECT_TRUE(statusWindowShown());
    EXPECT_GT(delegate->statusWindow()->windowLevel(), delegate->mainWindow()->windowLevel());
    EXPECT_EQ(bar->superview(), delegate->statusBarWrapper());
    EXPECT_EQ(delegate->statusBarWrapper()->superview(), delegate->statusWindow());
    EXPECT_EQ(barOnScreen(*bar), ui::Rect(0, 0, width, 20));
    EXPECT_EQ(viewOnScreen(*host).minY(), 20.0) << "the list's top bar would be cut by the status bar";
    EXPECT_TRUE(app.isStatusBarHidden()) << "the program's screen still has no system status bar";
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("app/reference"),
                                   QStringLiteral("list-status-bar-") + barDeviceSuffix(GetParam()));

    // A tap on the bar is announced; one below it is not.
    ui::Screen::main().tap(ui::Point(width / 2, 10));
    EXPECT_EQ(touched.count, 1);
    ui::Screen::main().tap(ui::Point(width / 2, 200));
    EXPECT_EQ(touched.count, 1);

    // Done: "Complete", then gone 2.5 s later; the screen has no status bar again.
    job.processed = 10;
    bar->queueUpdated();
    EXPECT_EQ(bar->status(), "Downloading Complete");
    EXPECT_TRUE(delegate->customStatusBarOn()) << "still shown until the delay passed";
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->customStatusBarOn(); }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return !statusWindowShown(); }, 5000));
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(delegate->statusBarWrapper()->superview(), nullptr);
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(viewOnScreen(*host).minY(), 0.0);
    ui::Screen::main().tap(ui::Point(width / 2, 10));
    EXPECT_EQ(touched.count, 1) << "a tap at the top while the bar is off is the page's own";
}

// An article opened while the bar shows lays out below it, and its bars are never cut by the top edge, neither
// under the bar nor once it has gone.
TEST_P(CustomStatusBar, TheReaderLaysOutBelowTheBarAndKeepsItsBarsWholeAfterIt)
{
    auto host = launchList(true);
    ASSERT_NE(host, nullptr);
    FakeProgress job;
    job.processed = 1;
    job.total = 4;
    delegate->setCustomStatusBarOn(true, &job);
    delegate->statusBar()->queueUpdated();
    auto reader = openFirstRow(*host);
    ASSERT_NE(reader, nullptr) << "the reader never showed the first row's article";
    // On a busy machine the demo's own downloads may still run and take the bar over: they end first, and then
    // the job shows again.
    ASSERT_TRUE(test::waitUntil([] {
        OfflineQueue* queue = OfflineQueue::mainQueue();
        return !queue->isLoadingList() && queue->numberOfItemsInQueue() == 0;
    }, 90000));
    if (delegate->statusBar()->status() != QStringLiteral("Downloading 1 / 4")) {
        ASSERT_TRUE(test::waitUntil([&] { return !delegate->customStatusBarOn() && !statusWindowShown(); }, 15000));
        delegate->setCustomStatusBarOn(true, &job);
        delegate->statusBar()->queueUpdated();
        ASSERT_TRUE(test::waitUntil([&] { return statusWindowShown(); }, 5000));
    }
    const bool tablet = GetParam() == ui::Device::Kind::Tablet;
    // The bar at the top of the reader: the tablet's toolbar, the phone's view bar above the page.
    const auto topBar = [&] {
        auto bar = tablet ? reader->controls().toolbar() : reader->controls().pageBar();
        return bar ? onScreen(*bar) : ui::Rect();
    };
    const auto expectWhole = [&](double top, const char* when) {
        const ui::Rect r = topBar();
        ASSERT_FALSE(r.isEmpty()) << when;
        EXPECT_TRUE(r.maxY() <= top || r.minY() >= top)
            << when << ": the reader's top bar is cut, from y " << r.minY() << " to " << r.maxY();
    };
    expectWhole(20, "under the status bar");
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("app/reference"),
                                   QStringLiteral("reader-status-bar-") + barDeviceSuffix(GetParam()));

    job.processed = 4;
    delegate->statusBar()->queueUpdated();
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->customStatusBarOn() && !statusWindowShown(); }, 15000));
    test::runEventsFor(200);
    expectWhole(0, "after the status bar went");
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("app/reference"),
                                   QStringLiteral("reader-after-status-bar-") + barDeviceSuffix(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Devices, CustomStatusBar, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) { return barDeviceSuffix(info.param).toStdString(); });

using CustomStatusBarSource = AppTest;

// Made once: without a source its source is the offline queue; a later source replaces the one it has, and a
// request without one keeps it.
TEST_F(CustomStatusBarSource, TheOfflineQueueUnlessASourceIsGiven)
{
    launch();
    delegate->setCustomStatusBarOn(true);
    MGNStatusBar* bar = delegate->statusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->delegate(), OfflineQueue::mainQueue());
    FakeProgress job;
    job.total = 4;
    delegate->setCustomStatusBarOn(true, &job);
    EXPECT_EQ(delegate->statusBar(), bar);
    EXPECT_EQ(bar->delegate(), &job);
    delegate->setCustomStatusBarOn(false);
    EXPECT_EQ(bar->delegate(), &job);
}

// The first fetch of a long list shows its progress on the bar, and the bar goes 2.5 s after the last chunk is
// stored. On a cellular network with downloads kept for Wi-Fi no offline download follows to take the bar over:
// the fetch alone must end it.
TEST_F(CustomStatusBarSource, TheFirstFetchShowsItsProgressAndEndsIt)
{
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWWAN);
    UserDefaults::standardUserDefaults().setObject(true, "autoOnlyWifi");
    server.setFetchChunkSizes(1, 1);
    signIn();
    server.seedItems("alice", 3);
    QStringList states;
    const NotificationToken token = NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(kOfflineSyncStatusChangedNotification), nullptr, [&](const Notification&) {
            MGNStatusBar* bar = delegate ? delegate->statusBar() : nullptr;
            if (bar && delegate->customStatusBarOn() && bar->delegate() == Sync::mainDelegate())
                states << bar->status();
            else if (bar && !delegate->customStatusBarOn())
                states << QStringLiteral("off");
        });
    launch();
    ASSERT_TRUE(test::waitUntil([] { return UserDefaults::standardUserDefaults().boolForKey("hasFetched"); }, 30000));
    EXPECT_EQ(itemCount(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->customStatusBarOn() && delegate->statusWindow()->isHidden(); }, 15000))
        << "the fetch's bar never went";
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), "Retrieving List...");
    EXPECT_EQ(states.last(), "off");
    EXPECT_EQ(delegate->statusBar()->delegate(), Sync::mainDelegate());
    EXPECT_EQ(OfflineQueue::mainQueue()->numberOfItemsInQueue(), 0) << "no download ran on the cellular network";
}

// While a screen has hidden the status bar (the reader in full screen), turning the bar on shows nothing and
// announces nothing; it shows once the screen shows the status bar again. Turned off meanwhile, it stays away.
TEST_F(CustomStatusBarSource, FullScreenHoldsTheBarBackUntilTheStatusBarReturns)
{
    launch();
    ui::Application& app = ui::Application::sharedApplication();
    Counter changed(QString::fromLatin1(kOfflineSyncStatusChangedNotification));
    FakeProgress job;
    job.total = 5;
    auto root = delegate->mainWindow();
    delegate->setStatusBarHidden(true, ui::StatusBarAnimation::None);
    delegate->setCustomStatusBarOn(true, &job);
    EXPECT_TRUE(delegate->customStatusBarOn());
    EXPECT_TRUE(delegate->waitingToShowCustomStatusBar());
    EXPECT_TRUE(delegate->statusWindow()->isHidden());
    EXPECT_EQ(root->frame().minY(), 0.0) << "full screen keeps the whole screen";
    EXPECT_EQ(changed.count, 0);

    delegate->setStatusBarHidden(false, ui::StatusBarAnimation::None);
    EXPECT_FALSE(delegate->waitingToShowCustomStatusBar());
    EXPECT_FALSE(delegate->statusWindow()->isHidden());
    EXPECT_EQ(root->frame().minY(), 20.0);
    EXPECT_EQ(changed.count, 1);
    ASSERT_NE(delegate->statusBar(), nullptr);
    EXPECT_EQ(delegate->statusBar()->alpha(), 1.0);

    // Full screen again with the bar on: the room and the bar go with the status bar (a tap at the top is the
    // screen's own), and come back with it.
    Counter touched(kCustomStatusBarTouchedNotification);
    delegate->setStatusBarHidden(true, ui::StatusBarAnimation::None);
    EXPECT_EQ(root->frame().minY(), 0.0);
    EXPECT_EQ(delegate->statusBar()->alpha(), 0.0);
    ui::Screen::main().tap(ui::Point(100, 10));
    EXPECT_EQ(touched.count, 0);
    delegate->setStatusBarHidden(false, ui::StatusBarAnimation::None);
    EXPECT_EQ(root->frame().minY(), 20.0);
    EXPECT_EQ(delegate->statusBar()->alpha(), 1.0);
    ui::Screen::main().tap(ui::Point(100, 10));
    EXPECT_EQ(touched.count, 1);

    // Off while full screen: leaving full screen brings back neither the bar nor an empty room above the screen.
    delegate->setStatusBarHidden(true, ui::StatusBarAnimation::None);
    delegate->setCustomStatusBarOn(false);
    delegate->setStatusBarHidden(false, ui::StatusBarAnimation::None);
    EXPECT_EQ(root->frame().minY(), 0.0);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->statusWindow()->isHidden(); }, 5000));
    EXPECT_TRUE(app.isStatusBarHidden());
}

} // namespace
