// Swipe to delete: a horizontal swipe on a row shows its delete button outside editing mode; a tap on the
// button commits the delete, a touch elsewhere hides it; rows that cannot be deleted, vertical drags and
// editing mode show nothing.
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <set>

using namespace ui;

namespace {

// Swipes and taps on a table of five rows are synthesised through the screen, and one object acts
// as data source and delegate, recording what the table asks of it. A stroke brings up a row's
// delete button; a tap on that button comes back as a commit, which removes the row from the model
// and then from the table. Animations complete at once, so results are checked straight after each
// touch. Every stroke or tap moves the fixture's clock forward, which keeps successive touches
// apart in time.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<QString> rows{"a", "b", "c", "d", "e"};
    // Whether the data source claims to support deleting at all; with false, the table offers no
    // button on a swipe.
    bool commits = true;
    std::set<int> notEditable;
    // Row numbers as they were at the time of the call; after a deletion the same number stands
    // for the next row.
    std::vector<int> committed, selected;
    std::vector<std::string> editingCalls;

    int numberOfRowsInSection(TableView*, int) override { return int(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* table, const IndexPath& p) override
    {
        auto cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell)
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, QStringLiteral("row"));
        cell->textLabel()->setText(rows[size_t(p.row)]);
        return cell;
    }
    std::optional<bool> canEditRowAtIndexPath(TableView*, const IndexPath& p) override
    {
        // Always gives a definite answer: a row is editable unless the test has listed it.
        return !notEditable.count(p.row);
    }
    bool commitsEditing() const override { return commits; }
    void commitEditingStyle(TableView* table, TableViewCellEditingStyle style, const IndexPath& p) override
    {
        if (style != TableViewCellEditingStyle::Delete)
            return;
        committed.push_back(p.row);
        // The model shrinks before the table is told, so a row count requested during the deletion
        // already matches it.
        rows.erase(rows.begin() + p.row);
        table->deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Fade);
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath& p) override { selected.push_back(p.row); }
    void willBeginEditingRowAtIndexPath(TableView*, const IndexPath& p) override
    {
        editingCalls.push_back("willBegin:" + std::to_string(p.row));
    }
    void didEndEditingRowAtIndexPath(TableView*, const IndexPath& p) override
    {
        editingCalls.push_back("didEnd:" + std::to_string(p.row));
    }
};

// Holds the window, the table and its rows, and turns touches into gestures on a given row. Tests
// may change the rows' settings before the first stroke.
class SwipeDeleteFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this, showing or hiding the button and removing a row could still be under way
        // when a test checks them. The setting is shared beyond this fixture, so TearDown puts it
        // back.
        Animations::setCompletesImmediately(true);
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        // Lays the cells out now, so that the first stroke finds rows under it.
        table->layoutIfNeeded();
    }
    void TearDown() override
    {
        window->setHidden(true);
        Animations::setCompletesImmediately(false);
    }
    // A quick stroke across row `row` (rows are 44 points high) from x0 to x1.
    void stroke(int row, double x0, double x1, double dy = 0)
    {
        // Twenty points below the row's top edge, well inside it: row 2 gives 2 x 44 + 20 = 108.
        const double y = row * TableViewCell::kDefaultHeight + 20;
        int id = Screen::main().touchDown(Point(x0, y), m_t);
        for (int i = 1; i <= 5; ++i)
            Screen::main().touchMove(id, Point(x0 + (x1 - x0) * i / 5, y + dy * i / 5), m_t + 0.03 * i);
        // The finger lifts 0.05 s after the last of five evenly spaced moves. From 250 to 120 each
        // move covers 26 points.
        Screen::main().touchUp(id, Point(x1, y + dy), m_t + 0.2);
        // The next touch starts a full second after this one began, well after its release.
        m_t += 1;
    }
    void tapScreen(Point p)
    {
        int id = Screen::main().touchDown(p, m_t);
        Screen::main().touchUp(id, p, m_t + 0.05);
        m_t += 1;
    }
    // Null both when the table has no cell for the row and when the cell has no button, so a test
    // that expects null cannot tell the two apart.
    std::shared_ptr<Button> deleteButton(int row)
    {
        auto cell = table->cellForRowAtIndexPath(IndexPath(0, row));
        return cell ? cell->deleteConfirmationButton() : nullptr;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    double m_t = 100;
};

// One stroke over row 2 and whether it should bring up the button; `dy` is the vertical travel by
// the end of the stroke.
struct StrokeCase {
    const char* name;
    double x0, x1, dy;
    bool shows;
};

class SwipeStrokeTest : public SwipeDeleteFixture, public ::testing::WithParamInterface<StrokeCase> {};

