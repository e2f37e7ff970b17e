// The popover on a tablet: where it places itself (a table of rectangles, the flip above a rectangle near the
// bottom, the clamped placement at the edge), resizing limits and rotation, closing (once, on an outside tap
// that reaches nothing else, when replaced, when its fade is cut short) and the theme's images.
#include "PopoverFixtures.h"

#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using popover_test::SceneTest;

// A content view that makes a popover `width` points wide (not aligned to the edge: insets 7 + 8).
ui::ViewPtr content(double width, double height)
{
    // The insets also add 33 points to the height, so content(320, 200) makes a popover of 320 by
    // 233.
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, width - 15, height));
    v->setBackgroundColor(ui::Color::whiteColor());
    return v;
}

// A row of the placement table: the centre of a rectangle 40 points wide and where the popover
// must end up. An empty arrowX means the arrow stays at the usual place for that position.
struct PlacementCase {
    double centreX;
    int position;
    double x;
    std::optional<double> arrowX; // where a moved arrow points, in the popover
};

class PopoverPlacement : public SceneTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PopoverPlacement, PlacesOnceWithinTheMargins)
{
    open(true);
    const PlacementCase c = GetParam();
    auto popover = MGNBasicViewPopover::create(content(320, 200));
    // The rectangle ends at y = 144. The popover starts 10 points below it, which gives the 154
    // checked here.
    popover->presentPopoverFromRect(ui::Rect(c.centreX - 20, 100, 40, 44), host);
    EXPECT_EQ(popover->position(), c.position);
    EXPECT_EQ(popover->verticalPosition(), MGNBasicViewPopover::VerticalBelow);
    EXPECT_DOUBLE_EQ(popover->frame().minX(), c.x);
    EXPECT_DOUBLE_EQ(popover->frame().minY(), 154);
    EXPECT_GE(popover->frame().minX(), 10);
    EXPECT_LE(popover->frame().maxX(), 768 - 10);
    // Compares the optionals themselves, so an arrow that moved when it should not have fails as
    // well as one at the wrong point.
    EXPECT_EQ(popover->movedArrowX(), c.arrowX);
    if (c.arrowX) {
        // The moved arrow is the middle tip image, over the point it names.
        ASSERT_TRUE(popover->caretView());
        EXPECT_DOUBLE_EQ(popover->caretView()->frame().midX(), *c.arrowX);
        EXPECT_TRUE(popover->backgroundImageName().startsWith("MGNPopoverViewBackgroundArrowUpMiddle"));
    }
    EXPECT_EQ(MGNBasicViewPopover::openPopover(), popover);

    // Placed once: a later presentation from elsewhere keeps the origin.
    popover->presentPopoverFromRect(ui::Rect(600, 500, 40, 44), host);
    // Placing it afresh would have moved the top to 500 + 44 + 10 = 554.
    EXPECT_DOUBLE_EQ(popover->frame().minX(), c.x);
    EXPECT_DOUBLE_EQ(popover->frame().minY(), 154);
}

// The usual arrow is in the middle or 20 points from a side: 400 - 160 = 240, 50 - 20 = 30 and 730
// - 300 = 430. At 745 the right position would start at 445 and end at 765, past the limit of 758.
// It is therefore clamped to 438, where the arrow would need 307 but stops at 320 - 16 = 304. At
// 12 the left position would start at -8, so it is clamped to 10 and the arrow is held at 16
// instead of 2.
INSTANTIATE_TEST_SUITE_P(
    Tablet, PopoverPlacement,
    ::testing::Values(PlacementCase{400, MGNBasicViewPopover::PositionMiddle, 240, std::nullopt},
                      PlacementCase{50, MGNBasicViewPopover::PositionLeft, 30, std::nullopt},
                      PlacementCase{730, MGNBasicViewPopover::PositionRight, 430, std::nullopt},
                      // No placement keeps the margins: clamped to 768 - 10 - 320, the arrow as far right as it
                      // goes (16 points from the side).
                      PlacementCase{745, MGNBasicViewPopover::PositionRight, 438, 304},
                      PlacementCase{12, MGNBasicViewPopover::PositionLeft, 10, 16}),
    [](const auto& info) { return "centre" + std::to_string(int(info.param.centreX)); });

