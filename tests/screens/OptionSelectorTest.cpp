// The option drop-down of selector toolbar items on a phone (sliding down over a blackout) and on a tablet (in
// a popover): an outside tap closes it and reaches nothing else, then touches work again; a second drop-down
// closes the first and the window's blocking stack is empty at the end; choosing a row; its rows and
// sections. And the picker's data source.
#include "PopoverFixtures.h"
#include "ScreensReference.h"

#include "screens/MGNPickerViewDelegateDataSource.h"
#include "screens/STWTableCellBackgroundView.h"

#include <gtest/gtest.h>

namespace {

using popover_test::SceneTest;
using screens_test::compareScreen;

class DropDown : public SceneTest, public ::testing::WithParamInterface<bool> {
protected:
    bool tablet() const { return GetParam(); }
    // Taps the item's button and waits for its drop-down to be in place.
    MGNOptionSelectorViewPtr openFrom(const char* name)
    {
        ui::Screen::main().tap(centreOf(*item(name)->button()));
        settle();
        return MGNOptionSelectorView::openSelector();
    }
    // The view that shows the drop-down: its popover on a tablet, itself on a phone.
    ui::ViewPtr shownView(const MGNOptionSelectorViewPtr& selector) const
    {
        if (tablet())
            return selector->popover();
        return selector;
    }
};

TEST_P(DropDown, OutsideTapClosesItAndIsSwallowedThenTouchesWork)
{
    open(tablet());
    auto selector = openFrom("sort");
    ASSERT_TRUE(selector);
    EXPECT_TRUE(item("sort")->button()->isSelected());
    EXPECT_EQ(blockingEntries(), 1u);
    if (tablet()) {
        ASSERT_TRUE(selector->popover());
        EXPECT_DOUBLE_EQ(selector->frame().width(), 320);
        EXPECT_TRUE(selector->isDescendantOf(selector->popover().get()));
    } else {
        // Just below the toolbar, over the blackout.
        EXPECT_DOUBLE_EQ(selector->frame().minY(), toolbar->frame().maxY());
        EXPECT_DOUBLE_EQ(selector->frame().height(), 48 * 3 + 4);
        EXPECT_NEAR(selector->blackoutView()->alpha(), 0.47, 1e-9);
    }
    const auto shown = shownView(selector);
    ui::Screen::main().tap(centreOf(*button));
    ASSERT_TRUE(test::waitUntil([&] { return !shown->superview(); }, 5000));
    settle();
    EXPECT_EQ(buttonTaps, 0) << "the closing touch reached the screen below";
    EXPECT_FALSE(item("sort")->button()->isSelected());
    EXPECT_FALSE(MGNOptionSelectorView::openSelector());
    EXPECT_EQ(blockingEntries(), 0u);
    if (!tablet()) {
        EXPECT_FALSE(selector->blackoutView()->superview());
    }
    ui::Screen::main().tap(centreOf(*button));
    EXPECT_EQ(buttonTaps, 1);
}

TEST_P(DropDown, OpeningASecondClosesTheFirstAndNoEntryIsLeft)
{
    open(tablet());
    auto first = openFrom("sort");
    ASSERT_TRUE(first);
    const auto firstShown = shownView(first);
    // The second item's own action (a tap on it now would close the first and be swallowed).
    item("view")->toggleSelector();
    settle();
    auto second = MGNOptionSelectorView::openSelector();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(firstShown->superview());
    EXPECT_FALSE(item("sort")->button()->isSelected());
    EXPECT_TRUE(item("view")->button()->isSelected());
    const auto secondShown = shownView(second);
    ASSERT_EQ(blockingEntries(), 1u);
    EXPECT_EQ(window->onlyAllowTouchesOnTheseViews()[0].view, secondShown);

    ui::Screen::main().tap(centreOf(*button));
    settle();
    EXPECT_FALSE(secondShown->superview());
    EXPECT_EQ(blockingEntries(), 0u);
    EXPECT_FALSE(item("view")->button()->isSelected());
    ui::Screen::main().tap(centreOf(*button));
    EXPECT_EQ(buttonTaps, 1);
}

class ChosenValueRecorder : public MGNToolbarController {
public:
    void toolbarButtonTapped(MGNBarButtonItem&, const QString& value) override { values << value; }
    QStringList values;
};

TEST_P(DropDown, ChoosingARowReportsItsValueAndCloses)
{
    open(tablet());
    ChosenValueRecorder controller;
    toolbar->addControllerAsButtonTarget(&controller);
    auto selector = openFrom("sort");
    ASSERT_TRUE(selector);
    const auto shown = shownView(selector);
    auto cell = selector->cellForRowAtIndexPath(ui::IndexPath(0, 1));
    ASSERT_TRUE(cell);
    ui::Screen::main().tap(centreOf(*cell));
    settle();
    EXPECT_EQ(controller.values, QStringList{"oldest"});
    EXPECT_EQ(item("sort")->customTitle(), "Oldest first");
    EXPECT_FALSE(shown->superview());
    EXPECT_EQ(blockingEntries(), 0u);
}

// Long option lists: the drop-down stays within the screen (no failed placement) and scrolls.
TEST_P(DropDown, ALongListStaysOnScreenAndScrolls)
{
    open(tablet());
    QVariantList options;
    for (int i = 0; i < 30; ++i)
        options.append(popover_test::option(QByteArray::number(i).constData(), "Option"));
    QVariantMap long_{{"type", "title_selector"}, {"title", "Many"}, {"name", "many"}};
    long_["options"] = QVariantList{options};
    toolbar->setJSONItems({long_});
    ui::View::runLayoutPass();
    auto selector = openFrom("many");
    ASSERT_TRUE(selector);
    const ui::Rect onScreen = shownView(selector)->convertRectToView(shownView(selector)->bounds(), nullptr);
    const double screenHeight = ui::Screen::main().bounds().height();
    EXPECT_LE(onScreen.maxY(), screenHeight);
    EXPECT_GE(onScreen.minY(), 0);
    EXPECT_LT(selector->frame().height(), selector->contentHeight());
    EXPECT_TRUE(selector->isScrollEnabled());
    const ui::Rect list = selector->convertRectToView(selector->bounds(), nullptr);
    EXPECT_LE(list.maxY(), screenHeight);
}

INSTANTIATE_TEST_SUITE_P(Devices, DropDown, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "tablet" : "phone"); });

