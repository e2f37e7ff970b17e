// Navigation and modal presentation: page screens held back until their page is ready (once, chained, weakly
// held, with a time-out), modal presentation from the top-most presented controller, isModal.
#include "ScreenFixtures.h"
#include "screens/MGNPageHost.h"
#include "screens/MGNViewController.h"
#include "screens/ModalNavController.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

using screens_test::WindowFixture;

// A screen whose page is ready only when the test says so. The flag is public so that a test can
// also make the page ready without reporting it, as for a page that is ready before it is pushed.
class PageScreen : public MGNViewController, public MGNPageHost {
public:
    bool isPageReady() const override { return ready; }
    // The flag is set before the report, so whatever asks isPageReady() while the report is
    // handled already gets true.
    void reportReady()
    {
        ready = true;
        pageDidBecomeReady();
    }
    bool ready = false;
};

// It is no MGNPageHost, so it has no page to wait for and navigation shows it without a hold. It
// serves as the root and as the content of modal levels.
class PlainScreen : public MGNViewController {};

// The hold time-out is static and so shared by all tests. It is raised to 60 here so that a page
// appears because it reported ready and not because time ran out, and TearDown sets it to 10
// again.
class HeldPresentation : public testing::Test {
protected:
    void SetUp() override
    {
        MGNPageHost::setHoldTimeout(60);
        root = MGNViewController::make<PlainScreen>();
        // The stack needs a controller before a push can be held, since the first one of an empty
        // stack is shown at once.
        fixture.nav->pushViewController(root, false);
    }
    void TearDown() override { MGNPageHost::setHoldTimeout(10); }
    WindowFixture fixture;
    std::shared_ptr<PlainScreen> root;
};

// The held push leaves root on top and counts as 1 for this navigation controller. The report
// carries it out and brings the count back to 0.
TEST_F(HeldPresentation, PushWaitsForThePageAndHappensOnceOnly)
{
    auto page = MGNViewController::make<PageScreen>();
    fixture.nav->pushViewController(page, false);
    EXPECT_EQ(fixture.nav->topViewController(), root);
    EXPECT_EQ(MGNPageHost::heldCount(*fixture.nav), 1);
    page->reportReady();
    EXPECT_EQ(fixture.nav->topViewController(), page);
    EXPECT_EQ(MGNPageHost::heldCount(*fixture.nav), 0);
    // A later ready report (a reload) pushes nothing again.
    fixture.nav->popViewControllerAnimated(false);
    page->reportReady();
    // Only root is left after the pop; had the second report pushed the page again, the size would
    // be 2.
    EXPECT_EQ(fixture.nav->viewControllers().size(), 1u);
}

TEST_F(HeldPresentation, FirstControllerOfAStackAndReadyPagesAreNotHeld)
{
    auto emptyNav = std::make_shared<MGNNavigationController>();
    auto first = MGNViewController::make<PageScreen>();
    // The page is not ready, yet it goes in, because an empty stack has nothing else to show in
    // the meantime.
    emptyNav->pushViewController(first, false);
    EXPECT_EQ(emptyNav->topViewController(), first);

    auto ready = MGNViewController::make<PageScreen>();
    // No report is sent: the push finds the page ready and has nothing to wait for.
    ready->ready = true;
    fixture.nav->pushViewController(ready, false);
    EXPECT_EQ(fixture.nav->topViewController(), ready);
}

// The wrapper is no page itself, so the hold has to look at its top controller. The page could
// enter the wrapper because it is the first of that stack.
TEST_F(HeldPresentation, PresentingANavigationWhoseTopIsNotReadyWaits)
{
    auto page = MGNViewController::make<PageScreen>();
    auto wrapper = std::make_shared<MGNNavigationController>(page);
    bool completed = false;
    root->presentViewController(wrapper, false, [&] { completed = true; });
    EXPECT_FALSE(root->presentedViewController());
    page->reportReady();
    // The completion belongs to the real presentation, so it must not run while the wrapper is
    // held, only after the report.
    EXPECT_TRUE(test::waitUntil([&] { return completed; }));
    // A screen inside a navigation controller presents from that navigation controller, as on the platform.
    EXPECT_EQ(fixture.nav->presentedViewController(), wrapper);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(wrapper->presentingViewController(), fixture.nav.get());
}

TEST_F(HeldPresentation, APageThatNeverReportsReadyShowsAfterTheTimeOut)
{
    // Shortened before the push, so the wait ends by itself soon; the 10000 given to waitUntil is
    // only a generous upper limit.
    MGNPageHost::setHoldTimeout(0.3);
    auto page = MGNViewController::make<PageScreen>();
    fixture.nav->pushViewController(page, false);
    EXPECT_EQ(fixture.nav->topViewController(), root);
    EXPECT_TRUE(test::waitUntil([&] { return fixture.nav->topViewController() == page; }, 10000));
    // A late ready report changes nothing.
    page->reportReady();
    // The two are root and the page; a push repeated by the late report would make three.
    EXPECT_EQ(fixture.nav->viewControllers().size(), 2u);
}

// The waiting action is stored with the page, so if it held the page strongly the two would keep
// each other alive. The inner block drops the test's own pointers while the push is still waiting.
TEST_F(HeldPresentation, TheWaitKeepsNeitherThePageNorThePresenterAlive)
{
    std::weak_ptr<PageScreen> weakPage;
    std::weak_ptr<MGNNavigationController> weakNav;
    {
        auto nav = std::make_shared<MGNNavigationController>();
        nav->pushViewController(MGNViewController::make<PlainScreen>(), false);
        auto page = MGNViewController::make<PageScreen>();
        nav->pushViewController(page, false);
        // Shows that an action really is waiting; without one, the expired pointers below would
        // prove nothing about the hold.
        EXPECT_TRUE(page->hasPostReadyFunctions());
        weakPage = page;
        weakNav = nav;
    }
    EXPECT_TRUE(weakNav.expired());
    EXPECT_TRUE(weakPage.expired());
}

