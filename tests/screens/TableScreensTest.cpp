// Table screens: the table's theme and the cells' restyle on the next turn, first and last rows, section
// headers, cells made per request and kept per row, heights measured per row, and measuring after the rows
// changed (a reload or a batch update).
#include "screens/STWTableHeaderView.h"
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"

#include <gtest/gtest.h>

namespace {

// Animations finish at once, so that frames, offsets and cells can be read right after a change
// and its layout pass instead of partway through a movement. Tests show a screen in the inherited
// window, change its theme, rows or scroll offset, let the event loop or a layout pass carry the
// change through, and then compare what the table shows with the cells the screen keeps.
class TableScreenFixture : public tables::ScreenTest {
protected:
    void SetUp() override
    {
        tables::useDevice(false, tables::Theme::Light);
        ui::Animations::setCompletesImmediately(true);
    }
};

// The height a fresh label cell of the table's width needs for `text`.
double expectedHeight(tables::GroupedLabelTable& screen, const QString& text)
{
    // The cell comes from the screen so that it has the width of the table's rows and wraps the
    // text in the same places. The casts below are unchecked, so "label" must still be registered
    // as STWLabelTableViewCell when this is called.
    auto cell = screen.newCellWithIdentifier("label");
    static_cast<STWLabelTableViewCell&>(*cell).setText(text);
    return static_cast<STWLabelTableViewCell&>(*cell).rowHeight();
}

} // namespace

TEST_F(TableScreenFixture, ThemeZeroToOneToTwoRestylesTableAndCellsOnTheNextTurn)
{
    auto screen = MGNViewController::make<tables::PlainTable>();
    window = tables::show(screen);
    auto table = screen->tableView();
    auto cells = table->visibleCells();
    ASSERT_FALSE(cells.empty());
    // This one cell is held through both theme changes, so its later colours show a restyle and
    // not a newly made cell.
    auto cell = std::dynamic_pointer_cast<STWTableViewCell>(cells.front());
    ASSERT_TRUE(cell);
    EXPECT_EQ(table->backgroundView()->backgroundColor(), ui::Color::white(0.91015625));
    EXPECT_EQ(table->indicatorStyle(), ui::ScrollIndicatorStyle::Black);
    // The table is the scroll screen's scroll view, below the top toolbar with its colour band.
    auto toolbar = screen->topToolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(screen->scrollView(), table);
    EXPECT_FALSE(toolbar->isHidden());
    EXPECT_TRUE(toolbar->hasRainbowBar());
    EXPECT_EQ(toolbar->style(), 0);
    EXPECT_EQ(toolbar->shadowStyle(), 1);
    EXPECT_EQ(screen->scrollViewContainer()->frame().origin.y, toolbar->frame().height());

    // Goes from light to dark and then from dark to sepia, which has the light look. Each pass
    // therefore expects colours that differ from the ones it starts with, and leftovers can't
    // satisfy it.
    for (int theme : {1, 2}) {
        const bool dark = theme == 1;
        setTextStyleAndNotify(theme);
        // Nothing changes within the notification itself.
        EXPECT_EQ(cell->backgroundColor(), dark ? ui::Color::whiteColor() : MGNColor::gray(82));
        const ui::Color cellColour = dark ? MGNColor::gray(82) : ui::Color::whiteColor();
        // Both colours are waited for, so the test does not depend on whether the cell or the
        // table is restyled first.
        ASSERT_TRUE(test::waitUntil([&] {
            return cell->backgroundColor() == cellColour &&
                   table->backgroundView()->backgroundColor() ==
                       (dark ? MGNColor::gray(37) : ui::Color::white(0.91015625));
        }, 5000)) << "theme " << theme;
        EXPECT_EQ(table->indicatorStyle(), dark ? ui::ScrollIndicatorStyle::White : ui::ScrollIndicatorStyle::Black);
        EXPECT_EQ(toolbar->style(), dark ? 7 : 0);
        // Style 7 set on a bare toolbar brings shadow style 2 (see ToolbarShadow in
        // ToolbarTest.cpp), yet the bar of this screen must have the soft shadow in the dark theme
        // too.
        EXPECT_EQ(toolbar->shadowStyle(), 1);
        EXPECT_EQ(cell->textLabel()->textColor(), dark ? MGNColor::gray(187) : ui::Color::black());
        auto header = std::dynamic_pointer_cast<STWTableHeaderView>(table->headerViewForSection(0));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->backgroundColor(), dark ? MGNColor::gray(37) : ui::Color::white(0.91015625));
    }
}

