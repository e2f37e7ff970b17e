#include "screens/LoadingOverlay.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/ColorAdditions.h"
#include "screens/ViewAdditions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The overlay slot (main thread only).
ui::ViewPtr& slot()
{
    static ui::ViewPtr overlay;
    return overlay;
}

// The quarter or half turn that matches the status bar's orientation.
double turnForStatusBar()
{
    switch (ui::Screen::main().statusBarOrientation()) {
    case ui::InterfaceOrientation::LandscapeRight:
        return std::numbers::pi / 2;
    case ui::InterfaceOrientation::PortraitUpsideDown:
        return std::numbers::pi;
    case ui::InterfaceOrientation::LandscapeLeft:
        return -std::numbers::pi / 2;
    default:
        return 0;
    }
}

} // namespace

ui::ViewPtr loadingOverlay()
{
    return slot();
}

void showLoadingOverlay(const QString& caption)
{
    if (std::shared_ptr<ui::Window> window = ui::Screen::main().keyWindow())
        showLoadingOverlayInView(*window, caption);
}

void showLoadingOverlayInView(ui::View& view, const QString& caption)
{
    if (ui::ViewPtr existing = slot()) {
        if (existing->superview().get() == &view)
            return; // already here: the first caption stays
        hideLoadingOverlay();
    }
    const bool overWindow = dynamic_cast<ui::Window*>(&view) != nullptr;
    const bool padOverWindow = overWindow && isPadDevice();
    ui::Size size = view.frame().size;
    if (padOverWindow) // covers the window in either orientation
        size.width = size.height = std::max(size.width, size.height);

    auto overlay = std::make_shared<ui::View>(ui::Rect(ui::Point(0, 0), size));
    overlay->setOpaque(true);
    overlay->setBackgroundColor(MGNColor::r(0, 0, 0, 0.5));
    overlay->setUserInteractionEnabled(true);
    overlay->setMultipleTouchEnabled(true);
    overlay->setAccessibilityLabel(QStringLiteral("Loading"));
    mgn::autoWidthHeight(*overlay);
    if (padOverWindow)
        mgn::centerInView(*overlay, view);
    // The start screen, when it is shown over the window, stays above the overlay; it is a later part of the
    // program, so the overlay goes on top of the view's subviews.
    view.addSubview(overlay);

    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    mgn::resize(*spinner, ui::Size(37, 37));
    mgn::centerInView(*spinner, *overlay);
    mgn::autoCenter(*spinner);
    overlay->addSubview(spinner);
    spinner->startAnimating();

    if (!caption.isNull()) {
        const ui::Rect frame(std::round(overlay->frame().width() / 2 - 110),
                             spinner->frame().minY() + spinner->frame().height() + 8, 220, 30);
        auto label = mgn::addLabel(*overlay, caption, frame, ui::Color::whiteColor(), 17, true);
        label->setShadowColor(ui::Color::black());
        label->setShadowOffset(ui::Size(0, 1));
        label->setTextAlignment(ui::TextAlignment::Center);
        mgn::autoCenter(*label);
    }
    if (padOverWindow)
        overlay->setTransform(ui::AffineTransform::rotation(turnForStatusBar()));
    slot() = overlay;
}

void hideLoadingOverlay()
{
    ui::ViewPtr overlay = slot();
    if (!overlay || !overlay->superview())
        return;
    overlay->removeFromSuperview();
    slot().reset();
}
