/*
 * Keeps a stack of view controllers and shows the last one's view in a content area, with a
 * navigation bar above and a toolbar below. Pushes, pops and replacements of the stack first
 * finish a transition still under way, then edit the stack and call transition, which updates the
 * bars, swaps the views and stores the closing work in m_finishTransition. That work runs at once
 * without animation, otherwise when the animation ends or the next stack change begins. Taps on
 * the bar's back button arrive through the delegate method, which pops here and tells the bar not
 * to.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace ui {

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root)
{
    // Only the stack and the parent link are set up here; loadView puts the root's view in place
    // later. A null root leaves the stack empty.
    if (root) {
        addChildViewController(root);
        m_stack.push_back(root);
        root->didMoveToParentViewController(this);
    }
}

std::shared_ptr<ViewController> NavigationController::topViewController() const
{
    return m_stack.empty() ? nullptr : m_stack.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    // A controller presented by this one comes first, then one presented by the top controller,
    // then the top itself.
    if (auto presented = presentedViewController())
        return presented;
    auto top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

void NavigationController::loadView()
{
    auto root = std::make_shared<View>(Rect(Point(), Screen::main().applicationFrame().size));
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->setBackgroundColor(Color::whiteColor());
    m_content = std::make_shared<View>(root->bounds());
    m_content->setClipsToBounds(true);
    m_bar = std::make_shared<NavigationBar>(Rect(0, 0, root->bounds().width(), NavigationBar::kHeight));
    m_bar->setDelegate(sharedAs<NavigationBarDelegate>());
    m_toolbar = std::make_shared<Toolbar>(Rect(0, root->bounds().height() - 44, root->bounds().width(), 44));
    m_toolbar->setHidden(m_toolbarHidden);
    m_bar->setHidden(m_barHidden);
    // The content goes in first, so that the bars lie over it when they are translucent.
    root->addSubview(m_content);
    root->addSubview(m_bar);
    root->addSubview(m_toolbar);
    // The order matters: layoutChrome reads view(), so the root must be set before it, and the top
    // view takes its size from m_content, so it must come after.
    setView(root);
    layoutChrome();
    if (auto top = topViewController()) {
        ViewPtr v = top->view();
        v->setFrame(m_content->bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        m_content->addSubview(v);
    }
    // Stack changes made before the bar existed could not reach it, so the items are handed over
    // now.
    updateNavigationBar();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar()
{
    // m_bar is only made in loadView, so asking for the view first makes sure there is a bar to
    // return.
    view();
    return m_bar;
}

std::shared_ptr<Toolbar> NavigationController::toolbar()
{
    view();
    return m_toolbar;
}

Rect NavigationController::contentFrame()
{
    view()->layoutIfNeeded();
    return m_content->frame();
}

void NavigationController::layoutChrome()
{
    if (!m_content)
        return;
    Rect b = view()->bounds();
    // The bar is asked for its height so that a prompt counts: 44 or 74 points. A hidden bar keeps
    // that height and merely stops taking room from the content.
    const double barHeight = m_bar->sizeThatFits(Size(b.width(), 0)).height;
    // A translucent bar or toolbar covers the content instead of taking room from it.
    double top = m_barHidden || m_bar->isTranslucent() ? 0 : barHeight;
    double bottom = m_toolbarHidden || m_toolbar->isTranslucent() ? 0 : 44;
    m_bar->setFrame(Rect(0, 0, b.width(), barHeight));
    m_toolbar->setFrame(Rect(0, b.height() - 44, b.width(), 44));
    // In a view 480 points high, an opaque 44 point bar and an opaque toolbar leave content from y
    // = 44 with a height of 392; with both translucent it is 0 and 480. The clamp keeps a very low
    // view from giving a negative height.
    m_content->setFrame(Rect(0, top, b.width(), std::max(0.0, b.height() - top - bottom)));
}

void NavigationController::viewDidLayoutSubviews()
{
    // When a prompt comes or goes, the bar marks its superview for layout, and its new height is
    // taken up here.
    layoutChrome();
}

void NavigationController::updateNavigationBar(bool animated)
{
    if (!m_bar)
        return;
    std::vector<NavigationItemPtr> items;
    for (auto& c : m_stack)
        items.push_back(c->navigationItem());
    m_bar->setItems(items, animated);
    auto top = topViewController();
    m_toolbar->setItems(top ? top->toolbarItems() : std::vector<BarButtonItemPtr>{}, animated);
}

bool NavigationController::navigationBarShouldPopItem(NavigationBar*, NavigationItem* item)
{
    // The item must still belong to the top controller and no transition may be running, so a
    // quick second tap does not pop twice.
    auto top = topViewController();
    if (top && top->navigationItem().get() == item && !isTransitioning())
        popViewControllerAnimated(true);
    // The pop above has already given the bar its new items, so a yes here would make the bar
    // remove one more.
    return false;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    if (hidden == m_barHidden)
        return;
    // The flag is kept even without a view; loadView applies it later.
    m_barHidden = hidden;
    if (!m_content)
        return;
    // A bar about to appear is made visible before the layout change, while one that is going away
    // stays visible until the end.
    if (!hidden)
        m_bar->setHidden(false);
    auto apply = [this] { layoutChrome(); };
    // This reads the flag when it runs, not the value of this call: if the bar is hidden and shown
    // again within the 0.2 seconds, it ends up visible.
    auto done = [this](bool) { m_bar->setHidden(m_barHidden); };
    if (animated) {
        View::animate(0.2, 0, 0, apply, done);
    } else {
        apply();
        done(true);
    }
}

void NavigationController::setToolbarHidden(bool hidden, bool animated)
{
    if (hidden == m_toolbarHidden)
        return;
    m_toolbarHidden = hidden;
    if (!m_content)
        return;
    if (!hidden)
        m_toolbar->setHidden(false);
    auto apply = [this] { layoutChrome(); };
    // As with the bar, the latest request decides the final state.
    auto done = [this](bool) { m_toolbar->setHidden(m_toolbarHidden); };
    if (animated) {
        View::animate(0.2, 0, 0, apply, done);
    } else {
        apply();
        done(true);
    }
}

void NavigationController::finishPendingTransition()
{
    if (m_finishTransition) {
        // The member is emptied before the call, so a nested call finds nothing to do. It also
        // releases the closure's strong reference to this controller.
        auto f = std::move(m_finishTransition);
        m_finishTransition = nullptr;
        f();
    }
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated, bool forward,
                                      std::vector<std::shared_ptr<ViewController>> removed,
                                      std::vector<std::shared_ptr<ViewController>> added)
{
    updateNavigationBar(animated && (isVisible() || isAppearing()));
    // Without a loaded view, or with the same controller staying on top, there are no views to
    // swap; only the parent links are completed.
    if (!isViewLoaded() || from == to) {
        for (auto& r : removed)
            r->removeFromParentViewController();
        for (auto& a : added)
            a->didMoveToParentViewController(this);
        return;
    }
    // Appearance calls only while the navigation controller itself is on screen.
    const bool onScreen = isVisible() || isAppearing();
    // A slide needs a view on each side, so the first controller in an empty stack appears without
    // one.
    animated = animated && onScreen && from && to;
    ViewPtr fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    // The incoming view is loaded before the content area is read: a screen may hide the bar or the toolbar as
    // it loads or as it is about to appear, and its view is not yet in the content view to follow the change.
    ViewPtr toView = to ? to->view() : nullptr;
    if (toView) {
        toView->setFrame(m_content->bounds());
        toView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    }
    if (onScreen) {
        if (from)
            from->beginAppearanceTransition(false, animated);
        if (to)
            to->beginAppearanceTransition(true, animated);
    }
    // The area is read after the appearance calls, because they may have hidden a bar and so
    // resized the content.
    const Rect area = m_content->bounds();
    if (toView) {
        toView->setFrame(area);
        // On a pop the returning view goes underneath, so the leaving one uncovers it as it slides
        // away. On a push the new view goes on top.
        if (fromView && fromView->superview() == m_content && !forward)
            m_content->insertSubviewBelow(toView, fromView);
        else
            m_content->addSubview(toView);
    }
    auto self = sharedAs<NavigationController>();
    m_finishTransition = [self, from, to, fromView, toView, onScreen, removed, added] {
        // The bounds are read again because the content may have been resized during the
        // animation. The outgoing view is reset too, so it does not keep its off-screen position
        // for its next use.
        const Rect area = self->m_content->bounds();
        if (fromView && fromView->superview() == self->m_content)
            fromView->removeFromSuperview();
        if (fromView)
            fromView->setFrame(area);
        if (toView)
            toView->setFrame(area);
        // The value from the start of the transition is used, so each begin call gets its matching
        // end call even if visibility has changed since.
        if (onScreen) {
            if (from)
                from->endAppearanceTransition();
            if (to)
                to->endAppearanceTransition();
        }
        for (auto& r : removed)
            r->removeFromParentViewController();
        for (auto& a : added)
            a->didMoveToParentViewController(self.get());
    };
    if (!animated) {
        finishPendingTransition();
        return;
    }
    const double w = area.width();
    // With a width of 320, a push brings the new view from x = 320 to 0 while the old one moves to
    // about -107. A pop runs the other way: the new view starts at about -107 and the old one
    // leaves to 320.
    toView->setFrame(area.offsetBy(forward ? w : -w / 3, 0));
    std::weak_ptr<NavigationController> weak = self;
    View::animate(
        kTransitionDuration, 0, AnimationCurveEaseInOut,
        [=] {
            toView->setFrame(area);
            if (fromView)
                fromView->setFrame(area.offsetBy(forward ? -w / 3 : w, 0));
        },
        [weak](bool) {
            if (auto nav = weak.lock())
                nav->finishPendingTransition();
        });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return; // the same controller cannot be pushed twice
    // A controller has one parent at a time, so it leaves another container before joining this
    // one.
    if (controller->parentViewController() && controller->parentViewController() != this)
        controller->removeFromParentViewController();
    // Finishing first puts the earlier views at rest and leaves m_finishTransition free for the
    // new closure.
    finishPendingTransition();
    auto from = topViewController();
    // The flag is set around transition so that the appearance calls made there can see it. It is
    // cleared on return, which for an animated push is before the slide has ended.
    controller->setMovingToParent(true);
    addChildViewController(controller);
    m_stack.push_back(controller);
    transition(from, controller, animated, true, {}, {controller});
    controller->setMovingToParent(false);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    // The root controller is never popped; with one controller or none the result is null.
    if (m_stack.size() <= 1)
        return nullptr;
    finishPendingTransition();
    auto from = m_stack.back();
    m_stack.pop_back();
    from->setMovingFromParent(true);
    from->willMoveToParentViewController(nullptr);
    transition(from, m_stack.back(), animated, false, {from}, {});
    from->setMovingFromParent(false);
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                     bool animated)
{
    // An unknown target, or one already on top, changes nothing and gives an empty list.
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [target](auto& c) { return c.get() == target; });
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    finishPendingTransition();
    // From {A, B, C, D} back to B, this holds C and D. The slide goes straight from D to B, and C
    // is only detached.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    m_stack.erase(it + 1, m_stack.end());
    for (auto& c : popped)
        c->willMoveToParentViewController(nullptr);
    transition(popped.back(), m_stack.back(), animated, false, popped, {});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                              bool animated)
{
    finishPendingTransition();
    std::vector<std::shared_ptr<ViewController>> next;
    for (auto& c : controllers)
        if (c && std::find(next.begin(), next.end(), c) == next.end())
            next.push_back(c);
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    // Controllers in both the old and the new stack keep their parent link; just those leaving are
    // told here and detached when the transition finishes.
    for (auto& c : m_stack)
        if (std::find(next.begin(), next.end(), c) == next.end()) {
            c->willMoveToParentViewController(nullptr);
            removed.push_back(c);
        }
    std::vector<std::shared_ptr<ViewController>> added;
    for (auto& c : next)
        if (c->parentViewController() != this) {
            addChildViewController(c);
            added.push_back(c);
        }
    // This must be worked out before m_stack is replaced. A new top that was not in the old stack
    // counts as a push: {A, B} to {A, C} slides forward, {A, B} to {A} slides back.
    bool forward = next.empty() || std::find(m_stack.begin(), m_stack.end(), next.back()) == m_stack.end();
    m_stack = next;
    transition(from, topViewController(), animated, forward, removed, added);
}

unsigned NavigationController::supportedInterfaceOrientations() const
{
    // The controller on top decides about rotation here and in the two methods below; an empty
    // stack falls back to the base class.
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool NavigationController::shouldAutorotate() const
{
    auto top = topViewController();
    return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const
{
    auto top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(o) : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

} // namespace ui
