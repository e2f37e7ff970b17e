#pragma once
// The base of every screen. It keeps the appearance flags (visible, appeared, closing), observes the keyboard
// while the screen is visible and lays the screen out inside the keyboard's animation, follows the device's
// rotations and offers the app-wide rotation-lock button with its orientation policy (user default
// "rotationLockedPosition": 0 free, 1 portrait, 2 landscape), presents screens modally through
// ModalNavController, holds back the presentation of a page screen until its page is ready, makes the back or
// close item and answers the analytics action context.
//
// Two-phase construction, the same for every screen: `make<T>(args...)` constructs the object and then runs
// the virtual set-up `load()` (the platform's initialiser; a subclass that overrides it calls the base first).
// Virtual set-up never runs from a C++ constructor; constructors only store their arguments.
//     auto screen = MGNViewController::make<MyScreen>(); Main thread only.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class MGNBarButtonItem;

// The user default that locks the interface orientation.
extern const QString kRotationLockedPositionKey; // "rotationLockedPosition"

class MGNViewController : public ui::ViewController {
public:
    MGNViewController() = default;
    ~MGNViewController() override;

    // Makes a screen of class T: constructs it, then runs its `load()`.
    template <typename T, typename... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
        auto screen = std::make_shared<T>(std::forward<Args>(args)...);
        screen->load();
        return screen;
    }
    // The second phase of construction (the platform's initialiser); overrides call the base first.
    virtual void load();
    bool isLoaded() const { return m_loaded; }

    // Class presentation operations: a new T (made with `make`), presented, returned.
    template <typename T>
    static std::shared_ptr<T> showModal()
    {
        auto screen = make<T>();
        screen->showModal();
        return screen;
    }
    template <typename T>
    static std::shared_ptr<T> showModalFullscreen(bool fullscreen)
    {
        auto screen = make<T>();
        screen->showModalFullscreen(fullscreen);
        return screen;
    }
    template <typename T>
    static std::shared_ptr<T> showModalPopoverFromButton(const ui::ViewPtr& button, ui::Size size)
    {
        auto screen = make<T>();
        screen->showModalPopoverFromButton(button, size);
        return screen;
    }
    // Presents this screen in a ModalNavController (a form sheet on tablets unless full screen).
    void showModal();
    void showModalFullscreen(bool fullscreen);
    void showModalPopoverFromButton(const ui::ViewPtr& button, ui::Size size);
    // Closes the ModalNavController this screen was presented in.
    void closeModal();

    // A back item titled after the screen below (or "Back") inside a navigation stack of two or more screens,
    // else a "Close" item; both run the operation "MGN_close" of this screen.
    std::shared_ptr<MGNBarButtonItem> backButtonItem();
    bool isVisibleInNavController() const;

    // Appearance.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool viewAppearanceAction();
    void viewDisappearanceAction();
    // Observations held only while the screen is visible; overrides call the base.
    virtual void addActiveViewNotifications();
    virtual void removeActiveViewNotifications();
    void removeAllNotifications();

    // Keyboard: one animation per keyboard move, with the keyboard's duration and curve, inside which
    // `keyboardWillChangeAnimation` lays the screen out around the rect left uncovered.
    void keyboardWillMove(const Notification& notification);
    void keyboardDidShow(const Notification& notification);
    virtual void keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification);
    // The view's frame ending at the keyboard's top, or at the bottom of its superview when the keyboard hides.
    virtual ui::Rect nonOverlappedRectWithNotification(const Notification& notification);

    // Rotation.
    void didRotate();
    virtual void didRotateAction(int deviceOrientation, bool viewOrientationChanged);
    virtual void willRotateAction() {}
    virtual bool shouldShowRotatationLock() const { return true; }
    virtual double hiddenTrayAdjustment() const { return 0; }
    void addRotationNotifications();
    void removeRotationNotifications();
    void showRotateLock(int deviceOrientation);
    void layoutLock();
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override { return true; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void saveInPortrait();

    // The app-wide rotation-lock button (made once, hidden until a rotation shows it for 3 s).
    static std::shared_ptr<ui::Button> createRotateLock();
    static std::shared_ptr<ui::Button> rotateLockButton();
    static void toggleLock();
    static void hideLock();
    static double rotateLockAngle();

    // Presentation, held back while a page screen's page is not ready.
    void presentViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated,
                               std::function<void()> completion = {}) override;

    // Analytics action context.
    virtual int contextStyle() const { return 0; }
    virtual QVariantMap customActionContext() const;
    virtual QVariantMap actionContext(const std::optional<QString>& ui) const;
    QVariantMap actionContext() const { return actionContext(std::nullopt); }
    int contextOrientation() const;

    // Fields.
    bool inPortrait() const { return m_inPortrait; }
    void setInPortrait(bool b) { m_inPortrait = b; }
    bool renderRotation() const { return m_renderRotation; }
    void setRenderRotation(bool b) { m_renderRotation = b; }
    ui::ViewPtr tempView() const { return m_tempView; }
    void setTempView(const ui::ViewPtr& v) { m_tempView = v; }
    ui::ViewPtr errorView() const { return m_errorView; }
    virtual void setErrorView(const ui::ViewPtr& v) { m_errorView = v; }
    ui::ViewPtr baseView() const { return m_baseView; }
    void setBaseView(const ui::ViewPtr& v) { m_baseView = v; }
    bool viewIsVisible() const { return m_viewIsVisible; }
    void setViewIsVisible(bool b) { m_viewIsVisible = b; }
    // The platform's `viewDidAppear` flag (named apart from the appearance call).
    bool viewHasAppeared() const { return m_viewDidAppear; }
    bool viewIsClosing() const { return m_viewIsClosing; }
    int lastDeviceOrientationCheckIn() const { return m_lastDeviceOrientationCheckIn; }
    int lastOrientationCheckIn() const { return m_lastOrientationCheckIn; }
    bool inModal() const { return m_inModal; }
    void setInModal(bool b) { m_inModal = b; }
    bool inPopover() const { return m_inPopover; }
    void setInPopover(bool b) { m_inPopover = b; }
    bool keyboardIsShowing() const { return m_keyboardIsShowing; }
    void setKeyboardIsShowing(bool b) { m_keyboardIsShowing = b; }

    // Seconds the rotation-lock button stays after it was shown or tapped.
    static constexpr double kRotateLockHideDelay = 3.0;

private:
    bool m_loaded = false;
    bool m_inPortrait = true;
    bool m_renderRotation = false;
    ui::ViewPtr m_tempView, m_errorView, m_baseView;
    bool m_viewIsVisible = false, m_viewDidAppear = false, m_viewIsClosing = false;
    int m_lastDeviceOrientationCheckIn = 0, m_lastOrientationCheckIn = 0;
    bool m_inModal = false, m_inPopover = false, m_keyboardIsShowing = false;
};

using MGNViewControllerPtr = std::shared_ptr<MGNViewController>;
