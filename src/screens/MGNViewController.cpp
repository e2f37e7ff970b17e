/*
 * Gives screens shared handling of modals, appearance, the keyboard and device turns. load starts
 * the rotation notices and records the first orientations; keyboard notices are listened to from
 * viewDidAppear until the screen starts to disappear. A device turn on a visible screen can show
 * one lock button, common to all controllers, that hides itself after a delay. Tapping it saves a
 * position in the user defaults, which the orientation queries read.
 */
#include "screens/MGNViewController.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/ImageAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNPageHost.h"
#include "screens/ModalNavController.h"

#include <cmath>

// The saved lock: 0 is free, 1 portrait, 2 landscape. toggleLock writes it; showRotateLock and the
// two orientation queries read it.
const QString kRotationLockedPositionKey = QStringLiteral("rotationLockedPosition");

namespace {

const QString kHideLockKey = QStringLiteral("MGNViewController.hideLock");

// One button and its present turn in degrees serve every controller. angle must match the button's
// transform, since willRotateToInterfaceOrientation turns it by the difference.
struct RotateLock {
    std::shared_ptr<ui::Button> button;
    double angle = 0;
};

RotateLock& rotateLock()
{
    static RotateLock lock;
    return lock;
}

int deviceOrientationValue()
{
    return static_cast<int>(ui::Device::current().orientation());
}

// Cancelling first restarts the delay, so the button stays while it is being used.
void scheduleHideLock()
{
    cancelPerform(kHideLockKey);
    performAfter(kHideLockKey, MGNViewController::kRotateLockHideDelay, [] { MGNViewController::hideLock(); });
}

} // namespace

// The keyboard handlers hold a plain this, so no registration may outlive the controller.
MGNViewController::~MGNViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Must run on a controller already owned by a shared pointer, because the rotation handler is
// given weak_from_this. It also resets m_renderRotation, so a value set earlier is lost.
void MGNViewController::load()
{
    m_loaded = true;
    saveInPortrait();
    m_renderRotation = false;
    addRotationNotifications();
    m_lastOrientationCheckIn = static_cast<int>(interfaceOrientation());
    const int device = deviceOrientationValue();
    // The device also reports unknown or flat positions outside 1 to 4, and the interface
    // orientation then stands in. With the device at 5 and the interface at 1, the value kept is
    // 1.
    m_lastDeviceOrientationCheckIn = (device >= 1 && device <= 4) ? device : m_lastOrientationCheckIn;
}

// --- presentation ---------------------------------------------------------------------------------------

void MGNViewController::showModal()
{
    showModalFullscreen(false);
}

void MGNViewController::showModalFullscreen(bool fullscreen)
{
    m_inModal = true;
    ModalNavController::show(sharedAs<ui::ViewController>(), nullptr, ui::Size(), fullscreen);
}

void MGNViewController::showModalPopoverFromButton(const ui::ViewPtr& button, ui::Size size)
{
    m_inModal = true;
    m_inPopover = true;
    ModalNavController::show(sharedAs<ui::ViewController>(), button, size, false);
}

// Does nothing outside a ModalNavController: the cast gives null for other navigation controllers
// and for none.
void MGNViewController::closeModal()
{
    if (auto* modal = dynamic_cast<ModalNavController*>(navigationController()))
        modal->close();
}

