// Bar button items and toolbars (spacing, fixed and flexible spaces, actions, animated item changes), the
// switch, the picker, action sheets on phones and tablets, the popover's placement and dismissal rules, and
// the phone's bottom sheet.
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/BottomSheet.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Drives bars, switches, pickers, sheets and popovers the way a finger would: a test puts them in
// a window, sends touches through Screen::main(), and checks frames, visibility and the calls
// noted by small recorder classes. This helper supplies the point to tap and needs a view that is
// already in a window. The fixture makes animations complete at once, so geometry can be read
// after a call, while outcomes that may arrive on a later turn are awaited with a timeout. The
// animation switch and the device setup are shared by the whole process and are put back after
// each test.
Point screenCenter(const ViewPtr& v)
{
    auto w = v->window();
    Rect r = v->convertRectToView(v->bounds(), nullptr);
    // Converting to a null view gives window coordinates, and the window's own origin is added
    // because taps are given in screen coordinates.
    return Point(r.midX() + w->frame().minX(), r.midY() + w->frame().minY());
}

class BarsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before anything is shown, so no test begins with a transition under way.
        Animations::setCompletesImmediately(true);
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        window->setHidden(true);
        Animations::setCompletesImmediately(false);
        // Only the tablet test changes the device, but restoring it here also covers a test that
        // an ASSERT ends early.
        Device::configure(Device::Kind::Phone, 2);
    }
    std::shared_ptr<View> customView(double width)
    {
        // The height of 30 matters to the layout test: in a bar of 44 it leaves (44 - 30) / 2 = 7
        // above the view.
        auto v = std::make_shared<View>(Rect(0, 0, width, 30));
        v->setBackgroundColor(Color::blue());
        return v;
    }
    std::shared_ptr<Window> window;
};

// ---- toolbar layout -----------------------------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::vector<double> items; // > 0: a custom view of that width; "F": flexible (NaN); others: fixed spaces
    // Needs an entry for each item, because it is read at the same index; the entry beside a
    // flexible space is ignored.
    std::vector<bool> fixed;   // which entries are fixed spaces
    // Shorter than items when there are spaces, since those have no view to measure.
    std::vector<double> expectedX; // x of each custom view, in order
};

class ToolbarLayoutTest : public BarsFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ToolbarLayoutTest, PlacesItemsBySpacingAndSpaces)
{
    const LayoutCase& c = GetParam();
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 0, 320, 44));
    window->addSubview(toolbar);
    std::vector<BarButtonItemPtr> items;
    std::vector<ViewPtr> views;
    for (size_t i = 0; i < c.items.size(); ++i) {
        // NaN must be recognised first, and with isnan, as it equals nothing, not even itself.
        // Otherwise a flexible entry, whose fixed flag is false, would become a view of width NaN.
        if (std::isnan(c.items[i])) {
            items.push_back(BarButtonItem::flexibleSpace());
        } else if (c.fixed[i]) {
            items.push_back(BarButtonItem::fixedSpace(c.items[i]));
        } else {
            auto v = customView(c.items[i]);
            views.push_back(v);
            items.push_back(std::make_shared<BarButtonItem>(v));
        }
    }
    toolbar->setItems(items);
    // Forces the layout now, so the frames can be read without waiting for an event turn.
    toolbar->layoutIfNeeded();
    // An ASSERT, because the loop below indexes expectedX by view and would run past its end if
    // the lengths differed.
    ASSERT_EQ(views.size(), c.expectedX.size());
    for (size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i]->frame().minX(), c.expectedX[i]) << "view " << i;
        EXPECT_EQ(views[i]->frame().minY(), 7); // centred in 44
    }
}

