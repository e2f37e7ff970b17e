// Recognisers that wait for another to fail (a single tap that must not fire on a double tap), the pinch,
// and the swipe, fed with synthesised touches.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Sends synthesised touches through the shared Screen to recognisers on a full-window view and
// checks what they report. The fixture hangs a single-tap and a double-tap recogniser on one view,
// and both append to one log, which shows what fired and in what order. Touch times are numbers
// handed in by the test, while the wait for a failure or a long press runs in real time and needs
// the event loop to turn. The arbitration, pinch and swipe suites reuse the window and view,
// usually detaching the two tap recognisers first.
class RequirementFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        target = std::make_shared<View>(Rect(0, 0, 320, 480));
        window->addSubview(target);
        single = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { log.push_back("single"); });
        twice = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { log.push_back("double"); });
        twice->setNumberOfTapsRequired(2);
        target->addGestureRecognizer(single);
        target->addGestureRecognizer(twice);
    }
    void TearDown() override { window->setHidden(true); }
    // Down and up are 0.05 s apart at one point, and the id from touchDown ties the lift to its
    // finger. Two calls close in time make a double tap.
    void tapAt(Point p, double t)
    {
        int id = Screen::main().touchDown(p, t);
        Screen::main().touchUp(id, p, t + 0.05);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<View> target;
    std::shared_ptr<TapGestureRecognizer> single, twice;
    std::vector<std::string> log;
};

TEST_F(RequirementFixture, WithoutTheRequirementASingleTapFiresAtOnce)
{
    tapAt(Point(100, 100), 10);
    EXPECT_EQ(log, std::vector<std::string>{"single"});
}

TEST_F(RequirementFixture, SingleTapWaitsUntilTheDoubleTapFails)
{
    single->requireGestureRecognizerToFail(twice);
    tapAt(Point(100, 100), 10);
    // Held back while the double tap waits for a second tap.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(single->isWaitingForFailure());
    // No further touch is sent: the double tap fails when its time for a second tap runs out,
    // which needs the event loop to run. The 2000 ms are just an upper limit.
    ASSERT_TRUE(test::waitUntil([&] { return !log.empty(); }, 2000));
    EXPECT_EQ(log, std::vector<std::string>{"single"});
    EXPECT_EQ(single->state(), GestureState::Possible); // over and reset
    EXPECT_FALSE(single->isWaitingForFailure());
}

TEST_F(RequirementFixture, DoubleTapWinsAndTheSingleTapNeverFires)
{
    single->requireGestureRecognizerToFail(twice);
    tapAt(Point(100, 100), 10);
    // Comes 0.2 s after the first tap and (2, 1) points away, which still counts as the second
    // half of a double tap.
    tapAt(Point(102, 101), 10.2);
    EXPECT_EQ(log, std::vector<std::string>{"double"});
    // Waits out the longest tap interval, turned from seconds into milliseconds, plus 100 ms. A
    // single tap that was merely delayed would fire in this time and add a second entry.
    test::spinEventLoop(int(TapGestureRecognizer::kMaximumTapInterval * 1000) + 100);
    EXPECT_EQ(log, std::vector<std::string>{"double"});
    // The next single tap works again.
    tapAt(Point(100, 100), 20);
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 2; }, 2000));
    EXPECT_EQ(log.back(), "single");
}

TEST_F(RequirementFixture, RequirementThatNeverSawTheTouchesDoesNotHoldBack)
{
    // The required recogniser sits on another view: it never followed these touches.
    auto other = std::make_shared<View>(Rect(0, 0, 10, 10));
    window->addSubview(other);
    auto elsewhere = std::make_shared<TapGestureRecognizer>();
    elsewhere->setNumberOfTapsRequired(2);
    other->addGestureRecognizer(elsewhere);
    single->requireGestureRecognizerToFail(elsewhere);
    // The point is outside the 10 x 10 view, so its recogniser gets no touch and has nothing to
    // fail on. If the requirement still counted, the log read next would be empty.
    tapAt(Point(200, 200), 10);
    EXPECT_EQ(log, std::vector<std::string>{"single"});
}