// Makes a back button named after the controller below this one in the stack, or a Close button
// when there is no navigation controller or it holds a single entry. Both perform MGN_close.
std::shared_ptr<MGNBarButtonItem> MGNViewController::backButtonItem()
{
    // Weak, because the item may end up held by this controller's own views, and a strong pointer
    // would then keep both alive.
    std::weak_ptr<ui::Responder> weak = shared_from_this();
    auto close = [weak](MGNBarButtonItem&) {
        if (auto self = weak.lock())
            self->performAction(QStringLiteral("MGN_close"));
    };
    const int bordered = static_cast<int>(ui::BarButtonItemStyle::Bordered);
    ui::NavigationController* nav = navigationController();
    if (nav && nav->viewControllers().size() >= 2) {
        const auto& stack = nav->viewControllers();
        QString title;
        // Starts at 1, as the root has nothing below it. If this is the root, or is not in the
        // stack itself, the title stays empty and becomes the localized Back.
        for (size_t i = 1; i < stack.size(); ++i)
            if (stack[i].get() == this)
                title = stack[i - 1]->title();
        if (title.isEmpty())
            title = localizedString(QStringLiteral("Back"));
        auto item = MGNBarButtonItem::withTitle(title, bordered, 0, this, QStringLiteral("MGN_close"), close);
        item->setType(MGNItemBack);
        return item;
    }
    return MGNBarButtonItem::withTitle(localizedString(QStringLiteral("Close")), bordered, 0, this,
                                       QStringLiteral("MGN_close"), close);
}

bool MGNViewController::isVisibleInNavController() const
{
    ui::NavigationController* nav = navigationController();
    return nav && nav->visibleViewController().get() == this;
}

// The host may hold the presentation back and run the callback later; otherwise it happens at
// once. The callback calls the base class directly, so it does not pass through this hold again.
// It gets its own copy of completion, as the direct path may still need the original.
void MGNViewController::presentViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated,
                                              std::function<void()> completion)
{
    const bool held = MGNPageHost::holdUntilReady(*this, controller, [this, controller, animated, completion] {
        ui::ViewController::presentViewController(controller, animated, completion);
    });
    if (!held)
        ui::ViewController::presentViewController(controller, animated, std::move(completion));
}

// --- appearance -----------------------------------------------------------------------------------------

bool MGNViewController::viewAppearanceAction()
{
    // viewWillAppear and viewDidAppear both come here; the flag lets the action run once per
    // appearance, and the second call returns false.
    if (m_viewIsVisible)
        return false;
    saveInPortrait();
    m_viewIsVisible = true;
    return true;
}

void MGNViewController::viewDisappearanceAction()
{
    // Mirrors the appearance check, so the second call, from viewDidDisappear, does nothing.
    if (!m_viewIsVisible)
        return;
    m_viewIsVisible = false;
    removeActiveViewNotifications();
}

void MGNViewController::viewWillAppear(bool animated)
{
    viewAppearanceAction();
    ui::ViewController::viewWillAppear(animated);
}

void MGNViewController::viewDidAppear(bool animated)
{
    viewAppearanceAction();
    ui::ViewController::viewDidAppear(animated);
    m_viewDidAppear = true;
    addActiveViewNotifications();
}

void MGNViewController::viewWillDisappear(bool animated)
{
    m_viewIsClosing = true;
    viewDisappearanceAction();
    ui::ViewController::viewWillDisappear(animated);
}

void MGNViewController::viewDidDisappear(bool animated)
{
    m_viewIsClosing = false;
    m_viewDidAppear = false;
    ui::ViewController::viewDidDisappear(animated);
    viewDisappearanceAction();
}

void MGNViewController::addActiveViewNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    // Added on every appearance: drop an earlier registration first so that each move runs once.
    center.removeObserver(this, UIKeyboardWillShowNotification);
    center.removeObserver(this, UIKeyboardWillHideNotification);
    center.removeObserver(this, UIKeyboardDidShowNotification);
    auto move = [this](const Notification& n) { keyboardWillMove(n); };
    center.addObserver(this, UIKeyboardWillShowNotification, nullptr, move);
    center.addObserver(this, UIKeyboardWillHideNotification, nullptr, move);
    center.addObserver(this, UIKeyboardDidShowNotification, nullptr,
                       [this](const Notification& n) { keyboardDidShow(n); });
}

void MGNViewController::removeActiveViewNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, UIKeyboardWillShowNotification);
    center.removeObserver(this, UIKeyboardWillHideNotification);
    center.removeObserver(this, UIKeyboardDidShowNotification);
}

void MGNViewController::removeAllNotifications()
{
    removeActiveViewNotifications();
    removeRotationNotifications();
}

