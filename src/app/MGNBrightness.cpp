/*
 * Spreads one slider value over two dimmers, the screen's brightness and the dark window's alpha,
 * and reads it back from them, so no value is stored here. Until install() has run, change() does
 * nothing and value() answers 1.
 */
#include "app/MGNBrightness.h"

#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

bool g_displayHasBacklight = false;

} // namespace

MGNBrightness::~MGNBrightness()
{
    if (m_darkWindow)
        m_darkWindow->setHidden(true);
}

void MGNBrightness::install()
{
    m_darkWindow = std::make_shared<ui::Window>(ui::Rect(ui::Point(), ui::Device::current().screenSize()));
    m_darkWindow->setWindowLevel(ui::WindowLevelStatusBar + 2);
    m_darkWindow->setBackgroundColor(ui::Color::black());
    m_darkWindow->setOpaque(false);
    // This window lies over the others, so it must let touches through.
    m_darkWindow->setUserInteractionEnabled(false);
    m_darkWindow->setClipsToBounds(true);
    m_darkWindow->setAlpha(0);
    m_darkWindow->setHidden(false);
}

bool MGNBrightness::screenBrightnessSettable()
{
    return g_displayHasBacklight && ui::Device::current().systemVersionNumber() >= 5;
}

void MGNBrightness::setDisplayHasBacklight(bool backlight)
{
    g_displayHasBacklight = backlight;
}

void MGNBrightness::change(double value)
{
    if (!m_darkWindow)
        return;
    value = std::clamp(value, 0.0, 1.0);
    if (!screenBrightnessSettable()) {
        // 1 gives alpha 0 and 0 gives 0.5, so the screen is never fully black.
        m_darkWindow->setAlpha(0.5 - value / 2);
    } else if (value > 0.25) {
        ui::Screen::main().setBrightness((value - 0.25) / 0.75);
        m_darkWindow->setAlpha(0);
    } else {
        // Below the screen's own range the dark window dims further.
        ui::Screen::main().setBrightness(0);
        m_darkWindow->setAlpha(0.5 - 2 * value);
    }
}

double MGNBrightness::value() const
{
    if (!m_darkWindow)
        return 1;
    if (!screenBrightnessSettable())
        return 1 - 2 * m_darkWindow->alpha();
    const double b = ui::Screen::main().brightness();
    // Undoes change(): brightness 0.5 reads as 0.625, and brightness 0 with alpha 0.3 as 0.1.
    return b > 0 ? 0.75 * b + 0.25 : (0.5 - m_darkWindow->alpha()) / 2;
}
