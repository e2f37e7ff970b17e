/*
 * Every name goes through the one version test, so on a given system the three are either all the
 * platform's or all the program's own: version 5 gives "STWFontAttributeName", version 6 gives
 * "Font".
 */
#include "screens/STWSafe.h"

#include "data/extras/DeviceHelpers.h"

bool STWSafe::systemHasAttributedText()
{
    return systemVersionAtLeast(6);
}

QString STWSafe::NSFontAttributeName()
{
    return systemHasAttributedText() ? QStringLiteral("Font") : QStringLiteral("STWFontAttributeName");
}

QString STWSafe::NSForegroundColorAttributeName()
{
    return systemHasAttributedText() ? QStringLiteral("ForegroundColor")
                                     : QStringLiteral("STWForegroundColorAttributeName");
}

QString STWSafe::NSParagraphStyleAttributeName()
{
    return systemHasAttributedText() ? QStringLiteral("ParagraphStyle")
                                     : QStringLiteral("STWParagraphStyleAttributeName");
}