TEST_F(RequirementFixture, PanWaitingForALongPressFailsWhenThePressIsRecognised)
{
    target->removeGestureRecognizer(single.get());
    target->removeGestureRecognizer(twice.get());
    auto press = std::make_shared<LongPressGestureRecognizer>([this](GestureRecognizer& r) {
        if (r.state() == GestureState::Began)
            log.push_back("press");
    });
    press->setMinimumPressDuration(0.05);
    auto pan = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& r) {
        if (r.state() == GestureState::Began)
            log.push_back("pan");
    });
    pan->requireGestureRecognizerToFail(press);
    // Both may run together, so only the requirement can keep the pan back.
    pan->shouldRecognizeSimultaneouslyHandler = [](GestureRecognizer*, GestureRecognizer*) { return true; };
    target->addGestureRecognizer(press);
    target->addGestureRecognizer(pan);

    int id = Screen::main().touchDown(Point(100, 100), 10);
    // The finger rests until the press has begun, because the order decides the outcome: the pan
    // must find its requirement already recognised when the movement starts.
    ASSERT_TRUE(test::waitUntil([&] { return !log.empty(); }, 2000));
    Screen::main().touchMove(id, Point(100, 104), 10.5); // within the press's allowance
    Screen::main().touchMove(id, Point(100, 112), 10.6); // a pan's worth, past the allowance
    Screen::main().touchUp(id, Point(100, 112), 10.7);
    EXPECT_EQ(log, std::vector<std::string>{"press"});
}

// A custom recogniser that begins as soon as a finger is down and ends when it lifts, watching touches
// alongside the views' own gestures; `polite` answers NO to both arbitration questions.
class Watcher : public GestureRecognizer {
public:
    explicit Watcher(bool polite) : m_polite(polite) {}
    // One flag answers both questions: when polite is set, the watcher neither stops other
    // recognisers nor is stopped by them.
    bool canPreventGestureRecognizer(const GestureRecognizer*) const override { return !m_polite; }
    bool canBePreventedByGestureRecognizer(const GestureRecognizer*) const override { return !m_polite; }
    // Beginning on touch down puts the watcher ahead of a pan, which needs movement first, so its
    // answer about preventing others decides whether the pan can run.
    void touchesBegan(const TouchSet&, const Event*) override { setState(GestureState::Began); }
    void touchesEnded(const TouchSet&, const Event*) override { setState(GestureState::Ended); }
    void touchesCancelled(const TouchSet&, const Event*) override { setState(GestureState::Cancelled); }

private:
    bool m_polite;
};

class ArbitrationTest : public RequirementFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ArbitrationTest, ARecogniserThatCannotPreventLetsTheScrollViewPan)
{
    const bool polite = GetParam();
    target->removeGestureRecognizer(single.get());
    target->removeGestureRecognizer(twice.get());
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    scroll->setContentSize(Size(320, 2000));
    target->addSubview(scroll);
    std::vector<GestureState> watched;
    auto watcher = std::make_shared<Watcher>(polite);
    watcher->setCancelsTouchesInView(false);
    watcher->addTarget([&](GestureRecognizer& r) { watched.push_back(r.state()); });
    target->addGestureRecognizer(watcher);