TEST_F(SceneTest, NearTheBottomThePopoverFlipsAboveWithItsContentUpright)
{
    open(true);
    auto inner = content(320, 200);
    auto popover = MGNBasicViewPopover::create(inner);
    // Below the rectangle the popover would run from 1004 to 1237, far past the screen's 1024, so
    // it has to go above.
    popover->presentPopoverFromRect(ui::Rect(380, 950, 40, 44), host);
    EXPECT_EQ(popover->verticalPosition(), MGNBasicViewPopover::VerticalAbove);
    EXPECT_DOUBLE_EQ(popover->frame().maxY(), 950 - 10);
    // Mirroring the popover turns its arrow downwards. Mirroring the container a second time
    // cancels that for the content, so changing one transform without the other would leave the
    // text upside down.
    EXPECT_EQ(popover->transform(), ui::AffineTransform::scale(1, -1));
    EXPECT_EQ(popover->container()->transform(), ui::AffineTransform::scale(1, -1));
    // The offset is given in the mirrored layer's own coordinates, so a height of -2 is a shadow
    // falling 2 points down on the screen.
    EXPECT_EQ(popover->layer().shadowOffset(), ui::Size(2, -2));
    // The arrow (the background's top edge) now points down at the rectangle ...
    const ui::Point tip = popover->convertPointToView(ui::Point(160, 0), nullptr);
    EXPECT_GT(tip.y, popover->convertPointToView(ui::Point(160, 100), nullptr).y);
    // The host starts at the screen's origin, so the arrow's edge is at the same 940 that
    // frame().maxY() gave in the host.
    EXPECT_NEAR(tip.y, 940, 0.5);
    // ... while the content reads top to bottom.
    EXPECT_LT(inner->convertPointToView(ui::Point(0, 0), nullptr).y,
              inner->convertPointToView(ui::Point(0, 50), nullptr).y);
}

TEST_F(SceneTest, TooTallForEitherSideTakesTheSideWithMoreRoomAndFits)
{
    open(true);
    auto popover = MGNBasicViewPopover::create(content(320, 900));
    // The popover wants 900 + 33 = 933 points. Below it there are 1014 - 354 = 660 and above it
    // 290 - 10 = 280, so it stays below and is cut to 660.
    popover->presentPopoverFromRect(ui::Rect(380, 300, 40, 44), host);
    EXPECT_EQ(popover->verticalPosition(), MGNBasicViewPopover::VerticalBelow);
    EXPECT_DOUBLE_EQ(popover->frame().minY(), 354);
    EXPECT_DOUBLE_EQ(popover->frame().maxY(), 1024 - 10);
    auto above = MGNBasicViewPopover::create(content(320, 900));
    // Here the room is 1014 - 754 = 260 below and 690 - 10 = 680 above, so the same content goes
    // above. Presenting this popover also closes the previous one.
    above->presentPopoverFromRect(ui::Rect(380, 700, 40, 44), host);
    EXPECT_EQ(above->verticalPosition(), MGNBasicViewPopover::VerticalAbove);
    EXPECT_DOUBLE_EQ(above->frame().minY(), 10);
    EXPECT_DOUBLE_EQ(above->frame().maxY(), 690);
}

TEST_F(SceneTest, ResizingIsLimitedByTheRoomBelowTheRectangle)
{
    open(true);
    // The host starts 20 points down, so its coordinates differ from the screen's, and a limit
    // worked out in screen coordinates would give other numbers.
    host->setFrame(ui::Rect(0, 20, 768, 1004));
    auto popover = MGNBasicViewPopover::create(content(320, 200));
    popover->presentPopoverFromRect(ui::Rect(100, 56, 40, 44), host);
    ASSERT_EQ(popover->verticalPosition(), MGNBasicViewPopover::VerticalBelow);
    // This limit is tighter than the room down to the bottom margin, which would be 1004 - 10 -
    // 110 - 33 = 851. Do not expect a resize to reach the height that a first placement may take.
    EXPECT_DOUBLE_EQ(popover->maxContentHeightForHeight(900, popover->presentationRect(), host.get()), 795);
    popover->setPopoverContentSize(ui::Size(305, 900), false);
    ASSERT_TRUE(settle());
    // The request for 900 is cut to 795 of content plus 33 of insets, while the top stays at 110.
    EXPECT_DOUBLE_EQ(popover->frame().height(), 795 + 33);
    EXPECT_DOUBLE_EQ(popover->frame().minY(), 110);
    // A request below the limit is met in full, so the earlier cut leaves no trace in later sizes.
    popover->setPopoverContentSize(ui::Size(305, 300), true);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(popover->frame().height(), 333);
    EXPECT_EQ(popover->popoverContentSize(), ui::Size(305, 300));
}