TEST_F(HeldPresentation, PostReadyActionsRunOnceInTheOrderAdded)
{
    PageScreen page;
    QStringList ran;
    page.setPostReadyFunction([&] { ran << "first"; });
    page.setPostReadyFunction([&] { ran << "second"; });
    page.reportReady();
    // The second report must find no actions left, otherwise the list would hold four entries
    // instead of two.
    page.reportReady();
    EXPECT_EQ(ran, (QStringList{"first", "second"}));
}

TEST(ModalPresentation, ShowsFromTheTopMostPresentedController)
{
    WindowFixture fixture;
    auto root = MGNViewController::make<PlainScreen>();
    fixture.nav->pushViewController(root, false);
    std::vector<std::shared_ptr<PlainScreen>> levels;
    for (int i = 0; i < 3; ++i) {
        // No presenter is named, so showModal has to find the top-most presented controller. Each
        // level is therefore waited for before the next is shown on it.
        auto screen = MGNViewController::showModal<PlainScreen>();
        test::waitUntil([&] { return screen->isVisible(); });
        EXPECT_TRUE(screen->inModal());
        EXPECT_TRUE(screen->isVisible()) << "level " << i + 1;
        levels.push_back(screen);
    }
    // Three levels: each ModalNavController is presented by the one below.
    std::shared_ptr<ui::ViewController> presented = fixture.nav;
    // Walks up from the window's navigation controller: step i must reach the ModalNavController
    // that wraps levels[i], which proves that each level was presented by the one before it and
    // not by the root.
    for (int i = 0; i < 3; ++i) {
        presented = presented->presentedViewController();
        ASSERT_TRUE(presented) << "level " << i + 1;
        auto* modal = dynamic_cast<ModalNavController*>(presented.get());
        ASSERT_TRUE(modal);
        EXPECT_TRUE(modal->isModal());
        EXPECT_EQ(modal->topViewController(), levels[i]);
    }
    // Presenting something does not make a controller modal; only the presented ones are.
    EXPECT_FALSE(fixture.nav->isModal());
    // Closing the top level leaves the two below.
    levels.back()->closeModal();
    // The dismissal may need turns of the event loop, so the test waits for it and then checks the
    // result in the lines below.
    test::waitUntil([&] { return !levels[1]->navigationController()->presentedViewController(); });
    EXPECT_FALSE(levels[1]->navigationController()->presentedViewController());
    EXPECT_TRUE(levels[0]->navigationController()->presentedViewController());
}

TEST(ModalPresentation, TabletPopoverFromAButtonHasTheSizeAndClosesAsPopover)
{
    WindowFixture fixture(ui::Device::Kind::Tablet);
    auto root = MGNViewController::make<PlainScreen>();
    fixture.nav->pushViewController(root, false);
    auto button = std::make_shared<ui::View>(ui::Rect(100, 100, 44, 44));
    // The button must be inside the window to anchor a popover; the next test leaves this step out
    // and gets a presentation instead.
    root->view()->addSubview(button);
    auto screen = MGNViewController::showModalPopoverFromButton<PlainScreen>(button, ui::Size(320, 400));
    auto* modal = dynamic_cast<ModalNavController*>(screen->navigationController());
    ASSERT_TRUE(modal);
    ASSERT_TRUE(modal->pc());
    EXPECT_TRUE(screen->inPopover());
    EXPECT_EQ(modal->pc()->popoverContentSize(), ui::Size(320, 400));
    // The button lies near the top of the screen, so the popover hangs below it and its arrow
    // points up.
    EXPECT_EQ(modal->pc()->popoverArrowDirection(), ui::PopoverArrowDirectionUp);
    auto pc = modal->pc();
    // The screen closes itself with the same call whether it was shown in a popover or presented.
    screen->closeModal();
    EXPECT_TRUE(test::waitUntil([&] { return !pc->isPopoverVisible(); }));
    EXPECT_FALSE(modal->pc());
}

// A button that is in no window cannot anchor a popover: the screen is presented the modal way, and once it
// closes nothing keeps it.
TEST(ModalPresentation, FromAButtonOutsideAnyWindowTheScreenIsPresentedAndFreedWhenItCloses)
{
    WindowFixture fixture(ui::Device::Kind::Tablet);
    auto root = MGNViewController::make<PlainScreen>();
    fixture.nav->pushViewController(root, false);
    auto button = std::make_shared<ui::View>(ui::Rect(100, 100, 44, 44));
    // Declared outside the block, so it can still be asked after the test's own pointer to the
    // screen is gone.
    std::weak_ptr<PlainScreen> weakScreen;
    {
        auto screen = MGNViewController::showModalPopoverFromButton<PlainScreen>(button, ui::Size(320, 400));
        weakScreen = screen;
        auto* modal = dynamic_cast<ModalNavController*>(screen->navigationController());
        ASSERT_TRUE(modal);
        EXPECT_FALSE(modal->pc());
        EXPECT_TRUE(test::waitUntil([&] { return screen->isVisible(); }));
        // The fallback presents from the window's navigation controller, as an ordinary modal
        // screen does.
        EXPECT_EQ(fixture.nav->presentedViewController().get(), modal);
        screen->closeModal();
        EXPECT_TRUE(test::waitUntil([&] { return !fixture.nav->presentedViewController(); }));
    }
    // Waits instead of checking at once, as the last owner may let go only in a later turn of the
    // event loop.
    EXPECT_TRUE(test::waitUntil([&] { return weakScreen.expired(); }));
}

} // namespace
