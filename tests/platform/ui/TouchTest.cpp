// Hit testing, touch delivery through the responder chain, and gesture recognisers fed with synthesised
// touches.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

using namespace ui;

namespace {

// Builds small view trees in a window, drives them with synthetic touches or Qt mouse events
// through the one shared Screen, and checks who received what. Views that log their callbacks show
// delivery, while recogniser actions append states or bump counters that the tests compare
// afterwards. Because Screen::main() outlives each test, a test that shows an extra window or
// changes the status bar has to put it back before it ends. Tests involving timing run the event
// loop until a condition holds or a set interval has passed.
class TouchLog : public View {
public:
    using View::View;
    // Callback names in arrival order. Tests compare the whole sequence, so an extra, missing or
    // reordered callback fails.
    std::vector<std::string> events;
    Point lastLocation;
    int lastTapCount = 0;
    void touchesBegan(const TouchSet& t, const Event*) override { record("began", t); }
    void touchesMoved(const TouchSet& t, const Event*) override { record("moved", t); }
    void touchesEnded(const TouchSet& t, const Event*) override { record("ended", t); }
    void touchesCancelled(const TouchSet& t, const Event*) override { record("cancelled", t); }
    // All four overrides end here and none calls its base version. Only the first touch of the set
    // is read, so the set must not be empty, and each call overwrites the previous location and
    // tap count.
    void record(const std::string& what, const TouchSet& t)
    {
        events.push_back(what);
        lastLocation = t.front()->locationInView(this);
        lastTapCount = t.front()->tapCount();
    }
};

class TouchFixture : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so every test starts with an empty window.
    // Its origin is (0, 0), so screen points and window points are the same numbers.
    void SetUp() override
    {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    // Hidden windows get no touches, so this keeps one test's window from catching touches meant
    // for the next. It covers only this window; tests that show others hide them themselves.
    void TearDown() override { window->setHidden(true); }
    std::shared_ptr<Window> window;
};

TEST_F(TouchFixture, HitTestSkipsHiddenTransparentAndNonInteractiveViews)
{
    auto outer = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto inner = std::make_shared<View>(Rect(50, 50, 100, 100));
    window->addSubview(outer);
    outer->addSubview(inner);
    // In window coordinates inner covers 50 to 150 on both axes and outer 0 to 200. So (60, 60) is
    // in both and the deeper view wins, (10, 10) is in outer only, and (300, 300) is left to the
    // window.
    EXPECT_EQ(window->hitTest(Point(60, 60), nullptr), inner);
    EXPECT_EQ(window->hitTest(Point(10, 10), nullptr), outer);
    EXPECT_EQ(window->hitTest(Point(300, 300), nullptr), window);

    inner->setHidden(true);
    EXPECT_EQ(window->hitTest(Point(60, 60), nullptr), outer);
    inner->setHidden(false);
    inner->setAlpha(0.005);
    EXPECT_EQ(window->hitTest(Point(60, 60), nullptr), outer);
    inner->setAlpha(0.01); // the threshold itself still takes touches
    EXPECT_EQ(window->hitTest(Point(60, 60), nullptr), inner);
    // By now inner is visible and takes touches again, so the window as result shows that outer's
    // flag alone shuts out its children.
    outer->setUserInteractionEnabled(false); // blocks the whole subtree
    EXPECT_EQ(window->hitTest(Point(60, 60), nullptr), window);
}

TEST_F(TouchFixture, SubviewOutsideItsSuperviewsBoundsIsNotHitUnlessPointInsideSaysSo)
{
    class Generous : public View {
    public:
        using View::View;
        // The point arrives in the view's own coordinates. The rectangle runs from -50 to 150,
        // which is 50 points beyond the 100-point bounds on each side.
        bool pointInside(Point p, const Event*) const override { return Rect(-50, -50, 200, 200).contains(p); }
    };
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto overhang = std::make_shared<View>(Rect(80, 80, 60, 60)); // drawn outside (no clipping) ...
    window->addSubview(parent);
    parent->addSubview(overhang);
    // The overhang spans 80 to 140 but its parent stops at 100. (120, 120) is inside the child and
    // outside the parent, and the parent's refusal keeps its children from being asked; (90, 90)
    // is inside both.
    EXPECT_EQ(window->hitTest(Point(120, 120), nullptr), window); // ... but not touchable there
    EXPECT_EQ(window->hitTest(Point(90, 90), nullptr), overhang);

    auto generous = std::make_shared<Generous>(Rect(200, 200, 100, 100));
    window->addSubview(generous);
    // With the view at (200, 200), the point becomes (-40, -40): outside its bounds but inside the
    // widened rectangle.
    EXPECT_EQ(window->hitTest(Point(160, 160), nullptr), generous);
}

TEST_F(TouchFixture, TouchesGoToTheDeepestViewAndUpTheResponderChain)
{
    auto outer = std::make_shared<TouchLog>(Rect(10, 10, 200, 200));
    auto plain = std::make_shared<View>(Rect(20, 20, 50, 50)); // does not handle touches itself
    window->addSubview(outer);
    outer->addSubview(plain);
    // Plain sits at (20, 20) inside outer, so it covers 30 to 80 in the window and is the view
    // hit. The log on outer fills only because the touch is passed up from there.
    int id = Screen::main().touchDown(Point(35, 40));
    Screen::main().touchMove(id, Point(36, 41));
    Screen::main().touchUp(id, Point(37, 42));
    EXPECT_EQ(outer->events, (std::vector<std::string>{"began", "moved", "ended"}));
    // (37, 42) less outer's origin (10, 10) gives (27, 32). Relative to plain, the view actually
    // hit, it would be (7, 12).
    EXPECT_EQ(outer->lastLocation, Point(27, 32)); // in outer's coordinates
}

TEST_F(TouchFixture, SeveralTouchesAtOnceEachGoToTheirOwnView)
{
    auto left = std::make_shared<TouchLog>(Rect(0, 0, 100, 100));
    auto right = std::make_shared<TouchLog>(Rect(200, 0, 100, 100));
    window->addSubview(left);
    window->addSubview(right);
    int a = Screen::main().touchDown(Point(50, 50));
    int b = Screen::main().touchDown(Point(250, 50));
    // The two touches are interleaved and finish differently, one lifted and one cancelled, so a
    // mix-up between their ids would show in the logs.
    Screen::main().touchMove(a, Point(60, 50));
    Screen::main().touchUp(b, Point(250, 50));
    Screen::main().touchCancel(a);
    EXPECT_EQ(left->events, (std::vector<std::string>{"began", "moved", "cancelled"}));
    EXPECT_EQ(right->events, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(TouchFixture, SecondQuickTapCountsTwo)
{
    auto v = std::make_shared<TouchLog>(Rect(200, 400, 100, 50));
    window->addSubview(v);
    Screen::main().tap(Point(250, 420)); // far from earlier touches
    EXPECT_EQ(v->lastTapCount, 1);
    // No wait and only 2 points of distance, so this tap continues the first one's count instead
    // of starting again at 1.
    Screen::main().tap(Point(252, 420));
    EXPECT_EQ(v->lastTapCount, 2);
}

TEST_F(TouchFixture, TouchesOnHiddenWindowsAreNotDelivered)
{
    auto top = std::make_shared<Window>(Rect(0, 0, 320, 480));
    top->setWindowLevel(WindowLevelAlert);
    auto topView = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
    top->addSubview(topView);
    auto below = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
    window->addSubview(below);
    top->setHidden(false);
    Screen::main().tap(Point(5, 50));
    // One tap gives two callbacks, began and ended, hence the 2 here and in the later counts.
    EXPECT_EQ(topView->events.size(), 2u); // the higher level wins
    EXPECT_TRUE(below->events.empty());
    top->setHidden(true);
    // Same point as before, so the only difference is that the top window is now hidden.
    Screen::main().tap(Point(5, 50));
    EXPECT_EQ(below->events.size(), 2u);
}

TEST_F(TouchFixture, StatusBarTakesTouchesAboveNormalWindowsAndScrollsTheOneScrollViewToTop)
{
    auto under = std::make_shared<TouchLog>(Rect(0, 0, 320, 100));
    window->addSubview(under);
    auto scroll = std::make_shared<ScrollView>(Rect(0, 100, 320, 300));
    scroll->setContentSize(Size(320, 2000));
    scroll->setContentOffset(Point(0, 500));
    window->addSubview(scroll);
    // (100, 10) lies inside the view called under, so an empty log there means something above the
    // window took the touch.
    Screen::main().tap(Point(100, 10));
    EXPECT_TRUE(under->events.empty()); // the status bar took it
    // The offset is polled while events run, since it need not reach 0 within the tap call itself.
    // ASSERT stops the test here because the steps below rely on this scroll being over.
    ASSERT_TRUE(test::waitUntil([&] { return scroll->contentOffset().y == 0; }, 3000));

    // With two candidates neither scrolls.
    auto other = std::make_shared<ScrollView>(Rect(0, 400, 320, 80));
    other->setContentSize(Size(320, 1000));
    window->addSubview(other);
    // Moved away from the top again so that there is something to scroll back.
    scroll->setContentOffset(Point(0, 500));
    EXPECT_FALSE(Screen::main().statusBarTapped());
    // Opting one view out leaves a single candidate, which turns the result from false to true.
    other->setScrollsToTop(false);
    EXPECT_TRUE(Screen::main().statusBarTapped());

    // Hidden status bar: the window gets the touch.
    Screen::main().setStatusBarHidden(true);
    Screen::main().tap(Point(100, 10));
    // The status bar belongs to the shared screen, so it is shown again for the tests that follow.
    Screen::main().setStatusBarHidden(false);
    EXPECT_EQ(under->events.size(), 2u);
}

TEST_F(TouchFixture, WindowSendEventCanBeOverridden)
{
    class Spy : public Window {
    public:
        using Window::Window;
        int events = 0;
        void sendEvent(const Event& e) override
        {
            ++events;
            // The base version does the delivery to views. Without this call the events would be
            // counted but v would receive nothing.
            Window::sendEvent(e);
        }
    };
    auto spy = std::make_shared<Spy>(Rect(0, 0, 320, 480));
    // The tap at y = 10 falls where the status bar takes touches from normal windows, so the spy
    // needs this higher level to receive it.
    spy->setWindowLevel(WindowLevelStatusBar);
    auto v = std::make_shared<TouchLog>(Rect(0, 0, 100, 100));
    spy->addSubview(v);
    spy->setHidden(false);
    Screen::main().tap(Point(10, 10));
    // The window gets one event for the finger going down and one for it lifting.
    EXPECT_EQ(spy->events, 2);
    EXPECT_EQ(v->events.size(), 2u);
    // TearDown hides only the fixture's window, so this one has to be hidden here.
    spy->setHidden(true);
}

// ---- gestures ---------------------------------------------------------------------------------------------

TEST_F(TouchFixture, TapRecognisesAndRespectsShouldReceiveTouch)
{
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    window->addSubview(v);
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        EXPECT_EQ(r.state(), GestureState::Recognized);
        ++taps;
    });
    v->addGestureRecognizer(tap);
    Screen::main().tap(Point(10, 30));
    EXPECT_EQ(taps, 1);
    // Recognized is visible only while the action runs; once tap() has returned, the state is
    // already back to Possible.
    EXPECT_EQ(tap->state(), GestureState::Possible); // reset for the next gesture

    // Accepts touches right of x = 50 only: the tap at x = 10 is refused and the one at x = 70
    // goes through. The view starts at the window's origin, so its x values match the window's.
    tap->shouldReceiveTouchHandler = [](GestureRecognizer*, const Touch& t) {
        return t.locationInView(nullptr).x > 50;
    };
    Screen::main().tap(Point(10, 60));
    EXPECT_EQ(taps, 1);
    test::runEventsFor(400); // let the tap-count window pass
    Screen::main().tap(Point(70, 60));
    EXPECT_EQ(taps, 2);
}

TEST_F(TouchFixture, TapFailsWhenTheFingerMovesAndDoubleTapNeedsTwoTaps)
{
    auto v = std::make_shared<View>(Rect(0, 0, 200, 200));
    window->addSubview(v);
    int singles = 0, doubles = 0;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    v->addGestureRecognizer(single);
    int id = Screen::main().touchDown(Point(50, 50));
    // A sideways move of 20 points is more than a tap allows, so lifting the finger does not count
    // as one.
    Screen::main().touchMove(id, Point(70, 50));
    Screen::main().touchUp(id, Point(70, 50));
    EXPECT_EQ(singles, 0);

    // Taken off so that the double-tap recogniser is tested alone on the same view.
    v->removeGestureRecognizer(single.get());
    auto dbl = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
    dbl->setNumberOfTapsRequired(2);
    v->addGestureRecognizer(dbl);
    Screen::main().tap(Point(50, 50));
    EXPECT_EQ(doubles, 0);
    Screen::main().tap(Point(51, 50));
    EXPECT_EQ(doubles, 1);
    // A lone tap fails after the interval and leaves the recogniser ready again.
    Screen::main().tap(Point(150, 150));
    ASSERT_TRUE(test::waitUntil([&] { return dbl->state() == GestureState::Possible; }, 2000));
    // Waits long enough that the tap before and the tap after cannot pair up. Both land on the
    // same point, so only the time between them keeps the count at 1.
    test::runEventsFor(450);
    Screen::main().tap(Point(150, 150));
    EXPECT_EQ(doubles, 1);
}

TEST_F(TouchFixture, LongPressBeginsAfterTheMinimumDurationAndEndsOnRelease)
{
    auto v = std::make_shared<TouchLog>(Rect(0, 0, 100, 100));
    window->addSubview(v);
    std::vector<GestureState> states;
    auto press = std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& r) { states.push_back(r.state()); });
    // Kept short because the test waits in real time for the press to begin.
    press->setMinimumPressDuration(0.05);
    v->addGestureRecognizer(press);

    int id = Screen::main().touchDown(Point(20, 20));
    // No touch is sent during this wait, so the recogniser has to begin by itself from elapsed
    // time while the event loop runs.
    ASSERT_TRUE(test::waitUntil([&] { return !states.empty(); }, 2000));
    EXPECT_EQ(states.front(), GestureState::Began);
    // Once the press has begun, moving 5 points reports Changed and does not make it fail.
    Screen::main().touchMove(id, Point(25, 20));
    Screen::main().touchUp(id, Point(25, 20));
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
    // The view saw the touch begin, then lost it to the recogniser.
    EXPECT_EQ(v->events, (std::vector<std::string>{"began", "cancelled"}));

    // Released early: the press fails and the view gets the whole touch.
    states.clear();
    v->events.clear();
    // Far longer than a tap lasts, so the finger is up before the press can begin.
    press->setMinimumPressDuration(5);
    Screen::main().tap(Point(20, 20));
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(v->events, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(TouchFixture, PanReportsTranslationAndVelocity)
{
    auto v = std::make_shared<View>(Rect(0, 0, 300, 300));
    window->addSubview(v);
    std::vector<GestureState> states;
    Point translation, velocity;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        states.push_back(r.state());
        auto& p = static_cast<PanGestureRecognizer&>(r);
        translation = p.translationInView(v.get());
        velocity = p.velocityInView(v.get());
    });
    v->addGestureRecognizer(pan);
    // Explicit times in seconds make the velocity independent of how fast the test runs.
    int id = Screen::main().touchDown(Point(100, 100), 10.0);
    Screen::main().touchMove(id, Point(105, 100), 10.01); // within the hysteresis
    EXPECT_TRUE(states.empty());
    Screen::main().touchMove(id, Point(120, 100), 10.02);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], GestureState::Began);
    // Measured from where the finger went down, 120 - 100 = 20, so the 5 points moved before the
    // pan began are included.
    EXPECT_EQ(translation, Point(20, 0));
    Screen::main().touchMove(id, Point(140, 90), 10.04);
    EXPECT_EQ(translation, Point(40, -10));
    // Averaged over the last 0.1 s of movement: 40 and -10 points in 0.04 s.
    EXPECT_NEAR(velocity.x, 1000, 1);
    EXPECT_NEAR(velocity.y, -250, 1);
    // Makes the current position the new zero. The next move, from x = 140 to 150, then reports 10
    // instead of the 50 counted from the start.
    pan->setTranslation(Point(0, 0), v.get());
    Screen::main().touchMove(id, Point(150, 90), 10.05);
    EXPECT_EQ(translation, Point(10, 0));
    Screen::main().touchUp(id, Point(150, 90), 10.06);
    // The two Changed entries come from the moves at 10.04 and 10.05; setting the translation did
    // not trigger the action.
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Changed,
                                                 GestureState::Ended}));
}

