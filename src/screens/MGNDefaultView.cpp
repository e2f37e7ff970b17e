/*
 * Covers the key window with the launch image and an optional spinner. One shared overlay is built
 * on demand by defaultView(); show(true) fits the image to the current orientation before adding
 * the view to the window, and show(false) removes it and empties the shared slot, so the next
 * showing builds a new one. While it exists, a status bar notification refits it on each
 * orientation change. The free functions at the end drive this cycle for callers.
 */
#include "screens/MGNDefaultView.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"

#include <cmath>

namespace {

// This slot owns the overlay between showDefaultView() and hideDefaultView(). It is a function
// static, so it is created at first use.
std::shared_ptr<MGNDefaultView>& sharedOverlay()
{
    static std::shared_ptr<MGNDefaultView> overlay;
    return overlay;
}

std::shared_ptr<ui::Window> applicationWindow()
{
    return ui::Screen::main().keyWindow();
}

} // namespace

MGNDefaultView::MGNDefaultView(const ui::Rect& frame)
    : ui::View(frame)
{
    m_image = std::make_shared<ui::ImageView>(ui::Rect(ui::Point(), frame.size));
    // Flexible margins with a fixed size keep the image centred when the overlay's bounds change.
    m_image->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                 ui::FlexibleBottomMargin);
    addSubview(m_image);
    // The new orientation is taken from the notification, since the change is only announced at
    // this point. The closure holds a plain this, which is why the destructor must remove the
    // observer.
    NotificationCenter::defaultCenter().addObserver(
        this, UIApplicationWillChangeStatusBarOrientationNotification, nullptr, [this](const Notification& n) {
            updateImageForOrientation(
                ui::InterfaceOrientation(n.userInfo.value(UIApplicationStatusBarOrientationUserInfoKey).toInt()));
        });
}

MGNDefaultView::~MGNDefaultView()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<MGNDefaultView> MGNDefaultView::defaultView()
{
    std::shared_ptr<MGNDefaultView>& overlay = sharedOverlay();
    if (!overlay) {
        // With no key window yet the screen's size is used; updateImage() sets the size again on
        // every showing.
        const auto window = applicationWindow();
        const ui::Size size = window ? window->frame().size : ui::Screen::main().bounds().size;
        overlay = std::make_shared<MGNDefaultView>(ui::Rect(0, 0, size.width, size.height));
    }
    return overlay;
}

bool MGNDefaultView::isShown()
{
    // An overlay that exists but was never added to a window, because there was none, counts as
    // not shown.
    return sharedOverlay() && sharedOverlay()->superview();
}

void MGNDefaultView::show(bool show)
{
    this->show(show, true);
}

void MGNDefaultView::show(bool show, bool withSpinner)
{
    if (show) {
        updateImage();
        if (auto window = applicationWindow())
            window->addSubview(sharedAs<MGNDefaultView>());
        // Without an immediate spinner, one still appears if the overlay is there a second later.
        if (withSpinner)
            showSpinner();
        else
            showSpinnerAfterDelay();
        return;
    }
    if (superview())
        removeFromSuperview();
    // The slot may hold the last reference, so this object can be destroyed here and no member may
    // be used afterwards. An overlay made outside defaultView() leaves the slot alone.
    if (sharedOverlay().get() == this)
        sharedOverlay().reset();
}

void MGNDefaultView::updateImage()
{
    updateImageForOrientation(ui::Screen::main().statusBarOrientation());
}

