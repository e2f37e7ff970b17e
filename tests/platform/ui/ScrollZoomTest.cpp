// Scroll indicators (where they sit, their styles on screen, shown while scrolling and faded after, the flash)
// and the zooming scroll view (limits, zoom scale from code and to a rect, pinches from two synthesised touches,
// the delegate's zoom calls and the content size following the zoom).
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace ui;

namespace {

// Checks a ScrollView's indicators and zooming inside a visible window, through reported values,
// delegate calls and pixels of a screen snapshot. The fixture supplies a 320 by 400 scroll view
// and leaves content size, zoom limits and delegate to the tests. Zoom tests call makeZoomable,
// which attaches the delegate that names the view to scale and logs the calls coming back.
// Indicator tests first move the content or flash the indicators, because until then the frame is
// empty and nothing is drawn. Fades and animated zooms run in real time, so those tests wait with
// a time limit.
class ZoomDelegate : public ScrollViewDelegate {
public:
    // Null until makeZoomable fills it; the scroll view is given this view to scale.
    ViewPtr zoomView;
    std::vector<std::string> calls;
    double endScale = 0;
    ViewPtr viewForZoomingInScrollView(ScrollView*) override { return zoomView; }
    void scrollViewWillBeginZooming(ScrollView*, View* v) override
    {
        // The view handed in is compared by identity, and a mismatch is logged under another name,
        // so the tests' comparison of the whole call list fails on a wrong view.
        calls.push_back(v == zoomView.get() ? "willBeginZooming" : "willBeginZooming:wrong view");
    }
    void scrollViewDidZoom(ScrollView*) override
    {
        // Consecutive didZoom calls are folded into one entry. An animated zoom or a pinch may
        // report any number of steps, and the expected lists must not depend on how many; a
        // didZoom after some other call is still logged anew.
        if (calls.empty() || calls.back() != "didZoom")
            calls.push_back("didZoom");
    }
    void scrollViewDidEndZooming(ScrollView*, View* v, double scale) override
    {
        calls.push_back(v == zoomView.get() ? "didEndZooming" : "didEndZooming:wrong view");
        endScale = scale;
    }
};

// Common ground for the indicator and zoom tests. The delegate exists from construction but is
// connected only by makeZoomable, so the other tests run with a scroll view that has no view for
// zooming.
class ScrollZoomFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
        // White under everything gives the pixel tests a known background to compare with.
        scroll->setBackgroundColor(Color::whiteColor());
        window->addSubview(scroll);
    }
    void TearDown() override
    {
        window->setHidden(true);
        Animations::setCompletesImmediately(false);
    }
    // Sets up zooming of a 320x400 image-like view between `min` and `max`.
    void makeZoomable(double min, double max)
    {
        // The view is as large as the scroll view's own bounds, so at scale 1 the content fits
        // exactly and the offset is zero. That makes the expected offsets after a zoom simple to
        // work out.
        delegate->zoomView = std::make_shared<View>(Rect(0, 0, 320, 400));
        scroll->addSubview(delegate->zoomView);
        scroll->setContentSize(Size(320, 400));
        scroll->setDelegate(delegate);
        // The minimum goes first: setting a minimum above the current maximum raises the maximum
        // with it, and the next line then puts the maximum where the test wants it.
        scroll->setMinimumZoomScale(min);
        scroll->setMaximumZoomScale(max);
    }
    // Takes a point on the screen, not in the scroll view. The window sits at (0, 0), so window
    // coordinates can be passed directly. Each call takes a new snapshot, so two calls can compare
    // the screen before and after a change.
    QColor pixelAt(Point p)
    {
        QImage shot = Screen::main().snapshot();
        double s = Screen::main().scale();
        // The snapshot is in pixels while the argument is in points: at a scale of 2, (316, 50)
        // reads pixel (632, 100).
        return shot.pixelColor(int(p.x * s), int(p.y * s));
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<ZoomDelegate> delegate = std::make_shared<ZoomDelegate>();
};

// ---- indicators ---------------------------------------------------------------------------------------------

