// The action-sheet base: on a phone the sheet slides up over a shade as a child screen (the shade takes taps
// without closing it) and gets one of each appearance call whoever sends them; on a tablet it shows in the
// program's popover, an outside tap cancels it only while it hides when tapped outside, and hiding is not
// cancelling; a height change keeps the bottom edge.
#include "PopoverFixtures.h"

#include "platform/ui/Keyboard.h"
#include "screens/STWActionSheetViewController.h"

#include <gtest/gtest.h>

namespace {

using popover_test::SceneTest;

class SampleSheet : public STWActionSheetViewController {
public:
    void loadContentView() override
    {
        auto content = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 180));
        content->setBackgroundColor(ui::Color::clear());
        setContentView(content);
    }
    void viewWillAppear(bool animated) override
    {
        STWActionSheetViewController::viewWillAppear(animated);
        ++willAppear;
    }
    void viewDidAppear(bool animated) override
    {
        STWActionSheetViewController::viewDidAppear(animated);
        ++didAppear;
    }
    void viewWillDisappear(bool animated) override
    {
        STWActionSheetViewController::viewWillDisappear(animated);
        ++willDisappear;
    }
    void viewDidDisappear(bool animated) override
    {
        STWActionSheetViewController::viewDidDisappear(animated);
        ++didDisappear;
    }
    void viewFinishedAppearing() override { ++finished; }
    int willAppear = 0, didAppear = 0, willDisappear = 0, didDisappear = 0, finished = 0;
};

// A presenting screen that does not pass appearance calls on to its children.
class KeepsAppearanceScreen : public popover_test::HostScreen {
public:
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
};

class CancelCounter {
public:
    CancelCounter()
    {
        m_token = NotificationCenter::defaultCenter().addObserverForName(RLYDidCancelNotification, nullptr,
                                                                         [this](const Notification&) { ++count; });
    }
    ~CancelCounter() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count = 0;

private:
    NotificationToken m_token;
};

class PhoneSheet : public SceneTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PhoneSheet, SlidesUpAsAChildAndGetsOneOfEachAppearanceCall)
{
    open(false);
    std::shared_ptr<popover_test::HostScreen> presenting = screen;
    if (!GetParam()) {
        presenting = MGNViewController::make<KeepsAppearanceScreen>();
        presenting->view()->setFrame(host->bounds());
        host->addSubview(presenting->view());
    }
    auto sheet = MGNViewController::make<SampleSheet>();
    sheet->showFromRect(ui::Rect(), presenting, true);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheet->parentViewController(), presenting.get());
    const ui::Rect sheetOnScreen = sheet->popupView()->convertRectToView(sheet->popupView()->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(sheetOnScreen.maxY(), 480);
    EXPECT_DOUBLE_EQ(sheetOnScreen.height(), 180);
    EXPECT_DOUBLE_EQ(sheet->backgroundView()->alpha(), 1.0);
    EXPECT_EQ(sheet->backgroundView()->frame().size, ui::Size(320, 480));
    EXPECT_EQ(sheet->willAppear, 1);
    EXPECT_EQ(sheet->didAppear, 1);
    EXPECT_EQ(sheet->finished, 1);

    // The shade takes the tap and the sheet stays.
    ui::Screen::main().tap(ui::Point(160, 100));
    settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(buttonTaps, 0);

    sheet->hide();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->view()->superview());
    EXPECT_FALSE(sheet->parentViewController());
    EXPECT_EQ(sheet->willDisappear, 1);
    EXPECT_EQ(sheet->didDisappear, 1);
    ui::Screen::main().tap(centreOf(*button));
    EXPECT_EQ(buttonTaps, GetParam() ? 1 : 0) << "the button is under the second screen when it has one";
}

INSTANTIATE_TEST_SUITE_P(Presenting, PhoneSheet, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "forwards" : "keepsCalls"); });

TEST_F(SceneTest, AHeightChangeKeepsTheSheetsBottomEdge)
{
    open(false);
    auto sheet = MGNViewController::make<SampleSheet>();
    sheet->showFromRect(ui::Rect(), screen, false);
    ASSERT_TRUE(settle());
    const double bottom = sheet->popupView()->frame().maxY();
    sheet->popupHeightDidChange(260);
    EXPECT_DOUBLE_EQ(sheet->popupView()->frame().maxY(), bottom);
    EXPECT_DOUBLE_EQ(sheet->popupView()->frame().height(), 260);
    EXPECT_DOUBLE_EQ(sheet->containerView()->frame().height(), 260);
    sheet->popupHeightDidChange(120);
    EXPECT_DOUBLE_EQ(sheet->popupView()->frame().maxY(), bottom);
}

// The keyboard may be up before the sheet comes (the presenting screen was editing): the sheet opens above it
// at once, and goes back to the bottom edge when the keyboard goes.
TEST_F(SceneTest, ASheetShownOverAKeyboardAlreadyUpSitsAboveIt)
{
    open(false);
    ui::Keyboard::shared().show();
    ASSERT_TRUE(settle());
    const double keyboardTop = ui::Keyboard::shared().frame().minY();
    ASSERT_LT(keyboardTop, 480);

    auto sheet = MGNViewController::make<SampleSheet>();
    sheet->showFromRect(ui::Rect(), screen, true);
    ASSERT_TRUE(settle());
    const auto bottomOnScreen = [&] {
        return sheet->popupView()->convertRectToView(sheet->popupView()->bounds(), nullptr).maxY();
    };
    EXPECT_DOUBLE_EQ(bottomOnScreen(), keyboardTop);

    ui::Keyboard::shared().hide();
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(bottomOnScreen(), 480);
    sheet->hide();
    settle();
}

class TabletSheet : public SceneTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TabletSheet, OutsideTapCancelsOnlyWhileItHidesWhenTappedOutside)
{
    open(true);
    CancelCounter cancels;
    auto sheet = MGNViewController::make<SampleSheet>();
    sheet->setHidesWhenTappedOutsideView(GetParam());
    sheet->showFromRect(ui::Rect(600, 20, 60, 44), screen, true);
    auto popover = sheet->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isAlignedToEdge());
    EXPECT_EQ(popover->hidesOnRotate(), GetParam());
    EXPECT_TRUE(sheet->view()->isDescendantOf(popover.get()));
    EXPECT_FALSE(sheet->backgroundView());
    ui::Screen::main().tap(centreOf(*button));
    settle();
    EXPECT_EQ(buttonTaps, 0);
    EXPECT_EQ(cancels.count, GetParam() ? 1 : 0);
    EXPECT_EQ(bool(popover->superview()), !GetParam());
    EXPECT_EQ(sheet->isVisible(), !GetParam());
    if (!GetParam()) {
        // Hiding is not cancelling, and the window takes touches again.
        sheet->hide();
        settle();
        EXPECT_FALSE(popover->superview());
        EXPECT_EQ(cancels.count, 0);
    }
    EXPECT_EQ(blockingEntries(), 0u);
    ui::Screen::main().tap(centreOf(*button));
    EXPECT_EQ(buttonTaps, 1);
}

INSTANTIATE_TEST_SUITE_P(Outside, TabletSheet, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "hides" : "stays"); });

} // namespace
