#include "app/ScreenDevice.h"

#include "platform/ui/Screen.h"

bool ScreenDevice::isPad() const
{
    return ui::Device::current().isTablet();
}

QString ScreenDevice::modelIdentifier() const
{
    // Models of the generation whose screens these layouts were drawn for.
    return isPad() ? QStringLiteral("iPad2,1") : QStringLiteral("iPhone4,1");
}

QString ScreenDevice::systemName() const
{
    return QStringLiteral("Linux");
}

QString ScreenDevice::systemVersion() const
{
    return ui::Device::current().systemVersion();
}

QSizeF ScreenDevice::screenSize() const
{
    const ui::Size size = ui::Device::current().screenSize();
    return QSizeF(size.width, size.height);
}

double ScreenDevice::screenScale() const
{
    return ui::Device::current().scale();
}

QSizeF ScreenDevice::statusBarFrameSize() const
{
    const ui::Rect frame = ui::Screen::main().statusBarFrame();
    return QSizeF(frame.size.width, frame.size.height);
}

int ScreenDevice::deviceOrientation() const
{
    return static_cast<int>(ui::Device::current().orientation());
}

int ScreenDevice::interfaceOrientation() const
{
    return static_cast<int>(ui::Screen::main().statusBarOrientation());
}