class AllowBoth : public GestureRecognizerDelegate {
public:
    // Says yes to any pair, whichever recogniser is asking.
    bool shouldRecognizeSimultaneously(GestureRecognizer*, GestureRecognizer*) override { return true; }
};

TEST_F(TouchFixture, OnlyOneOfTwoPansBeginsUnlessSimultaneousIsAllowed)
{
    auto outer = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto inner = std::make_shared<View>(Rect(0, 0, 200, 200));
    window->addSubview(outer);
    outer->addSubview(inner);
    int innerBegan = 0, outerBegan = 0;
    auto innerPan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        // The comparison adds 1 for Began and 0 for other states, so this counts pans that start,
        // not action calls.
        innerBegan += r.state() == GestureState::Began;
    });
    auto outerPan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        outerBegan += r.state() == GestureState::Began;
    });
    inner->addGestureRecognizer(innerPan);
    outer->addGestureRecognizer(outerPan);
    auto drag = [] {
        int id = Screen::main().touchDown(Point(50, 50));
        // A first move of 30 points is enough to start a pan, and the whole drag stays inside both
        // views.
        Screen::main().touchMove(id, Point(80, 50));
        Screen::main().touchMove(id, Point(90, 50));
        Screen::main().touchUp(id, Point(90, 50));
    };
    drag();
    EXPECT_EQ(innerBegan + outerBegan, 1);
    EXPECT_EQ(innerBegan, 1); // the deeper view's recogniser gets the touches first

    auto delegate = std::make_shared<AllowBoth>();
    // Only the outer pan gets the delegate, so a yes from one side is enough for both to begin.
    outerPan->setDelegate(delegate);
    innerBegan = outerBegan = 0;
    drag();
    EXPECT_EQ(innerBegan, 1);
    EXPECT_EQ(outerBegan, 1);
}

