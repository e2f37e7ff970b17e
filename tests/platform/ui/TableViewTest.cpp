// Table views: height queries in order after reloads and batch updates, cells moving with inserted and deleted
// rows, cell reuse by identifier, the selection and highlight vetoes, editing with delete, the reload that
// replaces an update whose counts do not add up, and estimated rows measured as they come into view.
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <map>

using namespace ui;

namespace {

// Rows are named by strings; each section is a list of them.
class Model : public TableViewDataSource, public TableViewDelegate {
public:
    // The tests' own source of truth. A test changes it first and then tells the table, because
    // the table counts sections and rows from here while it applies an update.
    std::vector<std::vector<QString>> sections;
    // Every height query lands here in the order it was asked, repeats included. SetUp already
    // causes some, so a test clears the list before the step it wants to observe.
    std::vector<IndexPath> heightQueries;
    std::vector<IndexPath> selectedRows, deselectedRows;
    // Counts cells built because the reuse queue had none to give; a dequeued cell does not raise
    // it.
    int cellsMade = 0;
    bool vetoSelection = false;
    // When set, it replaces the path of whatever row is about to be selected.
    std::optional<IndexPath> redirectTo;
    std::set<IndexPath> noHighlight;
    std::set<IndexPath> notEditable;
    std::vector<IndexPath> committed;

    int numberOfSectionsInTableView(TableView*) override { return int(sections.size()); }
    // The section is used as an index without a check, so the table may ask only about sections
    // within the current count.
    int numberOfRowsInSection(TableView*, int s) override { return int(sections[size_t(s)].size()); }
    // Tries the reuse queue first and builds a cell only when that comes back empty. Both branches
    // use the identifier "row", otherwise a cell made here would never be found again by the
    // dequeue.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* table, const IndexPath& p) override
    {
        auto cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell) {
            ++cellsMade;
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, QStringLiteral("row"));
        }
        // Set on new and reused cells alike: a reused cell still carries the text of the row it
        // showed before.
        cell->textLabel()->setText(sections[size_t(p.section)][size_t(p.row)]);
        return cell;
    }
    std::optional<QString> titleForHeaderInSection(TableView*, int s) override
    {
        return QStringLiteral("Section %1").arg(s);
    }
    // The height depends on the row number alone: row 0 is 40 and row 3 is 43 in any section. A
    // cell whose row number changes therefore changes height too, which shows whether heights were
    // asked again.
    std::optional<double> heightForRowAtIndexPath(TableView*, const IndexPath& p) override
    {
        heightQueries.push_back(p);
        return 40.0 + p.row; // rows of different heights
    }
    bool shouldHighlightRowAtIndexPath(TableView*, const IndexPath& p) override { return !noHighlight.count(p); }
    // The path comes by reference, so writing to it is how the redirect reaches the table. The
    // returned flag is separate: with a veto set, the path is still rewritten but nothing is
    // selected.
    bool willSelectRowAtIndexPath(TableView*, IndexPath& p) override
    {
        if (redirectTo)
            p = *redirectTo;
        return !vetoSelection;
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath& p) override { selectedRows.push_back(p); }
    void didDeselectRowAtIndexPath(TableView*, const IndexPath& p) override { deselectedRows.push_back(p); }
    std::optional<bool> canEditRowAtIndexPath(TableView*, const IndexPath& p) override
    {
        return !notEditable.count(p);
    }
    bool commitsEditing() const override { return true; }
    // The row leaves the model before the table is told. Deleting (0, 1) takes section 0 from
    // three rows to two, which agrees with the one deletion reported; in the other order the
    // counts would disagree during the update.
    void commitEditingStyle(TableView* table, TableViewCellEditingStyle, const IndexPath& p) override
    {
        committed.push_back(p);
        sections[size_t(p.section)].erase(sections[size_t(p.section)].begin() + p.row);
        table->deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Fade);
    }
};