// A selector item with `count` options of its own ("0", "1", ...) at the right end of the toolbar.
void giveTheRightItemOptions(MGNToolbar& toolbar, int count)
{
    QVariantList options;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        options.append(popover_test::option(n.constData(), ("Option " + n).constData()));
    }
    QVariantMap view{{"type", "image_selector"}, {"image", "toolbar_list"}, {"name", "view"}};
    view["options"] = QVariantList{options};
    toolbar.setJSONItems({QVariantMap{{"type", "spacer"}}, view});
    ui::View::runLayoutPass();
}

// Drags a finger from `from` to `to` on the screen in small steps.
void drag(ui::Point from, ui::Point to)
{
    auto& screen = ui::Screen::main();
    const int id = screen.touchDown(from);
    const int steps = 20;
    for (int i = 1; i <= steps; ++i)
        screen.touchMove(id, ui::Point(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
    screen.touchUp(id, to);
}

// Sixteen options fit below the toolbar on the portrait tablet but not in landscape: when the device turns,
// the popover refits and so does its list, which then scrolls to its last option.
TEST_F(SceneTest, ATabletDropDownNearTheRightEdgeRefitsItsListWhenTheDeviceTurns)
{
    open(true);
    giveTheRightItemOptions(*toolbar, 16);
    ChosenValueRecorder controller;
    toolbar->addControllerAsButtonTarget(&controller);
    ui::Screen::main().tap(centreOf(*item("view")->button()));
    ASSERT_TRUE(settle());
    auto selector = MGNOptionSelectorView::openSelector();
    ASSERT_TRUE(selector);
    auto popover = selector->popover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->position(), MGNBasicViewPopover::PositionRight);
    EXPECT_DOUBLE_EQ(selector->frame().height(), 16 * 48);
    EXPECT_FALSE(selector->isScrollEnabled());

    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(test::waitUntil([&] { return host->bounds().height() == 768; }, 10000));
    const double room = popover->maxContentHeightForHeight(16 * 48, popover->presentationRect(), host.get());
    ASSERT_LT(room, 16 * 48);
    ASSERT_TRUE(test::waitUntil([&] { return popover->container()->bounds().height() == room; }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(selector->frame().height(), room) << "the list keeps its portrait height";
    EXPECT_TRUE(selector->isScrollEnabled());
    const ui::Rect shown = popover->container()->convertRectToView(popover->container()->bounds(), nullptr);
    EXPECT_LE(shown.maxY(), ui::Screen::main().bounds().height());

    // The user scrolls to the end of the list and picks the last option.
    drag(ui::Point(shown.midX(), shown.maxY() - 20), ui::Point(shown.midX(), shown.minY() + 20));
    ASSERT_TRUE(test::waitUntil([&] { return !selector->isDragging() && !selector->isDecelerating(); }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(selector->contentOffset().y, selector->maximumContentOffset().y);
    compareScreen(QStringLiteral("dropdown-tablet-rotated"), ui::Screen::main().snapshot());
    ui::Screen::main().tap(ui::Point(shown.midX(), shown.maxY() - 24));
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller.values, QStringList{"15"});

    ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
    settle();
}

// A selector item of a toolbar that is not on screen: its drop-down cannot show, so its button stays as it
// was, and its taps leave another item's open drop-down alone.
TEST_P(DropDown, AnItemWhoseDropDownCannotShowStaysUnselectedAndLeavesTheOpenOneAlone)
{
    open(tablet());
    auto open = openFrom("sort");
    ASSERT_TRUE(open);
    auto offscreen = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    auto holder = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480)); // in no window
    holder->addSubview(offscreen);
    QVariantMap lone{{"type", "title_selector"}, {"title", "Lone"}, {"name", "lone"}};
    lone["options"] = QVariantList{QVariantList{popover_test::option("a", "A")}};
    offscreen->setJSONItems({lone});
    auto loneItem = offscreen->itemByName("lone");
    for (int i = 0; i < 2; ++i) {
        loneItem->toggleSelector();
        settle();
        EXPECT_FALSE(loneItem->button()->isSelected()) << "tap " << i + 1;
        EXPECT_EQ(MGNOptionSelectorView::openSelector(), open) << "tap " << i + 1;
        EXPECT_TRUE(shownView(open)->superview()) << "tap " << i + 1;
    }
    EXPECT_TRUE(item("sort")->button()->isSelected());
    EXPECT_EQ(blockingEntries(), 1u);
}

TEST_F(SceneTest, AnInterruptedBlackoutFadeLeavesNoEntry)
{
    open(false, popover_test::Theme::Light, false);
    item("sort")->toggleSelector();
    auto selector = MGNOptionSelectorView::openSelector();
    ASSERT_TRUE(selector);
    ASSERT_TRUE(test::waitUntil([&] { return ui::Animations::runningCount() == 0; }, 5000));
    selector->close();
    // Another animation of the blackout's alpha takes over: its fade ends unfinished.
    const auto blackout = selector->blackoutView();
    ui::View::animate(0.5, [&] { blackout->setAlpha(0.2); });
    ASSERT_TRUE(test::waitUntil([&] { return !selector->superview() && !blackout->superview(); }, 5000));
    EXPECT_EQ(blockingEntries(), 0u);
    EXPECT_FALSE(MGNOptionSelectorView::openSelector());
}

TEST_F(SceneTest, SectionsRowsAndTheirLook)
{
    open(false);
    auto selector = MGNOptionSelectorView::create(
        QVariantList{QVariantList{popover_test::option("a", "Alpha", "toolbar_sync"), popover_test::option("b", "Beta")},
                     QVariantList{popover_test::option("c", "Gamma")}});
    selector->setFrame(ui::Rect(0, 0, 320, selector->contentHeight()));
    host->addSubview(selector);
    selector->reloadData();
    ui::View::runLayoutPass();
    EXPECT_EQ(selector->numberOfSections(), 2);
    EXPECT_DOUBLE_EQ(selector->contentHeight(), 48 * 3 + 4);
    EXPECT_FALSE(selector->headerViewForSection(0));
    EXPECT_DOUBLE_EQ(selector->rectForHeaderInSection(1).height(), 4);
    EXPECT_TRUE(selector->headerViewForSection(1));
    auto withIcon = selector->cellForRowAtIndexPath(ui::IndexPath(0, 0));
    auto plain = selector->cellForRowAtIndexPath(ui::IndexPath(0, 1));
    ASSERT_TRUE(withIcon && plain);
    EXPECT_TRUE(withIcon->imageView()->image());
    EXPECT_NEAR(withIcon->imageView()->frame().midX(), 30, 0.5);
    EXPECT_FALSE(plain->imageView()->image());
    EXPECT_DOUBLE_EQ(plain->textLabel()->frame().minX(), 70);
    EXPECT_EQ(plain->textLabel()->text(), "Beta");
    EXPECT_FALSE(plain->accessoryView());
    // Only a section's last row draws as last.
    auto background = [](const std::shared_ptr<ui::TableViewCell>& c) {
        return std::dynamic_pointer_cast<STWTableViewCell>(c)->cellBackgroundView();
    };
    EXPECT_FALSE(background(withIcon)->isLast());
    EXPECT_TRUE(background(plain)->isLast());
    EXPECT_FALSE(background(plain)->isFirst());
    // Out of range and malformed content give nothing, never a failure.
    EXPECT_TRUE(selector->optionForIndexPath(ui::IndexPath(5, 0)).isEmpty());
    auto odd = MGNOptionSelectorView::create(QVariantList{QVariant("not a section"), QVariantList{QVariant(3)}});
    EXPECT_EQ(odd->numberOfSectionsInTableView(odd.get()), 1);
    EXPECT_DOUBLE_EQ(odd->contentHeight(), 0);
    EXPECT_TRUE(odd->optionForIndexPath(ui::IndexPath(0, 0)).isEmpty());
}

TEST(PickerDataSource, RowsKeysAndTheUsersPick)
{
    auto source = std::make_shared<MGNPickerViewDelegateDataSource>();
    source->addTitle("Small", 1);
    source->addTitle("Medium", 2);
    source->addTitle("Also medium", 2);
    EXPECT_EQ(source->numberOfRowsInComponent(nullptr, 0), 3);
    EXPECT_EQ(source->titleForRow(1, 7), "Medium");
    EXPECT_FALSE(source->infoForRow(3, 0));
    EXPECT_FALSE(source->keyForRow(3, 0).isValid());
    ASSERT_TRUE(source->indexPathForKey(2));
    EXPECT_EQ(*source->indexPathForKey(2), ui::IndexPath(0, 1));
    EXPECT_FALSE(source->indexPathForKey(QVariant()));
    EXPECT_FALSE(source->indexPathForKey(9));

    auto picker = std::make_shared<ui::PickerView>(ui::Rect(0, 0, 320, 216));
    picker->setDataSource(source);
    picker->setDelegate(source);
    picker->reloadAllComponents();
    QVariant picked;
    ui::PickerView* from = nullptr;
    source->setCallback([&](ui::PickerView* p, const QVariant& key) {
        from = p;
        picked = key;
    });
    // A tap on the row below the band turns the wheel to it and reports it.
    picker->selectRow(0, 0, false);
    const ui::Rect row = picker->rectForRow(1, 0);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window->addSubview(picker);
    window->makeKeyAndVisible();
    ui::Screen::main().tap(ui::Point(row.midX(), row.midY()));
    ASSERT_TRUE(test::waitUntil([&] { return picked.isValid(); }, 5000));
    EXPECT_EQ(from, picker.get());
    EXPECT_EQ(picked, QVariant(2));
    window->setHidden(true);
}

} // namespace
