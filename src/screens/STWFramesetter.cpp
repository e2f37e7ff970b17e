/*
 * Lays out one attributed string and answers questions about its lines from that layout. Every
 * measuring or drawing method goes through layoutAt, which keeps a single layout and builds a new
 * one only when the width changes. Calls at one width share the work, while switching between
 * widths repeats it. drawnLines decides what text each visible line carries, and drawLine paints
 * an uncut line straight from the layout.
 */
#include "screens/STWFramesetter.h"

#include "screens/AttributedTextLayout.h"

#include <cmath>

using attributed_text::runAt;
using attributed_text::Laid;
using attributed_text::layOut;
using attributed_text::slice;
using attributed_text::concat;
using attributed_text::widthOf;

STWFramesetter::STWFramesetter(ui::AttributedString text) : m_text(std::move(text)) {}
STWFramesetter::~STWFramesetter() = default;
STWFramesetter::STWFramesetter(STWFramesetter&&) noexcept = default;
STWFramesetter& STWFramesetter::operator=(STWFramesetter&&) noexcept = default;

QTextLayout& STWFramesetter::layoutAt(double width) const
{
    // Widths of 0 or less all become 0, meaning no wrapping, so they share one layout.
    const double w = width > 0 ? width : 0;
    // A new width destroys the old layout, so a reference returned earlier must not be used after
    // a call with another width.
    if (!m_layout || m_width != w) {
        Laid laid = layOut(m_text, w);
        m_layout = std::move(laid.layout);
        m_width = w;
        m_height = laid.height;
        m_naturalWidth = laid.width;
    }
    return *m_layout;
}

ui::Size STWFramesetter::suggestedSize(double width) const
{
    layoutAt(width);
    return ui::Size(m_naturalWidth, m_height);
}

int STWFramesetter::lineCount(double width) const
{
    return layoutAt(width).lineCount();
}

int STWFramesetter::lineEnd(double width, int index) const
{
    QTextLayout& layout = layoutAt(width);
    if (index < 0 || index >= layout.lineCount())
        return m_text.length();
    const QTextLine line = layout.lineAt(index);
    return line.textStart() + line.textLength();
}

ui::Size STWFramesetter::sizeOfLines(double width, int lines) const
{
    QTextLayout& layout = layoutAt(width);
    const int count = std::min(std::max(lines, 0), layout.lineCount());
    double w = 0, h = 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        w = std::max(w, line.naturalTextWidth());
        h += line.height() * m_text.lineHeightMultiple();
    }
    return ui::Size(w, h);
}

std::vector<STWFramesetter::DrawnLine> STWFramesetter::drawnLines(double width, int maxLines, double inset,
                                                                  ui::LineBreakMode mode) const
{
    QTextLayout& layout = layoutAt(width);
    const int count = layout.lineCount();
    const int drawn = maxLines > 0 ? std::min(maxLines, count) : count;
    std::vector<DrawnLine> out;
    for (int i = 0; i < drawn; ++i) {
        const QTextLine line = layout.lineAt(i);
        const int end = line.textStart() + line.textLength();
        DrawnLine result{slice(m_text, line.textStart(), line.textLength()), line.y(), false};
        const bool last = i == drawn - 1;
        const bool truncates = mode != ui::LineBreakMode::CharWrap && mode != ui::LineBreakMode::Clip;
        if (!last || !truncates || line.textLength() == 0 || end >= m_text.length()) {
            out.push_back(std::move(result));
            continue;
        }
        // The kind of truncation is the mode's only when a single line is drawn.
        const ui::LineBreakMode kind = drawn == 1 ? mode : ui::LineBreakMode::TruncateTail;
        ui::AttributedString body = result.text;
        // Line breaks go first, or the ellipsis would come after the break. A line of nothing else
        // leaves an empty body, and the loop below then tries the ellipsis alone.
        while (body.text().endsWith('\n') || body.text().endsWith(QChar::LineSeparator))
            body = slice(body, 0, body.length() - 1);
        // A position in the whole string that only picks the font and colour of the ellipsis: for
        // the middle of a line of 9 characters starting at 20 it is 24.
        int cut;
        switch (kind) {
        case ui::LineBreakMode::TruncateHead:
            cut = line.textStart();
            break;
        case ui::LineBreakMode::TruncateMiddle:
            cut = line.textStart() + line.textLength() / 2;
            break;
        // Word wrap comes here too, even for a single line, and so is cut at the tail.
        default:
            cut = std::max(line.textStart(), end - 1);
        }
        const ui::TextRun at = runAt(m_text, cut);
        ui::AttributedString ellipsis;
        ellipsis.append(QString(QChar(0x2026)), at.font, at.color);
        const double room = width - inset;
        ui::AttributedString candidate;
        const int n = body.length();
        bool fitted = false;
        // Tries the longest text first and drops one character per round, so the first fit keeps
        // the most. For a middle cut of "abcdefg" with keep at 5, the first 3 and the last 2
        // characters give "abc…fg".
        for (int keep = n; keep >= 0 && !fitted; --keep) {
            if (kind == ui::LineBreakMode::TruncateHead)
                candidate = concat(ellipsis, slice(body, n - keep, keep));
            else if (kind == ui::LineBreakMode::TruncateMiddle)
                candidate = concat(concat(slice(body, 0, (keep + 1) / 2), ellipsis), slice(body, n - keep / 2, keep / 2));
            else
                candidate = concat(slice(body, 0, keep), ellipsis);
            fitted = widthOf(candidate) <= room;
        }
        // When even the ellipsis is wider than the room, it is used anyway.
        result.text = fitted ? candidate : ellipsis;
        result.truncated = true;
        out.push_back(std::move(result));
    }
    return out;
}

void STWFramesetter::drawLine(QPainter& painter, double width, int index, QPointF origin) const
{
    QTextLayout& layout = layoutAt(width);
    // The line's own position in the layout is added to the origin, so drawInRect can pass one
    // origin for each line.
    if (index >= 0 && index < layout.lineCount())
        layout.lineAt(index).draw(&painter, origin);
}
