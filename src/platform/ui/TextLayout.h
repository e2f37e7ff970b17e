#pragma once
// Text layout and drawing on QTextLayout: plain or attributed text (runs of font and colour, paragraph
// alignment and line-height multiple), wrapped to a width, limited to N lines with the last line truncated at
// the head, middle or tail.
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <QString>

#include <optional>
#include <vector>

class QPainter;
class QTextLayout;

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextRun {
    int start = 0;
    int length = 0;
    std::optional<Font> font;
    std::optional<Color> color;
    QString link; // non-empty for a link range
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(QString text) : m_text(std::move(text)) {}
    const QString& text() const { return m_text; }
    int length() const { return int(m_text.size()); }
    void append(const QString& text, std::optional<Font> font = {}, std::optional<Color> color = {});
    // Runs that are out of range are clipped to the text.
    void addRun(TextRun run);
    const std::vector<TextRun>& runs() const { return m_runs; }

    TextAlignment alignment() const { return m_alignment; }
    void setAlignment(TextAlignment a) { m_alignment = a; m_hasAlignment = true; }
    bool hasAlignment() const { return m_hasAlignment; }
    double lineHeightMultiple() const { return m_lineHeightMultiple; }
    void setLineHeightMultiple(double m) { m_lineHeightMultiple = m > 0 ? m : 1; }
    double maximumLineHeight() const { return m_maximumLineHeight; }
    void setMaximumLineHeight(double h) { m_maximumLineHeight = h > 0 ? h : 0; }
    // The link at a character index, empty when none.
    QString linkAt(int index) const;

private:
    QString m_text;
    std::vector<TextRun> m_runs;
    TextAlignment m_alignment = TextAlignment::Left;
    bool m_hasAlignment = false;
    double m_lineHeightMultiple = 1;
    double m_maximumLineHeight = 0;
};

class TextLayout {
public:
    TextLayout(const QString& text, const Font& font, const Color& color = Color::black());
    TextLayout(const AttributedString& text, const Font& defaultFont, const Color& defaultColor = Color::black());

    void setAlignment(TextAlignment a) { m_alignment = a; }
    void setLineBreakMode(LineBreakMode m) { m_mode = m; }
    // A truncated last line is cut this many points short of the width (room for something after it).
    void setLastLineInset(double inset) { m_lastLineInset = inset > 0 ? inset : 0; }

    // Size the text needs within `width` (no wrapping when <= 0), at most `maxLines` lines (0 = no limit) and
    // the lines that fit within `maxHeight` (no limit when <= 0; the first line always counts).
    Size sizeThatFits(double width, int maxLines = 0, double maxHeight = 0) const;
    // Number of lines the text needs at `width`.
    int lineCount(double width) const;
    bool needsMoreLinesThan(int lines, double width) const { return lineCount(width) > lines; }
    // Draws into `rect` (top-aligned), at most `maxLines` lines; lines that do not fit the rect's height are
    // dropped and the last drawn line is truncated by the line-break mode.
    void draw(QPainter& painter, const Rect& rect, int maxLines = 0) const;
    // The character index at a point relative to the rect's origin (-1 when outside any line).
    int indexAt(Point p, double width, int maxLines = 0) const;

private:
    struct Line {
        int start, length;
        double y, height, width;
        bool truncated;
    };
    // Breaks the text into lines; when `out` is given, it receives the laid-out QTextLayout.
    std::vector<Line> layoutLines(double width, int maxLines, double maxHeight, QTextLayout* out = nullptr) const;

    AttributedString m_text;
    Font m_font;
    Color m_color;
    TextAlignment m_alignment = TextAlignment::Left;
    LineBreakMode m_mode = LineBreakMode::WordWrap;
    double m_lastLineInset = 0;
};

} // namespace ui
