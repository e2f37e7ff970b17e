// Scroll views: offsets and insets, dragging with synthesised touches and the delegate's calls (with a
// rewritten target offset), paging, edges without bouncing, animated offsets, and the app-wide offset hook.
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ui;

namespace {

class DelegateLog : public ScrollViewDelegate {
public:
    std::vector<std::string> calls;
    int scrolls = 0;
    std::optional<Point> rewriteTarget;
    Point lastVelocity;
    void scrollViewDidScroll(ScrollView*) override { ++scrolls; }
    void scrollViewWillBeginDragging(ScrollView*) override { calls.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView*, Point v, Point* target) override
    {
        calls.push_back("willEndDragging");
        lastVelocity = v;
        if (rewriteTarget)
            *target = *rewriteTarget;
    }
    void scrollViewDidEndDragging(ScrollView*, bool decelerate) override
    {
        calls.push_back(decelerate ? "didEndDragging:decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView*) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView*) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView*) override { calls.push_back("didEndScrollingAnimation"); }
};

class ScrollFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
        scroll->setContentSize(Size(320, 2000));
        scroll->setDelegate(log);
        window->addSubview(scroll);
    }
    void TearDown() override
    {
        ScrollView::setContentOffsetFilter({});
        window->setHidden(true);
    }
    // A vertical drag from y0 to y1 over `steps` moves spaced `dt` seconds apart, ending at time `end`.
    void drag(double y0, double y1, int steps, double dt, double start = 100.0)
    {
        double t = start;
        int id = Screen::main().touchDown(Point(160, y0), t);
        for (int i = 1; i <= steps; ++i) {
            t += dt;
            Screen::main().touchMove(id, Point(160, y0 + (y1 - y0) * i / steps), t);
        }
        Screen::main().touchUp(id, Point(160, y1), t + dt / 2);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<DelegateLog> log = std::make_shared<DelegateLog>();
};

TEST_F(ScrollFixture, OffsetIsTheBoundsOriginAndMovesSubviews)
{
    auto child = std::make_shared<View>(Rect(0, 500, 10, 10));
    scroll->addSubview(child);
    scroll->setContentOffset(Point(0, 450));
    EXPECT_EQ(scroll->bounds().origin, Point(0, 450));
    EXPECT_EQ(child->convertPointToView(Point(), nullptr), Point(0, 50));
    EXPECT_EQ(log->scrolls, 1);
    scroll->setContentInset(EdgeInsets(64, 0, 44, 0));
    EXPECT_EQ(scroll->minimumContentOffset(), Point(0, -64));
    EXPECT_EQ(scroll->maximumContentOffset(), Point(0, 2000 + 44 - 400));
}

TEST_F(ScrollFixture, EveryOffsetChangePassesThroughTheHook)
{
    int calls = 0;
    ScrollView::setContentOffsetFilter([&](ScrollView&, Point p) {
        ++calls;
        return Point(p.x, std::min(p.y, 100.0)); // a guard holding the offset at 100 at most
    });
    scroll->setContentOffset(Point(0, 300));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 100));
    drag(300, 100, 10, 0.016);
    EXPECT_LE(scroll->contentOffset().y, 100);
    EXPECT_GT(calls, 5);
}

TEST_F(ScrollFixture, DragScrollsThenDeceleratesToARewrittenTarget)
{
    log->rewriteTarget = Point(0, 600);
    drag(350, 150, 10, 0.01); // upwards, fast: 200 points in 0.1 s
    EXPECT_GT(scroll->contentOffset().y, 150); // followed the finger (less the pan's start distance)
    EXPECT_GT(log->lastVelocity.y, 1.0);       // points per millisecond
    ASSERT_TRUE(test::waitUntil([&] { return !scroll->isDecelerating(); }, 4000));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 600));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                    "didEndDragging:decelerate", "willBeginDecelerating",
                                                    "didEndDecelerating"}));
    EXPECT_FALSE(scroll->isDragging());
}

