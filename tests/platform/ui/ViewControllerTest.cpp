// Controller life cycle: lazy loading, appearance calls in the platform's order for window roots, pushes,
// pops and modal presentation, containment, and unloading on a memory warning.
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Writes "name.call" into a log that several controllers can share, so a test sees the order of
// calls between controllers as well as within one. Only loadView() goes on to the base class, so
// that the controller still gets a view; the other overrides replace the base version and just
// record.
class Recorder : public ViewController {
public:
    Recorder(std::string name, Log* log) : m_name(std::move(name)), m_log(log) {}
    void loadView() override
    {
        add("loadView");
        ViewController::loadView();
    }
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }
    void viewDidUnload() override { add("viewDidUnload"); }
    void willMoveToParentViewController(ViewController* p) override
    {
        add(p ? "willMoveToParent" : "willMoveToParent:nil");
    }
    void didMoveToParentViewController(ViewController* p) override
    {
        add(p ? "didMoveToParent" : "didMoveToParent:nil");
    }

private:
    void add(const std::string& s) { m_log->push_back(m_name + "." + s); }
    std::string m_name;
    // Not owned: the log has to outlive the recorder, since a late life cycle call still writes
    // through this pointer.
    Log* m_log;
};

// Gives each test its own window, 320 x 480, and one log for the recorders that make() creates.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override { window = std::make_shared<Window>(Rect(0, 0, 320, 480)); }
    void TearDown() override
    {
        // Hidden here rather than left to the destructor: members are destroyed in reverse order,
        // so log goes before window, and a call recorded now still finds the log alive.
        window->setHidden(true);
        // The setting outlives a single test. Left on by the bar change test, it would carry over
        // to tests that expect an animated transition to be still running right after the call
        // that starts it.
        Animations::setCompletesImmediately(false);
    }
    std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, &log); }
    std::shared_ptr<Window> window;
    Log log;
};

