// Table cells, cell backgrounds and section headers: theme colours and their change, first/last drawing,
// highlight, label-cell measuring and shadow opacity, styled-cell state styles.
#include "platform/ui/GraphicsContext.h"
#include "screens/ColorAdditions.h"
#include "screens/STWLabelTableViewCell.h"
#include "screens/STWStyledTableViewCell.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWPlainTableCellBackgroundView.h"
#include "screens/STWTableHeaderView.h"
#include "screens/STWTableViewCell.h"
#include "support/Wait.h"
#include "support/screens/TableGallery.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// The stored theme and the shared device are process-wide, so both are set before each test and
// reset after it; a theme left over from one test would otherwise colour the cells that the next
// one creates. The tests create a single view, change its theme or state, and then read its
// properties back, or render it through draw() and sample pixels with at().
class CellFixture : public ::testing::Test {
protected:
    void SetUp() override { tables::useDevice(false, tables::Theme::Light); }
    void TearDown() override
    {
        // The cells of the test are local to its body and gone by now, so the value is stored
        // without a notification.
        UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("textStyle"));
        DeviceServices::setShared(nullptr);
    }
};

// The view drawn alone at the screen's scale (2) over a transparent image, with a pixel row spare above it
// (a grouped middle row reaches up under the row above).
QImage draw(ui::View& view)
{
    // A 40 x 20 point view gives an 80 x 42 pixel image: two pixels per point, and two extra rows
    // that make one spare point at the top.
    const ui::Rect b = view.bounds();
    QImage image(int(b.width()) * 2, int(b.height()) * 2 + 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shift comes before the scale so that it counts device pixels; after the scale the same
    // call would move the view by four pixels.
    painter.translate(0, 2);
    painter.scale(2, 2);
    ui::GraphicsContext context(painter);
    view.renderContent(context);
    painter.end();
    return image;
}

// The pixel at a point (x, y in points, the pixel at the point's top left).
QColor at(const QImage& image, double x, double y)
{
    // The added 2 matches the shift in draw(). For a 20 point high view, y 19.5 reads pixel row
    // 41, the last one, and y 0 reads row 2, the view's own first row.
    return image.pixelColor(int(x * 2), int(y * 2) + 2);
}

} // namespace

// The same cell and header live through light, dark and sepia, so the later colours come from
// restyling and not from creation. Only the cell's background is waited for; the labels and the
// header must have changed by the time it has.
TEST_F(CellFixture, ThemeChangeRestylesCellsBackgroundsAndHeadersOnTheNextTurn)
{
    auto cell = STWTableViewCell::create<STWTableViewCell>("c");
    auto header = STWTableHeaderView::create(ui::Rect(0, 0, 320, 27));
    EXPECT_EQ(cell->backgroundColor(), ui::Color::whiteColor());
    EXPECT_EQ(cell->textLabel()->textColor(), ui::Color::black());
    EXPECT_EQ(cell->cellBackgroundView()->cellStrokeColor(), MGNColor::gray(182));
    EXPECT_EQ(header->backgroundColor(), ui::Color::white(0.91015625));

    setTextStyleAndNotify(1);
    // Not at once: the style objects empty their caches first.
    EXPECT_EQ(cell->backgroundColor(), ui::Color::whiteColor());
    ASSERT_TRUE(test::waitUntil([&] { return cell->backgroundColor() == MGNColor::gray(82); }, 5000));
    EXPECT_EQ(cell->textLabel()->textColor(), MGNColor::gray(187));
    EXPECT_EQ(cell->cellBackgroundView()->cellBackgroundColor(), MGNColor::gray(82));
    EXPECT_EQ(cell->cellBackgroundView()->cellStrokeColor(), ui::Color::black());
    EXPECT_EQ(header->backgroundColor(), MGNColor::gray(37));
    EXPECT_EQ(header->label()->textColor(), MGNColor::gray(187));
    // Labels take the background's colour while the cell is neither selected nor highlighted.
    EXPECT_EQ(cell->textLabel()->backgroundColor(), MGNColor::gray(82));

    // The cell is dark at this point, so turning white is a real change to wait for; coming
    // straight from light the condition would hold at once.
    setTextStyleAndNotify(2); // sepia shows the light look
    ASSERT_TRUE(test::waitUntil([&] { return cell->backgroundColor() == ui::Color::whiteColor(); }, 5000));
    EXPECT_EQ(cell->detailTextLabelColor(), MGNColor::gray(119));
    EXPECT_EQ(header->backgroundColor(), ui::Color::white(0.91015625));
}