// Lists paths section by section and top down within each, so {{a0, a1}, {b0}} gives (0,0), (0,1),
// (1,0). An empty section adds nothing. Comparing with this list also catches rows asked twice.
std::vector<IndexPath> allRowsInOrder(const std::vector<std::vector<QString>>& sections)
{
    std::vector<IndexPath> out;
    for (size_t s = 0; s < sections.size(); ++s)
        for (size_t r = 0; r < sections[s].size(); ++r)
            out.emplace_back(int(s), int(r));
    return out;
}

class TableViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This switch is static, not tied to a window or table, so TearDown has to put it back for
        // the tests that follow.
        Animations::setCompletesImmediately(true);
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        model = std::make_shared<Model>();
        // With three headers of 22 these nine rows come to 436 points, less than the table's 480,
        // so the whole content is on screen without scrolling.
        model->sections = {{"a0", "a1", "a2"}, {"b0", "b1"}, {"c0", "c1", "c2", "c3"}};
        table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        // Lays the table out before the test body runs, so cells already exist and the height log
        // is no longer empty.
        table->layoutIfNeeded();
    }
    void TearDown() override
    {
        window->setHidden(true);
        Animations::setCompletesImmediately(false);
    }
    // Reads the texts through the cells rather than the model, which shows what is really
    // displayed. A visible row without a cell would be a null pointer here.
    std::vector<QString> visibleTexts()
    {
        std::vector<QString> out;
        for (const IndexPath& p : table->indexPathsForVisibleRows())
            out.push_back(table->cellForRowAtIndexPath(p)->textLabel()->text());
        return out;
    }
    // Row rectangles are in the table's content coordinates, while the screen takes points in its
    // own, hence the conversion. The row has to be scrolled into view, or the tap lands outside
    // the table.
    void tapRow(const IndexPath& p)
    {
        Rect r = table->convertRectToView(table->rectForRowAtIndexPath(p), nullptr);
        Screen::main().tap(r.center());
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Model> model;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewFixture, ReloadAsksEveryRowHeightInOrderAndLaysRowsOutByThem)
{
    model->heightQueries.clear();
    table->reloadData();
    EXPECT_EQ(model->heightQueries, allRowsInOrder(model->sections));

    // An assertion that stops the test, since the rectangles below make sense only if all three
    // sections exist.
    ASSERT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRowsInSection(2), 4);
    // Section 0: header 22, rows 40, 41, 42.
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath(0, 0)), Rect(0, 22, 320, 40));
    // The last row of section 0 runs from 103 to 145, and 145 is exactly where the next header has
    // to begin.
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath(0, 2)), Rect(0, 22 + 40 + 41, 320, 42));
    EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 22 + 123, 320, 22));
    // 66 + 123 + 81 + 166 = 436 points, which is why the next check can expect all nine rows to be
    // visible.
    const double total = 3 * 22 + (40 + 41 + 42) + (40 + 41) + (40 + 41 + 42 + 43);
    EXPECT_DOUBLE_EQ(table->contentSize().height, total);
    EXPECT_EQ(visibleTexts(), (std::vector<QString>{"a0", "a1", "a2", "b0", "b1", "c0", "c1", "c2", "c3"}));
    auto header = table->headerViewForSection(1);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().height(), 22);
    auto cell = table->cellForRowAtIndexPath(IndexPath(1, 1));
    ASSERT_TRUE(cell);
    // The lookup has to work both ways: the cell found for a path leads back to the same path.
    EXPECT_EQ(table->indexPathForCell(cell.get()), IndexPath(1, 1));
    // Row 0 spans 22 to 62, so y = 63 is one point inside row 1.
    EXPECT_EQ(table->indexPathForRowAtPoint(Point(10, 22 + 41)), IndexPath(0, 1));
}

