// Callbacks in place of delegates on alerts, action sheets and the mail composer, driven by taps on the screen.
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/AlertCallbacks.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

// Checks that a callback set with mgn::setCallback on an alert, an action sheet or a mail composer
// gets the right result and that setting another replaces it. Each test sets a callback that
// records into a local list, then taps a button, dismisses from code or cancels, and compares the
// list. The fixture makes animations complete at once; that switch is global, so it is set before
// and reset after each test.
class AlertCallbacks : public testing::Test {
protected:
    void SetUp() override { ui::Animations::setCompletesImmediately(true); }
    void TearDown() override { ui::Animations::setCompletesImmediately(false); }

    // Taps the middle of `button` through the screen, as a finger would.
    static void tap(const ui::Button& button)
    {
        // Converting to a null view gives window coordinates, while the screen's tap needs screen
        // ones, so the window's origin is added: (100, 40) in a window at (20, 100) becomes (120,
        // 140).
        ui::Point p = button.convertPointToView(button.bounds().center(), nullptr);
        if (auto window = button.window())
            p = ui::Point(p.x + window->frame().minX(), p.y + window->frame().minY());
        ui::Screen::main().tap(p);
    }
};

} // namespace

TEST_F(AlertCallbacks, TheLastCallbackSetRunsOnceWithTheTappedIndex)
{
    auto alert = std::make_shared<ui::AlertView>("Delete?", "This cannot be undone", nullptr, "Cancel",
                                                 QStringList{"Delete"});
    // Separate lists show both that the second callback ran and that the first did not.
    std::vector<int> first, second;
    mgn::setCallback(*alert, [&](ui::AlertView&, int index) { first.push_back(index); });
    mgn::setCallback(*alert, [&](ui::AlertView& a, int index) {
        EXPECT_EQ(&a, alert.get());
        second.push_back(index);
    });
    EXPECT_TRUE(mgn::callback(*alert));
    alert->show();
    ASSERT_EQ(alert->buttons().size(), 2u);
    // Cancel has index 0, so button 1 is "Delete".
    tap(*alert->buttons()[1]);
    EXPECT_TRUE(first.empty()) << "the first callback was replaced";
    EXPECT_EQ(second, std::vector<int>{1});
    EXPECT_TRUE(test::waitUntil([&] { return !alert->isVisible(); }, 5000));
}

TEST_F(AlertCallbacks, AnAlertDismissedFromCodeReportsItsIndexAndReleasesItsResponder)
{
    auto alert = std::make_shared<ui::AlertView>("Offline", "Download now?", nullptr, "Later", QStringList{"Now"});
    std::vector<int> calls;
    mgn::setCallback(*alert, [&](ui::AlertView&, int index) { calls.push_back(index); });
    // A weak pointer watches the responder that setCallback installed as delegate without keeping
    // it alive itself.
    std::weak_ptr<ui::AlertViewDelegate> responder = alert->delegate();
    ASSERT_FALSE(responder.expired());
    alert->show();
    // Unlike a sheet, an alert also reports a dismissal from code, and does so before this call
    // returns.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(calls, std::vector<int>{0});
    alert.reset();
    EXPECT_TRUE(responder.expired()) << "the responder lives as long as its alert";
}

TEST_F(AlertCallbacks, ASheetReportsTheTappedButtonButNotADismissalFromCode)
{
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto sheet = std::make_shared<ui::ActionSheet>("Share", nullptr, "Cancel", QString(),
                                                   QStringList{"Mail", "Copy link"});
    std::vector<int> calls;
    mgn::setCallback(*sheet, [&](ui::ActionSheet&, int index) { calls.push_back(index); });
    EXPECT_TRUE(mgn::callback(*sheet));
    sheet->showInView(window.get());
    // The button is waited for as well, because the tap needs its place on the screen.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->isVisible() && sheet->buttonAtIndex(1); }, 5000));
    tap(*sheet->buttonAtIndex(1));
    // The sheet must be gone before it is shown a second time below.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }, 5000));
    EXPECT_EQ(calls, std::vector<int>{1});

    sheet->showInView(window.get());
    ASSERT_TRUE(test::waitUntil([&] { return sheet->isVisible(); }, 5000));
    sheet->dismissWithClickedButtonIndex(0, false);
    // The list still holds only the earlier tap; a reported dismissal would have added a 0.
    EXPECT_EQ(calls, std::vector<int>{1}) << "only taps reach the callback";
}

TEST_F(AlertCallbacks, AnotherDelegateHasNoCallback)
{
    auto alert = std::make_shared<ui::AlertView>("Title", "Message");
    auto plain = std::make_shared<ui::AlertViewDelegate>();
    // A delegate set directly carries no callback, so the lookup comes back empty even though the
    // alert has a delegate.
    alert->setDelegate(plain);
    EXPECT_FALSE(mgn::callback(*alert));
}

TEST_F(AlertCallbacks, TheMailComposerReportsItsResultToTheLastCallbackAndKeepsItsResponderAlive)
{
    auto composer = std::make_shared<sheets::MailComposeViewController>();
    std::vector<MailComposeResult> first, second;
    mgn::setCallback(*composer, [&](sheets::MailComposeViewController&, MailComposeResult r, const QString&) {
        first.push_back(r);
    });
    mgn::setCallback(*composer, [&](sheets::MailComposeViewController& c, MailComposeResult r, const QString& error) {
        EXPECT_EQ(&c, composer.get());
        EXPECT_TRUE(error.isEmpty());
        second.push_back(r);
    });
    EXPECT_TRUE(mgn::callback(*composer));
    // The composer keeps only a plain pointer to its delegate: the responder must live on its own.
    auto* responder = composer->mailComposeDelegate();
    ASSERT_NE(responder, nullptr);
    // Cancelling calls through that plain pointer, so this also shows that the responder is still
    // there after both setCallback calls have returned.
    composer->cancel();
    EXPECT_TRUE(first.empty()) << "the replaced callback is gone";
    EXPECT_EQ(second, std::vector<MailComposeResult>{MailComposeResult::Cancelled});

    auto other = std::make_shared<sheets::MailComposeViewController>();
    EXPECT_FALSE(mgn::callback(*other)) << "no responder, no callback";
}
