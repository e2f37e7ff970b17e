// View animations: presentation values, curves, the completion rule (finished is NO when interrupted or
// removed), begin-from-current-state, delays, and the switch that completes animations at once.
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"
#include "support/ui/PaintCounter.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>

#include <optional>

using namespace ui;

namespace {

// Checks view animations by starting one, comparing the model value with the presentation value,
// and then waiting with a timeout until the completion block has stored its flag. Flags are mostly
// held in std::optional<bool>, which keeps "not called yet" apart from "called with false". The
// switch for immediate completion and the count of animations in sight are static state behind
// Animations, so the fixtures reset the one and end their own animations for the other. Two
// parameterized groups follow: one varies where a sliding view sits, the other checks points on
// the timing curves.
class AnimationFixture : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so a switch turned on in one test cannot
    // change the timing of the next.
    void TearDown() override { Animations::setCompletesImmediately(false); }
};

TEST_F(AnimationFixture, ModelChangesAtOnceWhilePresentationMovesOverTime)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::optional<bool> finished;
    View::animate(1, 0, AnimationCurveLinear, [&] { v->setAlpha(0); }, [&](bool f) { finished = f; });
    EXPECT_EQ(v->alpha(), 0);
    // Read right after the call: a linear fade from 1 to 0 over one second is still above 0.9 for
    // its first 100 ms.
    EXPECT_GT(v->presentationAlpha(), 0.9);
    EXPECT_TRUE(v->hasAnimations());
    // The fade reaches 0.95 about 50 ms in. Being above 0 afterwards shows that the value is on
    // its way and has not jumped to the end.
    ASSERT_TRUE(test::waitUntil([&] { return v->presentationAlpha() < 0.95; }, 2000));
    EXPECT_GT(v->presentationAlpha(), 0.0);
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, 4000));
    EXPECT_TRUE(*finished);
    EXPECT_FALSE(v->hasAnimations());
    EXPECT_EQ(v->presentationAlpha(), 0);
}

TEST_F(AnimationFixture, NewAnimationOfTheSamePropertyInterruptsWithFinishedNo)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::optional<bool> first, second, other;
    View::animate(5, [&] { v->setCenter(Point(100, 100)); }, [&](bool f) { first = f; });
    View::animate(5, [&] { v->setAlpha(0.5); }, [&](bool f) { other = f; });
    // Rect(0, 0, 20, 20) has its centre at (10, 10), so setting the frame also animates the centre
    // and takes over from the five-second move.
    View::animate(0.05, [&] { v->setFrame(Rect(0, 0, 20, 20)); }, [&](bool f) { second = f; });
    // The limit of 3 s is shorter than the first animation's 5 s, so its flag can only arrive in
    // time through the interruption.
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value() && second.has_value(); }, 3000));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);
    EXPECT_FALSE(other.has_value()); // a different property is not interrupted
    v->layer().removeAllAnimations();
    ASSERT_TRUE(test::waitUntil([&] { return other.has_value(); }, 1000));
    EXPECT_FALSE(*other); // removed animations finish with NO too
}

TEST_F(AnimationFixture, CompletionWaitsForEveryAnimationOfTheBlock)
{
    auto a = std::make_shared<View>(), b = std::make_shared<View>();
    std::optional<bool> finished;
    View::animate(0.05, [&] {
        a->setAlpha(0);
        b->setBackgroundColor(Color::red());
    }, [&](bool f) { finished = f; });
    // Takes over the alpha of a within the first block's 0.05 s, while the colour change of b runs
    // on.
    View::animate(5, [&] { a->setAlpha(0.3); }); // interrupts one of the two
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, 2000));
    // One interrupted animation is enough to make the block's single flag false, even though the
    // other ran to its end.
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(b->hasAnimations());
}

TEST_F(AnimationFixture, BeginFromCurrentStateStartsWhereTheViewIsShown)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10)); // centre (5, 5)
    // 400 points in 2 s is 200 points a second, so x passes 100 after roughly half a second, well
    // before the end.
    View::animate(2, 0, AnimationCurveLinear, [&] { v->setCenter(Point(405, 5)); });
    ASSERT_TRUE(test::waitUntil([&] { return v->presentationCenter().x > 100; }, 2000));
    double shown = v->presentationCenter().x;
    View::animate(10, 0, AnimationCurveLinear | AnimationBeginFromCurrentState,
                  [&] { v->setCenter(Point(805, 5)); });
    // A start from the model value would put x at 405 or more. Staying under 404 while not falling
    // behind the position read before shows that the move continues from there.
    EXPECT_LT(v->presentationCenter().x, 405.0 - 1);
    EXPECT_GE(v->presentationCenter().x, shown);

    // Without the option the new animation starts from the previous target.
    auto w = std::make_shared<View>(Rect(0, 0, 10, 10));
    View::animate(10, 0, AnimationCurveLinear, [&] { w->setCenter(Point(405, 5)); });
    View::animate(10, 0, AnimationCurveLinear, [&] { w->setCenter(Point(805, 5)); });
    // 400 points in 10 s is 40 a second, so the tolerance of 5 allows about 125 ms between the
    // call and this check.
    EXPECT_NEAR(w->presentationCenter().x, 405, 5);
    v->layer().removeAllAnimations();
    w->layer().removeAllAnimations();
}