TEST_F(TableViewFixture, BatchUpdateMovesKeptCellsAndAsksHeightsAgain)
{
    // Holding the two cells keeps them alive through the update, so they can be compared by
    // identity afterwards.
    auto keptB1 = table->cellForRowAtIndexPath(IndexPath(1, 1));
    auto keptC3 = table->cellForRowAtIndexPath(IndexPath(2, 3));
    model->heightQueries.clear();

    model->sections[0].erase(model->sections[0].begin() + 1);                 // delete a1
    model->sections[1].insert(model->sections[1].begin(), QStringLiteral("bNew")); // insert at b 0
    model->sections.erase(model->sections.begin() + 2);                        // delete section c
    // The model now reads {z0}, {a0, a2}, {bNew, b0, b1}. The calls below must describe exactly
    // this difference.
    model->sections.insert(model->sections.begin(), {QStringLiteral("z0")});   // insert a new first section
    table->beginUpdates();
    // Deletions are given in the numbering from before the update: a1 was (0, 1) and section c was
    // 2, whatever else the batch does.
    table->deleteRowsAtIndexPaths({IndexPath(0, 1)}, TableViewRowAnimation::Fade);
    // Insertions are given in the numbering from after the update. Section b was 1, but with the
    // new first section it ends up as 2, so bNew is (2, 0).
    table->insertRowsAtIndexPaths({IndexPath(2, 0)}, TableViewRowAnimation::Top);
    table->deleteSections({2}, TableViewRowAnimation::Bottom);
    table->insertSections({0}, TableViewRowAnimation::Automatic);
    // The four changes are taken together here, so no count has to match in between.
    table->endUpdates();
    test::waitUntil([&] { return Animations::runningCount() == 0; }, 1000);
    table->layoutIfNeeded();

    // Six rows, each asked once for the whole batch, not once for each of the four changes. Rows
    // that were kept are asked again because their row numbers, and with them their heights, may
    // differ.
    EXPECT_EQ(model->heightQueries, allRowsInOrder(model->sections));
    EXPECT_EQ(visibleTexts(), (std::vector<QString>{"z0", "a0", "a2", "bNew", "b0", "b1"}));
    // b1 kept its cell, now one row further down in the third section; c3's cell went to the reuse queue and
    // came back for another row.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath(2, 2)), keptB1);
    // Two rows are new, z0 and bNew. The test does not fix which of them received c3's cell; it
    // looks the row up and checks that the text was refilled to match it.
    auto reused = table->indexPathForCell(keptC3.get());
    ASSERT_TRUE(reused);
    EXPECT_EQ(keptC3->textLabel()->text(), model->sections[size_t(reused->section)][size_t(reused->row)]);
}

TEST_F(TableViewFixture, ReloadedRowsAndSectionsGetFreshCellsWithTheNewData)
{
    auto keptA0 = table->cellForRowAtIndexPath(IndexPath(0, 0));
    model->sections[0][1] = QStringLiteral("a1 changed");
    // Section 2 shrinks from four rows to one. Reloading the section covers that change, so no
    // separate row deletions are reported.
    model->sections[2] = {QStringLiteral("c only")};
    model->heightQueries.clear();
    table->beginUpdates();
    table->reloadRowsAtIndexPaths({IndexPath(0, 1)}, TableViewRowAnimation::Fade);
    table->reloadSections({2}, TableViewRowAnimation::Automatic);
    table->endUpdates();
    test::waitUntil([&] { return Animations::runningCount() == 0; }, 1000);
    // The unchanged rows are asked for their heights as well, not just the reloaded ones.
    EXPECT_EQ(model->heightQueries, allRowsInOrder(model->sections));
    EXPECT_EQ(visibleTexts(), (std::vector<QString>{"a0", "a1 changed", "a2", "b0", "b1", "c only"}));
    // Row a0 was not named in the update, so it must keep the very same cell.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath(0, 0)), keptA0);
    EXPECT_EQ(table->numberOfRowsInSection(2), 1);
}