// An unchanged colour proves nothing until the restyle turn has passed, so a probe observes the
// style changes as well. Once it has been called, a table that still followed the theme would have
// had its chance to turn dark.
TEST_F(TableScreenFixture, HiddenScreenStopsFollowingTheTheme)
{
    auto screen = MGNViewController::make<tables::PlainTable>();
    window = tables::show(screen);
    auto table = screen->tableView();
    // Called by hand in the order in which a screen goes away, while the window keeps the table
    // alive to be looked at.
    screen->viewWillDisappear(false);
    screen->viewDidDisappear(false);
    setTextStyleAndNotify(1);
    int probe = 0;
    // The address of the probe identifies the observer, and the same address removes it below.
    observeStyleChanges(&probe, [&] { ++probe; });
    setTextStyleAndNotify(1);
    ASSERT_TRUE(test::waitUntil([&] { return probe == 1; }, 5000));
    stopObservingStyleChanges(&probe);
    EXPECT_EQ(table->backgroundView()->backgroundColor(), ui::Color::white(0.91015625));
}

TEST_F(TableScreenFixture, CellsKnowTheirScreenAndPlaceInTheSection)
{
    auto screen = MGNViewController::make<tables::PlainTable>();
    window = tables::show(screen);
    auto table = screen->tableView();
    auto cellAt = [&](int s, int r) {
        return std::dynamic_pointer_cast<STWTableViewCell>(table->cellForRowAtIndexPath(ui::IndexPath(s, r)));
    };
    // Section 0 has three rows, which gives a first, a middle and a last one. Row 0 of section 1
    // shows that the places are counted within each section and not over the whole table.
    for (auto [s, r, first, last] : {std::tuple{0, 0, true, false}, std::tuple{0, 1, false, false},
                                     std::tuple{0, 2, false, true}, std::tuple{1, 0, true, false}}) {
        auto cell = cellAt(s, r);
        ASSERT_TRUE(cell) << s << "," << r;
        EXPECT_EQ(cell->tableViewController(), screen);
        EXPECT_EQ(cell->cellBackgroundView()->isFirst(), first) << s << "," << r;
        EXPECT_EQ(cell->cellBackgroundView()->isLast(), last) << s << "," << r;
    }
    auto header = std::dynamic_pointer_cast<STWTableHeaderView>(table->headerViewForSection(1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->label()->text(), "OLDER");
    EXPECT_EQ(header->frame().height(), 27);
}

TEST_F(TableScreenFixture, SingleRowSectionIsFirstAndLast)
{
    // Three texts spread over three sections leave one row in each, the case in which a grouped
    // background rounds all four corners.
    auto screen = MGNViewController::make<tables::GroupedLabelTable>(QStringList{"one", "two", "three"}, 3);
    window = tables::show(screen);
    for (int s = 0; s < 3; ++s) {
        auto cell = std::dynamic_pointer_cast<STWTableViewCell>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath(s, 0)));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->cellBackgroundView()->isFirst());
        EXPECT_TRUE(cell->cellBackgroundView()->isLast());
        EXPECT_FALSE(screen->tableView()->headerViewForSection(s)); // no title, no header view
    }
}

// Each row's height in the table is compared with that of a fresh cell holding the same text, so a
// height taken from a neighbouring row or a fixed row height would show.
TEST_F(TableScreenFixture, HeightsAreMeasuredPerRow)
{
    auto screen = MGNViewController::make<tables::GroupedLabelTable>();
    window = tables::show(screen);
    auto table = screen->tableView();
    std::set<double> distinct;
    for (int s = 0; s < 2; ++s)
        for (int r = 0; r < 4; ++r) {
            const ui::IndexPath path(s, r);
            const double h = table->rectForRowAtIndexPath(path).height();
            EXPECT_DOUBLE_EQ(h, expectedHeight(*screen, screen->textAt(path))) << path.toString().toStdString();
            distinct.insert(h);
        }
    // Guards the comparison above: if the sample texts all needed the same height, a table with
    // one height for all rows would pass as well.
    EXPECT_GE(distinct.size(), 3u);
}