TEST_F(AnimationFixture, DelayShowsTheStartValueUntilItBegins)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    bool done = false;
    // The duration comes before the delay: a fade of 0.05 s that begins after 0.5 s.
    View::animate(0.05, 0.5, 0, [&] { v->setAlpha(0); }, [&](bool) { done = true; });
    EXPECT_EQ(v->presentationAlpha(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 3000));
    EXPECT_EQ(v->presentationAlpha(), 0);
}

TEST_F(AnimationFixture, CompletesImmediatelySwitchAppliesValuesAndCompletesOnTheNextTurn)
{
    Animations::setCompletesImmediately(true);
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::optional<bool> finished;
    View::animate(10, [&] { v->setFrame(Rect(50, 50, 10, 10)); }, [&](bool f) { finished = f; });
    EXPECT_EQ(v->presentationFrame(), Rect(50, 50, 10, 10));
    EXPECT_FALSE(v->hasAnimations());
    EXPECT_FALSE(finished.has_value()); // never inside the call
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, 1000));
    EXPECT_TRUE(*finished);
}

TEST_F(AnimationFixture, BlockWithoutChangesCompletesFinished)
{
    std::optional<bool> finished;
    // With no animation whose end could trigger it, the completion must still be called, or code
    // that chains its next step there would stall.
    View::animate(1, [] {}, [&](bool f) { finished = f; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, 1000));
    EXPECT_TRUE(*finished);
}

TEST_F(AnimationFixture, PerformWithoutAnimationAppliesAtOnceInsideABlock)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    View::animate(10, [&] {
        // The inner call overrides the ten-second block around it, so the shown alpha is exactly
        // 0.25 at once.
        View::performWithoutAnimation([&] { v->setAlpha(0.25); });
    });
    EXPECT_FALSE(v->hasAnimations());
    EXPECT_EQ(v->presentationAlpha(), 0.25);
}

TEST_F(AnimationFixture, AnimatingViewsTakeNoTouchesUnlessAllowed)
{
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto v = std::make_shared<View>(Rect(0, 0, 50, 50));
    root->addSubview(v);
    View::animate(5, [&] { v->setAlpha(0.5); });
    // The point lies in both views. While v animates without the option it is passed over and the
    // touch falls to root.
    EXPECT_EQ(root->hitTest(Point(10, 10), nullptr), root);
    // Ends the animation that kept touches away, so the second hit test depends only on the one
    // started with the option.
    v->layer().removeAllAnimations();
    View::animate(5, 0, AnimationAllowUserInteraction, [&] { v->setAlpha(0.9); });
    EXPECT_EQ(root->hitTest(Point(10, 10), nullptr), v);
    v->layer().removeAllAnimations();
}

