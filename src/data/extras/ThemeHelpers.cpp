/*
 * Maps the stored text style and a flag to a style code, and sorts codes into light, dark and
 * sepia. The setting is read anew on each call, so a change shows at the next one.
 */
#include "data/extras/ThemeHelpers.h"

#include "platform/foundation/UserDefaults.h"

namespace {

qint64 textStyle()
{
    return UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("textStyle"));
}

} // namespace

bool isDarkTextStyle()
{
    return textStyle() == 1;
}

// Knows no sepia: style 2 gives 1 or 4 here, but 3 or 6 from styleCodeForTextStyle.
int styleCodeLightOrDark(bool flag)
{
    if (textStyle() == 1)
        return flag ? 2 : 5;
    return flag ? 1 : 4;
}

int styleCodeForTextStyle(bool flag)
{
    switch (textStyle()) {
    case 2: return flag ? 3 : 6;
    case 1: return flag ? 2 : 5;
    default: return flag ? 1 : 4;
    }
}

bool isLightStyleCode(int code)
{
    return code == 0 || code == 1 || code == 4;
}

// Accepts 7 too, a code neither mapping above produces.
bool isDarkStyleCode(int code)
{
    return code == 2 || code == 5 || code == 7;
}

bool isSepiaStyleCode(int code)
{
    return code == 3 || code == 6;
}
