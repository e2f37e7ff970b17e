// The share sheet's tab bar: the tabs' rectangles (centred as a run with one spacing after each tab), the
// cache cleared by a new frame, selecting (a tap with a synthesised touch; the tab already selected tells
// nobody), the caret under the selected tab and between two tabs for a fractional position, and the bar as it
// looks on a phone.
#include "sharing/ui/STWSharingTabBar.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/Wait.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <ostream>

namespace sharing_tab_bar_test {
namespace {

// A tab whose content is `width` points wide: a picture of the width left after the insets and padding, no title.
STWSharingTabBarItemPtr tabOfWidth(double width)
{
    // The reverse of the item's contentWidth(): with 24 points of insets and 6 of padding, a tab
    // of 100 gets a picture 70 wide. The empty title adds nothing, so the widths do not depend on
    // fonts.
    const double picture = width - 2 * STWSharingTabBarItem::horizontalInset - STWSharingTabBarItem::imageTextPadding;
    return STWSharingTabBarItem::itemWithImage(ui::Image::filled(ui::Size(picture, 17), ui::Color::white(0.4)), QString());
}

// Keeps the index of each tab the bar reports, in order, so a test can check both which tab was
// told and how often.
class TabRecorder : public STWSharingTabBarDelegate {
public:
    void tabBarDidSelectItem(STWSharingTabBar& bar, STWSharingTabBarItem& item) override
    {
        // An item the bar does not know is recorded as 99, an index no bar here has, and so fails
        // the comparison instead of ending the test early.
        selected << int(bar.indexOfTab(item).value_or(99));
    }
    QList<int> selected;
};

// The bar is never put in a window: the geometry and selection tests need only its frame and
// items. Tabs are added after setUp().
std::shared_ptr<STWSharingTabBar> makeBar(const ui::Rect& frame, const QList<double>& widths)
{
    auto bar = std::make_shared<STWSharingTabBar>(frame);
    bar->setUp();
    QList<STWSharingTabBarItemPtr> items;
    for (double w : widths)
        items << tabOfWidth(w);
    bar->setItems(items);
    return bar;
}

struct RectsCase {
    const char* name;
    ui::Rect frame;
    QList<double> widths;
    QList<ui::Rect> rects;
};

void PrintTo(const RectsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharingTabRects : public ::testing::TestWithParam<RectsCase> {};

TEST_P(SharingTabRects, AreCentredAsARunWithOneSpacingAfterEachTab)
{
    const RectsCase& c = GetParam();
    auto bar = makeBar(c.frame, c.widths);
    // The rectangles are in the bar's own coordinates: TallerBand sits at y = 400 in its parent,
    // yet its tabs start at 20.5.
    EXPECT_EQ(bar->tabRects(), c.rects);
    for (qsizetype i = 0; i < bar->items().size(); ++i) {
        // Looking a tab up, and the frame given to the item itself, must agree with the list.
        EXPECT_EQ(bar->rectOfTabBarItem(*bar->items().at(i)), c.rects.at(i));
        EXPECT_EQ(bar->items().at(i)->frame(), c.rects.at(i));
    }
    // A tab that was never added to this bar has no place, which is answered with a null
    // rectangle.
    EXPECT_TRUE(bar->rectOfTabBarItem(*tabOfWidth(50)).isNull());
}

// The spacing is 20 and follows the last tab too. For 320 points the run is 100 + 20 + 120 + 20 =
// 260, so it starts at (320 - 260) / 2 = 30 and the second tab at 30 + 100 + 20 = 150. Vertically
// a tab of 25 stands 3 below the middle: (48 - 25) / 2 + 3 = 14.5.
INSTANTIATE_TEST_SUITE_P(
    Bars, SharingTabRects,
    ::testing::Values(RectsCase{"TwoTabsOn320", ui::Rect(0, 0, 320, 48), {100, 120},
                                {ui::Rect(30, 14.5, 100, 25), ui::Rect(150, 14.5, 120, 25)}},
                      RectsCase{"OneTab", ui::Rect(0, 0, 200, 48), {80}, {ui::Rect(50, 14.5, 80, 25)}},
                      RectsCase{"TallerBand", ui::Rect(0, 400, 540, 60), {100, 120},
                                {ui::Rect(140, 20.5, 100, 25), ui::Rect(260, 20.5, 120, 25)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharingTabBar, ContentWidthIsTheTabsWithSpacingBetweenThem)
{
    auto bar = makeBar(ui::Rect(0, 0, 320, 48), {100, 120});
    // 100 + 20 + 120: here the spacing after the last tab is not counted, unlike in the run that
    // is centred.
    EXPECT_DOUBLE_EQ(bar->contentWidth(), 240);
    // A tab's own width: insets, picture, padding and title.
    auto item = STWSharingTabBarItem::itemWithImage(ui::Image::filled(ui::Size(18, 17), ui::Color::white(0)), "To Friend");
    EXPECT_DOUBLE_EQ(item->contentWidth(), 24 + 6 + 18 + STWSharingTabBarItem::font().widthOfText("To Friend"));
}

TEST(SharingTabBar, ANewFrameLaysTheTabsOutAgain)
{
    auto bar = makeBar(ui::Rect(0, 0, 320, 48), {100, 120});
    // Asking first fills the cache; without this the new frame would have no old rectangles to
    // clear. Afterwards the run of 260 starts at (420 - 260) / 2 = 80.
    ASSERT_EQ(bar->tabRects().first(), ui::Rect(30, 14.5, 100, 25));
    bar->setFrame(ui::Rect(0, 0, 420, 48));
    EXPECT_EQ(bar->tabRects().first(), ui::Rect(80, 14.5, 100, 25));
    EXPECT_EQ(bar->items().first()->frame(), ui::Rect(80, 14.5, 100, 25));
}

TEST(SharingTabBar, SelectingTellsTheDelegateOnlyOfAnotherTab)
{
    // A process-wide switch, so it is set back at the end. The checks are EXPECTs, which do not
    // leave the test before that line.
    ui::Animations::setCompletesImmediately(true);
    auto bar = makeBar(ui::Rect(0, 0, 320, 48), {100, 120});
    auto recorder = std::make_shared<TabRecorder>();
    bar->setDelegate(recorder);
    // The first tab is selected as soon as the items are set, without any call to select it.
    EXPECT_TRUE(bar->items().at(0)->isSelected());
    bar->selectTabAtIndex(0);
    EXPECT_TRUE(recorder->selected.isEmpty());
    bar->selectTabAtIndex(1);
    EXPECT_EQ(recorder->selected, QList<int>{1});
    EXPECT_EQ(bar->selectedTabIndex(), 1u);
    EXPECT_FALSE(bar->items().at(0)->isSelected());
    EXPECT_TRUE(bar->items().at(1)->isSelected());
    // An index past the last tab changes nothing: the selection stays and the delegate hears
    // nothing.
    bar->selectTabAtIndex(7);  // no such tab
    EXPECT_EQ(bar->selectedTabIndex(), 1u);
    EXPECT_EQ(recorder->selected, QList<int>{1});
    ui::Animations::setCompletesImmediately(false);
}

TEST(SharingTabBar, TheCaretStandsUnderTheSelectedTabAndBetweenTabsForAFractionalPosition)
{
    ui::Animations::setCompletesImmediately(true);
    auto bar = makeBar(ui::Rect(0, 0, 320, 48), {100, 120});
    // The caret is 17 wide and centred under its tab: 30 + 41.5 = 71.5 for the first and 150 +
    // 51.5 = 201.5 for the second.
    const double first = 30 + (100 - 17) / 2.0;
    const double second = 150 + (120 - 17) / 2.0;
    EXPECT_DOUBLE_EQ(*bar->caretLeftForOffset(0), first);
    EXPECT_DOUBLE_EQ(*bar->caretLeftForOffset(1), second);
    // Positions between tabs are interpolated: 71.5 + 130 * 0.4 = 123.5.
    EXPECT_DOUBLE_EQ(*bar->caretLeftForOffset(0.4), first + (second - first) * 0.4);
    // So close to a whole position it snaps to that tab; interpolating would give 72.15.
    EXPECT_DOUBLE_EQ(*bar->caretLeftForOffset(0.005), first);
    // The strip holds the caret at its own left edge plus the bar's width.
    EXPECT_DOUBLE_EQ(bar->backgroundView()->frame().origin.x, first - 320);
    // With a bar's width on both sides of the caret, 657 in all, the strip still covers the whole
    // bar wherever the caret stands: at 71.5 it reaches from -248.5 to 408.5.
    EXPECT_DOUBLE_EQ(bar->backgroundView()->frame().width(), 2 * 320 + 17);
    bar->moveCaretToOffset(0.5, false);
    EXPECT_DOUBLE_EQ(bar->backgroundView()->frame().origin.x, roundToScreenPixel((first + second) / 2 - 320));
    // Starts from the halfway position, so selecting has to bring the caret the rest of the way to
    // the second tab.
    bar->selectTabAtIndex(1);
    EXPECT_DOUBLE_EQ(bar->backgroundView()->frame().origin.x, second - 320);
    ui::Animations::setCompletesImmediately(false);
}

// ---- on screen ----

class SharingTabBarOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device is shared by the whole process; its kind and scale are kept here for TearDown
        // to restore.
        kind = ui::Device::current().kind();
        scale = ui::Device::current().scale();
        // Comes before the window is made, so that window and bar are built for a phone at scale
        // 2.
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        ui::Animations::setCompletesImmediately(true);
        window = std::make_shared<ui::Window>();
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->setBackgroundColor(ui::Color::white(1));
        const ui::Rect b = root->view()->bounds();
        bar = std::make_shared<STWSharingTabBar>(ui::Rect(0, b.height() - 48, b.width(), 48));
        bar->setUp();
        // Keeps the bar as wide as the root view and at its bottom edge if that view is resized.
        bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        bar->setItems({STWSharingTabBarItem::itemWithImage(ui::Image::named("share-email"), "To Friend"),
                       STWSharingTabBarItem::itemWithImage(ui::Image::named("share-services"), "Services")});
        bar->setDelegate(recorder);
        root->view()->addSubview(bar);
        // Lays the views out now, so that the tests tap and picture final positions.
        ui::View::runLayoutPass();
    }
    void TearDown() override
    {
        window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
        ui::Device::configure(kind, scale);
    }

    ui::Device::Kind kind;
    double scale = 1;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<STWSharingTabBar> bar;
    std::shared_ptr<TabRecorder> recorder = std::make_shared<TabRecorder>();
};

TEST_F(SharingTabBarOnScreen, ATapOnATabSelectsIt)
{
    const ui::Rect services = bar->rectOfTabBarItem(*bar->items().at(1));
    // The rectangle is in the bar's coordinates while the screen takes a tap in its own;
    // converting to a null view leads out of the bar's hierarchy.
    ui::Screen::main().tap(bar->convertPointToView(ui::Point(services.midX(), services.origin.y + services.height() / 2), nullptr));
    test::runEventsFor(20);
    EXPECT_EQ(recorder->selected, QList<int>{1});
    EXPECT_EQ(bar->selectedTabIndex(), 1u);
    EXPECT_TRUE(bar->items().at(1)->isSelected());
    // The touch highlights a tab while it is down, and its end must clear that again.
    EXPECT_FALSE(bar->items().at(1)->isHighlighted());
    // Between the tabs nothing is selected.
    ui::Screen::main().tap(bar->convertPointToView(ui::Point(services.origin.x - 10, services.origin.y + 12), nullptr));
    test::runEventsFor(20);
    EXPECT_EQ(recorder->selected, QList<int>{1});
}

TEST_F(SharingTabBarOnScreen, LooksLikeItsPicture)
{
    // The second tab is chosen so that the picture shows a caret that has moved from its starting
    // place.
    bar->selectTabAtIndex(1);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("sharing/ui/reference"),
                                   QStringLiteral("sharing-tab-bar-phone"));
}

} // namespace
} // namespace sharing_tab_bar_test