TEST_P(SwipeStrokeTest, OnlyAHorizontalSwipeShowsTheButton)
{
    const StrokeCase& c = GetParam();
    stroke(2, c.x0, c.x1, c.dy);
    table->layoutIfNeeded();
    EXPECT_EQ(deleteButton(2) != nullptr, c.shows);
    // The table's own record of the swiped row must agree with what the cell shows.
    EXPECT_EQ(table->swipedRow().has_value(), c.shows);
    // The button must not appear on a neighbouring row either, which the vertical stroke does
    // cross.
    for (int r : {0, 1, 3, 4})
        EXPECT_FALSE(deleteButton(r)) << r;
    EXPECT_TRUE(rows->committed.empty());
    EXPECT_TRUE(rows->selected.empty()); // a swipe or drag never selects
}

INSTANTIATE_TEST_SUITE_P(Strokes, SwipeStrokeTest,
                         ::testing::Values(StrokeCase{"RightToLeft", 250, 120, 0, true},
                                           StrokeCase{"LeftToRight", 80, 220, 0, true},
                                           StrokeCase{"Vertical", 160, 160, 120, false},
                                           StrokeCase{"TooShort", 200, 180, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwipeDeleteFixture, TappingTheButtonCommitsTheDeleteOfThatRow)
{
    stroke(1, 250, 120);
    table->layoutIfNeeded();
    auto button = deleteButton(1);
    ASSERT_TRUE(button);
    EXPECT_EQ(rows->editingCalls, std::vector<std::string>{"willBegin:1"});
    // The button's centre is converted out of its own coordinates, because touches are given as
    // screen points.
    Point p = button->convertPointToView(button->bounds().center(), nullptr);
    tapScreen(p);
    EXPECT_EQ(rows->committed, std::vector<int>{1});
    EXPECT_EQ(rows->rows, (std::vector<QString>{"a", "c", "d", "e"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    // The end is reported with the index the row had when it was swiped, although row 1 of the
    // model is now "c".
    EXPECT_EQ(rows->editingCalls, (std::vector<std::string>{"willBegin:1", "didEnd:1"}));
    EXPECT_FALSE(table->swipedRow());
    EXPECT_TRUE(rows->selected.empty());
}

TEST_F(SwipeDeleteFixture, TouchElsewhereHidesTheButtonWithoutSelectingOrDeleting)
{
    stroke(3, 250, 120);
    ASSERT_TRUE(deleteButton(3));
    // Row 0 would normally be selected by this tap, which is what makes the empty selection below
    // meaningful.
    tapScreen(Point(100, 20)); // on row 0
    EXPECT_FALSE(deleteButton(3));
    EXPECT_TRUE(rows->committed.empty());
    EXPECT_TRUE(rows->selected.empty()); // the touch only hid the button
    EXPECT_EQ(rows->editingCalls, (std::vector<std::string>{"willBegin:3", "didEnd:3"}));
    // The next tap selects as usual.
    tapScreen(Point(100, 20));
    EXPECT_EQ(rows->selected, std::vector<int>{0});
}

TEST_F(SwipeDeleteFixture, SwipingAnotherRowMovesTheButton)
{
    stroke(1, 250, 120);
    stroke(3, 250, 120); // the first touch of this stroke hides row 1's button
    // The second stroke was used up by hiding the button on row 1, so row 3 has to be swiped again
    // before its own appears.
    stroke(3, 250, 120);
    EXPECT_FALSE(deleteButton(1));
    EXPECT_TRUE(deleteButton(3));
    EXPECT_EQ(table->swipedRow(), IndexPath(0, 3));
}

// Each case turns just one condition against deleting and leaves the other two favourable, so a
// failure points at the rule that broke.
struct RefusalCase {
    const char* name;
    bool commits;
    bool rowEditable;
    bool editingMode;
};

class SwipeRefusedTest : public SwipeDeleteFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SwipeRefusedTest, NoButtonWhereDeletingIsNotOffered)
{
    const RefusalCase& c = GetParam();
    rows->commits = c.commits;
    if (!c.rowEditable)
        rows->notEditable.insert(2);
    table->setEditing(c.editingMode);
    table->layoutIfNeeded();
    // The same stroke as "RightToLeft" above, which does show the button on an ordinary row, so
    // its absence here comes from the refusal and not from the gesture.
    stroke(2, 250, 120);
    EXPECT_FALSE(table->swipedRow());
    EXPECT_FALSE(deleteButton(2));
    // A refused swipe must not even announce editing to the delegate.
    EXPECT_TRUE(rows->editingCalls.empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, SwipeRefusedTest,
                         ::testing::Values(RefusalCase{"DataSourceDoesNotCommit", false, true, false},
                                           RefusalCase{"RowNotEditable", true, false, false},
                                           RefusalCase{"InEditingMode", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