TEST_F(TableViewFixture, AnimatedDeleteFadesTheRowOutAndSlidesTheOthersUp)
{
    // SetUp made animations finish at once; this test needs a real one, to look at the state
    // halfway through.
    Animations::setCompletesImmediately(false);
    auto gone = table->cellForRowAtIndexPath(IndexPath(0, 0));
    auto below = table->cellForRowAtIndexPath(IndexPath(0, 1));
    // Copied now because the update changes the frame. The row starts at 22 + 40 = 62 and has to
    // end at 22.
    const Rect before = below->frame();
    model->sections[0].erase(model->sections[0].begin());
    table->deleteRowsAtIndexPaths({IndexPath(0, 0)}, TableViewRowAnimation::Top);
    // During the animation the deleted cell is still shown and the next one is on its way up.
    EXPECT_EQ(gone->superview(), table);
    // The table's bookkeeping is already in its final state while the cells are still moving.
    EXPECT_EQ(table->indexPathForCell(below.get()), IndexPath(0, 0));
    // The frame holds the target at once, and only the presentation frame lags behind. It is also
    // one point lower in height, 40 instead of 41, since the cell is now row 0.
    EXPECT_EQ(below->frame(), table->rectForRowAtIndexPath(IndexPath(0, 0)));
    // Still near 62 on screen. The half point of tolerance allows for the animation having
    // advanced a little already.
    EXPECT_NEAR(below->presentationFrame().minY(), before.minY(), 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return !gone->superview(); }, 10000)); // a 0.3 s animation; generous under load
    EXPECT_NEAR(below->presentationFrame().minY(), table->rectForRowAtIndexPath(IndexPath(0, 0)).minY(), 0.01);
    // The other cells all belong to visible rows, so the deleted row's cell is the one the queue
    // can hand out.
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier(QStringLiteral("row")), gone); // back in the queue
}

TEST_F(TableViewFixture, UpdateThatDoesNotMatchTheCountsReloadsInstead)
{
    model->sections[0].push_back(QStringLiteral("a3"));
    model->sections[0].push_back(QStringLiteral("a4"));
    // Three rows plus one reported insertion makes four, but the model has five.
    table->insertRowsAtIndexPaths({IndexPath(0, 3)}, TableViewRowAnimation::Fade); // says one, two were added
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    auto texts = visibleTexts();
    // Section 0 now ends at 22 + 207 = 229, well inside the view, so its five rows are surely
    // among the visible ones and the range is valid.
    EXPECT_EQ(std::vector<QString>(texts.begin(), texts.begin() + 5),
              (std::vector<QString>{"a0", "a1", "a2", "a3", "a4"}));
}

TEST_F(TableViewFixture, ScrollsRowsIntoPlaceAndKeepsThePlainHeaderOnTop)
{
    // Rows are 40 to 69 points high, 1635 in total, so section 1 begins at 1657 and its row 10
    // spans 2124 to 2174.
    model->sections = {std::vector<QString>(30, QStringLiteral("a")), std::vector<QString>(30, QStringLiteral("b"))};
    table->reloadData();
    table->setContentInset(EdgeInsets(20, 0, 40, 0));
    const IndexPath target(1, 10);
    const Rect row = table->rectForRowAtIndexPath(target);
    table->scrollToRowAtIndexPath(target, TableViewScrollPosition::Top, false);
    // 2124 - 20 = 2104: the row's top meets the lower edge of the top inset. The section header
    // that sticks there is not allowed for.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, row.minY() - 20);
    table->scrollToRowAtIndexPath(target, TableViewScrollPosition::Bottom, false);
    // Between the insets 420 points remain, so the offset is 2174 - 420 - 20 = 1734 and the row
    // ends where the bottom inset begins.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, row.maxY() - (480 - 20 - 40) - 20);
    table->scrollToRowAtIndexPath(target, TableViewScrollPosition::Middle, false);
    // The row's middle at 2149 goes to the middle of those 420 points, giving 2149 - 210 - 20 =
    // 1919.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, row.midY() - (480 - 20 - 40) / 2.0 - 20);
    // Scrolling only moves the offset here; the layout pass brings in the cells and headers the
    // next checks look for.
    table->layoutIfNeeded();
    EXPECT_TRUE(table->cellForRowAtIndexPath(target));

    // Inside section 1 its header sticks to the top edge (below the inset).
    auto header = table->headerViewForSection(1);
    ASSERT_TRUE(header);
    // The header would naturally lie at 1657; at this offset it is held at 1939 instead.
    EXPECT_DOUBLE_EQ(header->frame().minY(), table->contentOffset().y + 20);
    EXPECT_FALSE(table->headerViewForSection(0)); // section 0 is out of view
    // The first row scrolls to the top at most as far as the content allows.
    table->scrollToRowAtIndexPath(IndexPath(0, 0), TableViewScrollPosition::Bottom, false);
    // The formula for the bottom position would give 62 - 420 - 20 = -378. The smallest permitted
    // offset is minus the top inset, so it stops at -20.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -20);
}

