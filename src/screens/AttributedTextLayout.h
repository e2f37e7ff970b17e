#pragma once
// The one layout of attributed text that the framesetter and the line-limited measuring and drawing share: the
// runs' formats, a laid-out text at a width (a newline ends its line) and the slicing the truncation needs.
// Internal to the screens' text drawing. Main thread, where views draw.
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

#include <QTextLayout>

#include <memory>

namespace attributed_text {

// The font of text without a font run.
const ui::Font& defaultFont();

// The run attributes in force at `index` (for the ellipsis).
ui::TextRun runAt(const ui::AttributedString& s, int index);

struct Laid {
    std::unique_ptr<QTextLayout> layout;
    double height = 0, width = 0;
};

// `s` laid out in lines of `width` (no wrapping at 0 or less).
Laid layOut(const ui::AttributedString& s, double width);

ui::AttributedString slice(const ui::AttributedString& s, int from, int length);
ui::AttributedString concat(const ui::AttributedString& a, const ui::AttributedString& b);
// The width of `s` on one line.
double widthOf(const ui::AttributedString& s);

} // namespace attributed_text