const double F = std::nan("");
// The numbers follow from a margin of 12 and a gap of 10. Two views of 40 start at 12 and 12 + 40
// + 10 = 62; after a flexible space the last starts at 320 - 12 - 40 = 268. A fixed space adds to
// one gap, not to two: 12 + 40 + 10 + 20 = 82, and with -10 the gap vanishes, giving 52. At the
// start of the bar it adds no gap, so 12 + 30 = 42.
INSTANTIATE_TEST_SUITE_P(
    Spacing, ToolbarLayoutTest,
    ::testing::Values(
        LayoutCase{"packedFromTheLeft", {40, 40}, {false, false}, {12, 62}},
        LayoutCase{"flexibleSpacePushesToTheRight", {40, F, 40}, {false, false, false}, {12, 268}},
        LayoutCase{"twoFlexibleSpacesCentre", {F, 40, F}, {false, false, false}, {140}},
        LayoutCase{"fixedSpaceAddsItsWidth", {40, 20, 40}, {false, true, false}, {12, 82}},
        LayoutCase{"minusTenMakesNeighboursTouch", {40, -10, 40}, {false, true, false}, {12, 52}},
        LayoutCase{"fixedSpaceAtTheStart", {30, 40}, {true, false}, {42}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(BarsFixture, TitleItemRunsItsActionAndDisabledItemDoesNot)
{
    int taps = 0;
    auto item = std::make_shared<BarButtonItem>(QStringLiteral("Done"), BarButtonItemStyle::Done,
                                                [&](BarButtonItem&) { ++taps; });
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 436, 320, 44));
    window->addSubview(toolbar);
    toolbar->setItems({BarButtonItem::flexibleSpace(), item});
    toolbar->layoutIfNeeded();
    Rect f = toolbar->frameForItem(item.get());
    // The flexible space takes up all the slack, which pushes the item against the right margin.
    EXPECT_EQ(f.maxX(), 320 - Toolbar::kEdgeMargin);
    Screen::main().tap(screenCenter(item->view()));
    EXPECT_EQ(taps, 1);
    item->setEnabled(false);
    Screen::main().tap(screenCenter(item->view()));
    EXPECT_EQ(taps, 1);

    auto system = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel);
    EXPECT_EQ(system->title(), QStringLiteral("Cancel"));
    EXPECT_TRUE(BarButtonItem::flexibleSpace()->isFlexibleSpace());
    // A space has a width but no view, so code that walks the items must expect view() to be null.
    EXPECT_FALSE(BarButtonItem::fixedSpace(-10)->view());
}

TEST_F(BarsFixture, AnimatedItemChangeFadesOldViewsOut)
{
    // This test needs the fade itself; with the fixture's setting there would be no half-way state
    // to look at.
    Animations::setCompletesImmediately(false);
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 0, 320, 44));
    window->addSubview(toolbar);
    auto oldView = customView(40), newView = customView(50), kept = customView(30);
    auto keptItem = std::make_shared<BarButtonItem>(kept);
    toolbar->setItems({std::make_shared<BarButtonItem>(oldView), keptItem});
    // keptItem is the same object in both lists, so its view stays opaque and only moves. The old
    // view stays in the toolbar until its fade ends, and the new one starts from a shown alpha of
    // 0 with a model alpha of 1.
    toolbar->setItems({keptItem, std::make_shared<BarButtonItem>(newView)}, true);
    EXPECT_EQ(oldView->superview(), toolbar); // still fading
    EXPECT_NEAR(newView->presentationAlpha(), 0, 0.05);
    EXPECT_DOUBLE_EQ(newView->alpha(), 1);
    EXPECT_DOUBLE_EQ(kept->alpha(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !oldView->superview(); }, 2000));
    EXPECT_DOUBLE_EQ(newView->alpha(), 1);
    // It stood second, at 12 + 40 + 10 = 62, and now leads the bar at the margin.
    EXPECT_EQ(kept->frame().minX(), 12);
}

// A toolbar that draws nothing of its own (the content behind shows) and one drawn by its owner.
class TransparentToolbar : public Toolbar {
public:
    using Toolbar::Toolbar;
    // Leaving out the call to the base class is what keeps the background from being painted.
    void drawRect(GraphicsContext&, const Rect&) override {}
};

