#pragma once
// Main thread (drawing contexts of views).
#include "platform/ui/TextLayout.h"

#include <QPointF>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

// The layout engine of one attributed string: it lays the string out at a width and keeps that layout, so a
// caller that measures and then draws the same text (a row that sizes itself, then paints) lays it out once.
class STWFramesetter {
public:
    explicit STWFramesetter(ui::AttributedString text);
    ~STWFramesetter();
    STWFramesetter(STWFramesetter&&) noexcept;
    STWFramesetter& operator=(STWFramesetter&&) noexcept;

    const ui::AttributedString& string() const { return m_text; }
    // The whole string's size within `width` (no wrapping when <= 0), not rounded.
    ui::Size suggestedSize(double width) const;
    int lineCount(double width) const;
    // Where line `index` (0-based) ends in the string, at `width`; the string's length past the last line.
    int lineEnd(double width, int index) const;
    // The size of the first `lines` lines at `width` (all when fewer), as they are laid out in the whole string:
    // the widest line's natural width and the lines' heights.
    ui::Size sizeOfLines(double width, int lines) const;

    // A line as it is drawn: its text (the last one cut with "…" when text remains after it) and its top.
    struct DrawnLine {
        ui::AttributedString text;
        double y = 0;
        bool truncated = false;
    };
    // The lines drawn into a rectangle `width` points wide: at most `maxLines` (0: all). The last drawn line
    // gets the ellipsis when the mode truncates (not character wrap or clip), the line is not empty and text
    // remains after it: at its head or middle when one line is drawn with that mode, else at its tail; a
    // final newline of the line is dropped first, and the line is cut to `width` - `lastLineInset`.
    std::vector<DrawnLine> drawnLines(double width, int maxLines, double lastLineInset, ui::LineBreakMode mode) const;
    // Draws line `index` of the layout at `width` as laid out (its alignment within the width kept), relative to
    // `origin`.
    void drawLine(QPainter& painter, double width, int index, QPointF origin) const;

private:
    QTextLayout& layoutAt(double width) const;

    ui::AttributedString m_text;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable double m_width = -1, m_height = 0, m_naturalWidth = 0;
};