TEST_F(TableViewFixture, CellsAreReusedWhileScrolling)
{
    model->sections = {{}};
    for (int i = 0; i < 200; ++i)
        model->sections[0].push_back(QStringLiteral("row %1").arg(i));
    table->reloadData();
    table->layoutIfNeeded();
    // This includes the nine cells from SetUp. Eleven rows start above 480, since ten of them end
    // at 467. Had the reload thrown its old cells away, the count would be 20 and break the upper
    // bound below.
    const int afterFirstScreen = model->cellsMade;
    EXPECT_GT(afterFirstScreen, 5);
    EXPECT_LT(afterFirstScreen, 16);
    // Steps of 100 are shorter than the view, so most rows stay in view from one step to the next
    // while a few leave and others enter.
    for (double y = 0; y < 3000; y += 100) {
        table->setContentOffset(Point(0, y));
        table->layoutIfNeeded();
    }
    // Scrolling through many screens made at most one or two more cells than fit on one.
    EXPECT_LE(model->cellsMade, afterFirstScreen + 2);
    auto texts = visibleTexts();
    ASSERT_FALSE(texts.empty());
    auto first = table->indexPathsForVisibleRows().front();
    // A reused cell that was not refilled would show the name of an earlier row.
    EXPECT_EQ(texts.front(), QStringLiteral("row %1").arg(first.row));
    // The first visible row starts at or above the offset, so no empty gap is left at the top.
    EXPECT_LE(table->rectForRowAtIndexPath(first).minY(), table->contentOffset().y);
}

TEST_F(TableViewFixture, RegisteredFactoryMakesCellsWhenTheQueueIsEmpty)
{
    int made = 0;
    // The factory refers to a local counter while the table belongs to the fixture, so "custom"
    // cells may be requested only while this test body runs.
    table->registerCellFactory(QStringLiteral("custom"), [&](const QString& id) {
        ++made;
        return std::make_shared<TableViewCell>(TableViewCellStyle::Value1, id);
    });
    // The model uses the identifier "row", so nothing is queued under "custom" and the factory has
    // to step in.
    auto a = table->dequeueReusableCellWithIdentifier(QStringLiteral("custom"), IndexPath(0, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->reuseIdentifier(), QStringLiteral("custom"));
    EXPECT_EQ(a->style(), TableViewCellStyle::Value1);
    EXPECT_EQ(made, 1);
    // With neither a queued cell nor a factory the result is null, which is what the model relies
    // on to build its own.
    EXPECT_FALSE(table->dequeueReusableCellWithIdentifier(QStringLiteral("unknown")));
}

TEST_F(TableViewFixture, TapSelectsRowAndDeselectsThePreviousOne)
{
    tapRow(IndexPath(0, 1));
    tapRow(IndexPath(1, 0));
    EXPECT_EQ(model->selectedRows, (std::vector<IndexPath>{{0, 1}, {1, 0}}));
    // The second tap deselects the first row. The row selected last is not reported as deselected.
    EXPECT_EQ(model->deselectedRows, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(1, 0));
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath(1, 0))->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath(0, 1))->isSelected());

    table->deselectRowAtIndexPath(IndexPath(1, 0), true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath(1, 0))->isSelected());

    // Selects from code with no animation and no scrolling.
    table->selectRowAtIndexPath(IndexPath(2, 1), false, TableViewScrollPosition::None);
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath(2, 1))->isSelected());
    table->reloadData(); // forgets the selection
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath(2, 1))->isSelected());
}