class OwnerDrawnToolbar : public Toolbar {
public:
    using Toolbar::Toolbar;
    // Must be set before the toolbar is first drawn, since calling an empty std::function throws.
    std::function<void(GraphicsContext&, const Rect&)> draw;
    void drawRect(GraphicsContext& ctx, const Rect& r) override { draw(ctx, r); }
};

TEST_F(BarsFixture, ToolbarBackgroundIsReplaceableBySubclasses)
{
    // Added first, so it lies beneath all three toolbars, and red shows wherever one of them
    // paints nothing.
    auto behind = std::make_shared<View>(Rect(0, 0, 320, 100));
    behind->setBackgroundColor(Color::red());
    window->addSubview(behind);
    auto plain = std::make_shared<Toolbar>(Rect(0, 0, 100, 44));
    auto transparent = std::make_shared<TransparentToolbar>(Rect(100, 0, 100, 44));
    auto owned = std::make_shared<OwnerDrawnToolbar>(Rect(200, 0, 100, 44));
    owned->draw = [](GraphicsContext& ctx, const Rect& r) { ctx.fillRect(r, Color::green()); };
    window->addSubview(plain);
    window->addSubview(transparent);
    window->addSubview(owned);
    QImage shot = Screen::main().snapshot();
    const double s = Screen::main().scale();
    // The snapshot is in pixels and the arguments in points: at a scale of 2, (150, 22) reads
    // pixel (300, 44).
    auto at = [&](double x, double y) { return shot.pixelColor(int(x * s), int(y * s)); };
    EXPECT_FALSE(uitest::near(at(50, 22), Qt::red)) << uitest::describe(at(50, 22));
    EXPECT_TRUE(uitest::near(at(150, 22), Qt::red)) << uitest::describe(at(150, 22));
    EXPECT_TRUE(uitest::near(at(250, 22), Qt::green)) << uitest::describe(at(250, 22));
}

// ---- switch and picker --------------------------------------------------------------------------------------------

TEST_F(BarsFixture, SwitchFlipsOnTapAndFollowsADrag)
{
    // The zero size is replaced by the switch's own 51 by 31, so it covers x from 100 to 151 and
    // its middle is near 125.
    auto sw = std::make_shared<Switch>(Rect(100, 100, 0, 0));
    window->addSubview(sw);
    EXPECT_EQ(sw->frame().size, Size(51, 31));
    // owner serves only as an address that identifies the target; its value is never read.
    int changes = 0, owner = 0;
    sw->addTarget(&owner, "changed", ControlEventValueChanged, [&](Control&, const Event*) { ++changes; });
    Screen::main().tap(Point(125, 115));
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);
    // Dragging the thumb left a little and back right leaves it on: no change.
    int id = Screen::main().touchDown(Point(140, 115));
    Screen::main().touchMove(id, Point(130, 115));
    Screen::main().touchMove(id, Point(145, 115));
    Screen::main().touchUp(id, Point(145, 115));
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);
    id = Screen::main().touchDown(Point(140, 115));
    Screen::main().touchMove(id, Point(120, 115));
    // The finger lifts at 110, left of the middle, so the switch turns off. The whole drag counts
    // as one change, however many moves it had.
    Screen::main().touchUp(id, Point(110, 115));
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(changes, 2);
    sw->setOn(true, false); // from code: no event
    EXPECT_EQ(changes, 2);
}

// One object plays both roles: it supplies the rows as data source and, as delegate, notes the
// picks reported to it.
class Choices : public PickerViewDataSource, public PickerViewDelegate {
public:
    QStringList titles{"Small", "Medium", "Large", "Huge"};
    std::vector<int> picked;
    int numberOfRowsInComponent(PickerView*, int) override { return int(titles.size()); }
    // QStringList::value returns an empty string for a row out of range, where indexing would be
    // invalid.
    std::optional<QString> titleForRow(PickerView*, int row, int) override { return titles.value(row); }
    void didSelectRow(PickerView*, int row, int) override { picked.push_back(row); }
};

