// Members that screens override are virtual, and the kit calls them through the override: a button's
// background rectangle, an action sheet's and an alert's dismissal from a tap, and a controller's presentation
// style.
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Checks that the kit reaches a subclass's version of a member when it acts by itself. Small
// subclasses each replace one member, and count the calls, record them or give a fixed answer; the
// tests then draw a button, tap a sheet and an alert, or present a controller, and look at both
// the trace and the visible result. The fixture supplies a shown phone-sized window and immediate
// animations, and restores the device because one test switches to a tablet.
class OverrideFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Animations::setCompletesImmediately(true);
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        window->setHidden(true);
        Animations::setCompletesImmediately(false);
        Device::configure(Device::Kind::Phone, 2);
    }
    // Gives the view's centre in screen coordinates, which is what a tap on the screen takes. The
    // view must already be in a window, since the window's origin is read.
    Point onScreen(const ViewPtr& v)
    {
        auto w = v->window();
        Rect r = v->convertRectToView(v->bounds(), nullptr);
        return Point(r.midX() + w->frame().minX(), r.midY() + w->frame().minY());
    }
    std::shared_ptr<Window> window;
};

// Draws its background image only in the left half.
class HalfBackgroundButton : public Button {
public:
    // For bounds of 100 by 40 this gives the left 50 by 40. The count shows that drawing asked the
    // override at all.
    Rect backgroundRectForBounds(const Rect& b) const override
    {
        ++asked;
        return Rect(b.minX(), b.minY(), b.width() / 2, b.height());
    }
    // Mutable because the overridden member is const.
    mutable int asked = 0;
};

TEST_F(OverrideFixture, ButtonDrawsItsBackgroundWhereTheOverrideSays)
{
    auto button = std::make_shared<HalfBackgroundButton>();
    button->setFrame(Rect(0, 0, 100, 40));
    button->setBackgroundImage(Image::filled(Size(10, 10), Color::red()), ControlStateNormal);
    window->addSubview(button);
    QImage shot = button->snapshotImage(1)->qimage();
    EXPECT_GT(button->asked, 0);
    EXPECT_TRUE(uitest::near(shot.pixelColor(25, 20), Qt::red)) << uitest::describe(shot.pixelColor(25, 20));
    // x = 75 lies beyond the 50 points the override allows, so nothing may be painted there, while
    // x = 25 above lies inside them.
    EXPECT_EQ(shot.pixelColor(75, 20).alpha(), 0) << uitest::describe(shot.pixelColor(75, 20));
}

class CountingSheet : public ActionSheet {
public:
    using ActionSheet::ActionSheet;
    // Notes the index and then hands over to the base class, which does the real dismissal;
    // without that call the sheet would stay visible and the wait in the test would run out.
    void dismissWithClickedButtonIndex(int index, bool animated) override
    {
        dismissals.push_back(index);
        ActionSheet::dismissWithClickedButtonIndex(index, animated);
    }
    std::vector<int> dismissals;
};

class CountingAlert : public AlertView {
public:
    using AlertView::AlertView;
    void dismissWithClickedButtonIndex(int index, bool animated) override
    {
        dismissals.push_back(index);
        AlertView::dismissWithClickedButtonIndex(index, animated);
    }
    std::vector<int> dismissals;
};

TEST_F(OverrideFixture, TappedSheetAndAlertDismissThroughTheOverride)
{
    auto sheet = std::make_shared<CountingSheet>(QStringLiteral("Share"), nullptr, QStringLiteral("Cancel"),
                                                 QString(), QStringList{"Mail", "Copy"});
    sheet->showInView(window.get());
    ASSERT_TRUE(sheet->isVisible());
    Screen::main().tap(onScreen(sheet->buttonAtIndex(1)));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }, 2000));
    // Comparing the whole list proves that the override ran exactly once, with the tapped button's
    // index.
    EXPECT_EQ(sheet->dismissals, std::vector<int>{1});

    auto alert = std::make_shared<CountingAlert>(QStringLiteral("Delete?"), QString(), nullptr,
                                                 QStringLiteral("Cancel"), QStringList{"Delete"});
    alert->show();
    // The buttons need their frames before a tap can be aimed at one of them.
    alert->layoutIfNeeded();
    ASSERT_EQ(alert->buttons().size(), 2u);
    Screen::main().tap(onScreen(alert->buttons()[1]));
    ASSERT_TRUE(test::waitUntil([&] { return !alert->isVisible(); }, 2000));
    EXPECT_EQ(alert->dismissals, std::vector<int>{1});
}

// Always a form sheet, whatever was set.
class FormSheetController : public ViewController {
public:
    // Overrides only the getter, so a style stored through the setter has no effect on what the
    // kit reads here.
    ModalPresentationStyle modalPresentationStyle() const override { return ModalPresentationStyle::FormSheet; }
};

TEST_F(OverrideFixture, PresentationUsesTheOverriddenStyle)
{
    Device::configure(Device::Kind::Tablet, 1);
    // The fixture made the window in phone size, so it is enlarged to suit the tablet.
    window->setFrame(Rect(0, 0, 768, 1024));
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto sheet = std::make_shared<FormSheetController>();
    // Sets a style that differs from the override on purpose: a full-screen presentation would
    // fill 768 by 1024, while the form sheet measures 540 by 620.
    sheet->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    root->presentViewController(sheet, false);
    EXPECT_EQ(sheet->view()->frame().size, Size(540, 620));
    EXPECT_FALSE(sheet->disablesAutomaticKeyboardDismissal());
    root->dismissViewControllerAnimated(false);
}

} // namespace