TEST_F(TableScreenFixture, EveryRequestMakesAFreshCellKeptForTheRow)
{
    auto screen = MGNViewController::make<tables::GroupedLabelTable>();
    window = tables::show(screen);
    const ui::IndexPath path(0, 1);
    // Two overloads share this name. With a table it makes a cell and keeps it for the row,
    // replacing the one kept before; with the path alone it looks up the kept cell and makes none.
    auto first = screen->cellForRowAtIndexPath(screen->tableView().get(), path);
    auto second = screen->cellForRowAtIndexPath(screen->tableView().get(), path);
    EXPECT_NE(first, second);
    EXPECT_EQ(screen->cellForRowAtIndexPath(path), second);
    EXPECT_EQ(screen->indexPathForCell(second.get()), path);
    // The first cell was replaced by the second, so it no longer stands for a row even though the
    // test still holds it.
    EXPECT_FALSE(screen->indexPathForCell(first.get()));
    // The kept cell is measured as it is, without filling it again.
    const int configured = screen->configured;
    // Only the cell gets the short text, the model keeps its own. A height that fits "short" can
    // therefore only come from measuring the kept cell, and the unchanged count confirms that it
    // was not filled again.
    static_cast<STWLabelTableViewCell&>(*second).setText(QStringLiteral("short"));
    EXPECT_DOUBLE_EQ(*screen->heightForRowAtIndexPath(screen->tableView().get(), path),
                     expectedHeight(*screen, "short"));
    EXPECT_EQ(screen->configured, configured);
}

// A shown cell whose text grows (the model unchanged) asks for its row's height again: the table takes the
// cell's new height, and the cell stays the row's kept cell through that update.
TEST_F(TableScreenFixture, AShownCellThatGrowsKeepsItsNewHeightAndStaysKept)
{
    auto screen = MGNViewController::make<tables::GroupedLabelTable>();
    window = tables::show(screen);
    auto table = screen->tableView();
    const ui::IndexPath path(0, 1);
    auto shown = std::dynamic_pointer_cast<STWLabelTableViewCell>(table->cellForRowAtIndexPath(path));
    ASSERT_TRUE(shown);
    // The rest of the test relies on the table's visible cell and the screen's kept cell being the
    // same object.
    ASSERT_EQ(screen->cellForRowAtIndexPath(path), shown);
    // All the sample texts in one, so that the row has to grow; the assertion on the height before
    // the change makes sure of it.
    const QString grown = tables::sampleTexts().join(QStringLiteral(" "));
    const double before = table->rectForRowAtIndexPath(path).height();
    ASSERT_GT(expectedHeight(*screen, grown), before);
    shown->setText(grown);
    // The model still holds the old text, so a height measured from a newly filled cell would be
    // the old one. The table's row is read only after the layout pass below.
    screen->reloadHeightForRowAtIndexPath(path);
    ui::View::runLayoutPass();
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(path).height(), expectedHeight(*screen, grown));
    EXPECT_EQ(screen->cellForRowAtIndexPath(path), shown);
    EXPECT_EQ(screen->indexPathForCell(shown.get()), path);
    EXPECT_EQ(table->cellForRowAtIndexPath(path), shown);
}

// A kept cell goes when the table stops showing it.
TEST_F(TableScreenFixture, ACellThatLeavesTheViewIsNoLongerKept)
{
    QStringList texts;
    // Repeats the sample texts to fill 40 rows, enough for the first row to be well out of sight
    // when the table is scrolled to its end.
    for (int i = 0; i < 40; ++i)
        texts << tables::sampleTexts()[i % tables::sampleTexts().size()];
    auto screen = MGNViewController::make<tables::GroupedLabelTable>(texts, 1);
    window = tables::show(screen);
    auto table = screen->tableView();
    const ui::IndexPath first(0, 0);
    auto cell = table->cellForRowAtIndexPath(first);
    ASSERT_TRUE(cell);
    ASSERT_EQ(screen->cellForRowAtIndexPath(first), cell);
    table->setContentOffset(ui::Point(0, table->maximumContentOffset().y));
    // The cells are brought in line with the new offset during layout, so the lookups come after
    // it.
    ui::View::runLayoutPass();
    ASSERT_FALSE(table->cellForRowAtIndexPath(first));
    EXPECT_FALSE(screen->cellForRowAtIndexPath(first));
    // The test's own pointer keeps the cell alive, so the lookup fails because the cell is no
    // longer kept and not because it no longer exists.
    EXPECT_FALSE(screen->indexPathForCell(cell.get()));
}