TEST_F(ScrollZoomFixture, IndicatorsHiddenUntilTheContentMoves)
{
    // Four times the height of the view, so there is something to scroll vertically, but no wider
    // than the view.
    scroll->setContentSize(Size(320, 1600));
    EXPECT_EQ(scroll->scrollIndicatorAlpha(), 0);
    EXPECT_TRUE(scroll->verticalScrollIndicatorFrame().isEmpty());
    // A plain offset change from code, without a touch or an animation, is enough to bring the
    // indicators up at full strength.
    scroll->setContentOffset(Point(0, 600));
    EXPECT_EQ(scroll->scrollIndicatorAlpha(), 1);
    EXPECT_FALSE(scroll->verticalScrollIndicatorFrame().isEmpty());
    // Content as wide as the view: no horizontal indicator.
    EXPECT_TRUE(scroll->horizontalScrollIndicatorFrame().isEmpty());
    // Then they fade out.
    ASSERT_TRUE(test::waitUntil([&] { return scroll->scrollIndicatorAlpha() == 0; }, 2000));
    // Once faded out, the frame is reported as empty again, just as before the first movement.
    EXPECT_TRUE(scroll->verticalScrollIndicatorFrame().isEmpty());
}

TEST_F(ScrollZoomFixture, IndicatorsStayWhileTheFingerHoldsTheContentAndFadeAfterRelease)
{
    scroll->setContentSize(Size(320, 1600));
    // The touch times start from the animation clock here, because the test really waits between
    // the last move and the release, and the release is stamped with the time then reached. Fixed
    // times would not match that wait.
    const double start = Animations::now();
    int id = Screen::main().touchDown(Point(160, 300), start);
    Screen::main().touchMove(id, Point(160, 250), start + 0.05);
    Screen::main().touchMove(id, Point(160, 200), start + 0.1);
    // If the moves had not started a drag, the checks below would say nothing about a finger
    // holding the content.
    ASSERT_TRUE(scroll->isDragging());
    // Held still longer than the linger and the fade together: still fully shown.
    const double held = ScrollView::kIndicatorLingerDuration + ScrollView::kIndicatorFadeDuration + 0.1;
    // The durations are in seconds and the event loop is spun for milliseconds; the extra 0.1 s
    // puts the check clearly past the point where an unheld indicator would be gone.
    test::spinEventLoop(int(held * 1000));
    EXPECT_EQ(scroll->scrollIndicatorAlpha(), 1);
    Screen::main().touchUp(id, Point(160, 200), Animations::now());
    // Ends any movement left over from the release, so that the wait below has to cover just the
    // linger and the fade.
    scroll->stopScrolling();
    ASSERT_TRUE(test::waitUntil([&] { return scroll->scrollIndicatorAlpha() == 0; }, 2000));
}

struct IndicatorCase {
    const char* name;
    double offsetY;
    EdgeInsets indicatorInsets;
    Rect expected; // in bounds coordinates, relative to the offset
};

class IndicatorPlacementTest : public ScrollZoomFixture, public ::testing::WithParamInterface<IndicatorCase> {};

// The thumb moves over the track less its own length, in proportion to the offset. For "Middle",
// the offset 600 is half of the scrollable 1600 - 400 = 1200, so the thumb lies half of 395 -
// 98.75 = 296.25 below the track's start, at 2.5 + 148.125 = 150.625.
TEST_P(IndicatorPlacementTest, LengthIsTheVisibleShareAndPositionTheScrolledShare)
{
    const IndicatorCase& c = GetParam();
    scroll->setContentSize(Size(320, 1600));
    scroll->setScrollIndicatorInsets(c.indicatorInsets);
    // The flash is needed for the cases with offset 0: setting the offset to the value it already
    // has moves nothing, and an indicator that is not shown reports an empty frame.
    scroll->flashScrollIndicators();
    scroll->setContentOffset(Point(0, c.offsetY));
    Rect r = scroll->verticalScrollIndicatorFrame();
    // The thumb is 2.5 wide and 2.5 from the right edge, so it starts at 320 - 5 = 315; the right
    // inset of 10 in "Insets" moves it to 305.
    EXPECT_NEAR(r.minX(), c.expected.minX(), 0.01);
    // Bounds coordinates travel with the content, so the offset is taken off to get the place on
    // the view. For "Bottom" the frame starts at 1498.75, which less 1200 gives 298.75.
    EXPECT_NEAR(r.minY() - c.offsetY, c.expected.minY(), 0.01);
    EXPECT_NEAR(r.width(), c.expected.width(), 0.01);
    EXPECT_NEAR(r.height(), c.expected.height(), 0.01);
}