TEST_F(ScrollFixture, SlowReleaseDoesNotDecelerateAndEdgesHoldWithoutBounce)
{
    // Dragged, then held still before the release: no velocity, no deceleration.
    int hold = Screen::main().touchDown(Point(160, 200), 50.0);
    Screen::main().touchMove(hold, Point(160, 150), 50.05);
    Screen::main().touchMove(hold, Point(160, 100), 50.1);
    Screen::main().touchMove(hold, Point(160, 100), 50.4);
    Screen::main().touchUp(hold, Point(160, 100), 50.45);
    EXPECT_EQ(log->calls.back(), "didEndDragging");
    EXPECT_FALSE(scroll->isDecelerating());
    scroll->setBounces(false);
    scroll->setContentOffset(Point(0, 0));
    drag(100, 300, 10, 0.2); // pulling down at the top
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));

    scroll->setBounces(true);
    int id = Screen::main().touchDown(Point(160, 100), 200.0);
    Screen::main().touchMove(id, Point(160, 150), 200.2);
    Screen::main().touchMove(id, Point(160, 300), 200.4);
    EXPECT_LT(scroll->contentOffset().y, 0);    // rubber-banding past the top ...
    EXPECT_GT(scroll->contentOffset().y, -150); // ... at less than the finger's distance
    Screen::main().touchUp(id, Point(160, 300), 200.6);
    ASSERT_TRUE(test::waitUntil([&] { return !scroll->isDecelerating(); }, 4000));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0)); // settles back at the edge
}

TEST_F(ScrollFixture, PagingSettlesOnWholePages)
{
    scroll->setPagingEnabled(true);
    drag(300, 150, 10, 0.01); // a quick flick up: next page
    ASSERT_TRUE(test::waitUntil([&] { return !scroll->isDecelerating(); }, 4000));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 400));
    drag(300, 220, 10, 0.2); // a slow short drag: back to the nearest page
    ASSERT_TRUE(test::waitUntil([&] { return !scroll->isDecelerating(); }, 4000));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 400));
}

TEST_F(ScrollFixture, AnimatedOffsetEndsWithItsDelegateCall)
{
    scroll->setContentOffset(Point(0, 500), true);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return !log->calls.empty(); }, 3000));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"didEndScrollingAnimation"}));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 500));
    scroll->scrollRectToVisible(Rect(0, 1900, 10, 50), false);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 1550)); // clamped to the end of the content
    EXPECT_TRUE(scroll->scrollToTop());
    ASSERT_TRUE(test::waitUntil([&] { return scroll->contentOffset().y == 0; }, 3000));
}

} // namespace

namespace {

// A pull-to-refresh header: pulled past its height, the release makes room for it with the top inset.
class PullToRefresh : public ScrollViewDelegate {
public:
    void scrollViewDidEndDragging(ScrollView* scroll, bool) override
    {
        pulledTo = scroll->contentOffset().y;
        if (pulledTo < -60)
            View::animate(0.2, [scroll] { scroll->setContentInset(EdgeInsets(60, 0, 0, 0)); });
    }
    double pulledTo = 0;
};

TEST_F(ScrollFixture, InsetsChangedAsTheFingerLiftsMoveTheBounceBackToTheNewEdge)
{
    auto header = std::make_shared<PullToRefresh>();
    scroll->setDelegate(header);
    // Pulled down slowly and held, so the release has no speed: only the bounce back remains.
    double t = 300;
    int id = Screen::main().touchDown(Point(160, 50), t);
    for (int i = 1; i <= 20; ++i)
        Screen::main().touchMove(id, Point(160, 50 + 15.0 * i), t += 0.03);
    Screen::main().touchMove(id, Point(160, 350), t += 0.3);
    Screen::main().touchUp(id, Point(160, 350), t += 0.05);
    ASSERT_LT(header->pulledTo, -60);
    ASSERT_TRUE(test::waitUntil([&] { return !scroll->isDecelerating() && !scroll->hasAnimations(); }, 8000));
    EXPECT_EQ(scroll->contentOffset(), Point(0, -60)); // the header stays in view
    EXPECT_EQ(scroll->presentationBounds().origin, Point(0, -60));
    // Done refreshing: the insets go back and the content follows them up.
    View::animate(0.2, [&] { scroll->setContentInset(EdgeInsets()); });
    ASSERT_TRUE(test::waitUntil([&] { return !scroll->hasAnimations(); }, 8000));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
}

} // namespace
