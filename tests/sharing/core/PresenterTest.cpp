// One sharing screen at a time: a new screen waits for the current one to leave, and only the screen the
// helper presented counts when it reports that it left.
#include "SharingFixtures.h"

namespace sharing_test {
namespace {

using Presenter = SharingTest;

std::shared_ptr<ui::ViewController> shownOver(const std::shared_ptr<ui::ViewController>& root)
{
    return root->presentedViewController();
}

TEST_F(Presenter, ALaterScreenReplacesTheShownOneAfterItLeft)
{
    RLYHelper& helper = RLYHelper::currentHelper();
    auto first = std::make_shared<TestForm>();
    auto second = std::make_shared<TestForm>();
    auto third = std::make_shared<TestForm>();
    helper.showViewController(first);
    auto firstWrapper = shownOver(root);
    ASSERT_TRUE(firstWrapper);
    EXPECT_EQ(firstWrapper->childViewControllers().front(), first) << "a plain screen is put into a navigation controller";
    EXPECT_EQ(firstWrapper->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);

    // While the first is still coming in, the second waits; the third takes its place; the first leaves once
    // it is in.
    helper.showViewController(second);
    helper.showViewController(third);
    EXPECT_EQ(helper.pendingView(), third);
    settle();
    EXPECT_FALSE(first->isViewLoaded() && first->view()->window());
    EXPECT_FALSE(shownOver(root));
    EXPECT_EQ(helper.pendingView(), third);
    clock->advance(RLYHelper::kPendingDelay / 2);
    settle();
    EXPECT_FALSE(shownOver(root));
    clock->advance(RLYHelper::kPendingDelay);
    settle();
    ASSERT_TRUE(shownOver(root));
    EXPECT_EQ(shownOver(root)->childViewControllers().front(), third);
    EXPECT_FALSE(second->isViewLoaded()) << "the replaced waiting screen was shown";
    EXPECT_FALSE(helper.pendingView());
}

// A share that ends while its next screen waits for the last one to leave: the waiting screen goes with it, so
// nothing of the ended share comes up later and nothing keeps the sharer.
TEST_F(Presenter, AWaitingScreenOfAnEndedShareIsDropped)
{
    RLYHelper& helper = RLYHelper::currentHelper();
    std::shared_ptr<RLYSharer> sharer = RLYSharer::make(QStringLiteral("RLYTestSharer"));
    ASSERT_TRUE(sharer);
    auto first = std::make_shared<TestForm>();
    helper.showViewController(first, sharer.get());
    settle();
    ASSERT_TRUE(shownOver(root));
    // The sharer's own screen waits while the first leaves.
    helper.showViewController(sharer, sharer.get());
    EXPECT_EQ(helper.pendingView(), sharer);
    settle();
    EXPECT_FALSE(shownOver(root));

    sharer->sendDidCancel();
    EXPECT_FALSE(helper.hasScreenOf(sharer.get()));
    EXPECT_FALSE(helper.pendingView());
    std::weak_ptr<RLYSharer> weak = sharer;
    sharer.reset();
    settle();
    EXPECT_TRUE(weak.expired()) << "the waiting screen keeps the ended sharer";
    clock->advance(RLYHelper::kPendingDelay * 2);
    settle();
    EXPECT_FALSE(shownOver(root)) << "a screen of the ended share came up";
}

TEST_F(Presenter, OnlyTheHelpersOwnScreenCountsAsDismissed)
{
    RLYHelper& helper = RLYHelper::currentHelper();
    auto form = std::make_shared<TestForm>();
    helper.showViewController(form);
    ASSERT_TRUE(helper.currentView());

    // Another screen of the program leaves (a page pushed and popped elsewhere): the current screen stays.
    auto other = std::make_shared<TestForm>();
    root->pushViewController(other, false);
    root->popViewControllerAnimated(false);
    RLY::viewWasDismissed(other.get());
    EXPECT_TRUE(helper.currentView());
    // The current screen's own report while it is still shown changes nothing either.
    RLY::viewWasDismissed(static_cast<const ui::ViewController*>(form.get()));
    EXPECT_TRUE(helper.currentView());

    helper.hideCurrentViewController();
    EXPECT_TRUE(helper.isDismissingView());
    settle();
    EXPECT_FALSE(helper.currentView());
    EXPECT_FALSE(helper.isDismissingView());
    EXPECT_FALSE(shownOver(root));
}

// The screen under the sharing screens, which asks for a screen as it appears again: as a share's reply does
// when it arrives while that screen's page script turns the main loop.
class AsksAsItAppears : public ui::ViewController {
public:
    std::function<void()> ask;
    void viewDidAppear(bool animated) override
    {
        ui::ViewController::viewDidAppear(animated);
        if (auto a = std::exchange(ask, nullptr))
            a();
    }
};

// A screen asked for while the shown one leaves comes up once it has left, over the root (it was presented from
// the leaving screen, which had no window any more, and never showed).
TEST_F(Presenter, AScreenAskedForAsTheShownOneLeavesComesUpOverTheRoot)
{
    RLYHelper& helper = RLYHelper::currentHelper();
    auto under = std::make_shared<AsksAsItAppears>();
    root->setViewControllers({under}, false);
    auto first = std::make_shared<TestForm>();
    auto second = std::make_shared<TestForm>();
    helper.showViewController(first);
    settle();
    ASSERT_TRUE(shownOver(root));
    under->ask = [&] { helper.showViewController(second); };

    helper.hideCurrentViewController(true);
    settle();
    EXPECT_FALSE(under->ask) << "the screen under it did not appear again";
    clock->advance(RLYHelper::kPendingDelay * 2);
    settle();
    ASSERT_TRUE(shownOver(root));
    EXPECT_EQ(shownOver(root)->childViewControllers().front(), second);
    EXPECT_TRUE(second->view()->window());
    EXPECT_EQ(helper.currentView(), shownOver(root));
}

TEST_F(Presenter, WithoutARootTheKeyWindowsControllerIsUsed)
{
    RLYHelper::currentHelper().resetForTesting();
    auto form = std::make_shared<TestForm>();
    RLYHelper::currentHelper().showViewController(form);
    ASSERT_TRUE(shownOver(root));
    EXPECT_EQ(shownOver(root)->childViewControllers().front(), form);
}

} // namespace
} // namespace sharing_test