// Track: from 2.5 to 397.5 (395 points) less the insets; length = track x 400 / 1600.
INSTANTIATE_TEST_SUITE_P(
    Places, IndicatorPlacementTest,
    ::testing::Values(IndicatorCase{"Top", 0, EdgeInsets(), Rect(315, 2.5, 2.5, 98.75)},
                      IndicatorCase{"Bottom", 1200, EdgeInsets(), Rect(315, 397.5 - 98.75, 2.5, 98.75)},
                      IndicatorCase{"Middle", 600, EdgeInsets(), Rect(315, 2.5 + 296.25 / 2, 2.5, 98.75)},
                      IndicatorCase{"Insets", 0, EdgeInsets(40, 0, 60, 10), Rect(305, 42.5, 2.5, 73.75)},
                      // Pulled 50 points past the top: shortened by as much, at the top of the track.
                      IndicatorCase{"RubberBandTop", -50, EdgeInsets(), Rect(315, 2.5, 2.5, 48.75)}),
    [](const auto& info) { return std::string(info.param.name); });

struct IndicatorStyleCase {
    const char* name;
    ScrollIndicatorStyle style;
    Color background;
    bool lighter; // the indicator is lighter than the background under it
};

class IndicatorStyleTest : public ScrollZoomFixture, public ::testing::WithParamInterface<IndicatorStyleCase> {};

TEST_P(IndicatorStyleTest, DrawnAboveTheContentInItsStyle)
{
    const IndicatorStyleCase& c = GetParam();
    scroll->setBackgroundColor(c.background);
    // Content that covers the whole scroll view: the indicator must show above it.
    auto content = std::make_shared<View>(Rect(0, 0, 320, 1600));
    // The content has the same colour as the scroll view, so the pixel beside the indicator has
    // one expected value.
    content->setBackgroundColor(c.background);
    scroll->addSubview(content);
    scroll->setContentSize(Size(320, 1600));
    scroll->setIndicatorStyle(c.style);
    scroll->flashScrollIndicators();
    Rect r = scroll->verticalScrollIndicatorFrame();
    ASSERT_FALSE(r.isEmpty());
    // The frame is in the scroll view's bounds coordinates and the snapshot covers the screen, so
    // the centre is converted before it is read.
    Point mid = scroll->convertPointToView(r.center(), nullptr);
    QColor onIndicator = pixelAt(mid);
    // The indicator is only 2.5 points wide, so 20 points to the left is well clear of it.
    QColor beside = pixelAt(Point(mid.x - 20, mid.y));
    // Confirms that the reference pixel really is plain background; otherwise the difference below
    // would not be due to the indicator.
    EXPECT_TRUE(uitest::near(beside, c.background.toQt(), 2)) << uitest::describe(beside);
    // Only the direction and a minimum contrast are checked, not an exact shade: positive means
    // the indicator is lighter than what lies beside it.
    const int delta = onIndicator.lightness() - beside.lightness();
    if (c.lighter)
        EXPECT_GT(delta, 30) << uitest::describe(onIndicator);
    else
        EXPECT_LT(delta, -30) << uitest::describe(onIndicator);
}