// A cell that counts its restyles into a counter that outlives it.
class CountingCell : public STWTableViewCell {
public:
    explicit CountingCell(const QString& identifier) : STWTableViewCell(identifier) {}
    // The counter is null until the test assigns it, so a restyle before that goes through
    // uncounted.
    void updateStyle() override
    {
        STWTableViewCell::updateStyle();
        if (restyles)
            ++*restyles;
    }
    std::shared_ptr<int> restyles;
};

// The kept cell serves as the clock. Once its count reaches 1 the restyle turn has run, so a count
// of 0 for the other cell means it was left out, not that its turn is still to come.
TEST_F(CellFixture, DestroyedCellIsNotRestyled)
{
    auto kept = STWTableViewCell::create<CountingCell>("c");
    auto destroyed = STWTableViewCell::create<CountingCell>("c");
    kept->restyles = std::make_shared<int>(0);
    destroyed->restyles = std::make_shared<int>(0);
    // The pointers are copied because the destroyed cell can no longer be asked for its counter
    // after the reset.
    const auto keptCount = kept->restyles, destroyedCount = destroyed->restyles;
    setTextStyleAndNotify(1);
    destroyed.reset(); // between the notification and the turn that restyles
    ASSERT_TRUE(test::waitUntil([&] { return *keptCount == 1; }, 5000)) << "the restyle turn never came";
    // Runs the event loop a little longer, so that a late restyle of the destroyed cell or a
    // second one of the kept cell would still be counted.
    test::runEventsFor(50);
    EXPECT_EQ(*destroyedCount, 0);
    EXPECT_EQ(*keptCount, 1);
    EXPECT_EQ(kept->textLabel()->textColor(), kept->textLabelColor());
}

// Each row draws the line at its own bottom edge, so a row below another already has one above it,
// and only the first row needs a top line. The line is half a point thick, which is one pixel at
// scale 2: row 19.5 is grey while row 19 is still white.
TEST_F(CellFixture, PlainBackgroundDrawsTopSeparatorOnlyOnFirstRow)
{
    auto bg = STWTableCellBackgroundView::create<STWPlainTableCellBackgroundView>(ui::Rect(0, 0, 40, 20));
    QImage middle = draw(*bg);
    EXPECT_EQ(at(middle, 20, 0), QColor(255, 255, 255));
    EXPECT_EQ(at(middle, 20, 19.5), QColor(182, 182, 182)); // one device pixel
    EXPECT_EQ(at(middle, 20, 19), QColor(255, 255, 255));
    bg->setFirst(true);
    QImage first = draw(*bg);
    EXPECT_EQ(at(first, 20, 0), QColor(182, 182, 182));
    EXPECT_EQ(at(first, 20, 0.5), QColor(255, 255, 255));
    EXPECT_EQ(at(first, 20, 19.5), QColor(182, 182, 182));
}

// The highlight is switched on once and not switched off again. Taking away canHighlight is enough
// to make isHighlighted() false and to bring back the white fill.
TEST_F(CellFixture, HighlightNeedsCanHighlight)
{
    auto bg = STWTableCellBackgroundView::create<STWPlainTableCellBackgroundView>(ui::Rect(0, 0, 40, 20));
    bg->setHighlighted(true);
    EXPECT_TRUE(bg->isHighlighted());
    QImage lit = draw(*bg);
    EXPECT_NE(at(lit, 20, 10), QColor(255, 255, 255)); // the yellow gradient
    // In white or grey the red and blue channels are equal, so a gap of more than 50 shows that
    // the fill is really yellow.
    EXPECT_GT(at(lit, 20, 10).red(), at(lit, 20, 10).blue() + 50);
    bg->setCanHighlight(false);
    EXPECT_FALSE(bg->isHighlighted());
    EXPECT_EQ(at(draw(*bg), 20, 10), QColor(255, 255, 255));
}

TEST_F(CellFixture, GroupedSingleRowRoundsAllFourCorners)
{
    auto bg = STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(ui::Rect(0, 0, 40, 20));
    // Draws the view anew on each call, so the same check works before and after the flags change.
    // A square corner covers its pixel, while a rounded one leaves it mostly transparent.
    auto cornerAlpha = [&] { return at(draw(*bg), 0, 19.5).alpha(); };
    auto topCornerAlpha = [&] { return at(draw(*bg), 0, 0).alpha(); };
    // A middle row: square corners; it reaches one point up, under the row above.
    EXPECT_GT(cornerAlpha(), 200);
    EXPECT_EQ(bg->bezierPath().bounds().minY(), -1 + 0.25); // inset by half the half-point stroke
    bg->setFirst(true);
    bg->setLast(true);
    EXPECT_LT(cornerAlpha(), 60);
    EXPECT_LT(topCornerAlpha(), 60);
    // A first row has nothing above it to reach under, so its path starts at 0 plus the 0.25 inset
    // instead of at -0.75.
    EXPECT_EQ(bg->bezierPath().bounds().minY(), 0.25);
    EXPECT_EQ(bg->cornerRadius(), 4.5);
}

