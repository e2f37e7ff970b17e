/*
 * Answers questions about the device by asking the shared DeviceServices object and deriving
 * simple results from its replies. Most functions ask again on each call, so they follow changes
 * such as a rotation; the system version is the exception and is kept after its first reading. The
 * model and orientation tests are split so that the rule itself can be used with a given value.
 */
#include "data/extras/DeviceHelpers.h"

#include "data/services/DeviceServices.h"
#include "platform/foundation/Values.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>

bool isPadDevice()
{
    return DeviceServices::shared()->isPad();
}

bool isPadMini()
{
    return DeviceServices::shared()->modelIdentifier() == QLatin1String("iPad2,5");
}

bool isTallPhone()
{
    const auto device = DeviceServices::shared();
    // The limit is strict: a height of 480 is not tall, 568 is.
    return !device->isPad() && device->screenSize().height() > 480;
}

double screenScale()
{
    const double scale = DeviceServices::shared()->screenScale();
    // Keeps the scale above zero, which roundToScreenPixel relies on when it divides by it.
    return scale > 0 ? scale : 1.0;
}

// At scale 2 a value of 10.3 becomes 20.6, rounds to 21 and returns as 10.5, a whole number of
// pixels.
double roundToScreenPixel(double x)
{
    const double scale = screenScale();
    return std::round(x * scale) / scale;
}

double statusBarHeight()
{
    const QSizeF frame = DeviceServices::shared()->statusBarFrameSize();
    // A frame of 320 by 20 and a rotated one of 20 by 480 both give 20.
    return std::min(frame.width(), frame.height());
}

bool isFastModelIdentifier(const QString& identifier)
{
    // These two are compared whole, so "iPhone12,1" does not match here.
    if (identifier == QLatin1String("iPhone1,1") || identifier == QLatin1String("iPhone1,2"))
        return false;
    static const QStringList slowPrefixes = {
        QStringLiteral("iPhone2"), QStringLiteral("iPhone3"), QStringLiteral("iPod1"),
        QStringLiteral("iPod2"),   QStringLiteral("iPod3"),   QStringLiteral("iPad1"),
    };
    for (const QString& prefix : slowPrefixes) {
        if (identifier.startsWith(prefix))
            return false;
    }
    return true;
}

bool isFastDevice()
{
    return isFastModelIdentifier(DeviceServices::shared()->modelIdentifier());
}

bool systemVersionAtLeast(double version)
{
    static std::once_flag once;
    static double cachedVersion = 0;
    // call_once lets several threads ask at the same time; one does the reading and the others
    // wait for it.
    std::call_once(once, [] { cachedVersion = doubleValue(QVariant(DeviceServices::shared()->systemVersion())); });
    return cachedVersion >= version;
}

bool isPortraitOrientation(int interfaceOrientation)
{
    return interfaceOrientation == OrientationPortrait || interfaceOrientation == OrientationPortraitUpsideDown;
}

bool isNavigationPortrait()
{
    return isPortraitOrientation(DeviceServices::shared()->interfaceOrientation());
}

int deviceInterfaceOrientation()
{
    const int orientation = DeviceServices::shared()->deviceOrientation();
    switch (orientation) {
    case OrientationPortraitUpsideDown:
    case OrientationLandscapeRight:
    case OrientationLandscapeLeft:
        return orientation;
    default:
        return OrientationPortrait;
    }
}

std::pair<double, double> largerSmallerPair(double a, double b)
{
    return a >= b ? std::pair{a, b} : std::pair{b, a};
}