INSTANTIATE_TEST_SUITE_P(Styles, IndicatorStyleTest,
                         ::testing::Values(IndicatorStyleCase{"DefaultOnWhite", ScrollIndicatorStyle::Default,
                                                     Color::whiteColor(), false},
                                           IndicatorStyleCase{"BlackOnWhite", ScrollIndicatorStyle::Black,
                                                     Color::whiteColor(), false},
                                           IndicatorStyleCase{"WhiteOnBlack", ScrollIndicatorStyle::White,
                                                     Color::black(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollZoomFixture, FlashShowsTheIndicatorsOnScreenThenTheyFade)
{
    scroll->setContentSize(Size(320, 1600));
    scroll->setIndicatorStyle(ScrollIndicatorStyle::Black);
    // Inside the vertical indicator at offset 0, which covers x from 315 to 317.5 and y from 2.5
    // to 101.25 for this content size.
    Point mid(316, 50);
    QColor before = pixelAt(mid);
    scroll->flashScrollIndicators();
    EXPECT_TRUE(scroll->isFlashingScrollIndicators());
    QColor during = pixelAt(mid);
    // The background is white, with a lightness of 255, so the indicator has to come out darker
    // than 195.
    EXPECT_LT(during.lightness(), before.lightness() - 60) << uitest::describe(during);
    // Still fully shown a moment later, while the flash lasts.
    EXPECT_EQ(scroll->scrollIndicatorAlpha(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return scroll->scrollIndicatorAlpha() == 0; }, 3000));
    EXPECT_TRUE(uitest::near(pixelAt(mid), before, 2));
}

TEST_F(ScrollZoomFixture, SubclassWithIndicatorsOfItsOwnGetsNoneDrawn)
{
    class OwnIndicators : public ScrollView {
    public:
        using ScrollView::ScrollView;
        bool drawsScrollIndicators() const override { return false; }
    };
    // The fixture's own scroll view is taken out so that the pixel read below belongs to the
    // subclass instance alone.
    scroll->removeFromSuperview();
    auto own = std::make_shared<OwnIndicators>(Rect(0, 0, 320, 400));
    own->setBackgroundColor(Color::whiteColor());
    own->setContentSize(Size(320, 1600));
    own->setIndicatorStyle(ScrollIndicatorStyle::Black);
    window->addSubview(own);
    own->flashScrollIndicators();
    EXPECT_FALSE(own->verticalScrollIndicatorFrame().isEmpty()); // still reported for the subclass's own use
    // The same point at which the flash test finds a dark pixel for an ordinary scroll view, so
    // white here means that nothing was drawn.
    EXPECT_TRUE(uitest::near(pixelAt(Point(316, 50)), Qt::white, 2)) << uitest::describe(pixelAt(Point(316, 50)));
}

TEST_F(ScrollZoomFixture, HiddenIndicatorsAreNotDrawn)
{
    // Wider than the view as well, so that a horizontal indicator is due while the vertical one is
    // switched off.
    scroll->setContentSize(Size(640, 1600));
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->flashScrollIndicators();
    EXPECT_TRUE(scroll->verticalScrollIndicatorFrame().isEmpty());
    Rect h = scroll->horizontalScrollIndicatorFrame();
    ASSERT_FALSE(h.isEmpty());
    EXPECT_NEAR(h.maxY(), 400 - ScrollView::kIndicatorMargin, 0.01);
    // Alone on its edge, it runs the full width less the margins.
    EXPECT_NEAR(h.width(), (320 - 2 * ScrollView::kIndicatorMargin) / 2, 0.01);
}

// ---- zooming ------------------------------------------------------------------------------------------------

TEST_F(ScrollZoomFixture, ZoomScaleClampsScalesTheViewAndTheContentSize)
{
    makeZoomable(0.5, 3);
    scroll->setZoomScale(2);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(delegate->zoomView->frame(), Rect(0, 0, 640, 800));
    // The zoom shows in the frame and not in the bounds, so the view's own coordinates are
    // unaffected by the scale.
    EXPECT_EQ(delegate->zoomView->bounds().size, Size(320, 400)); // the view keeps its own size
    EXPECT_EQ(scroll->contentSize(), Size(640, 800));
    // The visible centre stays: (160, 200) at 1 is (320, 400) at 2.
    EXPECT_EQ(scroll->contentOffset(), Point(160, 200));
    // A change from code without animation reports neither a beginning nor an end of zooming.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"didZoom"});

    scroll->setZoomScale(10);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
    scroll->setZoomScale(0.1);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.5);
    EXPECT_EQ(scroll->contentSize(), Size(160, 200));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0)); // content smaller than the view sits at the origin
}

// The limits would allow a scale of 2, but no delegate is attached, so both the scale and the
// content size must stay as they were.
TEST_F(ScrollZoomFixture, WithoutAViewForZoomingNothingZooms)
{
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(4);
    scroll->setContentSize(Size(320, 400));
    scroll->setZoomScale(2);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
    EXPECT_EQ(scroll->contentSize(), Size(320, 400));
}

TEST_F(ScrollZoomFixture, ZoomToRectFillsTheBoundsWithTheRect)
{
    makeZoomable(1, 4);
    scroll->zoomToRect(Rect(80, 100, 80, 100), false);
    // The rect fits the bounds in both directions at the same scale: 320 / 80 = 4 and 400 / 100 =
    // 4.
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 4);
    // The rect's centre (120, 150) lands in the middle of the bounds.
    EXPECT_EQ(scroll->contentOffset(), Point(120 * 4 - 160, 150 * 4 - 200));
    // Past the limit: as far as it goes, centred on the rect.
    scroll->zoomToRect(Rect(0, 0, 10, 10), false);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 4);
    // Filling the bounds would take a scale of 32 or more, so the limit of 4 applies. The rect's
    // centre (5, 5) becomes (20, 20), and centring it would need the offset (-140, -180), which is
    // held at the content's edge.
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
}