TEST_F(TableViewFixture, WillSelectVetoAndHighlightVetoKeepTheRowUnselected)
{
    // The row may highlight here, so it is the will-select answer alone that stops the selection.
    model->vetoSelection = true;
    tapRow(IndexPath(0, 0));
    EXPECT_TRUE(model->selectedRows.empty());
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // Lifted so that the next part depends on the highlight veto alone.
    model->vetoSelection = false;
    model->noHighlight.insert(IndexPath(0, 2));
    // Down and up are separate here so the state can be checked in between. The returned id ties
    // the release to this touch.
    int id = Screen::main().touchDown(table->convertRectToView(table->rectForRowAtIndexPath(IndexPath(0, 2)), nullptr).center());
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath(0, 2))->isHighlighted());
    Screen::main().touchUp(id, table->convertRectToView(table->rectForRowAtIndexPath(IndexPath(0, 2)), nullptr).center());
    EXPECT_TRUE(model->selectedRows.empty());

    // The veto holds for the whole touch, even when the delegate would allow the row by the time it ends (a
    // touch that only closed something over the table).
    const Point vetoed = table->convertRectToView(table->rectForRowAtIndexPath(IndexPath(0, 2)), nullptr).center();
    id = Screen::main().touchDown(vetoed);
    // Cleared between down and up: if the table asked again on release, the row would now be
    // allowed and get selected.
    model->noHighlight.clear();
    Screen::main().touchUp(id, vetoed);
    EXPECT_TRUE(model->selectedRows.empty());

    // A row that highlights does so while touched.
    Point p = table->convertRectToView(table->rectForRowAtIndexPath(IndexPath(0, 1)), nullptr).center();
    id = Screen::main().touchDown(p);
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath(0, 1))->isHighlighted());
    Screen::main().touchUp(id, p);
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath(0, 1))->isHighlighted());

    // will-select may redirect the selection to another row.
    model->redirectTo = IndexPath(2, 3);
    // The tap is on the first row, yet the selection has to land on the last row of section 2.
    tapRow(IndexPath(0, 0));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(2, 3));
}

TEST_F(TableViewFixture, EditingDeletesOnlyRowsTheDataSourceAllows)
{
    model->notEditable.insert(IndexPath(0, 0));
    table->setEditing(true, false);
    auto fixedCell = table->cellForRowAtIndexPath(IndexPath(0, 0));
    auto editableCell = table->cellForRowAtIndexPath(IndexPath(0, 1));
    // The editing controls are looked for only after layout, once the cells have been arranged for
    // editing.
    table->layoutIfNeeded();
    EXPECT_FALSE(fixedCell->editingControl());
    ASSERT_TRUE(editableCell->editingControl());

    // The round control, then the confirmation button.
    Screen::main().tap(editableCell->editingControl()->convertRectToView(editableCell->editingControl()->bounds(), nullptr).center());
    ASSERT_TRUE(editableCell->showingDeleteConfirmation());
    // Gives the confirmation button its place before its bounds are used to aim the tap.
    editableCell->layoutIfNeeded();
    auto button = editableCell->deleteConfirmationButton();
    ASSERT_TRUE(button);
    Screen::main().tap(button->convertRectToView(button->bounds(), nullptr).center());
    // One commit, for the tapped row. The first tap only asked for confirmation and committed
    // nothing.
    EXPECT_EQ(model->committed, (std::vector<IndexPath>{{0, 1}}));
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    // After a1 is gone, a2 has moved up from row 2 to row 1.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath(0, 1))->textLabel()->text(), QStringLiteral("a2"));

    table->commitDeleteForRow(IndexPath(0, 0)); // not editable: nothing happens
    EXPECT_EQ(model->committed.size(), 1u);
}

