// The progress bar: the eased one-second movement on the display link, a jump when set without animation, a
// new value during a movement starting from the value shown, and the drawing of the filled part.
#include "platform/ui/ProgressView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Checks the progress bar at three levels: the easing formula as a pure function, the bar's state
// under a hand-driven clock, and real movement and drawing. The fixture replaces ProgressView's
// time source, so a test advances clock and calls updateDisplayProgress itself. The last two tests
// use no fixture and so run with the default clock. Throughout, progress() is the value asked for
// and displayProgress() the value shown, and the two differ while isMoving() is true.
struct EaseCase {
    double start, target, t, expected;
};

class ProgressEaseTest : public ::testing::TestWithParam<EaseCase> {};

TEST_P(ProgressEaseTest, FollowsTheCosineCurve)
{
    const EaseCase c = GetParam();
    EXPECT_NEAR(ProgressView::easedProgress(c.start, c.target, c.t), c.expected, 1e-9);
}

// The expected values follow start + (target - start) * (1 - cos(pi * t)) / 2: from 0.2 to 1 at t
// = 0.5 that is 0.2 + 0.8 * 0.5 = 0.6. A t past 1 must hold the target, as the cosine would
// otherwise swing back: at t = 3 the row still expects 1.
INSTANTIATE_TEST_SUITE_P(Curve, ProgressEaseTest,
                         ::testing::Values(EaseCase{0, 0.475, 0, 0}, EaseCase{0, 0.475, 0.5, 0.2375},
                                           EaseCase{0, 1, 0.25, (1 - std::cos(M_PI * 0.25)) / 2},
                                           EaseCase{0.2, 1, 0.5, 0.6}, EaseCase{0.2, 1, 1.0, 1},
                                           EaseCase{0.2, 1, 3.0, 1}, EaseCase{1, 0, 0.5, 0.5}));

class ProgressViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgressView::setClockForTesting([this] { return clock; });
        bar = std::make_shared<ProgressView>(Rect(10, 10, 200, 10));
    }
    // The installed clock captures this, so it has to be taken out before the fixture is
    // destroyed.
    void TearDown() override { ProgressView::setClockForTesting({}); }
    double clock = 100;
    std::shared_ptr<ProgressView> bar;
};

TEST_F(ProgressViewFixture, ValueWithoutAnimationIsShownAtOnce)
{
    bar->setProgress(0.6, false);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.6);
    EXPECT_DOUBLE_EQ(bar->displayProgress(), 0.6);
    EXPECT_FALSE(bar->isMoving());
}

TEST_F(ProgressViewFixture, AnimatedValueMovesOverOneSecond)
{
    bar->setProgress(0.475, true);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.475);
    EXPECT_DOUBLE_EQ(bar->displayProgress(), 0);
    EXPECT_TRUE(bar->isMoving());
    clock += 0.5;
    bar->updateDisplayProgress();
    EXPECT_NEAR(bar->displayProgress(), 0.2375, 1e-9);
    EXPECT_TRUE(bar->isMoving());
    // 100 + 0.5 + 0.5 is exact in binary, so a full second has passed and the bar must land on the
    // target itself, not close to it.
    clock += 0.5;
    bar->updateDisplayProgress();
    EXPECT_DOUBLE_EQ(bar->displayProgress(), 0.475);
    EXPECT_FALSE(bar->isMoving());
}

TEST_F(ProgressViewFixture, NewValueDuringAMovementStartsFromTheShownValue)
{
    bar->setProgress(1.0, true);
    clock += 0.5;
    bar->updateDisplayProgress();
    const double shown = bar->displayProgress();
    ASSERT_NEAR(shown, 0.5, 1e-9);
    // The reversal starts a fresh second at 0.5, so half a second later the bar is halfway from
    // 0.5 to 0, at 0.25. Starting from the old target of 1 would give 0.5 there.
    bar->setProgress(0.0, true);
    EXPECT_DOUBLE_EQ(bar->displayProgress(), shown);
    clock += 0.5;
    bar->updateDisplayProgress();
    EXPECT_NEAR(bar->displayProgress(), shown / 2, 1e-9);
}

TEST_F(ProgressViewFixture, ValuesOutsideTheRangeAreClamped)
{
    bar->setProgress(1.7, false);
    EXPECT_DOUBLE_EQ(bar->progress(), 1.0);
    bar->setProgress(-2, false);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.0);
    // NaN compares false with both limits, so a clamp built on comparisons alone can let it
    // through; the bar must read 0.
    bar->setProgress(std::nan(""), false);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.0);
}

TEST(ProgressViewLink, DisplayLinkCarriesTheBarToItsTarget)
{
    auto bar = std::make_shared<ProgressView>(Rect(0, 0, 100, 9));
    bar->setProgress(0.95, true);
    EXPECT_TRUE(test::waitUntil([&] { return !bar->isMoving(); }, 5000));
    EXPECT_DOUBLE_EQ(bar->displayProgress(), 0.95);
}

TEST(ProgressViewDrawing, FillsTheShownFractionInTheTint)
{
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    auto bar = std::make_shared<ProgressView>(Rect(20, 100, 200, 10));
    bar->setProgressTintColor(Color::red());
    bar->setTrackTintColor(Color::blue());
    window->addSubview(bar);
    bar->setProgress(0.5, false);
    const QImage shot = Screen::main().snapshot();
    const double s = Screen::main().scale();
    auto at = [&](double x, double y) { return shot.pixelColor(int(x * s), int(y * s)); };
    // The bar spans x 20 to 220 and half of it is filled, so the colours meet at x = 120. The
    // samples at 70 and 170 are the middles of the two halves, far from the antialiased edge.
    EXPECT_TRUE(uitest::near(at(70, 105), Qt::red)) << uitest::describe(at(70, 105));
    EXPECT_TRUE(uitest::near(at(170, 105), Qt::blue)) << uitest::describe(at(170, 105));
    window->setHidden(true);
}

} // namespace
