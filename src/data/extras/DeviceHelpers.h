#pragma once
// Facts about the device and its screen, answered by the registered device (DeviceServices).
#include <QString>

#include <utility>

// The tablet idiom.
bool isPadDevice();
// The first small tablet model ("iPad2,5").
bool isPadMini();
// Not a tablet, and the main screen is more than 480 points high.
bool isTallPhone();
// The main screen's scale (1 when it reports none).
double screenScale();
// round(x * scale) / scale.
double roundToScreenPixel(double x);
// The status bar's thickness in either orientation (the smaller side of its frame).
double statusBarHeight();
// The device speed class: NO only for the oldest models (see isFastModelIdentifier).
bool isFastDevice();
// NO for the identifiers "iPhone1,1" and "iPhone1,2" and those beginning with "iPhone2", "iPhone3", "iPod1",
// "iPod2", "iPod3" or "iPad1"; YES for every other identifier, unknown ones included.
bool isFastModelIdentifier(const QString& identifier);

// The system version, read as a number once ("5.1.1" reads 5.1), is at least `version`.
bool systemVersionAtLeast(double version);

// 1 (portrait) or 2 (upside-down portrait).
bool isPortraitOrientation(int interfaceOrientation);
// The root navigation controller's interface orientation is portrait.
bool isNavigationPortrait();
// The device orientation when it is 2, 3 or 4; 1 for anything else (face up, face down and unknown included).
int deviceInterfaceOrientation();
// (the larger, the smaller).
std::pair<double, double> largerSmallerPair(double a, double b);
