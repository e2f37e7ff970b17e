// Pull to refresh: the fill level and arming from the scroll position, a release with synthesised touches
// starting a refresh only past the header's height, the refreshing insets and spin, and the sync icon's fill.
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"

#include <gtest/gtest.h>

namespace {

// Puts a fresh RefreshTable on show for each test and keeps handles to its table and header, so a
// test can drive the table by offset or by touch and read the outcome from the header.
class PullFixture : public tables::ScreenTest {
protected:
    void SetUp() override
    {
        tables::useDevice(false, tables::Theme::Light);
        // Insets and offsets can then be checked right after the call that changes them.
        ui::Animations::setCompletesImmediately(true);
        screen = MGNViewController::make<tables::RefreshTable>();
        window = tables::show(screen);
        table = screen->tableView();
        header = screen->header;
    }
    // Presses at the middle of the table, drags down until the content offset is at or past `target` (rubber
    // banding moves the content less than the finger), and lets go after holding still.
    void pullTo(double target)
    {
        // The table's own coordinates scroll with its content, so adding the offset keeps the
        // press 100 points below the visible top wherever the table stands.
        const ui::Point start = table->convertPointToView(ui::Point(160, 100 + table->contentOffset().y), nullptr);
        // Pulls start 10 seconds apart. One takes at most 400 moves of 0.02 s plus 0.35 s, 8.35 s
        // in all, so touch times keep rising from pull to pull.
        double t = 1000 + 10 * pulls++;
        const int id = ui::Screen::main().touchDown(start, t);
        double dy = 0;
        // Dragging down makes the offset more negative. The limit of 400 points ends the loop if
        // the target is never reached.
        while (table->contentOffset().y > target && dy < 400) {
            dy += 1;
            t += 0.02;
            ui::Screen::main().touchMove(id, ui::Point(start.x, start.y + dy), t);
        }
        // Read before the finger lifts, because a release that starts a refresh changes the
        // insets.
        offsetAtRelease = table->contentOffset().y;
        // A second move to the same point 0.3 s later leaves the finger at rest, so the release is
        // not a fling.
        ui::Screen::main().touchMove(id, ui::Point(start.x, start.y + dy), t + 0.3);
        ui::Screen::main().touchUp(id, ui::Point(start.x, start.y + dy), t + 0.35);
    }
    std::shared_ptr<tables::RefreshTable> screen;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<PullToRefreshView> header;
    double offsetAtRelease = 0;
    int pulls = 0;
};


TEST_F(PullFixture, FillAndArmingFollowTheOffset)
{
    struct Case {
        double offset, stored;
        int state;
    };
    // The fill rises in a straight line from 0 at -20 to 0.92 at -60, so halfway, at -40, it is
    // 0.46. State 1 needs more than 60 points: -60 is still 0, -61 is 1. The rows share one
    // header, so the last also checks the way back from armed.
    for (const Case& c : {Case{-20, 0, 0}, Case{-40, 0.46, 0}, Case{-60, 0.92, 0}, Case{-61, 0.92, 1}, Case{0, 0, 0}}) {
        table->setContentOffset(ui::Point(0, c.offset));
        EXPECT_NEAR(header->iconView()->percentFilled(), c.stored, 1e-9) << c.offset;
        EXPECT_EQ(header->state(), c.state) << c.offset;
        EXPECT_EQ(header->textLabel()->text(), screen->pullToRefreshLabelForScrollState(c.state));
    }
}

TEST_F(PullFixture, ReleasePastTheHeaderStartsARefreshAndLessDoesNot)
{
    pullTo(-50);
    EXPECT_LE(offsetAtRelease, -50);
    // The drag stops at the first offset at or past -50; this bound shows it did not overshoot
    // into the armed range.
    EXPECT_GT(offsetAtRelease, -61);
    EXPECT_EQ(screen->begun, 0);
    EXPECT_FALSE(header->isRefreshing());
    // The second pull has to start from a table at rest at the top.
    ASSERT_TRUE(test::waitUntil([&] { return !table->isDecelerating() && table->contentOffset().y == 0; }, 5000));

    pullTo(-61);
    EXPECT_LT(offsetAtRelease, -60);
    EXPECT_EQ(screen->begun, 1);
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_EQ(header->state(), 2);
    EXPECT_EQ(table->contentInset().top, 60);
    EXPECT_EQ(table->scrollIndicatorInsets().top, 60);
    const auto keys = header->iconView()->layer().animationKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), PullToRefreshView::kRotationKey), keys.end());
    // The header stays in view while refreshing.
    ASSERT_TRUE(test::waitUntil([&] { return !table->isDecelerating(); }, 5000));
    // With a top inset of 60 the resting position is -60 instead of 0.
    EXPECT_EQ(table->contentOffset().y, -60);

    header->setIsRefreshing(false);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_TRUE(header->iconView()->layer().animationKeys().empty());
}

