// The custom status bar in the launched application: it shows over the top of the program's screen with a
// progress source's counts, the screens below make room for it, a tap on it is announced, it goes 2.5 s after
// its job finished, and a full-screen screen holds it back until the status bar comes back.
#include "app/AppTestSupport.h"

#include "data/services/AppDelegateServices.h"
#include "data/services/STWStatusBarDelegate.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"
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

QString deviceSuffix(ui::Device::Kind kind)
{
    return kind == ui::Device::Kind::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
}

class CustomStatusBar : public AppTest, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    CustomStatusBar() : AppTest(GetParam()) {}

    // The signed-in list, its page ready and its rows shown.
    std::shared_ptr<MGNAppController> launchList()
    {
        signIn();
        server.seedItems("alice", 3);
        launch();
        auto host = delegate->webAppController();
        if (!host || !waitReady(host))
            return nullptr;
        const bool rows = test::waitUntil([&] {
            return host->stringByEvaluatingJavaScriptFromString("String(document.querySelectorAll('#rows .row').length)") == "3";
        }, 20000);
        return rows && waitForDownloadsAndStatusBarToEnd() ? host : nullptr;
    }

    // Where the bar is drawn on the screen.
    static ui::Rect barOnScreen(const MGNStatusBar& bar) { return bar.convertRectToView(bar.bounds(), nullptr); }

    // The list's view, in screen points.
    static ui::Rect viewOnScreen(ui::ViewController& screen)
    {
        return screen.view()->convertRectToView(screen.view()->bounds(), nullptr);
    }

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
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("app/reference"),
                                   QStringLiteral("list-status-bar-") + deviceSuffix(GetParam()));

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

INSTANTIATE_TEST_SUITE_P(Devices, CustomStatusBar, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) { return deviceSuffix(info.param).toStdString(); });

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

// While a screen has hidden the status bar (the reader in full screen), turning the bar on shows nothing and
// announces nothing; it shows once the screen shows the status bar again. Turned off meanwhile, it stays away.
TEST_F(CustomStatusBarSource, FullScreenHoldsTheBarBackUntilTheStatusBarReturns)
{
    launch();
    ui::Application& app = ui::Application::sharedApplication();
    Counter changed(QString::fromLatin1(kOfflineSyncStatusChangedNotification));
    FakeProgress job;
    job.total = 5;
    delegate->setStatusBarHidden(true, ui::StatusBarAnimation::None);
    delegate->setCustomStatusBarOn(true, &job);
    EXPECT_TRUE(delegate->customStatusBarOn());
    EXPECT_TRUE(delegate->waitingToShowCustomStatusBar());
    EXPECT_TRUE(delegate->statusWindow()->isHidden());
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(changed.count, 0);

    delegate->setStatusBarHidden(false, ui::StatusBarAnimation::None);
    EXPECT_FALSE(delegate->waitingToShowCustomStatusBar());
    EXPECT_FALSE(delegate->statusWindow()->isHidden());
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(changed.count, 1);
    ASSERT_NE(delegate->statusBar(), nullptr);
    EXPECT_EQ(delegate->statusBar()->alpha(), 1.0);

    // Full screen again with the bar on: the area and the bar go with the status bar, and come back with it.
    delegate->setStatusBarHidden(true, ui::StatusBarAnimation::None);
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(delegate->statusBar()->alpha(), 0.0);
    delegate->setStatusBarHidden(false, ui::StatusBarAnimation::None);
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(delegate->statusBar()->alpha(), 1.0);

    // Off while full screen: leaving full screen brings back neither the bar nor an empty status-bar area.
    delegate->setStatusBarHidden(true, ui::StatusBarAnimation::None);
    delegate->setCustomStatusBarOn(false);
    delegate->setStatusBarHidden(false, ui::StatusBarAnimation::None);
    EXPECT_TRUE(app.isStatusBarHidden());
    ASSERT_TRUE(test::waitUntil([&] { return delegate->statusWindow()->isHidden(); }, 5000));
}

} // namespace
