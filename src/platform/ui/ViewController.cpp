/*
 * Builds a controller's view on first use, tracks its progress through appearing and disappearing,
 * and links controllers into parent-child and presenter-presented trees. Children and presented
 * controllers are held by shared pointers, while the links back to a parent, a presenter or a
 * view's controller are raw and have to be cleared by hand. Presenting and dismissing follow one
 * pattern: check, begin the appearance transitions, change the window's views, then run a single
 * finishing closure, at once or when the animation ends. That closure ends the transitions and
 * resets the state flags, so each begin needs its matching end.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QtGlobal>

#include <algorithm>

namespace ui {

ViewController::ViewController() = default;

// Clears the raw pointers that lead back here, since the view, children or presented controller
// may outlive this object. The view is left alone if it already names another controller.
ViewController::~ViewController()
{
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    for (auto& c : m_children)
        c->m_parent = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
}

ViewPtr ViewController::view()
{
    // While loadView runs, m_loading makes a nested call return whatever view is set so far,
    // possibly null, instead of recursing. It is cleared before viewDidLoad, which can therefore
    // use view() normally.
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        if (!m_view) {
            auto v = std::make_shared<View>(Rect(Point(), Screen::main().applicationFrame().size));
            v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            setView(v);
        }
        m_loading = false;
        viewDidLoad();
    }
    return m_view;
}

// Unhooks the old view before taking the new one, so two views never name this controller through
// this path. Null is allowed: the next view() call then loads again.
void ViewController::setView(const ViewPtr& view)
{
    if (m_view == view)
        return;
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    m_view = view;
    if (m_view)
        m_view->setViewController(this);
}

void ViewController::loadView() {}

void ViewController::unloadViewIfPossible()
{
    // Tests m_view directly, because view() would load the very view that is to be dropped. A view
    // in a window is kept.
    if (!m_view || m_view->window())
        return;
    viewWillUnload();
    m_view->removeFromSuperview();
    setView(nullptr);
    viewDidUnload();
}

void ViewController::didReceiveMemoryWarning()
{
    unloadViewIfPossible();
}

void ViewController::setTitle(const QString& title)
{
    // Stored first because navigationItem() may create the item from m_title; the explicit call
    // then covers an item that existed already.
    m_title = title;
    navigationItem()->setTitle(title);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = std::make_shared<NavigationItem>(m_title);
    return m_navigationItem;
}

// Null items are dropped. The visible toolbar changes only when this controller is on top of a
// navigation controller whose view is loaded; otherwise the items are just stored.
void ViewController::setToolbarItems(const std::vector<BarButtonItemPtr>& items, bool animated)
{
    m_toolbarItems.clear();
    for (auto& i : items)
        if (i)
            m_toolbarItems.push_back(i);
    auto* nav = navigationController();
    if (nav && nav->topViewController().get() == this && nav->isViewLoaded())
        nav->toolbar()->setItems(m_toolbarItems, animated);
}

// Starts one direction of the transition; a repeat of the current direction is ignored. A reversal
// is accepted midway: Appearing can turn into Disappearing, and then viewDidAppear is not called
// for the interrupted half.
void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // The callbacks may release the last outside reference, so the object holds itself until the
    // method returns. It must already be owned by a shared pointer.
    auto keep = shared_from_this();
    if (appearing) {
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)
            return;
        m_appearance = Appearance::Appearing;
        m_appearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)
            return;
        m_appearance = Appearance::Disappearing;
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    if (!shouldAutomaticallyForwardAppearanceMethods())
        return;
    // Iterates over a copy because a child's callback may add or remove children. Only children
    // whose loaded view lies inside this one take part, and none is made to load its view.
    auto children = m_children;
    for (auto& c : children)
        if (c->isViewLoaded() && m_view && c->m_view->isDescendantOf(m_view.get()))
            c->beginAppearanceTransition(appearing, animated);
}

// Completes whichever direction began last, with the animated flag remembered from then. After
// appear, disappear, end, end, the first end settles on Disappeared and the second finds nothing
// pending.
void ViewController::endAppearanceTransition()
{
    auto keep = shared_from_this();
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    } else {
        return;
    }
    if (!shouldAutomaticallyForwardAppearanceMethods())
        return;
    auto children = m_children;
    // Chosen by pending state, not by view position, so a child whose view was moved out since the
    // beginning still gets its ending.
    for (auto& c : children)
        if (c->m_appearance == Appearance::Appearing || c->m_appearance == Appearance::Disappearing)
            c->endAppearanceTransition();
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this || child->m_parent == this)
        return;
    if (child->m_parent)
        child->removeFromParentViewController();
    // Only the "will" half is reported here, before the link exists. The child's view is not
    // touched.
    child->willMoveToParentViewController(this);
    m_children.push_back(child);
    child->m_parent = this;
}

void ViewController::removeFromParentViewController()
{
    if (!m_parent)
        return;
    // Erasing from the parent's list may drop the last reference, and members are still used
    // afterwards.
    auto keep = shared_from_this();
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; }),
                   siblings.end());
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

// Finds the nearest enclosing navigation controller. The search starts at the parent, so a
// navigation controller does not find itself.
NavigationController* ViewController::navigationController() const
{
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

// Off tablets every style fills the container. In a 768 by 1024 container at the origin, a form
// sheet lands at x 384 - 270 = 114, y 512 - 310 = 202. A page sheet there is 768 wide at x 0,
// equal to the container, so presenting treats it as full screen; in a 1024 wide container it
// starts at x 128.
Rect ViewController::presentedFrame(ModalPresentationStyle style, const Rect& container)
{
    if (!Device::current().isTablet())
        return container;
    switch (style) {
    case ModalPresentationStyle::FormSheet: {
        Size s(540, 620);
        return Rect(container.midX() - s.width / 2, container.midY() - s.height / 2, s.width, s.height);
    }
    case ModalPresentationStyle::PageSheet: {
        double w = std::min(768.0, container.width());
        return Rect(container.midX() - w / 2, container.minY(), w, container.height());
    }
    default:
        return container;
    }
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion)
{
    if (!controller || controller.get() == this)
        return;
    // The outermost parent presents on behalf of its children, so the whole container is covered
    // and holds the link.
    ViewController* presenter = this;
    while (presenter->m_parent)
        presenter = presenter->m_parent;
    if (presenter->m_presented) {
        qWarning("present: this controller is already presenting another; ignored");
        return;
    }
    if (controller->m_presenting || controller->m_parent) {
        qWarning("present: the controller is already presented or contained; ignored");
        return;
    }
    ViewPtr presenterView = presenter->view();
    std::shared_ptr<Window> window = presenterView->window();
    if (!window) {
        qWarning("present: the presenting controller's view is not in a window; ignored");
        return;
    }
    auto presenterKeep = presenter->sharedAs<ViewController>();
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    controller->m_beingPresented = true;

    const ModalPresentationStyle style = controller->modalPresentationStyle();
    const Rect container = window->bounds();
    const Rect finalFrame = presentedFrame(style, container);
    // Decides the rest: a full-screen view covers the presenter, which then gets disappearance
    // callbacks and leaves the window; a sheet leaves it in place behind a dimming view.
    const bool fullScreen = finalFrame == container;
    ViewPtr v = controller->view();
    v->setFrame(finalFrame);
    v->setAutoresizingMask(fullScreen ? (FlexibleWidth | FlexibleHeight)
                                      : (FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin |
                                         FlexibleBottomMargin));
    if (!fullScreen) {
        auto dim = std::make_shared<View>(container);
        dim->setBackgroundColor(Color::white(0, 0.4));
        dim->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        controller->m_dimmingView = dim;
        // Added before the presented view so that it lies beneath it.
        window->addSubview(dim);
    }
    if (fullScreen)
        presenter->beginAppearanceTransition(false, animated);
    // Begun before the view enters the window, so viewWillAppear runs ahead of the tree change.
    controller->beginAppearanceTransition(true, animated);
    window->addSubview(v);

    // Holds both controllers alive until the transition ends. If a dismissal has already completed
    // by then, m_presenting is null and the presenter's view stays where it is.
    auto finish = [presenterKeep, controller, presenterView, fullScreen, completion = std::move(completion)] {
        // Covered, the presenter's view leaves the window; not when a dismissal began meanwhile (it shows again).
        if (fullScreen && presenterView->superview() && controller->m_presenting == presenterKeep.get() &&
            !controller->m_beingDismissed)
            presenterView->removeFromSuperview();
        if (fullScreen)
            presenterKeep->endAppearanceTransition();
        controller->endAppearanceTransition();
        controller->m_beingPresented = false;
        if (completion)
            completion();
    };
    if (!animated) {
        finish();
        return;
    }
    if (controller->m_transitionStyle == ModalTransitionStyle::CrossDissolve) {
        v->setAlpha(0);
        View::animate(kTransitionDuration, 0, AnimationCurveEaseInOut, [v] { v->setAlpha(1); },
                      [finish](bool) { finish(); });
    } else {
        // Starts with the top edge at the container's bottom: for a sheet at y 202 in a container
        // 1024 high, the shift is 822.
        v->setFrame(finalFrame.offsetBy(0, container.maxY() - finalFrame.minY()));
        View::animate(kTransitionDuration, 0, AnimationCurveEaseInOut, [v, finalFrame] { v->setFrame(finalFrame); },
                      [finish](bool) { finish(); });
    }
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // Climbs to the nearest controller involved in a presentation. Having presented something
    // takes precedence: if A presents B and B presents C, a call on B or C dismisses C, and B
    // stays.
    ViewController* p = this;
    while (!p->m_presented && !p->m_presenting && p->m_parent)
        p = p->m_parent;
    ViewController* presenter = nullptr;
    std::shared_ptr<ViewController> presented;
    if (p->m_presented) {
        presenter = p;
        presented = p->m_presented;
    } else if (p->m_presenting) {
        presenter = p->m_presenting;
        presented = p->sharedAs<ViewController>();
    } else {
        return; // nothing presented: nothing to do
    }
    if (presented->m_beingDismissed)
        return;
    // Controllers presented on top of this one go first, at once.
    if (presented->m_presented)
        presented->dismissViewControllerAnimated(false, {});

    auto presenterKeep = presenter->sharedAs<ViewController>();
    presented->m_beingDismissed = true;
    ViewPtr v = presented->view();
    ViewPtr container = v->superview();
    ViewPtr presenterView = presenter->view();
    // Read from the dimming view, which is made only for sheets, so a style changed since
    // presenting has no effect.
    const bool fullScreen = !presented->m_dimmingView;
    // Puts the presenter's view back under the departing one so it is uncovered as that leaves,
    // resized in case the container changed meanwhile. If the presenting animation had not yet
    // removed it, it is still in place.
    if (fullScreen && container && !presenterView->superview()) {
        container->insertSubviewBelow(presenterView, v);
        presenterView->setFrame(container->bounds());
    }
    presented->beginAppearanceTransition(false, animated);
    if (fullScreen)
        presenter->beginAppearanceTransition(true, animated);

    // The captured pointers matter: resetting m_presented may release the presenter's reference to
    // the controller while it is still being used here.
    auto finish = [presenterKeep, presented, v, fullScreen, completion = std::move(completion)] {
        v->removeFromSuperview();
        if (presented->m_dimmingView) {
            presented->m_dimmingView->removeFromSuperview();
            presented->m_dimmingView.reset();
        }
        presented->endAppearanceTransition();
        // The presentation is over before the presenter hears it appeared: what its appearance runs (a page's
        // script, which turns the main loop, and any reply that arrives meanwhile) may present again from it.
        if (presenterKeep->m_presented == presented)
            presenterKeep->m_presented.reset();
        presented->m_presenting = nullptr;
        presented->m_beingDismissed = false;
        if (fullScreen)
            presenterKeep->endAppearanceTransition();
        if (completion)
            completion();
    };
    // Without a superview there is nothing to animate in, so the dismissal finishes directly.
    if (!animated || !container) {
        finish();
        return;
    }
    if (presented->m_transitionStyle == ModalTransitionStyle::CrossDissolve) {
        View::animate(kTransitionDuration, 0, AnimationCurveEaseInOut, [v] { v->setAlpha(0); },
                      [finish, v](bool) {
                          finish();
                          // Restored once the view is out of the tree, so the controller is not
                          // invisible if shown again.
                          v->setAlpha(1);
                      });
    } else {
        Rect start = v->frame();
        // The view is left with this frame below the container; presenting it again sets a new one
        // first.
        Rect end = start.offsetBy(0, container->bounds().maxY() - start.minY());
        View::animate(kTransitionDuration, 0, AnimationCurveEaseInOut, [v, end] { v->setFrame(end); },
                      [finish](bool) { finish(); });
    }
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const
{
    return (supportedInterfaceOrientations() & (1u << unsigned(o))) != 0;
}

// The mask is tested separately as well, so a yes from shouldAutorotateToInterfaceOrientation
// cannot allow an orientation outside it.
bool ViewController::allowsRotationTo(InterfaceOrientation o) const
{
    return shouldAutorotate() && (supportedInterfaceOrientations() & (1u << unsigned(o))) != 0 &&
           shouldAutorotateToInterfaceOrientation(o);
}

// Visits this controller, then its children depth first, then the one it presents. The child list
// is copied after fn has run here, so changes fn makes to it are seen, while later ones do not
// disturb the loop.
void ViewController::forEachControllerInTree(const std::function<void(ViewController&)>& fn)
{
    auto keep = std::static_pointer_cast<ViewController>(shared_from_this());
    fn(*this);
    for (auto& child : std::vector<std::shared_ptr<ViewController>>(m_children))
        child->forEachControllerInTree(fn);
    if (auto presented = m_presented)
        presented->forEachControllerInTree(fn);
}

unsigned ViewController::supportedInterfaceOrientations() const
{
    return Device::current().isTablet() ? OrientationMaskAll : OrientationMaskPortrait;
}

// Events go from the root view to this controller and on to that view's superview. With no
// superview, the parent is next, then the presenter, or null.
Responder* ViewController::nextResponder() const
{
    if (m_view && m_view->superview())
        return m_view->superview().get();
    if (m_parent)
        return m_parent;
    return m_presenting;
}

} // namespace ui
