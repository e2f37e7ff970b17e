/*
 * Lays text out with QTextLayout and uses the result to measure it, paint it or find the character
 * under a point. Each of these goes through layoutLines, which builds the layout afresh on every
 * call, so no cached lines need resetting after a setter. Runs hold offsets into the original
 * string, which is why layoutText must hand Qt a string of the same length. Where runs overlap,
 * the one added last decides font and colour, both in the formats given to Qt and in the lookup
 * for an elided line.
 */
#include "platform/ui/TextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ui {

void AttributedString::append(const QString& text, std::optional<Font> font, std::optional<Color> color)
{
    // Taken before the text grows, so the run covers just the new part: appending "cd" with a
    // colour to "ab" gives start 2, length 2.
    int start = length();
    m_text += text;
    if (font || color)
        m_runs.push_back({start, int(text.size()), std::move(font), std::move(color), {}});
}

void AttributedString::addRun(TextRun run)
{
    // Both ends are clamped separately, so a run that starts too early loses its head instead of
    // sliding right: start -2, length 5 becomes start 0, length 3. A run with nothing left is
    // dropped.
    int start = std::clamp(run.start, 0, length());
    int end = std::clamp(run.start + std::max(0, run.length), 0, length());
    if (end <= start)
        return;
    run.start = start;
    run.length = end - start;
    m_runs.push_back(std::move(run));
}

QString AttributedString::linkAt(int index) const
{
    // Newest run first, so a later link covers an earlier one. Runs without a link are passed over
    // and do not hide a link beneath them.
    for (auto it = m_runs.rbegin(); it != m_runs.rend(); ++it)
        if (!it->link.isEmpty() && index >= it->start && index < it->start + it->length)
            return it->link;
    return {};
}

TextLayout::TextLayout(const QString& text, const Font& font, const Color& color)
    : m_text(text), m_font(font), m_color(color)
{
}

TextLayout::TextLayout(const AttributedString& text, const Font& defaultFont, const Color& defaultColor)
    : m_text(text), m_font(defaultFont), m_color(defaultColor)
{
    // Without an explicit alignment on the string the member default stays.
    if (text.hasAlignment())
        m_alignment = text.alignment();
}

namespace {

QString layoutText(const QString& text)
{
    QString t = text;
    // The pair goes first, or the single replacements would make two breaks of it. The space keeps
    // it two characters long: in "a\r\nb" the b stays at index 3, so run offsets and indexAt
    // results hold for the original text.
    t.replace(QLatin1String("\r\n"), QLatin1String(" \u2028"));
    t.replace('\n', QChar::LineSeparator);
    t.replace('\r', QChar::LineSeparator);
    return t;
}

bool truncates(LineBreakMode m)
{
    return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateMiddle || m == LineBreakMode::TruncateTail;
}

QList<QTextLayout::FormatRange> formatsFor(const AttributedString& s, const Font& font, const Color& color)
{
    QList<QTextLayout::FormatRange> out;
    // Comes first in the list because later ranges override earlier ones where they overlap.
    QTextLayout::FormatRange base;
    base.start = 0;
    base.length = s.length();
    base.format.setFont(font.toQt());
    base.format.setForeground(color.toQt());
    out.append(base);
    for (const TextRun& run : s.runs()) {
        QTextLayout::FormatRange r;
        r.start = run.start;
        r.length = run.length;
        // A run without a font or colour sets the default explicitly, which also covers what an
        // earlier overlapping run set. This agrees with runAt, which looks at the newest covering
        // run alone.
        if (run.font)
            r.format.setFont(run.font->toQt());
        else
            r.format.setFont(font.toQt());
        r.format.setForeground((run.color ? *run.color : color).toQt());
        out.append(r);
    }
    return out;
}

const TextRun* runAt(const AttributedString& s, int index)
{
    for (auto it = s.runs().rbegin(); it != s.runs().rend(); ++it)
        if (index >= it->start && index < it->start + it->length)
            return &*it;
    return nullptr;
}

} // namespace

std::vector<TextLayout::Line> TextLayout::layoutLines(double width, int maxLines, double maxHeight,
                                                      QTextLayout* out) const
{
    std::vector<Line> lines;
    QTextLayout local;
    QTextLayout& layout = out ? *out : local;
    layout.setText(layoutText(m_text.text()));
    layout.setFont(m_font.toQt());
    layout.setFormats(formatsFor(m_text, m_font, m_color));
    QTextOption option;
    // Unwrapped, a long line keeps its full natural width, and the check after the loop can see
    // that it exceeds the limit.
    bool singleLineMode = maxLines == 1 && (truncates(m_mode) || m_mode == LineBreakMode::Clip);
    if (width <= 0 || singleLineMode)
        option.setWrapMode(QTextOption::NoWrap);
    else if (m_mode == LineBreakMode::CharWrap)
        option.setWrapMode(QTextOption::WrapAnywhere);
    else
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    const double multiple = m_text.lineHeightMultiple();
    const double maxLineHeight = m_text.maximumLineHeight();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Height and natural width are meaningful only once the line has been given a width; a
        // huge one stands for no limit.
        line.setLineWidth(width > 0 ? width : 1e7);
        double h = line.height() * multiple;
        if (maxLineHeight > 0)
            h = std::min(h, maxLineHeight);
        // The half point absorbs rounding: with maxHeight 40 and lines of 20.2 the second ends at
        // 40.4 and stays, while the third would end at 60.6, so it is left out and the second is
        // marked.
        if (maxHeight > 0 && !lines.empty() && y + h > maxHeight + 0.5) {
            lines.back().truncated = true;
            break;
        }
        // The line just created merely proves that text remains. It stays in the layout without an
        // entry in lines, so callers must count by lines and not by the layout.
        if (maxLines > 0 && int(lines.size()) == maxLines) {
            lines.back().truncated = true;
            break;
        }
        lines.push_back({line.textStart(), line.textLength(), y, h, line.naturalTextWidth(), false});
        y += h;
    }
    layout.endLayout();
    if (!lines.empty() && width > 0 && lines.back().width > width + 0.5)
        lines.back().truncated = true;
    // Trailing empty line (text ending in a newline) adds no height of its own on the platform.
    return lines;
}

