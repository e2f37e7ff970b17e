/*
 * Answers "background" with grey 0 or 245, depending on dark(), and passes other names to
 * STWStyles.
 */
#include "screens/STWDimmedStyles.h"

#include "screens/ColorAdditions.h"

std::optional<ui::Color> STWDimmedStyles::colorOperation(const QString& name) const
{
    if (name == QLatin1String("background"))
        return MGNColor::gray(dark() ? 0 : 245);
    return STWStyles::colorOperation(name);
}