TEST_F(SceneTest, AfterRotationTheHeightIsNeverNegative)
{
    open(true);
    auto popover = MGNBasicViewPopover::create(content(320, 50));
    // Below a rectangle low on the portrait screen; in landscape its bottom (900) is past the view's height.
    popover->presentPopoverFromRect(ui::Rect(380, 856, 40, 44), host);
    // The popover still fits here: 900 + 10 + 50 + 33 = 993, within 1014. Had it flipped above,
    // the rotation below would test something else.
    ASSERT_EQ(popover->verticalPosition(), MGNBasicViewPopover::VerticalBelow);
    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    // The host is resized on a later turn and the popover refits after it, so the two are awaited
    // one after the other.
    ASSERT_TRUE(test::waitUntil([&] { return host->bounds().height() == 768; }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return popover->frame().height() == 33; }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_GE(popover->frame().height(), 0);
    // With no room for content the insets remain, which is the 33 awaited above. A plain
    // subtraction would have made the content height negative.
    EXPECT_DOUBLE_EQ(popover->frame().height(), popover->popoverInsets().top + popover->popoverInsets().bottom);
    EXPECT_DOUBLE_EQ(popover->maxContentHeightForHeight(50, popover->presentationRect(), host.get()), 0);
    // Shrinking to nothing but its insets does not close the popover.
    EXPECT_EQ(MGNBasicViewPopover::openPopover(), popover);
    ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
    settle();
}

TEST_F(SceneTest, APopoverThatHidesOnRotateClosesWhenTheDeviceTurns)
{
    open(true);
    auto popover = MGNBasicViewPopover::create(content(320, 100));
    popover->setHidesOnRotate(true);
    popover->presentPopoverFromRect(ui::Rect(380, 100, 40, 44), host);
    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    // Leaving the view hierarchy marks the end of closing. The blocking entry is checked after
    // that, because one left behind would hold back touches with no popover to be seen.
    ASSERT_TRUE(test::waitUntil([&] { return !popover->superview(); }, 10000));
    EXPECT_EQ(blockingEntries(), 0u);
    ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
    settle();
}

TEST_F(SceneTest, FirstOutsideTouchClosesThePopoverAndReachesNothingThenTouchesWork)
{
    open(true);
    int closes = 0;
    auto popover = MGNBasicViewPopover::create(content(320, 100));
    popover->setCloseCallback([&] { ++closes; });
    // The popover covers x 240 to 560 and y 154 to 287, so the button's centre at (120, 330) lies
    // outside it.
    popover->presentPopoverFromRect(ui::Rect(380, 100, 40, 44), host);
    ASSERT_EQ(blockingEntries(), 1u);
    ui::Screen::main().tap(centreOf(*button));
    ASSERT_TRUE(test::waitUntil([&] { return !popover->superview(); }, 5000));
    // The tap that closes the popover is used up by doing so; the button must not count it.
    EXPECT_EQ(buttonTaps, 0) << "the closing touch reached the screen below";
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(blockingEntries(), 0u);
    EXPECT_FALSE(MGNBasicViewPopover::openPopover());
    ui::Screen::main().tap(centreOf(*button));
    EXPECT_EQ(buttonTaps, 1);
    // Hiding again runs nothing.
    popover->hide();
    settle();
    // The close callback belongs to the first closing, so a second hide() must not run it again.
    EXPECT_EQ(closes, 1);
}

TEST_F(SceneTest, APopoverThatStaysHoldsBackOutsideTouchesUntilItHides)
{
    open(true);
    auto popover = MGNBasicViewPopover::create(content(320, 100));
    popover->setHidesWhenTappedOutsideView(false);
    popover->presentPopoverFromRect(ui::Rect(380, 100, 40, 44), host);
    ui::Screen::main().tap(centreOf(*button));
    // The second tap shows that the first did not quietly lift the block.
    ui::Screen::main().tap(centreOf(*button));
    settle();
    EXPECT_EQ(buttonTaps, 0);
    EXPECT_TRUE(popover->superview());
    // Outside taps are turned off as a way to close it, so the test has to call hide() itself
    // before the button can be reached.
    popover->hide();
    ASSERT_TRUE(test::waitUntil([&] { return !popover->superview(); }, 5000));
    ui::Screen::main().tap(centreOf(*button));
    EXPECT_EQ(buttonTaps, 1);
}

TEST_F(SceneTest, ASecondPopoverClosesTheFirstAndLeavesOneEntry)
{
    open(true);
    int firstCloses = 0;
    auto first = MGNBasicViewPopover::create(content(320, 100));
    first->setCloseCallback([&] { ++firstCloses; });
    first->presentPopoverFromRect(ui::Rect(100, 100, 40, 44), host);
    auto second = MGNBasicViewPopover::create(content(320, 100));
    second->presentPopoverFromRect(ui::Rect(500, 100, 40, 44), host);
    // The first popover leaves the view hierarchy some time after the second is presented, hence
    // the wait before the shared state is checked.
    ASSERT_TRUE(test::waitUntil([&] { return !first->superview(); }, 5000));
    EXPECT_EQ(firstCloses, 1);
    EXPECT_EQ(MGNBasicViewPopover::openPopover(), second);
    ASSERT_EQ(blockingEntries(), 1u);
    // The count alone could not tell a leftover entry of the first popover from the new one, so
    // the entry's view is checked too. The size is asserted first because indexing an empty list
    // would be invalid.
    EXPECT_EQ(window->onlyAllowTouchesOnTheseViews()[0].view, second);
    ui::Screen::main().tap(centreOf(*button));
    ASSERT_TRUE(test::waitUntil([&] { return !second->superview(); }, 5000));
    EXPECT_EQ(blockingEntries(), 0u);
    ui::Screen::main().tap(centreOf(*button));
    EXPECT_EQ(buttonTaps, 1);
}

TEST_F(SceneTest, AFadeCutShortStillClosesThePopoverAndItsEntry)
{
    // Animations run at their real speed here; if they jumped to their ends, there would be no
    // fade left to interrupt.
    open(true, popover_test::Theme::Light, false);
    auto popover = MGNBasicViewPopover::create(content(320, 100));
    popover->presentPopoverFromRect(ui::Rect(380, 100, 40, 44), host);
    popover->hide();
    // Another animation of the alpha takes over: the fade ends unfinished.
    ui::View::animate(0.5, [&] { popover->setAlpha(0.5); });
    // The closing work has to run even when the fade reports that it did not finish. Otherwise the
    // popover would stay in place and its entry would go on holding back touches.
    ASSERT_TRUE(test::waitUntil([&] { return !popover->superview(); }, 5000));
    EXPECT_EQ(blockingEntries(), 0u);
    EXPECT_FALSE(MGNBasicViewPopover::openPopover());
}

// A stored text style, whether the popover may show sepia, and the ending its background image
// name must then have.
struct ThemeCase {
    int textStyle;
    bool sepiaAllowed;
    const char* suffix;
};

class PopoverTheme : public SceneTest, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(PopoverTheme, TakesTheImagesOfTheThemeItMayShow)
{
    open(true);
    // Written after open(), which sets up the light theme itself, and before the popover is
    // created, so that the popover sees this style.
    UserDefaults::standardUserDefaults().setObject(GetParam().textStyle, QStringLiteral("textStyle"));
    auto popover = MGNBasicViewPopover::create(content(320, 100));
    popover->setCanShowSepiaMode(GetParam().sepiaAllowed);
    // The rectangle's centre is 50, which gives the left position, hence "ArrowUpLeft" in the
    // expected name.
    popover->presentPopoverFromRect(ui::Rect(30, 100, 40, 44), host);
    EXPECT_EQ(popover->backgroundImageName(),
              QStringLiteral("MGNPopoverViewBackgroundArrowUpLeft") + QLatin1String(GetParam().suffix));
    // A name can be right while no such image exists, so the loaded image is checked as well.
    EXPECT_TRUE(popover->image()) << "the image is shipped";
}

// Style 2 appears twice: without permission for sepia it falls back to the light images, which
// have no suffix.
INSTANTIATE_TEST_SUITE_P(Themes, PopoverTheme,
                         ::testing::Values(ThemeCase{0, false, ""}, ThemeCase{1, false, "_Night"},
                                           ThemeCase{2, false, ""}, ThemeCase{2, true, "_Sepia"}),
                         [](const auto& info) {
                             // The addition keeps the two cases of style 2 apart, since test names
                             // within a suite must be unique.
                             return "style" + std::to_string(info.param.textStyle) +
                                    (info.param.sepiaAllowed ? "_sepiaAllowed" : "");
                         });

// A page may size its popover: however wide it asks, the popover stays within the view's margins and keeps a
// height that fits.
TEST_F(SceneTest, APopoverWiderThanItsViewStaysWithinTheMarginsAndKeepsItsHeight)
{
    open(true);
    const double width = host->bounds().width();
    // The popover would be 900 wide in a view of 768. It is held between 10 and 758, so it becomes
    // 748 wide.
    auto popover = MGNBasicViewPopover::create(content(900, 200));
    popover->presentPopoverFromRect(ui::Rect(380, 100, 40, 44), host);
    ASSERT_EQ(MGNBasicViewPopover::openPopover(), popover);
    EXPECT_DOUBLE_EQ(popover->frame().minX(), 10);
    EXPECT_DOUBLE_EQ(popover->frame().maxX(), width - 10);
    EXPECT_DOUBLE_EQ(popover->frame().height(), 200 + 33);
    // The width is limited again on a resize, while the height, which fits, is taken as asked.
    popover->setPopoverContentSize(ui::Size(5000, 300), true);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(popover->frame().minX(), 10);
    EXPECT_DOUBLE_EQ(popover->frame().maxX(), width - 10);
    EXPECT_DOUBLE_EQ(popover->frame().height(), 300 + 33);
}

// A popover shown in a view that is in no window shows nothing, is not the open one, and keeps neither itself
// nor its screen alive.
TEST_F(SceneTest, APopoverForAViewOutsideAnyWindowShowsNothingAndKeepsNothingAlive)
{
    open(true);
    auto offscreen = std::make_shared<ui::View>(ui::Rect(0, 0, 768, 1024));
    std::weak_ptr<MGNBasicViewPopover> weakPopover;
    // Weak references let the test see whether the objects are gone without keeping them alive
    // itself.
    std::weak_ptr<ui::ViewController> weakInner;
    {
        auto inner = MGNViewController::make<popover_test::HostScreen>();
        inner->view()->setFrame(ui::Rect(0, 0, 300, 200));
        // The popover and its screen can each be reached from the other, through viewController()
        // and mgnPopover(). Owning references both ways would keep the pair alive for good.
        auto popover = MGNBasicViewPopover::create(inner);
        weakPopover = popover;
        weakInner = inner;
        popover->presentPopoverFromRect(ui::Rect(380, 100, 40, 44), offscreen);
        EXPECT_FALSE(popover->superview());
        EXPECT_FALSE(MGNBasicViewPopover::openPopover());
        EXPECT_EQ(blockingEntries(), 0u);
    }
    // The test's own references ended with the block; this gives work still queued a chance to let
    // go of its own before the check.
    settle();
    EXPECT_TRUE(weakPopover.expired());
    EXPECT_TRUE(weakInner.expired());
}

TEST_F(SceneTest, AScreenInAPopoverNamesItUntilItCloses)
{
    open(true);
    auto inner = MGNViewController::make<popover_test::HostScreen>();
    inner->view()->setFrame(ui::Rect(0, 0, 300, 200));
    auto popover = MGNBasicViewPopover::create(inner);
    EXPECT_EQ(popover->viewController(), inner);
    // A popover made from a screen is aligned to the edge, unlike the ones that content() is used
    // for, so the 7 + 8 insets do not apply.
    EXPECT_TRUE(popover->isAlignedToEdge());
    // The link is made on creation, so the screen can find its popover before it is presented.
    EXPECT_EQ(mgnPopover(*inner), popover);
    popover->presentPopoverFromRect(ui::Rect(380, 100, 40, 44), host);
    popover->hide();
    ASSERT_TRUE(test::waitUntil([&] { return !popover->superview(); }, 5000));
    // Checked after the popover has left its superview; a link that outlived the closing would
    // lead the screen to a popover no longer shown.
    EXPECT_FALSE(mgnPopover(*inner));
}

} // namespace