TEST_F(CellFixture, LabelCellMeasuresAtMostItsLines)
{
    auto cell = STWTableViewCell::create<STWLabelTableViewCell>("label");
    cell->setFrame(ui::Rect(0, 0, 200, 44));
    cell->setTextInsets(ui::EdgeInsets(7, 10, 9, 10));
    cell->setText(tables::sampleTexts()[3]);
    // Measured before any line limit is set. The last height check needs this text to wrap to more
    // than three lines in the 200 - 10 - 10 = 180 points between the insets.
    const double all = cell->rowHeight();
    cell->setNumberOfLines(1);
    // The top and bottom insets, 7 + 9 = 16, are taken off so that the heights are of text alone
    // and can be compared as multiples of a line.
    const double one = cell->rowHeight() - 16;
    cell->setNumberOfLines(2);
    const double two = cell->rowHeight() - 16;
    EXPECT_GT(one, 10);
    EXPECT_NEAR(two, 2 * one, 2);
    EXPECT_GT(all - 16, 3 * one);
    EXPECT_TRUE(cell->backgroundView()->isHidden());
    EXPECT_FALSE(cell->accessoryView());
}

TEST_F(CellFixture, LabelCellKeepsTheShadowOpacityOfItsCreationTheme)
{
    // Stored before the cell exists and without a notification, so the cell is created dark rather
    // than restyled to dark.
    UserDefaults::standardUserDefaults().setObject(1, QStringLiteral("textStyle"));
    auto dark = STWTableViewCell::create<STWLabelTableViewCell>("label");
    EXPECT_EQ(dark->shadowOpacity(), 0);
    setTextStyleAndNotify(0);
    ASSERT_TRUE(test::waitUntil([&] { return dark->textLabel()->textColor() == ui::Color::black(); }, 5000));
    // The black text proves that the restyle has reached this cell, so the 0 has survived it. The
    // cell created next, in the light theme, starts with 1.
    EXPECT_EQ(dark->shadowOpacity(), 0);
    auto light = STWTableViewCell::create<STWLabelTableViewCell>("label");
    EXPECT_EQ(light->shadowOpacity(), 1);
}

TEST_F(CellFixture, LabelCellOnTabletIsInsetAndNeverLooksSelected)
{
    tables::useDevice(true, tables::Theme::Light);
    auto cell = STWTableViewCell::create<STWLabelTableViewCell>("label");
    EXPECT_EQ(cell->textInsets(), ui::EdgeInsets(0, 30, 0, 30));
    cell->setFrame(ui::Rect(0, 0, 300, 40));
    // The side insets come off the width: 300 - 30 - 30 = 240. The top and bottom insets are 0, so
    // the full height stays.
    EXPECT_EQ(cell->textRect(), ui::Rect(30, 0, 240, 40));
    cell->setSelected(true, false);
    cell->setHighlighted(true, false);
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->isHighlighted());
}

// The states are added one after another and none is cleared, so each step shows which one wins:
// selected over highlighted, highlighted over dimmed, dimmed over the default.
TEST_F(CellFixture, StyledCellChoosesItsStyleByState)
{
    auto cell = STWStyledTableViewCell::create<STWStyledTableViewCell>("styled");
    EXPECT_EQ(cell->itemStyle(), cell->defaultStyle());
    cell->setDimmed(true);
    EXPECT_EQ(cell->itemStyle(), cell->dimmedStyle());
    cell->setHighlighted(true, false);
    EXPECT_EQ(cell->itemStyle(), cell->highlightedStyle());
    cell->setSelected(true, false);
    EXPECT_EQ(cell->itemStyle(), cell->selectedStyle());
    EXPECT_NE(cell->selectedStyle(), cell->dimmedStyle());
}

TEST_F(CellFixture, HeaderShowsItsTitleInCapitals)
{
    auto header = STWTableHeaderView::create(ui::Rect(0, 0, 320, 27));
    header->setTitle("reading list");
    EXPECT_EQ(header->label()->text(), "READING LIST");
    EXPECT_EQ(header->accessibilityLabel(), "READING LIST");
    // The label starts at (20, 1) and runs to the header's right and bottom edges: 20 + 300 = 320
    // and 1 + 26 = 27.
    EXPECT_EQ(header->label()->frame(), ui::Rect(20, 1, 300, 26));
}