Size TextLayout::sizeThatFits(double width, int maxLines, double maxHeight) const
{
    if (m_text.text().isEmpty())
        return {0, 0};
    auto lines = layoutLines(width, maxLines, maxHeight);
    double w = 0, h = 0;
    for (const Line& l : lines) {
        w = std::max(w, l.width);
        h = l.y + l.height;
    }
    // An unwrapped line can be wider than the space offered.
    if (width > 0)
        w = std::min(w, width);
    return {std::ceil(w), std::ceil(h)};
}

int TextLayout::lineCount(double width) const
{
    if (m_text.text().isEmpty())
        return 0;
    // Both limits are off, so this is the full need even in a truncating mode.
    return int(layoutLines(width, 0, 0).size());
}

void TextLayout::draw(QPainter& painter, const Rect& rect, int maxLines) const
{
    if (m_text.text().isEmpty() || rect.isNull())
        return;
    const double width = rect.width();
    // The QTextLine handles collected below refer to this layout, so it has to outlive them.
    QTextLayout layout;
    auto lines = layoutLines(width, maxLines, rect.height(), &layout);
    const QString text = layoutText(m_text.text());
    std::vector<QTextLine> qlines;
    for (size_t i = 0; i < lines.size(); ++i)
        qlines.push_back(layout.lineAt(int(i)));

    auto xFor = [&](double lineWidth) {
        switch (m_alignment) {
        case TextAlignment::Center:
            return rect.minX() + (width - lineWidth) / 2;
        case TextAlignment::Right:
            return rect.minX() + width - lineWidth;
        default:
            return rect.minX();
        }
    };
    painter.save();
    for (size_t i = 0; i < lines.size() && i < qlines.size(); ++i) {
        const Line& l = lines[i];
        // For a 20 high line a multiple of 1.5 gives (30 - 20) / 2 = 5 down; a maximum height of
        // 16 gives -2, which moves the glyphs up.
        double extra = (l.height - qlines[i].height()) / 2; // line-height multiple spreads around the glyphs
        // In the wrap and clip modes the flag changes nothing here and the line is drawn as Qt
        // broke it.
        if (l.truncated && truncates(m_mode)) {
            // Re-set the rest of the text as one elided line in the font and colour where the line starts.
            QString rest = text.mid(l.start);
            rest.replace(QChar::LineSeparator, ' ');
            const TextRun* run = runAt(m_text, l.start);
            Font f = run && run->font ? *run->font : m_font;
            Color c = run && run->color ? *run->color : m_color;
            Qt::TextElideMode mode = m_mode == LineBreakMode::TruncateHead     ? Qt::ElideLeft
                                     : m_mode == LineBreakMode::TruncateMiddle ? Qt::ElideMiddle
                                                                               : Qt::ElideRight;
            if (lines.size() > 1) // several lines: the last one ends with an ellipsis
                mode = Qt::ElideRight;
            QFontMetricsF fm(f.toQt());
            const double room = std::max(0.0, width - m_lastLineInset);
            QString elided = fm.elidedText(rest, mode, room);
            // The rest can fit whole once its breaks are spaces. It then comes back without an
            // ellipsis, so one is added and the text elided again to stay within the room.
            if (elided == rest && lines.size() > 1)
                elided = fm.elidedText(rest + QChar(0x2026), Qt::ElideRight, room);
            if (elided.isEmpty()) // nothing fits beside the ellipsis: the ellipsis alone
                elided = QString(QChar(0x2026));
            painter.setFont(f.toQt());
            painter.setPen(c.toQt());
            double w = fm.horizontalAdvance(elided);
            // drawText takes the baseline, hence the ascent on top of the line's upper edge.
            painter.drawText(QPointF(xFor(w), rect.minY() + l.y + extra + fm.ascent()), elided);
            continue;
        }
        qlines[i].setPosition(QPointF(0, 0));
        qlines[i].draw(&painter, QPointF(xFor(l.width), rect.minY() + l.y + extra));
    }
    painter.restore();
}

int TextLayout::indexAt(Point p, double width, int maxLines) const
{
    QTextLayout layout;
    auto lines = layoutLines(width, maxLines, 0, &layout);
    std::vector<QTextLine> qlines;
    for (size_t i = 0; i < lines.size(); ++i)
        qlines.push_back(layout.lineAt(int(i)));
    for (size_t i = 0; i < lines.size() && i < qlines.size(); ++i) {
        const Line& l = lines[i];
        // The lower edge belongs to the next line, so a point on the border matches one line only.
        if (p.y < l.y || p.y >= l.y + l.height)
            continue;
        // Same offset as in draw: a 40 wide line centred in 100 starts at 30, so x 50 is looked up
        // at 20 within the line.
        double x0 = 0;
        if (m_alignment == TextAlignment::Center)
            x0 = (width - l.width) / 2;
        else if (m_alignment == TextAlignment::Right)
            x0 = width - l.width;
        if (p.x < x0 || p.x > x0 + l.width)
            return -1;
        return qlines[i].xToCursor(p.x - x0, QTextLine::CursorOnCharacter);
    }
    return -1;
}

} // namespace ui
