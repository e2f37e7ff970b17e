#pragma once
// View controllers with the platform's life cycle: the view is made on first use (loadView, viewDidLoad),
// appearance calls come in the platform's order (will/did appear and disappear), a memory warning unloads a
// view that is off screen, children get their appearance calls forwarded, and controllers present others
// modally (full screen, page sheet, form sheet; cover-vertical or cross-dissolve) with completions.
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class NavigationController;
class NavigationItem;

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };

class ViewController : public Responder {
public:
    ViewController();
    ~ViewController() override;

    template <typename T = ViewController>
    std::shared_ptr<T> sharedAs()
    {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

    // The root view, loaded on first use.
    ViewPtr view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(const ViewPtr& view);
    // Makes the root view; the default is a plain view the size of the application frame.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillUnload() {}
    virtual void viewDidUnload() {}
    // Releases the root view now when it is not in a window (forced unload).
    void unloadViewIfPossible();
    // The default unloads the view when it is off screen.
    virtual void didReceiveMemoryWarning();

    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // Appearance transitions: send will-appear (or will-disappear) now and did- at end; forwarded to children
    // whose views are in this controller's view when shouldAutomaticallyForwardAppearanceMethods.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    bool isAppearing() const { return m_appearance == Appearance::Appearing; }
    bool isVisible() const { return m_appearance == Appearance::Appeared; }

    QString title() const { return m_title; }
    // Also the navigation item's title.
    virtual void setTitle(const QString& title);
    // What a navigation bar shows while this controller is on top of a navigation controller (made on first
    // use, with the controller's title).
    std::shared_ptr<NavigationItem> navigationItem();
    // What the navigation controller's toolbar shows while this controller is on top.
    const std::vector<BarButtonItemPtr>& toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(const std::vector<BarButtonItemPtr>& items, bool animated = false);

    // Containment.
    ViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    virtual void addChildViewController(const std::shared_ptr<ViewController>& child);
    virtual void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }
    NavigationController* navigationController() const;
    bool isMovingToParentViewController() const { return m_movingToParent; }
    bool isMovingFromParentViewController() const { return m_movingFromParent; }

    // Modal presentation.
    virtual void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                       std::function<void()> completion = {});
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    ViewController* presentingViewController() const { return m_presenting; }
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    // Overridable: presentation asks this when the controller is presented.
    virtual ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle s) { m_presentationStyle = s; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle s) { m_transitionStyle = s; }
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    virtual bool disablesAutomaticKeyboardDismissal() const
    {
        return modalPresentationStyle() != ModalPresentationStyle::FormSheet;
    }

    // Whether the root view lays out under the status bar (the whole screen) rather than below it.
    bool wantsFullScreenLayout() const { return m_wantsFullScreenLayout; }
    void setWantsFullScreenLayout(bool wants) { m_wantsFullScreenLayout = wants; }

    // Rotation.
    virtual unsigned supportedInterfaceOrientations() const;
    virtual bool shouldAutorotate() const { return true; }
    // Asked with supportedInterfaceOrientations and shouldAutorotate; the default: the mask holds `o`.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const;
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) { (void)o; (void)duration; }
    // Inside the rotation's animation block, after the views took the new size.
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration)
    {
        (void)o;
        (void)duration;
    }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) { (void)from; }
    InterfaceOrientation interfaceOrientation() const { return Screen::main().statusBarOrientation(); }
    // Whether this controller (and its rules) lets the interface turn to `o`.
    bool allowsRotationTo(InterfaceOrientation o) const;
    // This controller, its children and the controllers it presents, depth first.
    void forEachControllerInTree(const std::function<void(ViewController&)>& fn);

    // The responder chain: after the controller comes its view's superview.
    Responder* nextResponder() const override;

    // How long animated transitions take (seconds).
    static constexpr double kTransitionDuration = 0.35;

protected:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void setMovingToParent(bool b) { m_movingToParent = b; }
    void setMovingFromParent(bool b) { m_movingFromParent = b; }
    Appearance appearance() const { return m_appearance; }
    // The frame a presented controller's view takes in `container` for its style on this device.
    static Rect presentedFrame(ModalPresentationStyle style, const Rect& container);

private:
    friend class NavigationController;
    ViewPtr m_view;
    QString m_title;
    std::shared_ptr<NavigationItem> m_navigationItem;
    std::vector<BarButtonItemPtr> m_toolbarItems;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    ViewController* m_presenting = nullptr;
    std::shared_ptr<ViewController> m_presented;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearanceAnimated = false;
    bool m_movingToParent = false, m_movingFromParent = false;
    bool m_beingPresented = false, m_beingDismissed = false;
    bool m_loading = false;
    bool m_wantsFullScreenLayout = false;
    ViewPtr m_dimmingView; // behind a sheet
};

} // namespace ui
