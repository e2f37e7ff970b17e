#include "screens/AttributedText.h"

#include <QTextLayout>

#include <cmath>
#include <memory>

namespace {

const ui::Font kDefaultFont = ui::Font::systemFont(17);

QList<QTextLayout::FormatRange> formatsOf(const ui::AttributedString& s, int from = 0, int length = -1)
{
    if (length < 0)
        length = s.length() - from;
    QList<QTextLayout::FormatRange> out;
    for (const ui::TextRun& run : s.runs()) {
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

// The run attributes in force at `index` (for the ellipsis).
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

struct Laid {
    std::unique_ptr<QTextLayout> layout;
    double height = 0, width = 0;
};

Laid layOut(const ui::AttributedString& s, double width)
{
    Laid out;
    out.layout = std::make_unique<QTextLayout>(s.text(), kDefaultFont.toQt());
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
        r.start += a.length();
        out.addRun(r);
    }
    return out;
}

double widthOf(const ui::AttributedString& s)
{
    return layOut(s, 0).width;
}

} // namespace

ui::Rect STWComptability::textRectForBounds(const ui::AttributedString& text, const ui::Rect& bounds, int,
                                            int verticalAlignment)
{
    const double h = std::ceil(std::min(layOut(text, bounds.width()).height, bounds.height()));
    if (h >= bounds.height())
        return bounds;
    const double d = bounds.height() - h;
    switch (verticalAlignment) {
    case STWVerticalAlignmentCenter:
        return ui::Rect(bounds.minX(), bounds.minY() + std::floor(d / 2), bounds.width(), h + std::floor(d / 2));
    case STWVerticalAlignmentTop:
        return bounds;
    case STWVerticalAlignmentBottom:
        return ui::Rect(bounds.minX(), bounds.minY() + d, bounds.width(), bounds.height());
    default:
        return ui::Rect(bounds.minX(), bounds.minY(), bounds.width(), h);
    }
}

ui::Size STWComptability::sizeThatFits(const ui::AttributedString& text, ui::Size size, int lines)
{
    if (lines == 1) {
        Laid l = layOut(text, 0);
        return ui::Size(std::ceil(l.width), std::ceil(l.height));
    }
    ui::AttributedString measured = text;
    if (lines >= 2) {
        Laid all = layOut(text, size.width);
        const int count = all.layout->lineCount();
        if (count > 0) {
            QTextLine last = all.layout->lineAt(std::min(lines, count) - 1);
            measured = slice(text, 0, last.textStart() + last.textLength());
        }
    }
    Laid l = layOut(measured, size.width);
    return ui::Size(std::ceil(l.width), std::ceil(l.height));
}

bool STWComptability::willBeTruncatedInSize(const ui::AttributedString& text, ui::Size size, int maxLines)
{
    return layOut(text, size.width).layout->lineCount() > maxLines;
}

ui::AttributedString STWComptability::attributedStringWithString(const QString& string, std::optional<ui::Color> color,
                                                                 std::optional<ui::Font> font,
                                                                 ui::TextAlignment alignment, double multiple)
{
    ui::AttributedString s;
    s.append(string, font, color);
    if (alignment != ui::TextAlignment::Left || multiple != 0) {
        s.setAlignment(alignment);
        s.setLineHeightMultiple(multiple);
    }
    return s;
}

ui::Rect STWComptability::drawInRect(const ui::AttributedString& text, ui::GraphicsContext& context,
                                     const ui::Rect& rect, int maxLines, double inset, ui::LineBreakMode mode,
                                     int verticalAlignment)
{
    const ui::Rect t = textRectForBounds(text, rect, maxLines, verticalAlignment);
    Laid laid = layOut(text, rect.width());
    const int count = laid.layout->lineCount();
    const int drawn = maxLines > 0 ? std::min(maxLines, count) : count;
    QPainter& painter = context.painter();
    painter.save();
    painter.setClipRect(rect.toQt());
    const QPointF origin(t.minX(), t.minY());
    for (int i = 0; i < drawn; ++i) {
        QTextLine line = laid.layout->lineAt(i);
        const int end = line.textStart() + line.textLength();
        const bool last = i == drawn - 1;
        const bool truncates = mode != ui::LineBreakMode::CharWrap && mode != ui::LineBreakMode::Clip;
        if (!last || !truncates || line.textLength() == 0 || end >= text.length()) {
            line.draw(&painter, origin);
            continue;
        }
        // The kind of truncation is the mode's only when a single line is drawn.
        const ui::LineBreakMode kind = drawn == 1 ? mode : ui::LineBreakMode::TruncateTail;
        ui::AttributedString body = slice(text, line.textStart(), line.textLength());
        while (body.text().endsWith('\n') || body.text().endsWith(QChar::LineSeparator))
            body = slice(body, 0, body.length() - 1);
        int cut;
        switch (kind) {
        case ui::LineBreakMode::TruncateHead:
            cut = line.textStart();
            break;
        case ui::LineBreakMode::TruncateMiddle:
            cut = line.textStart() + line.textLength() / 2;
            break;
        default:
            cut = std::max(line.textStart(), end - 1);
        }
        const ui::TextRun at = runAt(text, cut);
        ui::AttributedString ellipsis;
        ellipsis.append(QString(QChar(0x2026)), at.font, at.color);
        const double width = rect.width() - inset;
        ui::AttributedString candidate;
        const int n = body.length();
        bool fitted = false;
        for (int keep = n; keep >= 0 && !fitted; --keep) {
            if (kind == ui::LineBreakMode::TruncateHead)
                candidate = concat(ellipsis, slice(body, n - keep, keep));
            else if (kind == ui::LineBreakMode::TruncateMiddle)
                candidate = concat(concat(slice(body, 0, (keep + 1) / 2), ellipsis), slice(body, n - keep / 2, keep / 2));
            else
                candidate = concat(slice(body, 0, keep), ellipsis);
            fitted = widthOf(candidate) <= width;
        }
        if (!fitted)
            candidate = ellipsis;
        candidate.setAlignment(text.alignment());
        Laid one = layOut(candidate, rect.width());
        if (one.layout->lineCount() > 0)
            one.layout->lineAt(0).draw(&painter, origin + QPointF(0, line.y()));
    }
    painter.restore();
    return t;
}