// --- keyboard -------------------------------------------------------------------------------------------

void MGNViewController::keyboardWillMove(const Notification& notification)
{
    const double duration = notification.userInfo.value(UIKeyboardAnimationDurationUserInfoKey).toDouble();
    const int curve = notification.userInfo.value(UIKeyboardAnimationCurveUserInfoKey).toInt();
    // The animation options carry the curve from bit 16 up: curve 1 becomes 65536. The mask drops
    // bits that do not belong to the curve.
    const unsigned options = (unsigned(curve) << 16) & ui::AnimationCurveMask;
    // Changes made in keyboardWillChangeAnimation fall inside this block and so move with the
    // keyboard's own duration and curve.
    ui::View::animate(duration, 0, options, [this, &notification] {
        const ui::Rect rect = nonOverlappedRectWithNotification(notification);
        keyboardWillChangeAnimation(rect, notification);
    });
}

void MGNViewController::keyboardDidShow(const Notification& notification)
{
    (void)notification;
    m_keyboardIsShowing = true;
}

void MGNViewController::keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification)
{
    (void)nonOverlapped;
    (void)notification;
}

// Works out the frame the view would have clear of the keyboard, in its superview's coordinates;
// the view itself is not changed. Without a superview the frame comes back as it is.
ui::Rect MGNViewController::nonOverlappedRectWithNotification(const Notification& notification)
{
    ui::ViewPtr v = view();
    ui::Rect frame = v->frame();
    ui::ViewPtr parent = v->superview();
    if (!parent)
        return frame;
    if (notification.name == UIKeyboardWillHideNotification) {
        // With the keyboard leaving, the view reaches to the parent's bottom: at y 20 in a parent
        // 480 high it gets 460.
        frame.size.height = std::max(0.0, parent->bounds().height() - frame.origin.y);
        return frame;
    }
    const ui::Rect keyboard = ui::Rect::fromQt(notification.userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF());
    double top = keyboard.minY();
    if (auto window = v->window()) {
        // The keyboard's frame comes in screen coordinates, so it goes through the window into the
        // parent. Without a window its y is used unconverted.
        const ui::Point inWindow = window->convertPointFromScreen(keyboard.origin);
        top = parent->convertPointFromView(inWindow, window.get()).y;
    }
    // This can only shrink the view: at y 20 and 460 high, a keyboard top at 264 gives 244. A top
    // above the view gives 0, not a negative height.
    frame.size.height = std::max(0.0, std::min(frame.height(), top - frame.origin.y));
    return frame;
}

// --- rotation -------------------------------------------------------------------------------------------

void MGNViewController::addRotationNotifications()
{
    NotificationCenter::defaultCenter().removeObserver(this, UIDeviceOrientationDidChangeNotification);
    // The device's notice comes before the interface turns: the turn is judged on a later turn, against the turned
    // interface (whether the screen's orientation really changed).
    NotificationCenter::defaultCenter().addObserver(
        this, UIDeviceOrientationDidChangeNotification, nullptr, [weak = weak_from_this()](const Notification&) {
            // Weak, as the controller may be gone by the time the queued block runs.
            dispatchMain([weak] {
                if (auto self = std::static_pointer_cast<MGNViewController>(weak.lock()))
                    self->didRotate();
            });
        });
}

void MGNViewController::removeRotationNotifications()
{
    NotificationCenter::defaultCenter().removeObserver(this, UIDeviceOrientationDidChangeNotification);
}

// Acts on a change to one of the orientations 1 to 4; repeats and flat positions are dropped.
// Going from 1 to flat and back to 1 therefore counts as no turn.
void MGNViewController::didRotate()
{
    const int o = deviceOrientationValue();
    if (o == m_lastDeviceOrientationCheckIn || o < 1 || o > 4)
        return;
    const int interface = static_cast<int>(interfaceOrientation());
    // Runs before the stored values change, because didRotateAction still reads the earlier
    // m_lastOrientationCheckIn. The values are stored even if the screen is hidden, so an old turn
    // is not reported later.
    didRotateAction(o, m_lastOrientationCheckIn != interface);
    m_lastOrientationCheckIn = static_cast<int>(interfaceOrientation());
    m_lastDeviceOrientationCheckIn = o;
}