void MGNDefaultView::updateImageForOrientation(ui::InterfaceOrientation orientation)
{
    const ui::Size portrait = ui::Screen::main().portraitBounds().size;
    const double w = portrait.width, h = portrait.height;
    const bool landscape = orientation == ui::InterfaceOrientation::LandscapeLeft ||
                           orientation == ui::InterfaceOrientation::LandscapeRight;
    // The size of the window as the interface sees it, used for the centre below even where the
    // bounds stay portrait.
    const ui::Size interface = landscape ? ui::Size(h, w) : ui::Size(w, h);
    if (ui::Device::current().isTablet()) {
        m_imageName = landscape ? QStringLiteral("Default-Landscape") : QStringLiteral("Default-Portrait");
        setTransform(ui::AffineTransform());
        setBounds(ui::Rect(ui::Point(), interface));
        m_image->setFrame(ui::Rect(0, 0, interface.width, interface.height));
    } else {
        m_imageName = ui::Device::current().isTallPhone() ? QStringLiteral("Default-568h") : QStringLiteral("Default");
        // The portrait image stays on the device's portrait axis.
        double turn = 0;
        if (orientation == ui::InterfaceOrientation::LandscapeRight)
            turn = -M_PI / 2;
        else if (orientation == ui::InterfaceOrientation::LandscapeLeft)
            turn = M_PI / 2;
        else if (orientation == ui::InterfaceOrientation::PortraitUpsideDown)
            turn = M_PI;
        // Bounds and centre are set rather than the frame, because a turned view's frame is only
        // its enclosing box. On a 320 x 568 phone in landscape the bounds stay 320 x 568 and the
        // centre becomes (284, 160); after the quarter turn the view covers exactly 568 x 320 from
        // the origin.
        setBounds(ui::Rect(0, 0, w, h));
        setTransform(turn == 0 ? ui::AffineTransform() : ui::AffineTransform::rotation(turn));
        m_image->setFrame(ui::Rect(0, 0, w, h));
    }
    m_image->setImage(MGNImage::cachedResource(m_imageName));
    const ui::Size own = bounds().size;
    const ui::Size img = m_image->frame().size;
    m_image->setFrame(ui::Rect(std::round((own.width - img.width) / 2), std::round((own.height - img.height) / 2),
                               img.width, img.height));
    // Centred in the (turned) window.
    setCenter(ui::Point(std::round(interface.width / 2), std::round(interface.height / 2)));
    // A visible spinner is placed again, since its position depends on the image's size. A hidden
    // one stays hidden.
    if (m_spinner && m_spinner->superview())
        showSpinner(true);
}

void MGNDefaultView::showSpinner()
{
    showSpinner(true);
}

void MGNDefaultView::showSpinner(bool show)
{
    // Made at the first call and kept, so later calls only start or stop it.
    if (!m_spinner) {
        m_spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
        m_spinner->setFrame(ui::Rect(0, 0, 26, 26));
        m_spinner->setColor(MGNColor::rgb(141));
    }
    if (show) {
        positionSpinner();
        m_spinner->startAnimating();
        m_image->addSubview(m_spinner);
    } else {
        m_spinner->stopAnimating();
        m_spinner->removeFromSuperview();
    }
}

void MGNDefaultView::showSpinnerAfterDelay()
{
    // The weak pointer keeps the timer from prolonging the overlay's life: if hiding released it
    // within the second, the lock fails and nothing happens.
    std::weak_ptr<MGNDefaultView> self = sharedAs<MGNDefaultView>();
    performAfter(1.0, [self] {
        if (auto overlay = self.lock())
            overlay->showSpinner(true);
    });
}

void MGNDefaultView::positionSpinner()
{
    const ui::Size img = m_image->frame().size;
    const ui::Size s = m_spinner->frame().size;
    // Centred across, with its top at 69 percent of the height. In a 320 x 568 image the 26 point
    // spinner lands at x 147, y about 392.
    m_spinner->setFrame(ui::Rect(img.width / 2 - s.width / 2, img.height * 0.69, s.width, s.height));
}

void showDefaultView()
{
    MGNDefaultView::defaultView()->show(true, false);
}

void showDefaultViewWithSpinner()
{
    MGNDefaultView::defaultView()->show(true, true);
}

void hideDefaultView()
{
    // Asking isShown() first avoids building an overlay just to hide it. The local pointer keeps
    // the overlay alive while show(false) empties the slot.
    if (auto overlay = MGNDefaultView::isShown() ? MGNDefaultView::defaultView() : nullptr)
        overlay->show(false);
}
