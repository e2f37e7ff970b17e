#pragma once
// Any thread: it answers from the running system's version.
#include <QString>

// The names of the font, foreground-colour and paragraph-style attributes: the platform's own where the running
// system defines them (6 and later), else the program's stand-ins "STWFontAttributeName"...
struct STWSafe {
    static QString NSFontAttributeName();
    static QString NSForegroundColorAttributeName();
    static QString NSParagraphStyleAttributeName();
    // Whether the running system has attributed-string attribute names, bounding and drawing.
    static bool systemHasAttributedText();
};
