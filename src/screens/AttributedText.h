#pragma once
// Attributed text drawn with a limit on its lines: the last drawn line ends in an ellipsis when text remains
// after it. The truncation kind (head, middle, tail) applies only when one line is drawn; with more lines the
// last one is cut at its tail. The ellipsis takes the attributes of the text where it is cut, a final newline
// of the line is dropped first, and the last line can be inset on the right. Also: the text rectangle with a
// vertical alignment, fitting sizes, and attributed strings built from a colour, font, alignment and
// line-height multiple.
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;

// Vertical alignment of the text rectangle.
enum STWVerticalAlignment { STWVerticalAlignmentCenter = 0, STWVerticalAlignmentTop = 1, STWVerticalAlignmentBottom = 2 };

// The layout engine of one attributed string: it lays the string out at a width and keeps that layout, so a
// caller that measures and then draws the same text (a row that sizes itself, then paints) lays it out once.
// Main thread (drawing contexts of views).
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

// The names of the font, foreground-colour and paragraph-style attributes: the platform's own where the running
// system defines them (6 and later), else the program's stand-ins "STWFontAttributeName"...
struct STWSafe {
    static QString NSFontAttributeName();
    static QString NSForegroundColorAttributeName();
    static QString NSParagraphStyleAttributeName();
    // Whether the running system has attributed-string attribute names, bounding and drawing.
    static bool systemHasAttributedText();
};

struct STWComptability {
    // A new framesetter for the string.
    static STWFramesetter newFramesetter(const ui::AttributedString& text);
    // Draws at most `maxLines` lines (0: all) into `rect`; returns the text rectangle. Without a framesetter
    // one is made for the call.
    static ui::Rect drawInRect(const ui::AttributedString& text, ui::GraphicsContext& context, const ui::Rect& rect,
                               int maxLines, double lastLineInset = 0,
                               ui::LineBreakMode mode = ui::LineBreakMode::WordWrap,
                               int verticalAlignment = STWVerticalAlignmentTop,
                               const STWFramesetter* framesetter = nullptr);
    // Where the text sits in `bounds`: its suggested height, placed by the vertical alignment.
    static ui::Rect textRectForBounds(const ui::AttributedString& text, const ui::Rect& bounds, int lines,
                                      int verticalAlignment = STWVerticalAlignmentTop,
                                      const STWFramesetter* framesetter = nullptr);
    // 0 lines: within the width; 1: the whole text on one line; more: the text up to the end of that line.
    static ui::Size sizeThatFits(const ui::AttributedString& text, ui::Size size, int lines,
                                 const STWFramesetter* framesetter = nullptr);
    // More lines than `maxLines` within the size's width.
    static bool willBeTruncatedInSize(const ui::AttributedString& text, ui::Size size, int maxLines,
                                      const STWFramesetter* framesetter = nullptr);
    static ui::AttributedString attributedStringWithString(const QString& string, std::optional<ui::Color> color,
                                                           std::optional<ui::Font> font,
                                                           ui::TextAlignment alignment = ui::TextAlignment::Left,
                                                           double lineHeightMultiple = 1.0);

    // The rectangle the text takes within `size` (origin 0, 0): the attributed text's own where the system has
    // attributed text, else `plainBoundingRect`.
    static ui::Rect safeBoundingRectWithSize(const ui::AttributedString& text, ui::Size size);
    // Draws the text in `rect`: as attributed text where the system has it, else `plainDrawWithRect`.
    static void safeDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect, ui::GraphicsContext& context);
    // The fallbacks: the plain string in the font of the first character (the system font of 17 points
    // without one), word-wrapped; drawn in the first character's colour, or the shared styles' header colour.
    static ui::Rect plainBoundingRect(const ui::AttributedString& text, ui::Size size);
    static void plainDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect, ui::GraphicsContext& context);
};
