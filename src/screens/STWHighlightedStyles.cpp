/*
 * Gives a touched row its own text colours and background gradient. Each is picked by dark() at
 * the time of the call, and names without a case here go to STWStyles.
 */
#include "screens/STWHighlightedStyles.h"

#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"

std::optional<ui::Color> STWHighlightedStyles::colorOperation(const QString& name) const
{
    const bool d = dark();
    if (name == QLatin1String("headerRegular"))
        return greyAtOpacity(d ? 0 : 102);
    if (name == QLatin1String("meta"))
        return greyAtOpacity(d ? 0 : 128);
    if (name == QLatin1String("title"))
        return greyAtOpacity(d ? 0 : 46);
    if (name == QLatin1String("subhead"))
        return greyAtOpacity(d ? 0 : 153);
    if (name == QLatin1String("notificationsSharer"))
        return d ? ui::Color::black() : ui::Color::white(0.46484375);
    return STWStyles::colorOperation(name);
}

std::shared_ptr<STWGradient> STWHighlightedStyles::backgroundGradient() const
{
    // Both gradients are shared by all instances and built once, on first use in their theme;
    // nothing locks them, so this relies on the main thread.
    static std::shared_ptr<STWGradient> light, darkGradient;
    if (dark()) {
        // Both stops have the same colour, so the dark gradient is flat.
        if (!darkGradient)
            darkGradient = STWGradient::gradientWithLocations({0, 1}, {MGNColor::r(191, 147, 76), MGNColor::r(191, 147, 76)});
        return darkGradient;
    }
    if (!light)
        light = STWGradient::gradientWithLocations(
            {0, 0.38, 1}, {MGNColor::r(249, 239, 138), MGNColor::r(254, 237, 141), MGNColor::r(249, 225, 141)});
    return light;
}
