// Alerts with text fields: the fields each style makes, typing into them, and the delegate's "enable the
// first other button" answer asked on every keystroke, which keeps the button from being tapped while NO.
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Enables the first other button once the first field holds at least `minimum` characters.
class LengthGate : public AlertViewDelegate {
public:
    int minimum = 3;
    int asked = 0;
    std::vector<int> clicked;
    bool alertViewShouldEnableFirstOtherButton(AlertView* alert) override
    {
        ++asked;
        auto field = alert->textFieldAtIndex(0);
        return field && field->text().size() >= minimum;
    }
    void clickedButtonAtIndex(AlertView*, int index) override { clicked.push_back(index); }
};

class AlertFieldFixture : public ::testing::Test {
protected:
    void SetUp() override { Animations::setCompletesImmediately(true); }
    void TearDown() override
    {
        for (auto& a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(-1, false);
        // The fields gave up the keyboard: let it go before the next test touches the screen.
        test::waitUntil(
            [] {
                auto w = Keyboard::shared().window();
                return !Keyboard::shared().isVisible() && (!w || w->isHidden());
            },
            1000);
        Animations::setCompletesImmediately(false);
    }
    void tapButton(AlertView& alert, int index)
    {
        auto b = alert.buttons()[size_t(index)];
        Point p = b->convertPointToView(b->bounds().center(), nullptr);
        Rect wf = alert.window()->frame();
        Screen::main().tap(Point(p.x + wf.minX(), p.y + wf.minY()));
    }
};

struct AlertStyleCase {
    const char* name;
    AlertViewStyle style;
    std::vector<bool> secure; // one entry per field
};

class AlertStyleTest : public AlertFieldFixture, public ::testing::WithParamInterface<AlertStyleCase> {};

TEST_P(AlertStyleTest, StyleMakesItsFieldsStackedBetweenMessageAndButtons)
{
    const AlertStyleCase& c = GetParam();
    auto alert = std::make_shared<AlertView>("Sign in", "Your account", nullptr, "Cancel", QStringList{"OK"});
    const int fieldsBefore = int(c.secure.size());
    alert->setAlertViewStyle(c.style);
    EXPECT_EQ(alert->alertViewStyle(), c.style);
    for (int i = 0; i < fieldsBefore; ++i) {
        auto f = alert->textFieldAtIndex(i);
        ASSERT_TRUE(f) << i;
        EXPECT_EQ(f->isSecureTextEntry(), c.secure[size_t(i)]) << i;
    }
    EXPECT_FALSE(alert->textFieldAtIndex(fieldsBefore));
    EXPECT_FALSE(alert->textFieldAtIndex(-1));

    alert->show();
    alert->layoutIfNeeded();
    double previousBottom = 0;
    for (int i = 0; i < fieldsBefore; ++i) {
        auto f = alert->textFieldAtIndex(i);
        EXPECT_EQ(f->superview().get(), alert.get());
        EXPECT_GE(f->frame().minY(), previousBottom);
        EXPECT_LE(f->frame().maxY(), alert->buttons()[0]->frame().minY());
        previousBottom = f->frame().maxY();
    }
    if (fieldsBefore > 0) { // the first field takes the keyboard
        EXPECT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
    }
    // Every part fits inside the alert.
    for (auto& b : alert->buttons())
        EXPECT_LE(b->frame().maxY(), alert->bounds().maxY() + 0.01);
}

INSTANTIATE_TEST_SUITE_P(Styles, AlertStyleTest,
                         ::testing::Values(AlertStyleCase{"Default", AlertViewStyle::Default, {}},
                                           AlertStyleCase{"Plain", AlertViewStyle::PlainTextInput, {false}},
                                           AlertStyleCase{"Secure", AlertViewStyle::SecureTextInput, {true}},
                                           AlertStyleCase{"LoginAndPassword", AlertViewStyle::LoginAndPasswordInput,
                                                     {false, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertFieldFixture, FirstOtherButtonFollowsTheDelegateOnEveryKeystroke)
{
    auto gate = std::make_shared<LengthGate>();
    auto alert = std::make_shared<AlertView>("Name", "", gate, "Cancel", QStringList{"Save"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->show();
    const int save = alert->firstOtherButtonIndex();
    ASSERT_EQ(save, 1);
    EXPECT_GE(gate->asked, 1); // asked when shown
    EXPECT_FALSE(alert->buttons()[size_t(save)]->isEnabled());
    EXPECT_TRUE(alert->buttons()[0]->isEnabled()); // the cancel button is never gated
    // Shown greyed, unlike the enabled cancel button.
    EXPECT_FALSE(alert->buttons()[size_t(save)]->currentTitleColor() == alert->buttons()[0]->currentTitleColor());

    auto field = alert->textFieldAtIndex(0);
    const int before = gate->asked;
    field->insertText("a");
    field->insertText("b");
    EXPECT_EQ(gate->asked, before + 2);
    EXPECT_FALSE(alert->buttons()[size_t(save)]->isEnabled());

    // A tap on the disabled button does nothing.
    tapButton(*alert, save);
    EXPECT_TRUE(gate->clicked.empty());
    EXPECT_TRUE(alert->isVisible());

    field->insertText("c");
    EXPECT_TRUE(alert->buttons()[size_t(save)]->isEnabled());
    field->deleteBackward();
    EXPECT_FALSE(alert->buttons()[size_t(save)]->isEnabled());
    field->insertText("d");
    ASSERT_TRUE(alert->buttons()[size_t(save)]->isEnabled());

    tapButton(*alert, save);
    EXPECT_EQ(gate->clicked, std::vector<int>{save});
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "abd"); // still readable after the tap
    ASSERT_TRUE(test::waitUntil([&] { return !alert->isVisible(); }, 1000));
}

TEST_F(AlertFieldFixture, LoginAndPasswordAskAboutEitherField)
{
    auto gate = std::make_shared<LengthGate>();
    gate->minimum = 1;
    auto alert = std::make_shared<AlertView>("Sign in", "", gate, "Cancel", QStringList{"Sign In"});
    alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    alert->textFieldAtIndex(0)->setText("me"); // set before showing, as callers do
    alert->show();
    EXPECT_TRUE(alert->buttons()[1]->isEnabled());
    // The user moves to the password field and types.
    ASSERT_TRUE(alert->textFieldAtIndex(1)->becomeFirstResponder());
    const int before = gate->asked;
    alert->textFieldAtIndex(1)->insertText("x");
    EXPECT_EQ(gate->asked, before + 1);
    EXPECT_EQ(alert->textFieldAtIndex(1)->text(), "x");
}

TEST_F(AlertFieldFixture, WithoutADelegateTheButtonStaysEnabled)
{
    auto alert = std::make_shared<AlertView>("Name", "", nullptr, "Cancel", QStringList{"Save"});
    alert->setAlertViewStyle(AlertViewStyle::SecureTextInput);
    alert->show();
    alert->textFieldAtIndex(0)->insertText("x");
    EXPECT_TRUE(alert->buttons()[1]->isEnabled());
}

} // namespace