void MGNViewController::didRotateAction(int deviceOrientation, bool viewOrientationChanged)
{
    (void)viewOrientationChanged;
    if (!m_viewIsVisible)
        return;
    createRotateLock();
    if (m_lastOrientationCheckIn != 0)
        showRotateLock(deviceOrientation);
}

// Returns the shared button, making it on first use. Its handler is static and has no target
// object, so it does not depend on the controller that happened to make it.
std::shared_ptr<ui::Button> MGNViewController::createRotateLock()
{
    auto& lock = rotateLock();
    if (lock.button)
        return lock.button;
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setImage(MGNImage::cachedResource(QStringLiteral("rotateUnlock")), ui::ControlStateNormal);
    button->setImage(MGNImage::cachedResource(QStringLiteral("rotateLocked")), ui::ControlStateSelected);
    button->addTarget(nullptr, QStringLiteral("toggleLock"), ui::ControlEventTouchDown,
                      [](ui::Control&, const ui::Event*) { MGNViewController::toggleLock(); });
    button->setFrame(ui::Rect(0, 0, 86, 86));
    button->setCenter(ui::Point(43, 43));
    button->setHidden(true);
    lock.button = button;
    return button;
}

std::shared_ptr<ui::Button> MGNViewController::rotateLockButton()
{
    return rotateLock().button;
}

void MGNViewController::showRotateLock(int deviceOrientation)
{
    (void)deviceOrientation;
    if (!shouldShowRotatationLock())
        return;
    auto button = createRotateLock();
    button->setHidden(false);
    button->setSelected(UserDefaults::standardUserDefaults().integerForKey(kRotationLockedPositionKey) != 0);
    // The button has to be in a window before layoutLock, which otherwise returns early.
    if (auto window = view()->window()) {
        window->addSubview(button);
        window->bringSubviewToFront(button);
    }
    layoutLock();
    scheduleHideLock();
}

void MGNViewController::layoutLock()
{
    auto button = rotateLock().button;
    if (!button)
        return;
    auto window = button->window();
    if (!window)
        return;
    const ui::Rect w = window->frame();
    // Set through bounds and centre so that a turned button keeps its turn.
    button->setBounds(ui::Rect(0, 0, 86, 86));
    button->setCenter(ui::Point(w.width() / 2, w.height() / 2));
}

void MGNViewController::toggleLock()
{
    auto button = rotateLock().button;
    if (!button)
        return;
    button->setSelected(!button->isSelected());
    int position = 0;
    if (button->isSelected()) {
        const int device = deviceOrientationValue();
        // Device values 3 and 4 are landscape and save 2; others, flat ones included, save 1.
        // Locking while the device is at 3 thus limits the screens to landscape.
        position = (device == 3 || device == 4) ? 2 : 1;
    }
    UserDefaults::standardUserDefaults().setObject(position, kRotationLockedPositionKey);
    scheduleHideLock();
}

void MGNViewController::hideLock()
{
    if (auto button = rotateLock().button)
        button->setHidden(true);
}

double MGNViewController::rotateLockAngle()
{
    return rotateLock().angle;
}

// Saved values other than 1 and 2 leave all orientations open. Making the button here gives
// willRotateToInterfaceOrientation something to turn, as it tracks the angle only when a button
// exists.
unsigned MGNViewController::supportedInterfaceOrientations() const
{
    createRotateLock();
    switch (UserDefaults::standardUserDefaults().integerForKey(kRotationLockedPositionKey)) {
    case 2:
        return ui::OrientationMaskLandscape;
    case 1:
        return ui::OrientationMaskPortrait;
    default:
        return ui::OrientationMaskAll;
    }
}