TEST_F(BarsFixture, PickerReportsRowsTheUserPicks)
{
    auto picker = std::make_shared<PickerView>(Rect(0, 200, 320, 216));
    auto choices = std::make_shared<Choices>();
    picker->setDataSource(choices);
    picker->setDelegate(choices);
    window->addSubview(picker);
    EXPECT_EQ(picker->numberOfComponents(), 1);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    picker->selectRow(1, 0, false);
    EXPECT_TRUE(choices->picked.empty()); // from code
    // A tap on the row below the band.
    Rect below = picker->rectForRow(2, 0);
    // The row's rectangle is relative to the picker, whose top is at 200, hence the offset.
    Screen::main().tap(Point(160, 200 + below.midY()));
    EXPECT_EQ(choices->picked, std::vector<int>{2});
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);
    // A drag up by two rows' height and a bit settles on the nearest row.
    int id = Screen::main().touchDown(Point(160, 300));
    Screen::main().touchMove(id, Point(160, 280));
    // The finger ends 42 points above where it went down, and the selection goes from row 2 to row
    // 3, the last of the four.
    Screen::main().touchMove(id, Point(160, 300 - 32 - 10));
    Screen::main().touchUp(id, Point(160, 300 - 32 - 10));
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    EXPECT_EQ(choices->picked, (std::vector<int>{2, 3}));
}

// ---- action sheets ------------------------------------------------------------------------------------------------

class SheetRecorder : public ActionSheetDelegate {
public:
    // A single log for all callbacks, so a test can compare their order and not just their number.
    // Tests let the sheet's handler write to it as well.
    std::vector<std::string> calls;
    void clickedButtonAtIndex(ActionSheet*, int i) override { calls.push_back("clicked " + std::to_string(i)); }
    void willDismissWithButtonIndex(ActionSheet*, int i) override { calls.push_back("will " + std::to_string(i)); }
    void didDismissWithButtonIndex(ActionSheet*, int i) override { calls.push_back("did " + std::to_string(i)); }
    void didPresentActionSheet(ActionSheet*) override { calls.push_back("presented"); }
};

TEST_F(BarsFixture, PhoneActionSheetReportsTheTappedIndex)
{
    auto recorder = std::make_shared<SheetRecorder>();
    auto sheet = std::make_shared<ActionSheet>(QStringLiteral("Share"), recorder, QStringLiteral("Cancel"),
                                               QStringLiteral("Delete"), QStringList{"Mail", "Copy"});
    // The destructive button is numbered first, then the others, then cancel: Delete 0, Mail 1,
    // Copy 2, Cancel 3.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    int handled = -1;
    sheet->handler = [&](int i) {
        handled = i;
        recorder->calls.push_back("handler " + std::to_string(i));
    };
    sheet->showInView(window.get());
    // Waits for "presented" to enter the log, so that it comes ahead of the entries from the tap.
    ASSERT_TRUE(test::waitUntil([&] { return !recorder->calls.empty(); }, 1000));
    EXPECT_TRUE(sheet->isVisible());
    // It sits at the bottom of the screen, over the shade.
    EXPECT_DOUBLE_EQ(sheet->frame().maxY(), 480);
    ASSERT_TRUE(sheet->bottomSheet());
    EXPECT_EQ(sheet->bottomSheet()->shadeView()->frame(), Rect(0, 0, 320, 480));
    // The cancel button is below the others.
    EXPECT_GT(sheet->buttonAtIndex(3)->frame().minY(), sheet->buttonAtIndex(2)->frame().maxY());

    Screen::main().tap(screenCenter(sheet->buttonAtIndex(2)));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }, 1000));
    // The handler runs between the two dismissal reports, so it has finished by the time the
    // delegate hears "did".
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"presented", "clicked 2", "will 2", "handler 2", "did 2"}));
    EXPECT_EQ(handled, 2);
    // A dismissed sheet must also leave the static list, or later tests would find it there.
    EXPECT_TRUE(ActionSheet::visibleActionSheets().empty());
}