TEST_F(TableScreenFixture, LaterRegistrationWins)
{
    auto screen = MGNViewController::make<tables::GroupedLabelTable>();
    window = tables::show(screen);
    // The screen has already registered "label" for its label cells; the second registration
    // replaces that one for cells made from now on.
    screen->registerClass<STWTableViewCell>("label");
    auto cell = screen->newCellWithIdentifier("label");
    EXPECT_FALSE(std::dynamic_pointer_cast<STWLabelTableViewCell>(cell));
    // Made at the width of the table's rows (grouped rows are inset on both sides).
    EXPECT_EQ(cell->frame().width(), screen->tableView()->bounds().width() - 20);
    // An identifier that was not registered gives null, not some default cell.
    EXPECT_FALSE(screen->newCellWithIdentifier("unknown"));
}

// After the rows change, a row position may hold another row: its height must be that row's, not the height
// of the cell kept for the position before the change.
struct RowChange {
    const char* name;
    // Changes the screen's texts first and tells the table afterwards, because the table takes its
    // row count and heights from the screen.
    std::function<void(tables::GroupedLabelTable&)> apply;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside RowChange. It
// puts the name of the change into failure messages, as a std::function has nothing readable to
// print.
void PrintTo(const RowChange& change, std::ostream* os)
{
    *os << change.name;
}

class RowChangeHeights : public TableScreenFixture, public ::testing::WithParamInterface<RowChange> {};

TEST_P(RowChangeHeights, MeasureTheRowsNewContent)
{
    QStringList texts = tables::sampleTexts();
    // With a single section, row r of the table is text r of the screen.
    auto screen = MGNViewController::make<tables::GroupedLabelTable>(texts, 1);
    window = tables::show(screen);
    auto table = screen->tableView();
    // The case needs a cell kept from before the change; without one there would be no old height
    // to mistake for the new.
    ASSERT_NE(screen->cellForRowAtIndexPath(ui::IndexPath(0, 0)), nullptr); // shown rows are kept
    GetParam().apply(*screen);
    ui::View::runLayoutPass();
    const int rows = table->numberOfRowsInSection(0);
    // The table must have taken in the change before its rows are compared, and a wrong count
    // would make the indexes below meaningless.
    ASSERT_EQ(rows, int(screen->texts().size()));
    for (int r = 0; r < rows; ++r) {
        const ui::IndexPath path(0, r);
        EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(path).height(), expectedHeight(*screen, screen->textAt(path)))
            << GetParam().name << " row " << r;
    }
}

// The name of each change becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, RowChangeHeights,
    ::testing::Values(
        RowChange{"reload", [](tables::GroupedLabelTable& s) {
                      // The number of rows stays the same while the texts trade places, so the
                      // count alone gives no hint that the kept cells are out of date.
                      std::reverse(s.texts().begin(), s.texts().end());
                      s.reloadData();
                  }},
        RowChange{"insert", [](tables::GroupedLabelTable& s) {
                      // Two texts joined make a tall new row at the top, and each old row moves
                      // down by one: the cell kept for row 0 now belongs to row 1.
                      s.texts().insert(0, tables::sampleTexts()[3] + " " + tables::sampleTexts()[1]);
                      s.tableView()->insertRowsAtIndexPaths({ui::IndexPath(0, 0)}, ui::TableViewRowAnimation::None);
                  }},
        RowChange{"delete", [](tables::GroupedLabelTable& s) {
                      s.texts().removeAt(0);
                      // The deletion runs inside an update block, while the insertion above is a
                      // call on its own, so both ways of changing rows are covered.
                      s.tableView()->beginUpdates();
                      s.tableView()->deleteRowsAtIndexPaths({ui::IndexPath(0, 0)}, ui::TableViewRowAnimation::None);
                      s.tableView()->endUpdates();
                  }}),
    [](const ::testing::TestParamInfo<RowChange>& info) { return std::string(info.param.name); });