bool MGNViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    createRotateLock();
    switch (UserDefaults::standardUserDefaults().integerForKey(kRotationLockedPositionKey)) {
    case 0:
        return true;
    case 1:
        return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
    case 2:
        return ui::isLandscape(o);
    default:
        return false;
    }
}

void MGNViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration)
{
    ui::ViewController::willRotateToInterfaceOrientation(o, duration);
    double target = 0;
    switch (o) {
    case ui::InterfaceOrientation::PortraitUpsideDown: target = 180; break;
    case ui::InterfaceOrientation::LandscapeLeft: target = -90; break;
    case ui::InterfaceOrientation::LandscapeRight: target = 90; break;
    default: target = 0; break;
    }
    auto& lock = rotateLock();
    if (lock.button) {
        // The difference is added to the transform the button has: from -90 to 90 is half a turn.
        // When a second controller gets the same call, the angle already matches and the turn is
        // 0.
        const double turn = (target - lock.angle) * M_PI / 180.0;
        auto button = lock.button;
        ui::View::animate(duration, [button, turn] { button->setTransform(button->transform().rotated(turn)); });
        lock.angle = target;
    }
}

void MGNViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration)
{
    ui::ViewController::willAnimateRotationToInterfaceOrientation(o, duration);
    // Taken from the coming orientation, and set before willRotateAction so that it can rely on
    // the new value.
    m_inPortrait = isPortraitOrientation(static_cast<int>(o));
    willRotateAction();
    // With m_renderRotation a still picture takes the view's place during the turn, and the live
    // view waits in m_tempView. Checking isViewLoaded first keeps view() from loading one just for
    // this.
    if (!m_renderRotation || !isViewLoaded())
        return;
    ui::ViewPtr v = view();
    const ui::Rect frame = v->frame();
    if (frame.size.width <= 0 || frame.size.height <= 0)
        return;
    ui::ImagePtr snapshot = v->snapshotImage();
    auto stand = std::make_shared<ui::ImageView>(snapshot);
    stand->setFrame(frame);
    stand->setOpaque(true);
    m_tempView = v;
    setView(stand);
}

void MGNViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from)
{
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    saveInPortrait();
    // Puts the live view back. Clearing m_tempView ends the swap, so a later turn that took no
    // picture does not repeat it.
    if (m_renderRotation && m_tempView) {
        const ui::Rect frame = m_tempView->frame();
        if (frame.size.width > 0 && frame.size.height > 0) {
            setView(m_tempView);
            m_tempView = nullptr;
        }
    }
    // The window's size may have changed with the turn, so the button is centred again.
    layoutLock();
}

void MGNViewController::saveInPortrait()
{
    m_inPortrait = isNavigationPortrait();
}

// --- action context -------------------------------------------------------------------------------------

QVariantMap MGNViewController::customActionContext() const
{
    // A title of Library gives "undefined: Library"; an empty one gives just "undefined".
    const QString t = title();
    return {{QStringLiteral("cxt_view"),
             t.isEmpty() ? QStringLiteral("undefined") : QStringLiteral("undefined: ") + t}};
}

QVariantMap MGNViewController::actionContext(const std::optional<QString>& uiName) const
{
    QVariantMap context{{QStringLiteral("cxt_theme"), contextStyle()},
                        {QStringLiteral("cxt_orient"), contextOrientation()}};
    if (uiName)
        context.insert(QStringLiteral("cxt_ui"), *uiName);
    // Custom entries go in last and replace earlier ones with the same key, so customActionContext
    // can override the theme, the orientation or cxt_ui.
    const QVariantMap custom = customActionContext();
    for (auto it = custom.begin(); it != custom.end(); ++it)
        context.insert(it.key(), it.value());
    return context;
}

// cxt_orient has its own numbering: interface values 2, 3 and 4 become 3, 4 and 2, and an unknown
// one becomes 0. It must not be compared with interfaceOrientation directly.
int MGNViewController::contextOrientation() const
{
    switch (static_cast<int>(interfaceOrientation())) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 4;
    case 4: return 2;
    default: return 0;
    }
}
