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