TEST_F(BarsFixture, ActionSheetDismissedFromCodeReportsOnlyTheDismissal)
{
    auto recorder = std::make_shared<SheetRecorder>();
    // With neither a title nor a destructive button, One gets index 0 and Cancel 1, so the
    // dismissal below uses the cancel index.
    auto sheet = std::make_shared<ActionSheet>(QString(), recorder, QStringLiteral("Cancel"), QString(),
                                               QStringList{"One"});
    sheet->handler = [&](int i) { recorder->calls.push_back("handler " + std::to_string(i)); };
    sheet->showInView(window.get());
    sheet->dismissWithClickedButtonIndex(1, false);
    // Checked without waiting: a dismissal that is not animated takes effect within the call.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "clicked 1"), 0);
    // The block runs once, on will-dismiss.
    auto will = std::find(recorder->calls.begin(), recorder->calls.end(), "will 1");
    // Comparing from this entry on leaves aside whether "presented" was logged earlier. It is an
    // ASSERT because the range below starts at the iterator found.
    ASSERT_NE(will, recorder->calls.end());
    EXPECT_EQ(std::vector<std::string>(will, recorder->calls.end()),
              (std::vector<std::string>{"will 1", "handler 1", "did 1"}));
}

TEST_F(BarsFixture, TabletActionSheetShowsInAPopoverAndATouchOutsideCancels)
{
    // Comes before the window and the sheet are made, as a sheet takes a different form on a
    // tablet than on a phone.
    Device::configure(Device::Kind::Tablet, 1);
    auto big = std::make_shared<Window>(Rect(0, 0, 768, 1024));
    big->makeKeyAndVisible();
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 0, 768, 44));
    big->addSubview(toolbar);
    auto share = std::make_shared<BarButtonItem>(QStringLiteral("Share"), BarButtonItemStyle::Plain);
    toolbar->setItems({BarButtonItem::flexibleSpace(), share});
    toolbar->layoutIfNeeded();

    auto recorder = std::make_shared<SheetRecorder>();
    auto sheet = std::make_shared<ActionSheet>(QString(), recorder, QStringLiteral("Cancel"), QString(),
                                               QStringList{"Mail", "Copy"});
    sheet->showFromBarButtonItem(*share, false);
    ASSERT_TRUE(sheet->popover());
    EXPECT_TRUE(sheet->popover()->isPopoverVisible());
    // The toolbar is at the top of the window, so the popover hangs below the item and its arrow
    // points up.
    EXPECT_EQ(sheet->popover()->popoverArrowDirection(), PopoverArrowDirectionUp);
    EXPECT_FALSE(sheet->buttonAtIndex(sheet->cancelButtonIndex())); // no cancel button in a popover
    EXPECT_TRUE(sheet->buttonAtIndex(0));

    Screen::main().tap(Point(100, 600)); // outside
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }, 1000));
    // Cancel keeps index 2 after Mail 0 and Copy 1 although it has no button here, and a touch
    // outside is reported as a click on it. No handler is set, so none appears in the log.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"presented", "clicked 2", "will 2", "did 2"}));
    // TearDown hides only the fixture's own window, so this one has to be hidden here.
    big->setHidden(true);
}

// ---- popover ------------------------------------------------------------------------------------------------------

class PopoverRecorder : public PopoverDelegate {
public:
    // The answer to the next request for dismissal; a test switches it between taps.
    bool allow = true;
    int asked = 0, dismissed = 0;
    bool popoverControllerShouldDismissPopover(Popover*) override
    {
        ++asked;
        return allow;
    }
    void popoverControllerDidDismissPopover(Popover*) override { ++dismissed; }
};

struct PlacementCase {
    const char* name;
    Rect anchor;
    // A mask of the directions the popover may choose from, while expected names the single one it
    // must settle on.
    unsigned arrows;
    // The direction in which the arrow points, so Up means that the panel lies below the anchor.
    PopoverArrowDirection expected;
};

