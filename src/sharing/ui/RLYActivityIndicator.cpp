/*
 * One shared indicator lives in a function-local static: it is made on first demand and forgotten
 * once it has faded out. A message sets the labels and the spinner, then `appear` either puts the
 * view into the window or, if it already has a superview, calls off the pending hide and raises
 * its alpha. A completed message also starts the timer, whose call begins the fade; the end of the
 * fade removes the view unless a later message has raised the alpha again. Turning runs apart from
 * this, on the device's orientation notice and on each `show`.
 */
#include "sharing/ui/RLYActivityIndicator.h"

#include "data/services/AppDelegateServices.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/VorodIvevor.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace {

const QString kHideKey = QStringLiteral("RLYActivityIndicator.hide");

std::shared_ptr<RLYActivityIndicator>& sharedIndicator()
{
    static std::shared_ptr<RLYActivityIndicator> indicator;
    return indicator;
}

// The main queue's delayed calls, under one key: there is one indicator at a time.
class MainQueueTimer : public RLYActivityIndicator::Timer {
public:
    void schedule(double seconds, std::function<void()> fire) override { performAfter(kHideKey, seconds, std::move(fire)); }
    void cancel() override { cancelPerform(kHideKey); }
};

std::shared_ptr<RLYActivityIndicator::Timer>& timerSlot()
{
    // The slot is filled from the start and `setTimer` replaces null with a main queue timer, so
    // callers use it without a null check.
    static std::shared_ptr<RLYActivityIndicator::Timer> timer = std::make_shared<MainQueueTimer>();
    return timer;
}

// The turn of an orientation code: 1 portrait, 2 upside down, 3 and 4 the two landscapes (the device's and the
// interface's codes match); none for face up, face down and unknown.
std::optional<double> turnForCode(int code)
{
    switch (code) {
    case 1:
        return 0.0;
    case 2:
        return std::numbers::pi;
    case 3:
        return std::numbers::pi / 2;
    case 4:
        return -std::numbers::pi / 2;
    default:
        return std::nullopt;
    }
}

// The interface orientation of the root screen: the application window's root controller, else the screen's.
int interfaceOrientationCode()
{
    const std::shared_ptr<AppDelegateServices> app = appDelegate();
    VorodIvevor* window = app ? app->window() : nullptr;
    if (window && window->rootViewController())
        return int(window->rootViewController()->interfaceOrientation());
    return int(ui::Screen::main().statusBarOrientation());
}

} // namespace

RLYActivityIndicator::RLYActivityIndicator(const ui::Rect& frame)
    : ui::View(frame)
{
    setBackgroundColor(ui::Color(0, 0, 0, 0.5));
    setOpaque(false);
    layer().setCornerRadius(10);
    // Touches pass to the screen beneath, which stays usable while work runs.
    setUserInteractionEnabled(false);
    setAutoresizesSubviews(true);
    // Four flexible margins keep the square's relative place when its superview changes size.
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                        | ui::FlexibleBottomMargin);
    setAlpha(0);
}

RLYActivityIndicator::~RLYActivityIndicator()
{
    // The orientation observer was added under this object's address, so it has to go before the
    // address is reused.
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<RLYActivityIndicator> RLYActivityIndicator::currentIndicator()
{
    std::shared_ptr<RLYActivityIndicator>& indicator = sharedIndicator();
    // An indicator that is fading out is still the shared one and is handed back; the next message
    // then takes the fade over.
    if (indicator)
        return indicator;
    // Without a key window the square is centred on the point (0, 0), at (-80, -80). In a 320 x
    // 480 window the origin is (80, 160); rounding keeps it on whole points.
    ui::Point origin(-kSide / 2, -kSide / 2);
    if (const std::shared_ptr<ui::Window> key = ui::Screen::main().keyWindow()) {
        const ui::Size s = key->bounds().size;
        origin = ui::Point(std::round(s.width / 2 - kSide / 2), std::round(s.height / 2 - kSide / 2));
    }
    indicator = std::make_shared<RLYActivityIndicator>(ui::Rect(origin, ui::Size(kSide, kSide)));
    // The device's notice comes before the interface turns: turn on a later turn, against the turned interface.
    std::weak_ptr<RLYActivityIndicator> weak = indicator;
    NotificationCenter::defaultCenter().addObserver(indicator.get(), UIDeviceOrientationDidChangeNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        dispatchMain([weak] {
                                                            if (auto self = weak.lock())
                                                                self->setProperRotation();
                                                        });
                                                    });
    return indicator;
}