TEST(TableViewGeometry, GroupedTableInsetsRowsAndKeepsBackgroundAndHeaderViews)
{
    Animations::setCompletesImmediately(true);
    auto model = std::make_shared<Model>();
    model->sections = {{"a"}};
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 400), TableViewStyle::Grouped);
    // The width of 10 is deliberately wrong: the table stretches its header view to 320 but keeps
    // the height of 60.
    auto header = std::make_shared<View>(Rect(0, 0, 10, 60));
    auto background = std::make_shared<View>();
    table->setTableHeaderView(header);
    table->setBackgroundView(background);
    table->setContentInset(EdgeInsets(10, 0, 30, 0));
    table->setDataSource(model);
    table->setDelegate(model);
    table->layoutIfNeeded();
    EXPECT_EQ(header->frame(), Rect(0, 0, 320, 60));
    Rect row = table->rectForRowAtIndexPath(IndexPath(0, 0));
    // Ten points on either side, so the width is 320 - 20 = 300.
    EXPECT_EQ(row.minX(), 10);
    EXPECT_EQ(row.width(), 300);
    // The row follows the 60 point table header and 45 points for the section's header. The
    // content inset is not part of this, as it shifts the offset and not the content.
    EXPECT_EQ(row.minY(), 60 + 45);
    table->setContentOffset(Point(0, 20));
    table->layoutIfNeeded();
    EXPECT_EQ(background->frame(), table->bounds()); // fixed while the rows scroll
    // First among the subviews means drawn first, so the rows cover the background.
    EXPECT_EQ(table->subviews().front(), background);
    Animations::setCompletesImmediately(false);
}

} // namespace

// Rows deleted near the end of a scrolled table pull the offset back, which brings a row above into view while
// the update lays the rows out: that row gets one cell, and no cell stays on screen that no row owns.
TEST_F(TableViewFixture, AnimatedDeleteThatPullsTheOffsetBackLeavesNoStrayCell)
{
    Animations::setCompletesImmediately(false);
    // The sections take 277, 145 and 277 points, 699 together, so the offset may go up to 219.
    model->sections = {std::vector<QString>(6, QStringLiteral("a")), {"n0", "n1", "n2"},
                       std::vector<QString>(6, QStringLiteral("c"))};
    table->reloadData();
    table->layoutIfNeeded();
    // At 150 the first three rows are out of view, as the third ends at 145. Deleting 41 + 42
    // points leaves 616, which permits an offset of 136 at most, and there the third row shows
    // again.
    table->setContentOffset(Point(0, 150), false);
    table->layoutIfNeeded();
    auto n1 = table->cellForRowAtIndexPath(IndexPath(1, 1));
    auto n2 = table->cellForRowAtIndexPath(IndexPath(1, 2));
    ASSERT_TRUE(n1 && n2);
    model->sections[1] = {"n0"};
    table->deleteRowsAtIndexPaths({IndexPath(1, 1), IndexPath(1, 2)}, TableViewRowAnimation::Automatic);
    ASSERT_LT(table->contentOffset().y, 150) << "the offset came back within the shorter content";
    // The deleted cells stay in the table until their animation ends, so counting earlier would
    // include them.
    ASSERT_TRUE(test::waitUntil([&] { return !n1->superview() && !n2->superview(); }, 10000));
    table->layoutIfNeeded();
    std::vector<TableViewCell*> shown;
    // Headers are subviews too; the cast keeps just the cells.
    for (const auto& v : table->subviews())
        if (auto* cell = dynamic_cast<TableViewCell*>(v.get()))
            shown.push_back(cell);
    // Two cells made for the same row would both map to a path, so the count has to be compared as
    // well as the lookup below.
    EXPECT_EQ(shown.size(), table->indexPathsForVisibleRows().size());
    for (TableViewCell* cell : shown)
        EXPECT_TRUE(table->indexPathForCell(cell)) << cell->textLabel()->text().toStdString() << " is on screen for no row";
}

namespace {

// A grouped table's footer title of several lines is measured for its height and shown whole, not cut to one line.
class FooterModel : public TableViewDataSource {
public:
    int numberOfSectionsInTableView(TableView*) override { return 1; }
    int numberOfRowsInSection(TableView*, int) override { return 1; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath&) override
    {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, QStringLiteral("row"));
    }
    // Long enough to wrap at a width of 320; a short title would fit on one line and prove
    // nothing.
    std::optional<QString> titleForFooterInSection(TableView*, int) override
    {
        return QStringLiteral("Create an account at https://bookmarks.example/signup and come back to sign in here; "
                              "your password stays on this device.");
    }
};