// Which running animations are in sight: a view in a shown window, under a container, slides for a minute; the
// case sets the place or state that decides whether that slide shows on the screen.
struct InSightCase {
    // Becomes the suffix of the test name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    // A plain function pointer accepts only lambdas without captures, so a case gets all it works
    // on through the arguments.
    void (*place)(Window& window, View& container, View& view);
    bool inSight;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type.
inline void PrintTo(const InSightCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimationInSight : public ::testing::TestWithParam<InSightCase> {
protected:
    void SetUp() override
    {
        window->makeKeyAndVisible();
        window->addSubview(container);
        container->addSubview(view);
        // Comes last because cases change the finished tree, for example by taking the container
        // out of the window.
        GetParam().place(*window, *container, *view);
    }
    void TearDown() override
    {
        // The slide lasts a minute and one case also starts a fade on the container; left running,
        // they could disturb the counts of later tests.
        view->layer().removeAllAnimations();
        container->layer().removeAllAnimations();
        window->setHidden(true);
    }
    // The view slides for a minute.
    void slide() { View::animate(60, 0, AnimationCurveLinear, [&] { view->setCenter(Point(-200, 2)); }); }

    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    std::shared_ptr<View> container = std::make_shared<View>(Rect(0, 0, 320, 100));
    // The centre moves from (25, 2) to (-200, 2), 225 points in 60 s or 3.75 a second, so part of
    // the view stays within the window for about 13 s.
    std::shared_ptr<View> view = std::make_shared<View>(Rect(0, 0, 50, 4));
};

TEST_P(AnimationInSight, CountsOnlyTheAnimationsOfViewsThatShow)
{
    // Taken after the case has run, so a fade that the case itself started is not mistaken for the
    // slide.
    const int before = Animations::inSightCount();
    slide();
    // Out of sight does not mean stopped: the animation must exist in the hidden cases too, or a
    // difference of 0 would prove nothing.
    ASSERT_TRUE(view->hasAnimations());
    EXPECT_EQ(Animations::inSightCount() - before, GetParam().inSight ? 1 : 0);
}

// The screen is drawn again on every frame only while an animation shows: one of a view that does not show runs
// to its end without a frame a sixtieth of a second.
TEST_P(AnimationInSight, FramesAreDrawnOnlyForAnimationsThatShow)
{
    QWidget* screen = Screen::main().widget();
    screen->show();
    test::PaintCounter counter(screen);
    slide();
    test::runEventsFor(100); // what the change of place drew
    // Showing the widget and starting the slide may paint as well, so counting starts afresh once
    // that has settled.
    counter.paints = 0;
    test::runEventsFor(400);
    counter.stop();
    ASSERT_TRUE(view->hasAnimations());
    // At sixty frames a second 400 ms gives about 24 paints, so asking for 5 leaves room for a
    // slow machine. Out of sight, a single paint is a failure.
    if (GetParam().inSight)
        EXPECT_GE(counter.paints, 5);
    else
        EXPECT_EQ(counter.paints, 0);
}
INSTANTIATE_TEST_SUITE_P(
    Places, AnimationInSight,
    ::testing::Values(
        InSightCase{"shown", [](Window&, View&, View&) {}, true},
        InSightCase{"container_faded_in_part", [](Window&, View& c, View&) { c.setAlpha(0.5); }, true},
        InSightCase{"container_fading_in",
                    [](Window&, View& c, View&) {
                        // Sets the start value outside the block, so the shown alpha climbs from 0
                        // while the model is already 1. Without the fade the same 0 puts the
                        // container out of sight, as in container_transparent.
                        c.setAlpha(0);
                        View::animate(60, [&] { c.setAlpha(1); });
                    },
                    true},
        InSightCase{"hidden", [](Window&, View&, View& v) { v.setHidden(true); }, false},
        InSightCase{"container_hidden", [](Window&, View& c, View&) { c.setHidden(true); }, false},
        InSightCase{"container_transparent", [](Window&, View& c, View&) { c.setAlpha(0); }, false},
        InSightCase{"taken_out_of_the_window", [](Window&, View& c, View&) { c.removeFromSuperview(); }, false},
        InSightCase{"window_hidden", [](Window& w, View&, View&) { w.setHidden(true); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct CurveCase {
    unsigned curve;
    double t;
    // Both bounds are inclusive, so equal ones ask for the exact value, as at the ends of the
    // curves.
    double low, high;
};
// The shift drops the low 16 bits, so a failure prints a short curve number in place of the raw
// option value.
inline void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << "curve " << (c.curve >> 16) << " at " << c.t;
}
class CurveTest : public ::testing::TestWithParam<CurveCase> {};
TEST_P(CurveTest, ValueWithinExpectedBand)
{
    const CurveCase& c = GetParam();
    double v = animationCurveValue(c.curve, c.t);
    EXPECT_GE(v, c.low);
    EXPECT_LE(v, c.high);
}
// Halfway through, ease-in must lag behind linear (0.25 to 0.35) and ease-out must lead it by as
// much (0.65 to 0.75), since the two bands mirror each other around 0.5.
INSTANTIATE_TEST_SUITE_P(Curves, CurveTest,
                         ::testing::Values(CurveCase{AnimationCurveLinear, 0.3, 0.3, 0.3},
                                           CurveCase{AnimationCurveEaseInOut, 0.5, 0.499, 0.501},
                                           CurveCase{AnimationCurveEaseInOut, 0.1, 0.0, 0.05},
                                           CurveCase{AnimationCurveEaseIn, 0.5, 0.25, 0.35},
                                           CurveCase{AnimationCurveEaseOut, 0.5, 0.65, 0.75},
                                           CurveCase{AnimationCurveEaseIn, 1.0, 1.0, 1.0},
                                           CurveCase{AnimationCurveEaseOut, 0.0, 0.0, 0.0}));

} // namespace