TEST_F(ScrollZoomFixture, AnimatedZoomEndsWithDidEndZooming)
{
    makeZoomable(1, 4);
    scroll->setZoomScale(3, true);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1); // moving over time
    // Waits for the final call rather than for the scale, since the log and the end scale are
    // complete only then.
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->calls.empty() && delegate->calls.back() == "didEndZooming"; },
                                2000));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
    EXPECT_DOUBLE_EQ(delegate->endScale, 3);
    EXPECT_EQ(scroll->contentSize(), Size(960, 1200));
    // Unlike a pinch, an animated zoom from code ends with didEndZooming but has no
    // willBeginZooming.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didZoom", "didEndZooming"}));
}

TEST_F(ScrollZoomFixture, PinchZoomsAboutTheFingersAndReportsTheCalls)
{
    makeZoomable(1, 4);
    // Fingers around (160, 200) in the scroll view, spreading from 100 to 200 points apart.
    int a = Screen::main().touchDown(Point(110, 200), 10);
    int b = Screen::main().touchDown(Point(210, 200), 10);
    // Each finger moves in a separate call. After this one they are at 85 and 210, which puts
    // their centre at 147.5, the anchor used in the offset check below.
    Screen::main().touchMove(a, Point(85, 200), 10.05);
    Screen::main().touchMove(b, Point(235, 200), 10.05);
    EXPECT_TRUE(scroll->isZooming());
    Screen::main().touchMove(a, Point(60, 200), 10.1);
    Screen::main().touchMove(b, Point(260, 200), 10.1);
    Screen::main().touchUp(a, Point(60, 200), 10.15);
    Screen::main().touchUp(b, Point(260, 200), 10.15);
    EXPECT_FALSE(scroll->isZooming());
    // The scale is measured against the distance at touch down: 200 / 100 = 2. Measured from the
    // 125 points reached after the first move it would be 1.6.
    EXPECT_NEAR(scroll->zoomScale(), 2, 1e-9);
    EXPECT_EQ(scroll->contentSize(), Size(640, 800));
    // The pinch began with the fingers' centre at (147.5, 200); that content point is now under their centre
    // (160, 200): at (295, 400) in the doubled content.
    EXPECT_NEAR(scroll->contentOffset().x, 147.5 * 2 - 160, 1e-6);
    EXPECT_NEAR(scroll->contentOffset().y, 200 * 2 - 200, 1e-6);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willBeginZooming", "didZoom", "didEndZooming"}));
    EXPECT_DOUBLE_EQ(delegate->endScale, 2);
}

TEST_F(ScrollZoomFixture, PinchStopsAtTheMaximum)
{
    makeZoomable(1, 1.5);
    int a = Screen::main().touchDown(Point(150, 200), 10);
    int b = Screen::main().touchDown(Point(170, 200), 10);
    // The fingers go from 20 to 300 points apart, a factor of 15, far beyond the limit of 1.5.
    Screen::main().touchMove(a, Point(10, 200), 10.1);
    Screen::main().touchMove(b, Point(310, 200), 10.1);
    Screen::main().touchUp(a, Point(10, 200), 10.2);
    Screen::main().touchUp(b, Point(310, 200), 10.2);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.5);
    EXPECT_EQ(scroll->contentSize(), Size(480, 600));
}

TEST_F(ScrollZoomFixture, EqualLimitsDisableThePinch)
{
    makeZoomable(1, 1);
    EXPECT_FALSE(scroll->pinchGestureRecognizer()->isEnabled());
    // The recogniser follows the limits as they change: a range to zoom in switches it on again
    // without further setup.
    scroll->setMaximumZoomScale(2);
    EXPECT_TRUE(scroll->pinchGestureRecognizer()->isEnabled());
    scroll->setMinimumZoomScale(3); // raises the maximum with it
    EXPECT_DOUBLE_EQ(scroll->maximumZoomScale(), 3);
    // Raising the maximum to 3 has made the limits equal again, so the pinch is off once more.
    EXPECT_FALSE(scroll->pinchGestureRecognizer()->isEnabled());
}

} // namespace
