/*
 * Turns an attributed string into positioned text lines, and cuts and joins such strings with
 * their styling kept. layOut hands the runs to Qt as formats, then stacks the lines from the top
 * down while adding up the height and tracking the widest line; widthOf is the same pass without
 * wrapping. Run positions are indexes into the string's own text, so slice and concat shift them
 * when the text's start moves.
 */
#include "screens/AttributedTextLayout.h"

#include <algorithm>

namespace attributed_text {

namespace {

QList<QTextLayout::FormatRange> formatsOf(const ui::AttributedString& s, int from = 0, int length = -1)
{
    if (length < 0)
        length = s.length() - from;
    QList<QTextLayout::FormatRange> out;
    for (const ui::TextRun& run : s.runs()) {
        // Clips the run to the wanted range: with from 5 and length 10, a run at 3 of length 5
        // covers 5 to 8 and comes out at 0 with length 3.
        const int start = std::max(run.start, from), end = std::min(run.start + run.length, from + length);
        if (end <= start)
            continue;
        QTextLayout::FormatRange r;
        r.start = start - from;
        r.length = end - start;
        if (run.font)
            r.format.setFont(run.font->toQt());
        if (run.color)
            r.format.setForeground(run.color->toQt());
        out.append(r);
    }
    return out;
}

} // namespace

const ui::Font& defaultFont()
{
    static const ui::Font font = ui::Font::systemFont(17);
    return font;
}

// Font and colour are looked up separately, and a later run overrides an earlier one: with a font
// run over 0 to 10 and a colour run over 4 to 6, index 5 gets both.
ui::TextRun runAt(const ui::AttributedString& s, int index)
{
    ui::TextRun found;
    for (const ui::TextRun& run : s.runs()) {
        if (index >= run.start && index < run.start + run.length) {
            if (run.font)
                found.font = run.font;
            if (run.color)
                found.color = run.color;
        }
    }
    return found;
}

Laid layOut(const ui::AttributedString& s, double width)
{
    Laid out;
    // A newline ends its line, as the platform's text layout has it (Qt's breaks only at a line separator);
    // the swap keeps every index.
    QString text = s.text();
    text.replace(QChar('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(text, defaultFont().toQt());
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(s.alignment() == ui::TextAlignment::Center  ? Qt::AlignHCenter
                        : s.alignment() == ui::TextAlignment::Right ? Qt::AlignRight
                                                                    : Qt::AlignLeft);
    out.layout->setTextOption(option);
    out.layout->setFormats(formatsOf(s));
    out.layout->beginLayout();
    double y = 0;
    for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
        // The width must be set before the line's height is read, since it decides which text the
        // line takes; 1e6 stands in for no limit.
        line.setLineWidth(width > 0 ? width : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height() * s.lineHeightMultiple();
        out.width = std::max(out.width, line.naturalTextWidth());
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}

ui::AttributedString slice(const ui::AttributedString& s, int from, int length)
{
    // Only the text and its runs are carried over, not the alignment or line-height multiple.
    ui::AttributedString out(s.text().mid(from, length));
    for (const ui::TextRun& run : s.runs()) {
        const int start = std::max(run.start, from), end = std::min(run.start + run.length, from + length);
        if (end > start) {
            ui::TextRun r = run;
            r.start = start - from;
            r.length = end - start;
            out.addRun(r);
        }
    }
    return out;
}

ui::AttributedString concat(const ui::AttributedString& a, const ui::AttributedString& b)
{
    ui::AttributedString out(a.text() + b.text());
    for (ui::TextRun r : a.runs())
        out.addRun(r);
    for (ui::TextRun r : b.runs()) {
        // With 5 characters in a, a run at 2 in b moves to 7.
        r.start += a.length();
        out.addRun(r);
    }
    return out;
}

double widthOf(const ui::AttributedString& s)
{
    return layOut(s, 0).width;
}

} // namespace attributed_text