    int id = Screen::main().touchDown(Point(160, 220), 10);
    // Five steps of 20 points carry the finger from y = 220 up to 120. The bound of 50 checked
    // below leaves room for distance used up before the pan begins.
    for (int i = 1; i <= 5; ++i)
        Screen::main().touchMove(id, Point(160, 220 - 20 * i), 10 + 0.02 * i);
    Screen::main().touchUp(id, Point(160, 120), 10.2);
    scroll->stopScrolling();
    // The watcher sees the whole touch either way.
    EXPECT_EQ(watched, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
    // Only a recogniser that cannot prevent others leaves the pan free to scroll.
    if (polite)
        EXPECT_GT(scroll->contentOffset().y, 50);
    else
        EXPECT_EQ(scroll->contentOffset().y, 0);
}

INSTANTIATE_TEST_SUITE_P(Politeness, ArbitrationTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CannotPrevent" : "Default"; });

class PinchFixture : public RequirementFixture {};

TEST_F(PinchFixture, ScaleIsTheRatioOfFingerDistances)
{
    std::vector<double> scales;
    std::vector<GestureState> states;
    // Each callback adds to both vectors, so states[i] and scales[i] belong to the same moment.
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& r) {
        states.push_back(r.state());
        scales.push_back(static_cast<PinchGestureRecognizer&>(r).scale());
    });
    target->removeGestureRecognizer(single.get());
    target->removeGestureRecognizer(twice.get());
    target->addGestureRecognizer(pinch);
    // The starting distance of 100 points is the base of the scale: the first small move makes it
    // 103 and reports nothing, then 150 gives 1.5 and 200 gives 2.0.
    int a = Screen::main().touchDown(Point(100, 200), 10);
    int b = Screen::main().touchDown(Point(200, 200), 10);
    Screen::main().touchMove(a, Point(97, 200), 10.05); // within the hysteresis: nothing yet
    EXPECT_TRUE(states.empty());
    Screen::main().touchMove(a, Point(50, 200), 10.1);
    Screen::main().touchMove(b, Point(250, 200), 10.1);
    // Lifting one finger ends the pinch; the second lift adds no call, so the count stays at
    // three.
    Screen::main().touchUp(a, Point(50, 200), 10.2);
    Screen::main().touchUp(b, Point(250, 200), 10.2);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], GestureState::Began);
    EXPECT_EQ(states[1], GestureState::Changed);
    EXPECT_EQ(states[2], GestureState::Ended);
    EXPECT_NEAR(scales[0], 1.5, 1e-9);
    EXPECT_NEAR(scales[1], 2.0, 1e-9);
}

TEST_F(PinchFixture, OneFingerNeverPinches)
{
    int calls = 0;
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer&) { ++calls; });
    target->addGestureRecognizer(pinch);
    int a = Screen::main().touchDown(Point(100, 200), 10);
    Screen::main().touchMove(a, Point(10, 200), 10.1);
    Screen::main().touchUp(a, Point(10, 200), 10.2);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pinch->state(), GestureState::Possible);
}

// One stroke from the fixed start (160, 240) to end, lasting duration seconds. allowed is a bit
// mask, so directions can be joined with |.
struct SwipeCase {
    const char* name;
    Point end;
    double duration;
    unsigned allowed;
    bool recognised;
};

class SwipeTest : public RequirementFixture, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(SwipeTest, RecognisesQuickStraightStrokesInAllowedDirections)
{
    const SwipeCase& c = GetParam();
    target->removeGestureRecognizer(single.get());
    target->removeGestureRecognizer(twice.get());
    int fired = 0;
    auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++fired; });
    swipe->setDirection(c.allowed);
    target->addGestureRecognizer(swipe);
    const Point start(160, 240);
    int id = Screen::main().touchDown(start, 10);
    // Walks a straight line in four equal steps. LeftAllowed covers -60 in x over 0.2 s, so x is
    // 145, 130, 115 and 100, at 0.05 s intervals.
    for (int i = 1; i <= 4; ++i)
        Screen::main().touchMove(id, start + Point((c.end.x - start.x) * i / 4, (c.end.y - start.y) * i / 4),
                                 10 + c.duration * i / 4);
    Screen::main().touchUp(id, c.end, 10 + c.duration + 0.01);
    EXPECT_EQ(fired, c.recognised ? 1 : 0);
}

// Measured from the start, LeftAllowed runs 60 points left and 5 down, so a slight drift is
// accepted. WrongDirection repeats the RightAllowed stroke without right in the mask, TooShort
// covers 20 points, TooSlow takes 1.5 s, and Slanted goes 50 left and 50 down, a 45 degree line.
INSTANTIATE_TEST_SUITE_P(
    Strokes, SwipeTest,
    ::testing::Values(SwipeCase{"LeftAllowed", Point(100, 245), 0.2, SwipeDirectionLeft, true},
                      SwipeCase{"RightAllowed", Point(220, 240), 0.2, SwipeDirectionLeft | SwipeDirectionRight, true},
                      SwipeCase{"WrongDirection", Point(220, 240), 0.2, SwipeDirectionLeft, false},
                      SwipeCase{"TooShort", Point(140, 240), 0.2, SwipeDirectionLeft, false},
                      SwipeCase{"TooSlow", Point(100, 240), 1.5, SwipeDirectionLeft, false},
                      SwipeCase{"Slanted", Point(110, 290), 0.2, SwipeDirectionLeft, false},
                      SwipeCase{"Down", Point(160, 300), 0.2, SwipeDirectionDown, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
