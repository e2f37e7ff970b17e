/*
 * Turns a PostScript font name into a kit font by checking its family against a fixed list, and
 * falls back to the system font of the same size with a warning.
 */
#include "screens/ProximaNova.h"

#include "platform/foundation/Log.h"

#include <QFontDatabase>

QStringList ProximaNova::proximaNovaFontNames()
{
    return {QStringLiteral("ProximaNova-Regular"), QStringLiteral("ProximaNova-RegularIt"),
            QStringLiteral("ProximaNova-Semibold"), QStringLiteral("ProximaNova-SemiboldIt"),
            QStringLiteral("ProximaNova-Bold")};
}

ui::Font ProximaNova::fontWithName(const QString& name, double size)
{
    // The families the kit's font table maps; anything else would silently draw in the system font.
    static const QStringList known = {QStringLiteral("ProximaNova"), QStringLiteral("Helvetica"),
                                      QStringLiteral("HelveticaNeue"), QStringLiteral("Arial"),
                                      QStringLiteral("ArialMT")};
    // The family is the text before the first hyphen: "ProximaNova-SemiboldIt" gives
    // "ProximaNova", and "Arial" gives itself.
    const QString family = name.section('-', 0, 0);
    // A name with a leading dot skips the family check.
    if (name.startsWith('.') || known.contains(family))
        return ui::Font(name, size);
    qCWarning(lcUi) << "no font named" << name << "- using the system font";
    return ui::Font::systemFont(size);
}