TEST_F(PullFixture, RefusedRefreshStaysArmedUntilTheNextScroll)
{
    screen->agrees = false;
    table->setContentOffset(ui::Point(0, -70));
    // Called directly in place of a touch release, with the offset already in the armed range.
    header->scrollViewDidEndDragging(*table);
    // The screen was asked once and declined, so the header stays in state 1 rather than going to
    // 2.
    EXPECT_EQ(screen->begun, 1);
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(header->state(), 1);
    table->setContentOffset(ui::Point(0, -10));
    EXPECT_EQ(header->state(), 0);
}

TEST_F(PullFixture, RefreshingTwiceAddsTheInsetOnceAndEndingRestoresOtherInsets)
{
    table->setContentInset(ui::EdgeInsets(44, 0, 10, 0));
    header->setIsRefreshing(true);
    // The repeat must not add the header's 60 again: the top stays 44 + 60 = 104, not 164.
    header->setIsRefreshing(true);
    EXPECT_EQ(table->contentInset(), ui::EdgeInsets(104, 0, 10, 0));
    // The owner changes its own insets meanwhile.
    table->setContentInset(ui::EdgeInsets(104, 0, 30, 0));
    // Only the header's own 60 is taken off, 104 - 60 = 44. The bottom inset of 30 set meanwhile
    // survives, which restoring a saved copy of the old insets would undo.
    header->cancel();
    EXPECT_EQ(table->contentInset(), ui::EdgeInsets(44, 0, 30, 0));
    EXPECT_EQ(screen->cancelled, 1);
    EXPECT_EQ(header->currentAdjustmentsToScrollInsets(), ui::EdgeInsets());
}

TEST_F(PullFixture, HiddenHeaderIgnoresScrolling)
{
    table->setContentOffset(ui::Point(0, -40));
    header->setHidden(true);
    // A visible header would arm at -70; the hidden one keeps the fill it got at -40.
    table->setContentOffset(ui::Point(0, -70));
    EXPECT_NEAR(header->iconView()->percentFilled(), 0.46, 1e-9);
    EXPECT_EQ(header->state(), 0);
}

TEST_F(PullFixture, IconFillIsClampedAndColoursFollowTheTheme)
{
    SyncSpinnerView icon;
    icon.setPercentFilled(-3);
    EXPECT_EQ(icon.percentFilled(), 0);
    icon.setPercentFilled(7);
    EXPECT_EQ(icon.percentFilled(), SyncSpinnerView::kMaximumFill);
    ASSERT_TRUE(icon.mask());
    icon.sizeToFit();
    EXPECT_EQ(icon.frame().size.width, icon.mask()->size().width + 10);

    // No wedges at zero: the symbol in the background colour only.
    icon.setPercentFilled(0);
    QImage empty = icon.newFrameForRect(icon.bounds())->qimage();
    icon.setPercentFilled(1);
    QImage full = icon.newFrameForRect(icon.bounds())->qimage();
    int emptyDark = 0, fullDark = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x) {
            // Each comparison adds 0 or 1, counting nearly opaque pixels with little red, which
            // are the dark wedges.
            emptyDark += qAlpha(empty.pixel(x, y)) > 200 && qRed(empty.pixel(x, y)) < 80;
            fullDark += qAlpha(full.pixel(x, y)) > 200 && qRed(full.pixel(x, y)) < 80;
        }
    EXPECT_EQ(emptyDark, 0);
    EXPECT_GT(fullDark, 50);

    UserDefaults::standardUserDefaults().setObject(1, QStringLiteral("textStyle"));
    header->updateColors();
    EXPECT_EQ(header->iconView()->bgColor(), MGNColor::gray(90));
    EXPECT_EQ(header->textLabel()->textColor(), MGNColor::gray(170));
    // The defaults outlive this test, so the value is set back. The EXPECT checks above do not
    // stop the test, so this runs even when a colour differs.
    UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("textStyle"));
}

} // namespace
