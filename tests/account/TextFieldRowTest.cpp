// The grouped text-field row: the field beside the label, the theme's colour, the rounded flags and their reuse,
// and a tap on the row focusing its field (a password field emptied first).
#include "account/STWTextFieldTableViewCell.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"

#include <gtest/gtest.h>

namespace {

// Checks the row at two levels. Three tests create a cell on its own, with no table around it, and
// read its frames, colours and flags directly. The tap cases put FieldsTable on the screen and
// send a touch through it, so that selection travels from the table to the cell and on to its
// field. TapCase rows are indexes into FieldsTable, so the texts expected there must change
// together with the ones its cells are given.
class FieldsTable : public STWTableViewController {
public:
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    int numberOfSectionsInTableView(ui::TableView*) override { return 1; }
    int numberOfRowsInSection(ui::TableView*, int) override { return 2; }
    // The row index decides everything: row 0 is the plain field with the rounded top, row 1 the
    // secure one with the rounded bottom. Both flags are set from a comparison, so each row states
    // its false flag as well.
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        auto cell = STWTableViewCell::create<STWTextFieldTableViewCell>(QStringLiteral("field"));
        cell->textLabel()->setText(path.row == 0 ? QStringLiteral("Name") : QStringLiteral("Password"));
        cell->textField()->setText(path.row == 0 ? QStringLiteral("Sam") : QStringLiteral("secret"));
        cell->textField()->setSecureTextEntry(path.row == 1);
        cell->setRoundedTop(path.row == 0);
        cell->setRoundedBottom(path.row == 1);
        return cell;
    }
};

class TextFieldRowTest : public tables::ScreenTest {
protected:
    // Runs before each test, so cells are created under the light theme; the colour test relies on
    // that starting point when it switches style.
    void SetUp() override { tables::useDevice(false, tables::Theme::Light); }
};

} // namespace

TEST_F(TextFieldRowTest, FieldSpansFromTwentyPointsRightOfTheLabelToTenBeforeTheEnd)
{
    auto cell = STWTableViewCell::create<STWTextFieldTableViewCell>(QStringLiteral("field"));
    cell->setFrame(ui::Rect(0, 0, 300, 44));
    cell->textLabel()->setText(QStringLiteral("First name"));
    // The frames read below depend on the label's text and the cell's size, so layout has to run
    // after both are set.
    cell->layoutIfNeeded();
    const ui::Rect label = cell->textLabel()->frame();
    const ui::Rect field = cell->textField()->frame();
    // Without a label of some width, the 20-point gap below would prove nothing about following
    // the text.
    ASSERT_GT(label.maxX(), 0);
    EXPECT_DOUBLE_EQ(field.minX(), label.maxX() + 20);
    EXPECT_DOUBLE_EQ(field.maxX(), cell->contentView()->bounds().maxX() - 10);
    EXPECT_DOUBLE_EQ(field.height(), cell->contentView()->bounds().height());
    EXPECT_EQ(cell->textField()->textAlignment(), ui::TextAlignment::Right);
    EXPECT_TRUE(cell->detailTextLabel()->isHidden());
    EXPECT_EQ(cell->accessoryView(), nullptr);
    EXPECT_EQ(cell->rowHeight(), 44);
    EXPECT_EQ(cell->textField()->accessibilityLabel(), QStringLiteral("First name")) << "named by its label";
}

TEST_F(TextFieldRowTest, FieldTakesTheThemesDetailColour)
{
    auto cell = STWTableViewCell::create<STWTextFieldTableViewCell>(QStringLiteral("field"));
    EXPECT_EQ(cell->textField()->textColor(), cell->detailTextLabelColor());
    setTextStyleAndNotify(1);
    // Agreement between field and cell is not enough, since they already agreed before the switch.
    // The detail colour must also have left gray 119, which shows that the new theme has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return cell->backgroundColor() == ui::Color::clear()
                                             && cell->textField()->textColor() == cell->detailTextLabelColor()
                                             && cell->detailTextLabelColor() != MGNColor::gray(119); },
                                5000));
}

TEST_F(TextFieldRowTest, RoundedFlagsSetTheBackgroundAndAreClearedOnReuse)
{
    auto cell = STWTableViewCell::create<STWTextFieldTableViewCell>(QStringLiteral("field"));
    ASSERT_NE(cell->groupedBackgroundView(), nullptr);
    cell->setRoundedTop(true);
    cell->setRoundedBottom(true);
    EXPECT_TRUE(cell->groupedBackgroundView()->isFirst());
    EXPECT_TRUE(cell->groupedBackgroundView()->isLast());
    // Both flags were true up to here, so the false values below can only come from this call.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->roundedTop());
    EXPECT_FALSE(cell->roundedBottom());
}

struct TapCase {
    int row;
    const char* textAfter;
};

class TextFieldRowTapTest : public TextFieldRowTest, public ::testing::WithParamInterface<TapCase> {};

// A touch on the label, left of the field: the row's own selection focuses the field; a password field is
// emptied, a plain one keeps its text; the row shows no selection.
TEST_P(TextFieldRowTapTest, TappingTheRowFocusesItsField)
{
    auto screen = std::make_shared<FieldsTable>();
    window = tables::show(screen);
    auto table = screen->tableView();
    auto cell = std::dynamic_pointer_cast<STWTextFieldTableViewCell>(
        table->cellForRowAtIndexPath(ui::IndexPath{0, GetParam().row}));
    ASSERT_NE(cell, nullptr);
    // Establishes that the focus seen later comes from the tap.
    EXPECT_FALSE(cell->textField()->isFirstResponder());
    const ui::Rect r = table->rectForRowAtIndexPath(ui::IndexPath{0, GetParam().row});
    // The row's rectangle is in the table's coordinates and must be converted before the tap.
    // Thirty points in from the row's left edge lands on the label, not on the field.
    ui::Screen::main().tap(table->convertPointToView(ui::Point(r.minX() + 30, r.midY()), nullptr));
    test::runEventsFor(20);
    EXPECT_TRUE(cell->textField()->isFirstResponder());
    EXPECT_EQ(cell->textField()->text(), QString::fromUtf8(GetParam().textAfter));
    EXPECT_FALSE(cell->isSelected());
    cell->textField()->resignFirstResponder();
}

INSTANTIATE_TEST_SUITE_P(Rows, TextFieldRowTapTest,
                         ::testing::Values(TapCase{0, "Sam"}, TapCase{1, ""}),
                         [](const auto& info) { return info.param.row == 0 ? std::string("PlainKeepsItsText")
                                                                            : std::string("PasswordIsEmptied"); });