std::shared_ptr<RLYActivityIndicator> RLYActivityIndicator::existingIndicator()
{
    return sharedIndicator();
}

void RLYActivityIndicator::setTimer(std::shared_ptr<Timer> timer)
{
    timerSlot() = timer ? std::move(timer) : std::make_shared<MainQueueTimer>();
}

// ---- messages --------------------------------------------------------------------------------------------------

void RLYActivityIndicator::displayActivity(const QString& text)
{
    // The spinner and the centre mark share the middle of the square, so showing one goes with
    // removing the other.
    setSubMessage(text);
    showSpinner();
    removeCenterMessage();
    appear();
}

void RLYActivityIndicator::displayCompleted(const QString& text)
{
    displayCompleted(text, QStringLiteral("\u2713"));
}

void RLYActivityIndicator::displayCompleted(const QString& text, const QString& centerMessage)
{
    setCenterMessage(centerMessage);
    setSubMessage(text);
    removeSpinner();
    // `appear` comes before `hideAfterDelay` because both of its branches cancel the pending hide.
    // The other way round it would cancel the hide just scheduled, and the message would stay up.
    appear();
    hideAfterDelay();
}

void RLYActivityIndicator::appear()
{
    // A view with a superview is either on display or fading out, so it keeps its place and turn
    // and only its alpha is raised.
    if (superview())
        persist();
    else
        show();
}

// ---- showing and hiding ----------------------------------------------------------------------------------------

void RLYActivityIndicator::show()
{
    const std::shared_ptr<AppDelegateServices> app = appDelegate();
    VorodIvevor* window = app ? app->window() : nullptr;
    // Without an application window the view is added nowhere and has no superview, so the next
    // message comes through `show` again.
    if (window && superview().get() != window)
        window->addSubview(sharedAs<RLYActivityIndicator>());
    // Turned without animation before the fade-in, so the square does not swing into place as it
    // appears.
    setProperRotation(false);
    timerSlot()->cancel();
    ui::View::animate(0.3, [this] { setAlpha(1); });
}

void RLYActivityIndicator::persist()
{
    timerSlot()->cancel();
    // Starting from the current state avoids a jump when a fade-out is half done. The completion
    // of that fade still calls `hidden`, which finds the alpha above 0 and leaves the view in
    // place.
    ui::View::animate(0.1, 0, ui::AnimationBeginFromCurrentState, [this] { setAlpha(1); });
}

void RLYActivityIndicator::hideAfterDelay()
{
    // The scheduled call holds a weak pointer, so a pending hide does not prolong the indicator's
    // life.
    std::weak_ptr<RLYActivityIndicator> weak = sharedAs<RLYActivityIndicator>();
    timerSlot()->schedule(kCompletedDelay, [weak] {
        if (auto self = weak.lock())
            self->hide();
    });
}

void RLYActivityIndicator::hide()
{
    std::weak_ptr<RLYActivityIndicator> weak = sharedAs<RLYActivityIndicator>();
    ui::View::animate(0.4, [this] { setAlpha(0); }, [weak](bool) {
        if (auto self = weak.lock())
            self->hidden();
    });
}

void RLYActivityIndicator::hidden()
{
    std::shared_ptr<RLYActivityIndicator>& indicator = sharedIndicator();
    if (!indicator || indicator->alpha() > 0)
        return;
    // The slot is emptied before the view is removed, and the local pointer keeps the view alive
    // for that last call. The next `currentIndicator` then makes a new one, centred on the key
    // window of that time.
    const std::shared_ptr<RLYActivityIndicator> leaving = std::move(indicator);
    indicator.reset();
    leaving->removeFromSuperview();
}

