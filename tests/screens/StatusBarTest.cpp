// The custom status bar: text and fill for a job's progress, finishing when processed reaches or passes the
// total, the fill clamped to its track, and the hide request 2.5 s after completion.
#include "ScreenFixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/MGNStatusBar.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

// Stands in for a running download: the bar asks it for a verb and counts, so a test changes the
// public fields and then makes the bar read them again.
class Job : public STWStatusBarDelegate {
public:
    bool showNumbersInStatusBar() const override { return numbers; }
    QString verbForStatusBar() const override { return "Downloading"; }
    int processedForStatusBar() const override { return processed; }
    int totalForStatusBar() const override { return total; }
    bool numbers = true;
    int processed = 0, total = 0;
};

// A phone-sized bar in a parent view: the track is 320 - 168 = 152 points long.
class StatusBarInParent : public testing::Test {
protected:
    void SetUp() override
    {
        // The device kind is global and decides how wide the track is, so it is set before the bar
        // is made and laid out.
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        parent = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 20));
        bar = MGNStatusBar::create(ui::Rect(0, 0, 320, 20));
        parent->addSubview(bar);
        // The bar gets the address of `job`, which is declared before `parent` and `bar` and so is
        // destroyed after both.
        bar->setDelegate(&job);
    }
    // Changing the job's fields does not reach the bar by itself: queueUpdated() makes it read
    // them, and layoutIfNeeded() then gives the fill its new frame, so a test can check frames
    // straight after the call.
    void report(int processed, int total, bool numbers = true)
    {
        job.processed = processed;
        job.total = total;
        job.numbers = numbers;
        bar->queueUpdated();
        bar->layoutIfNeeded();
    }
    Job job;
    ui::ViewPtr parent;
    std::shared_ptr<MGNStatusBar> bar;
};

struct ProgressCase {
    const char* name;
    int processed, total;
    bool numbers;
    const char* text;
    // In whole points: 3 of 10 gives 0.3 * 152 = 45.6, so 46. With 1 of 100 the fill is held at 4
    // percent, 6.08 points and so 6, and a negative count gets the same width.
    double fillWidth; // of the 152-point track
    bool finished;
};

class StatusBarProgress : public StatusBarInParent, public testing::WithParamInterface<ProgressCase> {};

TEST_P(StatusBarProgress, ShowsTextAndFill)
{
    const ProgressCase c = GetParam();
    report(c.processed, c.total, c.numbers);
    EXPECT_EQ(bar->status(), c.text);
    EXPECT_EQ(bar->statusLabel()->text(), c.text);
    EXPECT_EQ(bar->isHidePending(), c.finished);
    EXPECT_EQ(bar->track()->frame().width(), 152);
    EXPECT_EQ(bar->bar()->frame().width(), c.fillWidth);
    EXPECT_LE(bar->bar()->frame().width(), bar->track()->frame().width());
    // The track ends 4 points before the bar's right end.
    EXPECT_EQ(bar->bar()->frame().origin.x + bar->track()->frame().width(), 316);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, StatusBarProgress,
    testing::Values(ProgressCase{"threeOfTen", 3, 10, true, "Downloading 3 / 10", 46, false},
                    ProgressCase{"withoutNumbers", 3, 10, false, "Downloading...", 46, false},
                    ProgressCase{"tinyProgressShowsFourPercent", 1, 100, true, "Downloading 1 / 100", 6, false},
                    ProgressCase{"allDone", 10, 10, true, "Downloading Complete", 152, true},
                    ProgressCase{"pastTheTotal", 12, 10, true, "Downloading Complete", 152, true},
                    ProgressCase{"nothingToDo", 0, 0, true, "Downloading Complete", 152, true},
                    ProgressCase{"negativeCountClampsTheFill", -5, 10, true, "Downloading -5 / 10", 6, false}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST_F(StatusBarInParent, CompletionAsksToBeHiddenAndProgressWithinTheDelayKeepsItShown)
{
    screens_test::WindowFixture fixture;
    // Switched on first, or the wait below for it to go off would end at once.
    fixture.shell->statusBarOn = true;
    report(10, 10);
    ASSERT_TRUE(bar->isHidePending());
    // More items arrive before the hide: the bar stays.
    report(10, 12);
    EXPECT_FALSE(bar->isHidePending());
    EXPECT_EQ(bar->status(), "Downloading 10 / 12");
    report(12, 12);
    EXPECT_TRUE(test::waitUntil([&] { return !fixture.shell->statusBarOn; }, 15000));
    // One switch in all: the hide asked for by the first completion was dropped when the total
    // rose to 12.
    EXPECT_EQ(fixture.shell->statusBarSwitches, 1);
}

TEST_F(StatusBarInParent, ItemIsDoneUpdatesAndLeavingTheParentResetsTheText)
{
    job.processed = 4;
    job.total = 8;
    // The notification is enough to make the bar read the job; queueUpdated() is not called.
    NotificationCenter::defaultCenter().post("itemIsDone");
    EXPECT_EQ(bar->status(), "Downloading 4 / 8");
    EXPECT_DOUBLE_EQ(bar->percent(), 0.5);
    bar->removeFromSuperview();
    EXPECT_EQ(bar->status(), "Downloading...");
    EXPECT_DOUBLE_EQ(bar->percent(), 1);
    // Without a parent, reports change nothing.
    job.processed = 5;
    bar->queueUpdated();
    EXPECT_EQ(bar->status(), "Downloading...");
}

TEST(StatusBarOnTablet, TrackIsAQuarterOfTheWidth)
{
    ui::Device::configure(ui::Device::Kind::Tablet, 2);
    Job job;
    job.processed = 3;
    job.total = 10;
    auto parent = std::make_shared<ui::View>(ui::Rect(0, 0, 768, 20));
    auto bar = MGNStatusBar::create(ui::Rect(0, 0, 768, 20));
    parent->addSubview(bar);
    bar->setDelegate(&job);
    bar->layoutIfNeeded();
    // A quarter of 768 is 192, less the 4 points kept free at the right end: 188. The fill is 0.3
    // * 188 = 56.4, rounded to 56.
    EXPECT_EQ(bar->track()->frame().width(), 188);
    EXPECT_EQ(bar->bar()->frame().origin.x, 768 - 4 - 188);
    EXPECT_EQ(bar->bar()->frame().width(), std::round(0.3 * 188));
}

} // namespace