// Checks three steps apart: constructing a controller loads nothing, becoming the root loads its
// view, and only showing the window brings the appearance calls.
TEST_F(ControllerFixture, ViewLoadsOnFirstUseAndRootAppearsWithTheWindow)
{
    auto a = make("A");
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(log.empty());
    window->setRootViewController(a);
    // The window is not yet visible, so loading must not bring viewWillAppear with it.
    EXPECT_EQ(log, (Log{"A.loadView", "A.viewDidLoad"}));
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (Log{"A.loadView", "A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));
    EXPECT_EQ(a->view()->frame(), window->bounds());
    // The responder chain runs from the view to its controller and from there to the window, so an
    // event the view leaves unhandled can reach the controller first.
    EXPECT_EQ(a->view()->nextResponder(), a.get());
    EXPECT_EQ(a->nextResponder(), window.get());
}

// The pushed controller's view loads first, then the appearance calls: will-disappear, will-appear,
// did-disappear, did-appear.
TEST_F(ControllerFixture, PushAndPopWithoutAnimationGiveThePlatformOrder)
{
    auto a = make("A"), b = make("B");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Drops the root's own loading and appearance calls, so the lists below hold just what the
    // push causes.
    log.clear();
    nav->pushViewController(b, false);
    // The containment calls enclose the rest: willMoveToParent comes before B's view is even
    // loaded, didMoveToParent after the last appearance call.
    EXPECT_EQ(log, (Log{"B.willMoveToParent", "B.loadView", "B.viewDidLoad", "A.viewWillDisappear",
                        "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear", "B.didMoveToParent"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav.get());
    EXPECT_EQ(b->parentViewController(), nav.get());
    // The content area starts below the 44-point bar, at (0, 44, 320, 436). Moving it up by its
    // own minY gives (0, 0, 320, 436): the top view sits at the origin of the area, not at the
    // area's position in the navigation controller.
    EXPECT_EQ(b->view()->frame(), nav->contentFrame().offsetBy(0, -nav->contentFrame().minY()));
    EXPECT_EQ(a->view()->superview(), nullptr); // only the top view stays in the tree

    log.clear();
    auto popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(popped, b);
    // The pop mirrors the push, with nil as the new parent. A's view is not loaded a second time,
    // as it was kept while A was covered.
    EXPECT_EQ(log, (Log{"B.willMoveToParent:nil", "B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear",
                        "A.viewDidAppear", "B.didMoveToParent:nil"}));
    EXPECT_EQ(b->parentViewController(), nullptr);
    // With one controller left a pop returns null and removes nothing, so callers have to expect a
    // null result.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr); // the root stays
}

TEST_F(ControllerFixture, AnimatedPushSendsDidCallsWhenTheSlideEnds)
{
    auto a = make("A"), b = make("B");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    log.clear();
    nav->pushViewController(b, true);
    // These five calls arrive before pushViewController() returns. The did calls and
    // didMoveToParent are held back until the slide is over.
    EXPECT_EQ(log, (Log{"B.willMoveToParent", "B.loadView", "B.viewDidLoad", "A.viewWillDisappear",
                        "B.viewWillAppear"}));
    EXPECT_TRUE(nav->isTransitioning());
    // An ASSERT, because the full list below means nothing if the transition never ended.
    ASSERT_TRUE(test::waitUntil([&] { return !nav->isTransitioning(); }, 3000));
    EXPECT_EQ(log, (Log{"B.willMoveToParent", "B.loadView", "B.viewDidLoad", "A.viewWillDisappear",
                        "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear", "B.didMoveToParent"}));
    nav->pushViewController(b, true); // the same controller twice is refused
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// Covers changes of more than one controller at once, where those in the middle of the stack were
// not on screen.
TEST_F(ControllerFixture, PopToAndSetViewControllers)
{
    auto a = make("A"), b = make("B"), c = make("C");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    log.clear();
    // The removed controllers come back in stack order, lowest first: from [a, b, c] the result is
    // [b, c].
    auto popped = nav->popToViewController(a.get(), false);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], b);
    EXPECT_EQ(popped[1], c);
    // B was covered by C, so it gets the two containment calls but no disappearance calls. Just C,
    // which was showing, and A, which is uncovered, have their appearance changed.
    EXPECT_EQ(log, (Log{"B.willMoveToParent:nil", "C.willMoveToParent:nil", "C.viewWillDisappear",
                        "A.viewWillAppear", "C.viewDidDisappear", "A.viewDidAppear", "B.didMoveToParent:nil",
                        "C.didMoveToParent:nil"}));
    // Replaces the whole stack [a] by [b, c]. The last element becomes the top, and a, being
    // absent from the new list, loses its parent. b and c were popped above and are used again.
    nav->setViewControllers({b, c}, false);
    EXPECT_EQ(nav->topViewController(), c);
    EXPECT_EQ(a->parentViewController(), nullptr);
    EXPECT_TRUE(c->isVisible());
    EXPECT_FALSE(a->isVisible());
}

// Follows one animated presentation and its dismissal. The order is that of a push without the
// containment calls, because a presented controller does not become a child.
TEST_F(ControllerFixture, PresentAndDismissInOrderWithCompletions)
{
    auto a = make("A"), b = make("B");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    log.clear();
    bool presented = false, dismissed = false;
    // The completions capture locals by reference, so the test waits for each of them before it
    // goes on.
    a->presentViewController(b, true, [&] { presented = true; });
    EXPECT_EQ(log, (Log{"B.loadView", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_TRUE(b->isBeingPresented());
    ASSERT_TRUE(test::waitUntil([&] { return presented; }, 3000));
    EXPECT_EQ(log, (Log{"B.loadView", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear",
                        "A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a.get());
    EXPECT_EQ(b->view()->window(), window);
    EXPECT_EQ(a->view()->superview(), nullptr); // a full-screen presentation covers the presenter

    log.clear();
    // b presents nothing itself, so the request has to be passed to its presenter; the checks
    // below show that a is the one uncovered.
    b->dismissViewControllerAnimated(true, [&] { dismissed = true; }); // asked of the presented one
    ASSERT_TRUE(test::waitUntil([&] { return dismissed; }, 3000));
    EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(a->view()->superview(), window);
    EXPECT_EQ(b->view()->superview(), nullptr);
}

// A screen dismissed while it is still sliding in: once both slides end the presenter is back in the window (the
// presentation's end must not take away the view the dismissal put back).
TEST_F(ControllerFixture, DismissedWhileComingInLeavesThePresenterShowing)
{
    auto a = make("A"), b = make("B");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    bool presented = false, dismissed = false;
    a->presentViewController(b, true, [&] { presented = true; });
    // Makes sure the dismissal below really overlaps the presentation. Had the slide already
    // ended, the test would pass without trying the case.
    ASSERT_TRUE(b->isBeingPresented());
    b->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    // Waits for both completions. After just one, the other transition's end could still change
    // the view tree and the checks below would come too early.
    ASSERT_TRUE(test::waitUntil([&] { return presented && dismissed; }, 3000));
    EXPECT_EQ(a->view()->superview(), window);
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_EQ(a->presentedViewController(), nullptr);
}

// The presenter hears it appeared after the presentation is over: what runs then (a page's script turning the
// main loop, a reply arriving meanwhile) can present again from the top, which is the presenter by then.
TEST_F(ControllerFixture, ThePresenterAppearingAfterADismissalCanPresentAgain)
{
    // A recorder that runs a callback once, at the next viewDidAppear().
    class PresentsAsItAppears : public Recorder {
    public:
        using Recorder::Recorder;
        std::function<void()> onAppear;
        void viewDidAppear(bool animated) override
        {
            Recorder::viewDidAppear(animated);
            // The exchange empties onAppear before the call, so a further appearance caused by the
            // callback does not run it again. The local f keeps the function alive while it runs.
            if (auto f = std::exchange(onAppear, nullptr))
                f();
        }
    };
    auto a = std::make_shared<PresentsAsItAppears>("A", &log);
    auto b = make("B"), c = make("C");
    window->setRootViewController(a);
    // A's first appearance happens here with onAppear still empty, so the callback set later
    // answers the dismissal and not this call.
    window->makeKeyAndVisible();
    a->presentViewController(b, false);
    ASSERT_EQ(a->presentedViewController(), b);
    std::shared_ptr<ViewController> topWhenAppearing;
    // Looks for the topmost controller by following presentedViewController() from a. If a still
    // named b as presented at this moment, the walk would end at b and c would be presented from a
    // controller on its way out.
    a->onAppear = [&] {
        std::shared_ptr<ViewController> top = a;
        while (top->presentedViewController())
            top = top->presentedViewController();
        topWhenAppearing = top;
        top->presentViewController(c, false);
    };
    bool dismissed = false;
    b->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return dismissed; }, 3000));
    // The walk stopped at a itself, which shows that the link to b was already cut when a heard it
    // had appeared.
    EXPECT_EQ(topWhenAppearing, a);
    EXPECT_EQ(a->presentedViewController(), c);
    EXPECT_EQ(c->view()->window(), window);
    EXPECT_EQ(b->presentingViewController(), nullptr);
}

// A controller inside a navigation controller does not present by itself: the outermost container
// takes over, so the whole container is covered, bars included.
TEST_F(ControllerFixture, PresentingFromAChildUsesTheTopContainerAndRefusesASecondPresentation)
{
    auto a = make("A"), b = make("B"), c = make("C");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    a->presentViewController(b, false);
    // The call was made on a, but the presenter on record is nav, a's parent.
    EXPECT_EQ(b->presentingViewController(), nav.get());
    EXPECT_EQ(nav->visibleViewController(), b);
    a->presentViewController(c, false); // already presenting: ignored
    // The refused controller must be left without a presenter, otherwise it would look presented
    // while never shown.
    EXPECT_EQ(c->presentingViewController(), nullptr);
    log.clear();
    nav->dismissViewControllerAnimated(false);
    // nav is no recorder and leaves no entries, yet A's calls are here: the container forwards its
    // own appearance to its top controller.
    EXPECT_EQ(log, (Log{"B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"}));
}

// Builds containment by hand: add the child, put its view into the parent's, then tell the child
// that the move is done.
TEST_F(ControllerFixture, ChildAppearanceIsForwardedWhenItsViewIsInTheParents)
{
    auto parent = make("P"), child = make("C");
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    // The caller sends this last call itself, after the view is in place.
    child->didMoveToParentViewController(parent.get());
    log.clear();
    window->setRootViewController(parent);
    window->makeKeyAndVisible();
    // Within each phase the parent comes first: both will calls, then both did calls.
    EXPECT_EQ(log, (Log{"P.viewWillAppear", "C.viewWillAppear", "P.viewDidAppear", "C.viewDidAppear"}));
}

// One controller is on screen, the other has a loaded view that was never put into a window; both
// get the same warning.
TEST_F(ControllerFixture, MemoryWarningUnloadsOnlyViewsOffScreen)
{
    auto a = make("A"), b = make("B");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    // Asking for the view is enough to load it. Without this line b would have nothing to unload.
    b->view();
    log.clear();
    a->didReceiveMemoryWarning();
    b->didReceiveMemoryWarning();
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_FALSE(b->isViewLoaded());
    // One entry proves two things: B unloaded, and A, whose view is in the window, heard no
    // unloading.
    EXPECT_EQ(log, (Log{"B.viewDidUnload"}));
    b->view(); // loads again on use
    EXPECT_EQ(log, (Log{"B.viewDidUnload", "B.loadView", "B.viewDidLoad"}));
}

} // namespace

namespace {

// Follows the content area as bars come and go in a window 480 high, each bar taking 44.
TEST_F(ControllerFixture, NavigationBarAndToolbarShareTheHeightWithTheContent)
{
    auto a = make("A");
    a->setTitle("Home");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(nav->navigationBar()->title(), "Home");
    EXPECT_EQ(nav->contentFrame(), Rect(0, 44, 320, 480 - 44));
    // The first argument is the hidden state, the second asks for animation: this shows the
    // toolbar at once. The content height drops from 436 to 480 - 88 = 392.
    nav->setToolbarHidden(false, false);
    EXPECT_EQ(nav->contentFrame(), Rect(0, 44, 320, 480 - 88));
    EXPECT_FALSE(nav->toolbar()->isHidden());
    nav->setNavigationBarHidden(true, false);
    // Without the navigation bar the area starts at 0, and only the toolbar is taken off: 480 - 44
    // = 436.
    EXPECT_EQ(nav->contentFrame(), Rect(0, 0, 320, 480 - 44));
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    window->setFrame(Rect(0, 0, 320, 568)); // the top controller's view follows the content area
    // Lays out now instead of on a later turn of the loop, so the new frame can be read on the
    // next line: 568 - 44 = 524 high.
    nav->view()->layoutIfNeeded();
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 568 - 44));
}

// A screen that changes its navigation controller's bars while its view loads or as it is about to appear (the
// application's screens hide the bar and draw their own): its view still fills the content area the change
// left, to the window's bottom edge when both bars are hidden.
struct BarChange {
    // Serves as the test's name too, so it must be unique among the cases and made of letters,
    // digits or underscores.
    const char* name;
    bool inLoadView;  // else in viewWillAppear
    bool hideBar;     // hides the navigation bar
    bool showToolbar; // shows the toolbar
    bool animated;
    bool presented; // the first screen of a navigation controller presented over the window's root
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BarChange's namespace.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const BarChange& change, std::ostream* os)
{
    *os << change.name;
}

// The screen under test: makes the change its case asks for at one of two moments, either while
// the view loads or just before it appears.
class BarChanger : public ViewController {
public:
    explicit BarChanger(const BarChange& change) : m_change(change) {}
    void loadView() override
    {
        // The base call comes first so that the view exists before the bars change around it.
        ViewController::loadView();
        if (m_change.inLoadView)
            apply();
    }
    void viewWillAppear(bool animated) override
    {
        ViewController::viewWillAppear(animated);
        if (!m_change.inLoadView)
            apply();
    }

private:
    void apply()
    {
        // Null when the screen is in no navigation controller; then nothing is changed.
        if (auto* nav = navigationController()) {
            // The bars change without animation even if the push is animated, so the new content
            // area holds at once while the screen may still be moving in.
            if (m_change.hideBar)
                nav->setNavigationBarHidden(true, false);
            if (m_change.showToolbar)
                nav->setToolbarHidden(false, false);
        }
    }
    BarChange m_change;
};

// Adds the case parameter to the window and log of ControllerFixture, as TEST_P needs both.
class BarChangeFixture : public ControllerFixture, public ::testing::WithParamInterface<BarChange> {};

TEST_P(BarChangeFixture, TheScreensViewFillsTheContentAreaItsChangeLeft)
{
    const BarChange& change = GetParam();
    Animations::setCompletesImmediately(true);
    auto a = make("A");
    auto screen = std::make_shared<BarChanger>(change);
    auto root = std::make_shared<NavigationController>(a);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The navigation controller that holds the screen: the window's root for a push, a new one for
    // a presented case.
    std::shared_ptr<NavigationController> nav;
    if (change.presented) {
        // As a modal screen is shown: its navigation controller's view is loaded (to style the bars) before the
        // screen is pushed, and presented after.
        nav = std::make_shared<NavigationController>();
        nav->navigationBar();
        nav->pushViewController(screen, false);
        a->presentViewController(nav, change.animated);
    } else {
        nav = root;
        nav->pushViewController(screen, change.animated);
    }
    // Both conditions are needed: a screen can be visible while its transition is still running
    // and its frame not yet final.
    ASSERT_TRUE(test::waitUntil([&] { return screen->isVisible() && !nav->isTransitioning(); }, 3000));
    // Hiding the bar gives top 0 and bottom 0, so the height is 480. Showing the toolbar gives top
    // 44 and bottom 44, so it is 480 - 88 = 392.
    const double top = change.hideBar ? 0 : 44;
    const double bottom = change.showToolbar ? 44 : 0;
    EXPECT_EQ(nav->contentFrame(), Rect(0, top, 320, 480 - top - bottom));
    EXPECT_EQ(screen->view()->frame(), Rect(0, 0, 320, 480 - top - bottom));
    // The frame above is relative to the superview and would look right even if that were
    // misplaced. Converting to nullptr gives window coordinates, so this checks the real bottom
    // edge: 480, or 436 above a toolbar.
    EXPECT_EQ(screen->view()->convertRectToView(screen->view()->bounds(), nullptr).maxY(), 480 - bottom);
    if (change.presented)
        a->dismissViewControllerAnimated(false);
}

// The flags follow the order of BarChange's fields: inLoadView, hideBar, showToolbar, animated,
// presented. So false, false, true, true, false shows the toolbar in viewWillAppear() during an
// animated push.
INSTANTIATE_TEST_SUITE_P(
    Changes, BarChangeFixture,
    ::testing::Values(BarChange{"HidesTheBarAsItLoads", true, true, false, false, false},
                      BarChange{"HidesTheBarAsItLoadsPushedAnimated", true, true, false, true, false},
                      BarChange{"HidesTheBarAsItAppears", false, true, false, false, false},
                      BarChange{"ShowsTheToolbarAsItAppearsPushedAnimated", false, false, true, true, false},
                      BarChange{"HidesTheBarAsItLoadsInAPresentedNavigation", true, true, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// ---- table view controller and endEditing --------------------------------------------------------------------------

namespace {

// A small table screen with three rows per section; the controller is the table's delegate and its
// data source at once.
class Fruits : public ui::TableViewController {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 3; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& p) override
    {
        // Makes a new cell on each request and takes none back from the table for reuse.
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, QStringLiteral("fruit"));
        cell->textLabel()->setText(QStringLiteral("row %1").arg(p.row));
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& p) override { selected.push_back(p.row); }
    std::vector<int> selected;
};

TEST_F(ControllerFixture, TableViewControllerServesItsTableAndClearsTheSelectionOnAppearing)
{
    auto fruits = std::make_shared<Fruits>();
    window->setRootViewController(fruits);
    window->makeKeyAndVisible();
    auto table = fruits->tableView();
    ASSERT_TRUE(table);
    // The controller has several base classes, whose addresses within the object can differ. The
    // casts pick the matching base before the pointers are compared.
    EXPECT_EQ(table->delegate().get(), static_cast<TableViewDelegate*>(fruits.get()));
    EXPECT_EQ(table->dataSource().get(), static_cast<TableViewDataSource*>(fruits.get()));
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    table->selectRowAtIndexPath(IndexPath(0, 1), false, TableViewScrollPosition::None);
    ASSERT_TRUE(table->indexPathForSelectedRow());
    // Called directly in place of a real return to the screen. Fruits does not override it, so the
    // clearing comes from TableViewController.
    fruits->viewWillAppear(false);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // With the option off the same call must leave the selection alone, so a screen can keep its
    // row marked.
    fruits->setClearsSelectionOnViewWillAppear(false);
    table->selectRowAtIndexPath(IndexPath(0, 2), false, TableViewScrollPosition::None);
    fruits->viewWillAppear(false);
    EXPECT_TRUE(table->indexPathForSelectedRow());
}

// endEditing() looks for the first responder inside the view it is called on, so a sibling view
// cannot take the focus from the field.
TEST_F(ControllerFixture, EndEditingResignsAFieldInsideTheViewOnly)
{
    window->makeKeyAndVisible();
    auto form = std::make_shared<View>(Rect(0, 0, 320, 200));
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 31));
    form->addSubview(field);
    auto elsewhere = std::make_shared<View>(Rect(0, 200, 320, 200));
    window->addSubview(form);
    window->addSubview(elsewhere);
    ASSERT_TRUE(field->becomeFirstResponder());
    // True here means that no editing is left in this view, not that something resigned; hence the
    // separate check on the field.
    EXPECT_TRUE(elsewhere->endEditing(true)); // nothing of its own to end
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(form->endEditing(false));
    EXPECT_FALSE(field->isFirstResponder());
}

} // namespace