TEST(GroupedTableFooter, ALongTitleShowsEveryLine)
{
    Animations::setCompletesImmediately(true);
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto model = std::make_shared<FooterModel>();
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480), TableViewStyle::Grouped);
    table->setDataSource(model);
    window->addSubview(table);
    table->layoutIfNeeded();

    const ViewPtr footer = table->footerViewForSection(0);
    ASSERT_TRUE(footer);
    // Exactly one subview, so the front one can be taken as the title's label.
    ASSERT_EQ(footer->subviews().size(), 1u);
    const auto label = std::dynamic_pointer_cast<Label>(footer->subviews().front());
    ASSERT_TRUE(label);
    // Measured at the width the label really has, with a height limit far beyond the text, so the
    // result is what the full title needs.
    const double needed = label->sizeThatFits(Size(label->frame().width(), 10000)).height;
    EXPECT_GT(needed, 2 * label->font().lineHeight()) << "the title should need three lines at this width";
    // Half a point is allowed for rounding.
    EXPECT_GE(label->frame().height() + 0.5, needed) << "the footer's label is cut";
    // A tall label is not enough: the footer itself must have grown to contain it.
    EXPECT_LE(label->frame().maxY(), footer->bounds().height());
    window->setHidden(true);
    Animations::setCompletesImmediately(false);
}

// The rows of `Model` (40 points and one more per row), estimated at 50 until they come into view.
class EstimatingModel : public Model {
public:
    // Heights still come from the inherited method, so its log lists exactly the rows that were
    // measured. The estimate equals the real height only at row 10, so a row left at its estimate
    // shows up.
    std::optional<double> estimatedHeightForRowAtIndexPath(TableView*, const IndexPath&) override { return 50.0; }
};

TEST_F(TableViewFixture, EstimatedRowsAreMeasuredTopDownAsTheyComeIntoViewAndMeasuredRowsNeverMove)
{
    auto estimating = std::make_shared<EstimatingModel>();
    estimating->sections = {std::vector<QString>(200, QStringLiteral("a"))};
    table->setDataSource(estimating);
    table->setDelegate(estimating);
    table->reloadData();
    // Header 22, then rows 40, 41, ...: eleven rows start above the bottom at 480.
    std::vector<IndexPath> firstScreen;
    for (int r = 0; r < 11; ++r)
        firstScreen.emplace_back(0, r);
    // Row 10 starts at 467 and is partly visible; row 11 would start at 517. Measuring stops after
    // row 10.
    EXPECT_EQ(estimating->heightQueries, firstScreen);
    EXPECT_EQ(table->estimatedRowCount(), 189);
    // 22 + 495 measured + 9450 estimated = 9967.
    EXPECT_DOUBLE_EQ(table->contentSize().height, 22 + (40 * 11 + 55) + 50 * 189);

    // Down 100 points at a time: every row in view is measured, and no row measured before moves.
    std::map<int, Rect> seen;
    for (double y = 100; y <= 3000; y += 100) {
        table->setContentOffset(Point(0, y));
        table->layoutIfNeeded();
        for (const IndexPath& p : table->indexPathsForVisibleRows()) {
            // Measuring runs top down without gaps, so a row number below the count of queries
            // means that row has been measured.
            EXPECT_LT(size_t(p.row), estimating->heightQueries.size()) << "row " << p.row << " in view unmeasured";
            // A map's emplace leaves an existing entry alone, so the rectangle from the first
            // sighting is what later steps compare with.
            seen.emplace(p.row, table->rectForRowAtIndexPath(p));
        }
        for (const auto& [row, rect] : seen)
            EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath(0, row)), rect) << "row " << row << " at " << y;
    }
    for (size_t i = 0; i < estimating->heightQueries.size(); ++i)
        ASSERT_EQ(estimating->heightQueries[i], IndexPath(0, int(i))); // each once, top down

    // A row far below lands exactly at the top: 22 + 40 x 150 + (0 + ... + 149).
    table->scrollToRowAtIndexPath(IndexPath(0, 150), TableViewScrollPosition::Top, false);
    // 22 + 6000 + 11175 = 17197. This holds only if the rows above are measured before the jump;
    // estimates left among them would give another position.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 22 + 40 * 150 + 149 * 150 / 2);
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(IndexPath(0, 150)).height(), 190);
}

} // namespace
