#pragma once
// Colour shortcuts of the screens: colours from 0-255 components and from web colour texts.
// Any thread: colours are values.
#include "platform/ui/Color.h"

#include <QString>

struct MGNColor {
    // Device RGB with each component divided by 255 and the alpha as given.
    static ui::Color r(int red, int green, int blue, double alpha = 1.0);
    // red = green = blue = n, opaque.
    static ui::Color gray(int n) { return r(n, n, n, 1.0); }
    static ui::Color rgb(int n, double alpha = 1.0) { return r(n, n, n, alpha); }
    // "#rgb", "#rr", "#rrgg", "#rrggbb" (components left out are 0, groups past blue are ignored, a group
    // that is not hex is 0), "rgb(r, g, b)" and "rgba(r, g, b, a)" (any case; the alpha is not used); "#"
    // alone is opaque black; an odd count of digits other than three, or anything else, is the clear colour.
    // The result is always opaque.
    static ui::Color colorFromWebString(const QString& text);
};
