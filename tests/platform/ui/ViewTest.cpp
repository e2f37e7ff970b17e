// The view tree: autoresizing rules, subview order and hooks, coordinate conversion, coalesced layout.
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// One row of the resizing table: a child's frame and mask, the superview's new size, and the frame
// the child should end up with.
struct AutoresizeCase {
    const char* name;
    // Flags joined with |, each naming a margin or dimension that may change; those not named keep
    // their size.
    unsigned mask;
    Rect frame;      // in a 100 x 100 superview
    Size newSuper;   // superview's new size
    Rect expected;
};
// Lets GoogleTest print the case by name instead of as raw bytes; it has to be in the same
// namespace as the struct.
inline void PrintTo(const AutoresizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutoresizingTest : public ::testing::TestWithParam<AutoresizeCase> {};

TEST_P(AutoresizingTest, FollowsSpringsAndStruts)
{
    const AutoresizeCase& c = GetParam();
    auto super = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(c.frame);
    // The mask and the parent have to be set before the superview's size changes, since it is that
    // change which moves the child.
    child->setAutoresizingMask(c.mask);
    super->addSubview(child);
    super->setFrame(Rect(Point(), c.newSuper));
    Rect f = child->frame();
    // Shares of a change come from divisions, so the results are compared within a tolerance
    // rather than exactly.
    EXPECT_NEAR(f.minX(), c.expected.minX(), 1e-9) << c.name;
    EXPECT_NEAR(f.minY(), c.expected.minY(), 1e-9) << c.name;
    EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.name;
    EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.name;
}

// The change in the superview's size goes to the flexible parts in proportion to their old sizes.
// In the left+right row the width grows by 80, which gives 10 to the left margin and 70 to the
// right. In "bottom pinned" the height falls by 40, all taken from the top margin: y goes from 80
// to 40. In the last row a width of 20 would lose 50 and stops at 0.
INSTANTIATE_TEST_SUITE_P(
    Masks, AutoresizingTest,
    ::testing::Values(
        AutoresizeCase{"none", AutoresizingNone, Rect(10, 10, 20, 20), Size(200, 300), Rect(10, 10, 20, 20)},
        AutoresizeCase{"width", FlexibleWidth, Rect(10, 10, 20, 20), Size(200, 100), Rect(10, 10, 120, 20)},
        AutoresizeCase{"left", FlexibleLeftMargin, Rect(10, 10, 20, 20), Size(200, 100), Rect(110, 10, 20, 20)},
        AutoresizeCase{"right only keeps the frame", FlexibleRightMargin, Rect(10, 10, 20, 20), Size(200, 100),
                       Rect(10, 10, 20, 20)},
        // Left 10, right 70: the 100 extra points split 10:70.
        AutoresizeCase{"left+right proportional", FlexibleLeftMargin | FlexibleRightMargin, Rect(10, 0, 20, 20),
                       Size(180, 100), Rect(20, 0, 20, 20)},
        // Left 10, width 20, right 70: shares 10:20:70 of +100.
        AutoresizeCase{"all three", FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin, Rect(10, 0, 20, 20),
                       Size(200, 100), Rect(20, 0, 40, 20)},
        AutoresizeCase{"width+height fill", FlexibleWidth | FlexibleHeight, Rect(0, 0, 100, 100), Size(320, 480),
                       Rect(0, 0, 320, 480)},
        AutoresizeCase{"top+bottom centred", FlexibleTopMargin | FlexibleBottomMargin, Rect(0, 40, 10, 20),
                       Size(100, 200), Rect(0, 90, 10, 20)},
        AutoresizeCase{"bottom pinned", FlexibleTopMargin | FlexibleWidth, Rect(0, 80, 100, 20), Size(50, 60),
                       Rect(0, 40, 50, 20)},
        // All flexible parts are zero: the change is shared equally.
        AutoresizeCase{"zero parts share equally", FlexibleLeftMargin | FlexibleWidth, Rect(0, 0, 0, 10),
                       Size(120, 100), Rect(10, 0, 10, 10)},
        // Shrinking below zero clamps the width.
        AutoresizeCase{"shrink clamps width", FlexibleWidth, Rect(10, 0, 20, 10), Size(50, 100),
                       Rect(10, 0, 0, 10)}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "left+right proportional"
        // becomes "left_right_proportional". Two case names must not become equal this way.
        std::string n = info.param.name;
        // The cast below is needed because isalnum() is undefined for negative values, which a
        // plain char can have.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(AutoresizingTest, OffWhenSuperviewDoesNotAutoresize)
{
    auto super = std::make_shared<View>(Rect(0, 0, 100, 100));
    super->setAutoresizesSubviews(false);
    auto child = std::make_shared<View>(Rect(0, 0, 100, 100));
    child->setAutoresizingMask(FlexibleWidth);
    super->addSubview(child);
    // A new bounds size resizes the superview as well. With autoresizing on, the child's width
    // would follow from 100 to 300.
    super->setBounds(Rect(0, 0, 300, 100));
    EXPECT_EQ(child->frame(), Rect(0, 0, 100, 100));
}

// Records the move hooks as "name.hook" and counts layout passes. The overrides do not call the
// base versions.
class RecordingView : public View {
public:
    using View::View;
    // Optional and not owned. It stays null in the layout tests, which use just the counter, and
    // add() then drops the entry.
    std::vector<std::string>* log = nullptr;
    std::string name;
    int layouts = 0;
    void willMoveToSuperview(View* s) override { add("willMoveToSuperview:" + std::string(s ? "view" : "null")); }
    void didMoveToSuperview() override { add("didMoveToSuperview"); }
    void willMoveToWindow(Window* w) override { add("willMoveToWindow:" + std::string(w ? "window" : "null")); }
    void didMoveToWindow() override { add("didMoveToWindow"); }
    void layoutSubviews() override { ++layouts; }
    void add(const std::string& s)
    {
        if (log)
            log->push_back(name + "." + s);
    }
};

// Tracks the order of three tagged views through each operation that can change it.
TEST(ViewTreeTest, SubviewOrderOperations)
{
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    // Reads the tags in the order of subviews(), which runs from back to front: the view brought
    // to the front is the last.
    auto tags = [&] {
        std::vector<int> t;
        for (auto& v : root->subviews())
            t.push_back(v->tag());
        return t;
    };
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    EXPECT_EQ(tags(), (std::vector<int>{3, 1, 2}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    // c is already a subview, so inserting it again moves it instead of adding a second entry: [1,
    // 2, 3] becomes [3, 1, 2].
    root->insertSubviewBelow(c, a);
    EXPECT_EQ(tags(), (std::vector<int>{3, 1, 2}));
    root->insertSubviewAbove(c, b);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    root->sendSubviewToBack(b);
    EXPECT_EQ(tags(), (std::vector<int>{2, 1, 3}));
    // Both calls must leave the tree as it is. A superview owns its subviews, so accepting either
    // would make a cycle that keeps the views alive for ever.
    root->addSubview(root); // a view cannot contain itself
    a->addSubview(root);    // nor an ancestor
    EXPECT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->viewWithTag(3), c);
    a->removeFromSuperview();
    EXPECT_EQ(tags(), (std::vector<int>{2, 3}));
    EXPECT_EQ(a->superview(), nullptr);
}

// Ownership runs downwards only: the superview holds the child, and the child's link back does not
// hold the superview.
TEST(ViewTreeTest, SuperviewOwnsSubviewsAndParentIsWeak)
{
    std::weak_ptr<View> weakChild;
    {
        auto root = std::make_shared<View>();
        auto child = std::make_shared<View>();
        weakChild = child;
        root->addSubview(child);
        // Drops the test's own reference, so from here the tree alone keeps the child alive.
        child.reset();
        EXPECT_FALSE(weakChild.expired()); // held by its superview
        EXPECT_EQ(weakChild.lock()->superview(), root);
    }
    EXPECT_TRUE(weakChild.expired()); // no cycle keeps it alive
}

// While a constructor runs, no shared_ptr owns the object yet, so a shared pointer to it cannot be
// had there. The link from the part to its superview still has to work once the object is
// complete.
TEST(ViewTreeTest, SubviewsAddedInAConstructorKnowTheirSuperviewAfterwards)
{
    class Composite : public View {
    public:
        Composite() : View(Rect(0, 0, 100, 100))
        {
            part = std::make_shared<View>(Rect(10, 10, 10, 10));
            addSubview(part);
        }
        ViewPtr part;
    };
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto composite = std::make_shared<Composite>();
    EXPECT_EQ(composite->part->superview(), composite);
    window->addSubview(composite);
    EXPECT_EQ(composite->part->window(), window);
    // The part's origin is (10, 10) in the composite, which itself sits at the window's origin, so
    // the window coordinates are the same.
    EXPECT_EQ(composite->part->convertPointToView(Point(), nullptr), Point(10, 10));
}

// Superview hooks go to the view that is moved; window hooks go to it and to the views below it.
TEST(ViewTreeTest, MoveHooksInOrderAndWindowHooksReachDescendants)
{
    std::vector<std::string> log;
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto parent = std::make_shared<RecordingView>();
    parent->log = &log;
    parent->name = "p";
    auto child = std::make_shared<RecordingView>();
    child->log = &log;
    child->name = "c";
    parent->addSubview(child);
    // The parent is in no window yet, so adding the child brings no window hooks.
    EXPECT_EQ(log, (std::vector<std::string>{"c.willMoveToSuperview:view", "c.didMoveToSuperview"}));
    log.clear();
    window->addSubview(parent);
    // The will hooks all run before the first did hook, and the parent comes before the child in
    // both halves. The child's superview stays the same, so it gets no superview hooks.
    EXPECT_EQ(log, (std::vector<std::string>{"p.willMoveToSuperview:view", "p.willMoveToWindow:window",
                                             "c.willMoveToWindow:window", "p.didMoveToSuperview",
                                             "p.didMoveToWindow", "c.didMoveToWindow"}));
    EXPECT_EQ(child->window(), window);
    log.clear();
    parent->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"p.willMoveToSuperview:null", "p.willMoveToWindow:null",
                                             "c.willMoveToWindow:null", "p.didMoveToSuperview",
                                             "p.didMoveToWindow", "c.didMoveToWindow"}));
    EXPECT_EQ(child->window(), nullptr);
}

TEST(ViewGeometryTest, FrameBoundsCenterAndTransform)
{
    auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
    // Half the size added to the origin: 10 + 50 = 60 and 20 + 25 = 45.
    EXPECT_EQ(v->center(), Point(60, 45));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    v->setTransform(AffineTransform::scale(2, 2));
    // The frame is derived from the centre, the bounds and the transform: 60 - 100 = -40 and 45 -
    // 50 = -5. The bounds keep the unscaled size.
    EXPECT_EQ(v->frame(), Rect(-40, -5, 200, 100)); // scaled around the centre (60, 45)
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    v->setTransform(AffineTransform::rotation(M_PI / 2));
    Rect f = v->frame();
    // A quarter turn swaps width and height. The cosine of M_PI / 2 is not exactly zero in
    // floating point, hence the tolerance.
    EXPECT_NEAR(f.width(), 50, 1e-9);
    EXPECT_NEAR(f.height(), 100, 1e-9);
}

TEST(ViewGeometryTest, ConvertsBetweenViewsThroughBoundsOriginAndTransform)
{
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto a = std::make_shared<View>(Rect(10, 10, 100, 100));
    auto b = std::make_shared<View>(Rect(20, 30, 50, 50));
    window->addSubview(a);
    a->addSubview(b);
    // Adds the origins on the way up: 1 + 20 + 10 = 31 and 2 + 30 + 10 = 42.
    EXPECT_EQ(b->convertPointToView(Point(1, 2), window.get()), Point(31, 42));
    // A null target stands for the window's coordinates, so the result equals the one above.
    EXPECT_EQ(b->convertPointToView(Point(1, 2), nullptr), Point(31, 42));
    EXPECT_EQ(window->convertPointToView(Point(31, 42), b.get()), Point(1, 2));
    a->setBounds(Rect(0, 5, 100, 100)); // scrolled down by 5
    // A bounds origin of 5 moves a's subviews up by 5 on screen: 42 - 5 = 37.
    EXPECT_EQ(b->convertPointToView(Point(1, 2), window.get()), Point(31, 37));
    // The result is in a's own coordinates, where b keeps its place, so the scrolling has no
    // effect here.
    EXPECT_EQ(b->convertRectToView(Rect(0, 0, 10, 10), a.get()), Rect(20, 30, 10, 10));
    b->setTransform(AffineTransform::scale(2, 2)); // around b's centre (45, 55) in a
    // b's centre is (25, 25) in its own coordinates and stays fixed under the scale, so it still
    // lands on (45, 55). The corner is twice as far from it as before: 45 - 50 = -5 and 55 - 50 =
    // 5.
    Point p = b->convertPointToView(Point(25, 25), a.get());
    EXPECT_NEAR(p.x, 45, 1e-9);
    EXPECT_NEAR(p.y, 55, 1e-9);
    Point q = b->convertPointToView(Point(0, 0), a.get());
    EXPECT_NEAR(q.x, -5, 1e-9);
    EXPECT_NEAR(q.y, 5, 1e-9);
}

TEST(ViewLayoutTest, NeedsLayoutIsCoalescedToOnePassPerTurn)
{
    auto root = std::make_shared<RecordingView>(Rect(0, 0, 100, 100));
    // Uses up the layout a new view may have pending, so that the count starts from a clean state.
    root->layoutIfNeeded();
    root->layouts = 0;
    root->setNeedsLayout();
    root->setNeedsLayout();
    root->setFrame(Rect(0, 0, 200, 100)); // a size change asks for layout too
    EXPECT_EQ(root->layouts, 0);          // nothing until the loop turns
    ASSERT_TRUE(test::waitUntil([&] { return root->layouts > 0; }, 1000));
    // Lets the loop run on, so that a second pass wrongly queued by the three requests would show
    // up in the count.
    test::runEventsFor(20);
    EXPECT_EQ(root->layouts, 1);
    root->setNeedsLayout();
    // The first call lays out and clears the mark, so the second finds nothing to do: the count
    // goes from 1 to 2.
    root->layoutIfNeeded(); // now, and only once
    root->layoutIfNeeded();
    EXPECT_EQ(root->layouts, 2);
}

// The pass starts at the root but lays out just the marked view: a clean view on the way down is
// passed through without its own layoutSubviews() being called.
TEST(ViewLayoutTest, LayoutIfNeededReachesDirtyDescendants)
{
    auto root = std::make_shared<RecordingView>(Rect(0, 0, 100, 100));
    auto mid = std::make_shared<RecordingView>(Rect(0, 0, 50, 50));
    auto leaf = std::make_shared<RecordingView>(Rect(0, 0, 10, 10));
    root->addSubview(mid);
    mid->addSubview(leaf);
    root->layoutIfNeeded();
    root->layouts = mid->layouts = leaf->layouts = 0;
    leaf->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(root->layouts, 0);
    EXPECT_EQ(mid->layouts, 0);
    EXPECT_EQ(leaf->layouts, 1);
}

// Wants the same size whatever it is offered, so the expected frame is known exactly.
class FittingView : public View {
public:
    Size sizeThatFits(Size) const override { return Size(42, 17); }
};

TEST(ViewLayoutTest, SizeToFitKeepsOriginAndDescriptionNamesTheClass)
{
    auto v = std::make_shared<FittingView>();
    v->setFrame(Rect(5, 6, 1, 1));
    // Takes the size from sizeThatFits() and leaves the origin alone: (5, 6, 1, 1) becomes (5, 6,
    // 42, 17).
    v->sizeToFit();
    EXPECT_EQ(v->frame(), Rect(5, 6, 42, 17));
    v->setTag(7);
    v->setHidden(true);
    QString d = v->description();
    // The name is that of the object's actual class, not View, and comes without the namespace
    // that encloses it.
    EXPECT_TRUE(d.startsWith("<FittingView: ")) << d.toStdString();
    EXPECT_TRUE(d.contains("frame = (5 6; 42 17)")) << d.toStdString();
    EXPECT_TRUE(d.contains("tag = 7")) << d.toStdString();
    EXPECT_TRUE(d.contains("hidden = YES")) << d.toStdString();
}

} // namespace
