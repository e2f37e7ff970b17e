#pragma once
// Main thread, where the screens draw with the fonts it gives.
#include "platform/ui/Font.h"

#include <QStringList>

// The shipped "Proxima Nova" family by weight (drawn with the font table's stand-in).
struct ProximaNova {
    static ui::Font proximaNovaFontWithSize(double size) { return fontWithName("ProximaNova-Regular", size); }
    static ui::Font proximaNovaItalicFontWithSize(double size) { return fontWithName("ProximaNova-RegularIt", size); }
    static ui::Font proximaNovaSemiboldFontWithSize(double size) { return fontWithName("ProximaNova-Semibold", size); }
    static ui::Font proximaNovaSemiboldItalicFontWithSize(double size)
    {
        return fontWithName("ProximaNova-SemiboldIt", size);
    }
    static ui::Font proximaNovaBoldFontWithSize(double size) { return fontWithName("ProximaNova-Bold", size); }
    static QStringList proximaNovaFontNames();
    // A font by PostScript name through the kit's font table; a name of a family the table does not know
    // gives the system font of that size and a log line.
    static ui::Font fontWithName(const QString& postScriptName, double size);
};