class PopoverPlacementTest : public BarsFixture, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PopoverPlacementTest, ChoosesAnArrowThatFits)
{
    const PlacementCase& c = GetParam();
    auto content = std::make_shared<View>(Rect(0, 0, 200, 150));
    auto popover = std::make_shared<Popover>(content);
    popover->presentPopoverFromRect(c.anchor, window.get(), c.arrows, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), c.expected);
    Rect panel = popover->popoverView()->frame();
    // The allowed area is the 320 by 480 window less a margin of 10 on each side.
    EXPECT_TRUE(Rect(10, 10, 300, 460).contains(panel)) << toString(panel).toStdString();
    // The panel's frame reaches right up to the anchor: for the anchor Rect(100, 40, 40, 30) its
    // top must be 70. The cases expect only up or down, so the other directions need no check.
    switch (c.expected) {
    case PopoverArrowDirectionUp: EXPECT_EQ(panel.minY(), c.anchor.maxY()); break;
    case PopoverArrowDirectionDown: EXPECT_EQ(panel.maxY(), c.anchor.minY()); break;
    default: break;
    }
    EXPECT_EQ(content->frame().size, Size(200, 150));
    popover->dismissPopoverAnimated(false);
}

// In the second case the anchor ends at 430, leaving 40 points above the bottom margin at 470, too
// few for content 150 high, so the panel goes above. In the last the anchor's middle is x 295, and
// a panel at least 200 wide centred there would leave the window, so it has to shift left.
INSTANTIATE_TEST_SUITE_P(
    Arrows, PopoverPlacementTest,
    ::testing::Values(PlacementCase{"belowTheRect", Rect(100, 40, 40, 30), PopoverArrowDirectionAny, PopoverArrowDirectionUp},
                      PlacementCase{"aboveWhenNoRoomBelow", Rect(100, 400, 40, 30), PopoverArrowDirectionAny, PopoverArrowDirectionDown},
                      PlacementCase{"onlyDownAllowed", Rect(100, 300, 40, 30), PopoverArrowDirectionDown, PopoverArrowDirectionDown},
                      PlacementCase{"slidesAlongTheEdge", Rect(280, 40, 30, 30), PopoverArrowDirectionUp, PopoverArrowDirectionUp}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// A page may size its popover far wider than the screen: the content is narrowed to the screen's margins and
// keeps a height that fits.
TEST_F(BarsFixture, PopoverContentWiderThanTheScreenIsNarrowedAndKeepsItsHeight)
{
    auto content = std::make_shared<View>(Rect(0, 0, 5000, 300));
    auto popover = std::make_shared<Popover>(content);
    popover->setPopoverContentSize(Size(5000, 300));
    popover->presentPopoverFromRect(Rect(100, 40, 40, 30), window.get(), PopoverArrowDirectionAny, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), PopoverArrowDirectionUp);
    const Rect panel = popover->popoverView()->frame();
    EXPECT_TRUE(Rect(10, 10, 300, 460).contains(panel)) << toString(panel).toStdString();
    // The width is what the margins leave, 300, less the border on both sides. The height needs no
    // cut, as 400 points lie between the anchor's end at 70 and the bottom margin at 470.
    EXPECT_EQ(content->frame().size, Size(300 - 2 * Popover::kBorder, 300));
    popover->dismissPopoverAnimated(false);
}

TEST_F(BarsFixture, PopoverDelegateMayRefuseDismissalAndHearsTheUsersDismissal)
{
    auto controller = std::make_shared<ViewController>();
    auto popover = std::make_shared<Popover>(controller);
    auto recorder = std::make_shared<PopoverRecorder>();
    popover->setDelegate(recorder);
    popover->setPopoverContentSize(Size(200, 100));
    popover->presentPopoverFromRect(Rect(100, 50, 20, 20), window.get(), PopoverArrowDirectionUp, true);
    // The popover also drives the controller's visibility, which is why the test checks it again
    // after the dismissal.
    ASSERT_TRUE(test::waitUntil([&] { return controller->isVisible(); }, 1000));
    EXPECT_EQ(controller->view()->frame().size, Size(200, 100));

    popover->setPopoverContentSize(Size(200, 160), true);
    // Waits until no animation is left anywhere, so the size read next is the final one.
    ASSERT_TRUE(test::waitUntil([&] { return Animations::runningCount() == 0; }, 1000));
    EXPECT_EQ(controller->view()->frame().size, Size(200, 160));

    recorder->allow = false;
    // The panel hangs from y 70 with content 160 high, so y 400 is well below it and counts as
    // outside.
    Screen::main().tap(Point(20, 400));
    // The delegate is asked once for the tap, and its refusal leaves the popover up.
    EXPECT_EQ(recorder->asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());

    recorder->allow = true;
    Screen::main().tap(Point(20, 400));
    ASSERT_TRUE(test::waitUntil([&] { return !popover->isPopoverVisible(); }, 1000));
    EXPECT_EQ(recorder->dismissed, 1);
    EXPECT_FALSE(controller->isVisible());

    // From code: no report.
    popover->presentPopoverFromRect(Rect(100, 50, 20, 20), window.get(), PopoverArrowDirectionAny, false);
    // The same popover has been shown a second time, so a dismissal must leave it fit for use
    // again.
    popover->dismissPopoverAnimated(false);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(recorder->dismissed, 1);
}

TEST_F(BarsFixture, TouchesOnPassthroughViewsGoThroughThePopover)
{
    auto button = Button::buttonWithType(ButtonType::Custom);
    // Covers y from 400 to 444, away from the popover near the top, so the tap at (50, 420) would
    // otherwise count as outside.
    button->setFrame(Rect(0, 400, 100, 44));
    window->addSubview(button);
    int taps = 0, owner = 0;
    button->addTarget(&owner, "tap", ControlEventTouchUpInside, [&](Control&, const Event*) { ++taps; });
    auto popover = std::make_shared<Popover>(std::make_shared<View>(Rect(0, 0, 100, 100)));
    auto recorder = std::make_shared<PopoverRecorder>();
    popover->setDelegate(recorder);
    popover->setPassthroughViews({button});
    popover->presentPopoverFromRect(Rect(150, 50, 20, 20), window.get(), PopoverArrowDirectionAny, false);
    Screen::main().tap(Point(50, 420));
    EXPECT_EQ(taps, 1);
    // A touch on a passthrough view is no attempt to dismiss, so the delegate is not even asked.
    EXPECT_EQ(recorder->asked, 0);
    EXPECT_TRUE(popover->isPopoverVisible());
    popover->dismissPopoverAnimated(false);
}

TEST_F(BarsFixture, BottomSheetSlidesUpAndCloseOnShadeTapWhenAllowed)
{
    auto content = std::make_shared<View>(Rect(0, 0, 320, 200));
    auto sheet = std::make_shared<BottomSheet>(content);
    int closedByShade = 0;
    // Counts only closings by a tap on the shade, which the test compares with the number of taps
    // at the end.
    sheet->onShadeDismiss = [&] { ++closedByShade; };
    sheet->showInView(window.get(), true);
    ASSERT_TRUE(test::waitUntil([&] { return Animations::runningCount() == 0; }, 1000));
    // The content sits on the bottom edge: 480 - 200 = 280.
    EXPECT_EQ(content->frame(), Rect(0, 280, 320, 200));
    EXPECT_DOUBLE_EQ(sheet->shadeView()->alpha(), 1);

    sheet->setContentHeight(260, false);
    // The extra height goes upwards: 480 - 260 = 220.
    EXPECT_EQ(content->frame(), Rect(0, 220, 320, 260)); // the bottom edge stays

    sheet->setHidesWhenShadeTapped(false);
    // y 100 is above the content's top at 220, so this tap lands on the shade.
    Screen::main().tap(Point(160, 100));
    EXPECT_TRUE(sheet->isVisible());
    sheet->setHidesWhenShadeTapped(true);
    Screen::main().tap(Point(160, 100));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }, 1000));
    // Still 1 after two taps, since the one made while hiding was off must not be reported.
    EXPECT_EQ(closedByShade, 1);
    // Closing also takes the content out of its superview, so the caller's view is free to be
    // placed elsewhere.
    EXPECT_FALSE(content->superview());
}

} // namespace