TEST_F(TouchFixture, RecogniserThatDoesNotCancelTouchesLeavesThemToTheView)
{
    auto v = std::make_shared<TouchLog>(Rect(0, 0, 300, 300));
    window->addSubview(v);
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->setCancelsTouchesInView(false);
    v->addGestureRecognizer(pan);
    int id = Screen::main().touchDown(Point(10, 30));
    // A single 50-point move starts the pan. With cancelling off the view still sees it as moved;
    // in the second run the same move arrives as cancelled and the later release is not delivered.
    Screen::main().touchMove(id, Point(60, 30));
    Screen::main().touchUp(id, Point(60, 30));
    EXPECT_EQ(v->events, (std::vector<std::string>{"began", "moved", "ended"}));

    v->events.clear();
    pan->setCancelsTouchesInView(true);
    id = Screen::main().touchDown(Point(10, 30));
    Screen::main().touchMove(id, Point(60, 30));
    Screen::main().touchUp(id, Point(60, 30));
    EXPECT_EQ(v->events, (std::vector<std::string>{"began", "cancelled"}));
}

} // namespace

namespace {

// The screen widget: Qt's mouse events become touches, and painting shows the windows.
TEST_F(TouchFixture, ScreenWidgetTurnsMouseEventsIntoTouchesAndPaintsTheWindows)
{
    auto v = std::make_shared<TouchLog>(Rect(10, 10, 100, 100));
    v->setBackgroundColor(Color::red());
    window->addSubview(v);
    QWidget* widget = Screen::main().widget();
    // Mouse positions are in widget units and views use points, so coordinates are multiplied by
    // the scale on the way in and the expected locations stay the same at any scale.
    const double s = Screen::main().scale();
    EXPECT_EQ(widget->size(), QSize(int(320 * s), int(480 * s)));

    QPointF at(20 * s, 30 * s), moved(25 * s, 30 * s);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Qt takes the button that caused the event and then the buttons held. A move has no causing
    // button but the left one is still down; in the release it is the cause and no longer held.
    QMouseEvent move(QEvent::MouseMove, moved, widget->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, moved, widget->mapToGlobal(moved), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent handles each event before returning, so stack objects are fine here and the log is
    // complete when it is checked.
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &move);
    QCoreApplication::sendEvent(widget, &release);
    EXPECT_EQ(v->events, (std::vector<std::string>{"began", "moved", "ended"}));
    // The release at (25, 30) less the view's origin (10, 10).
    EXPECT_EQ(v->lastLocation, Point(15, 20));

    QImage grabbed = widget->grab().toImage();
    // (50, 50) is well inside the red view, which covers 10 to 110, and the comparison allows a
    // small difference per channel.
    EXPECT_TRUE(uitest::near(grabbed.pixelColor(int(50 * s), int(50 * s)), Qt::red));
}

} // namespace