// ---- content ---------------------------------------------------------------------------------------------------

std::shared_ptr<ui::Label> RLYActivityIndicator::makeLabel(const ui::Rect& frame, double fontSize)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::boldSystemFont(fontSize));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setShadowColor(ui::Color::darkGray());
    label->setShadowOffset(ui::Size(1, 1));
    label->setAdjustsFontSizeToFitWidth(true);
    addSubview(label);
    return label;
}

void RLYActivityIndicator::setCenterMessage(const QString& text)
{
    // Null text makes no label, but clears one that exists. An empty, non-null text does make a
    // label.
    if (!m_centerMessageLabel && text.isNull())
        return;
    if (!m_centerMessageLabel) {
        const ui::Size s = bounds().size;
        // In the 160-point square this is a 136 x 50 label at (12, 55), across the middle.
        m_centerMessageLabel = makeLabel(ui::Rect(12, std::round(s.height / 2 - 25), s.width - 24, 50), 40);
    }
    m_centerMessageLabel->setText(text);
}

void RLYActivityIndicator::setSubMessage(const QString& text)
{
    if (!m_subMessageLabel && text.isNull())
        return;
    if (!m_subMessageLabel) {
        const ui::Size s = bounds().size;
        // In the 160-point square the label starts at y 115 and is 30 high, which leaves 15 points
        // below it.
        m_subMessageLabel = makeLabel(ui::Rect(12, s.height - 45, s.width - 24, 30), 17);
    }
    m_subMessageLabel->setText(text);
    // The display is named by its message for assistive technologies.
    setAccessibilityLabel(text);
}

void RLYActivityIndicator::showSpinner()
{
    // A second activity message reuses the spinner; after `removeSpinner` a new one is made and
    // centred again.
    if (!m_spinner) {
        m_spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
        const ui::Size own = m_spinner->sizeThatFits(ui::Size());
        const ui::Size s = bounds().size;
        m_spinner->setFrame(ui::Rect(std::round(s.width / 2 - own.width / 2), std::round(s.height / 2 - own.height / 2),
                                     own.width, own.height));
    }
    addSubview(m_spinner);
    bringSubviewToFront(m_spinner);
    m_spinner->startAnimating();
}

void RLYActivityIndicator::removeCenterMessage()
{
    if (!m_centerMessageLabel)
        return;
    m_centerMessageLabel->removeFromSuperview();
    // Dropping the pointer as well makes the next centre message build a new label instead of
    // writing into a removed one.
    m_centerMessageLabel.reset();
}

void RLYActivityIndicator::removeSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->stopAnimating();
    m_spinner->removeFromSuperview();
    m_spinner.reset();
}

// ---- orientation -----------------------------------------------------------------------------------------------

void RLYActivityIndicator::setProperRotation()
{
    setProperRotation(true);
}

void RLYActivityIndicator::setProperRotation(bool animated)
{
    int code = int(ui::Device::current().orientation());
    // With the device's code unknown, the interface's own code stands in, so the difference worked
    // out below is 0 and the indicator stands straight in the window.
    if (code == 0)
        code = interfaceOrientationCode();
    const std::optional<double> deviceTurn = turnForCode(code);
    if (!deviceTurn)
        return; // face up or face down: the last turn stays
    // The application window already stands in the interface's orientation, so the indicator turns by what
    // the device adds to it: nothing while the interface follows the device, a quarter turn when the screen in
    // front keeps to portrait and the device lies on its side. Always from the identity, so turns never add up.
    const double turn = *deviceTurn - turnForCode(interfaceOrientationCode()).value_or(0);
    // Device 3 with interface 3 gives 0; device 3 with interface 1 gives pi/2; device 4 with
    // interface 3 gives -pi. A difference within rounding error becomes the exact identity rather
    // than a minute rotation.
    const ui::AffineTransform transform =
        std::abs(turn) < 1e-9 ? ui::AffineTransform::identity() : ui::AffineTransform::rotation(turn);
    if (animated)
        ui::View::animate(0.3, [this, transform] { setTransform(transform); });
    else
        setTransform(transform);
}
