#include "screens/AttributedText.h"

#include "data/extras/DeviceHelpers.h"
#include "screens/Styles.h"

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
    // A newline ends its line, as the platform's text layout has it (Qt's breaks only at a line separator);
    // the swap keeps every index.
    QString text = s.text();
    text.replace(QChar('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(text, kDefaultFont.toQt());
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

// ---- the framesetter ----

STWFramesetter::STWFramesetter(ui::AttributedString text) : m_text(std::move(text)) {}
STWFramesetter::~STWFramesetter() = default;
STWFramesetter::STWFramesetter(STWFramesetter&&) noexcept = default;
STWFramesetter& STWFramesetter::operator=(STWFramesetter&&) noexcept = default;

QTextLayout& STWFramesetter::layoutAt(double width) const
{
    const double w = width > 0 ? width : 0;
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
        const ui::TextRun at = runAt(m_text, cut);
        ui::AttributedString ellipsis;
        ellipsis.append(QString(QChar(0x2026)), at.font, at.color);
        const double room = width - inset;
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
            fitted = widthOf(candidate) <= room;
        }
        result.text = fitted ? candidate : ellipsis;
        result.truncated = true;
        out.push_back(std::move(result));
    }
    return out;
}

void STWFramesetter::drawLine(QPainter& painter, double width, int index, QPointF origin) const
{
    QTextLayout& layout = layoutAt(width);
    if (index >= 0 && index < layout.lineCount())
        layout.lineAt(index).draw(&painter, origin);
}

// ---- the safe names, bounding and drawing ----

bool STWSafe::systemHasAttributedText()
{
    return systemVersionAtLeast(6);
}

QString STWSafe::NSFontAttributeName()
{
    return systemHasAttributedText() ? QStringLiteral("Font") : QStringLiteral("STWFontAttributeName");
}

QString STWSafe::NSForegroundColorAttributeName()
{
    return systemHasAttributedText() ? QStringLiteral("ForegroundColor")
                                     : QStringLiteral("STWForegroundColorAttributeName");
}

QString STWSafe::NSParagraphStyleAttributeName()
{
    return systemHasAttributedText() ? QStringLiteral("ParagraphStyle")
                                     : QStringLiteral("STWParagraphStyleAttributeName");
}

ui::Rect STWComptability::safeBoundingRectWithSize(const ui::AttributedString& text, ui::Size size)
{
    if (!STWSafe::systemHasAttributedText())
        return plainBoundingRect(text, size);
    const ui::Size fits = ui::TextLayout(text, kDefaultFont).sizeThatFits(size.width, 0, size.height);
    return ui::Rect(0, 0, fits.width, fits.height);
}

void STWComptability::safeDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect,
                                       ui::GraphicsContext& context)
{
    if (!STWSafe::systemHasAttributedText()) {
        plainDrawWithRect(text, rect, context);
        return;
    }
    ui::TextLayout(text, kDefaultFont).draw(context.painter(), rect);
}

ui::Rect STWComptability::plainBoundingRect(const ui::AttributedString& text, ui::Size size)
{
    const ui::TextRun first = runAt(text, 0);
    const ui::Size fits = ui::TextLayout(text.text(), first.font.value_or(kDefaultFont)).sizeThatFits(size.width, 0, size.height);
    return ui::Rect(0, 0, fits.width, fits.height);
}

void STWComptability::plainDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect,
                                        ui::GraphicsContext& context)
{
    const ui::TextRun first = runAt(text, 0);
    const ui::Color color = first.color ? *first.color : STWStyles::sharedStyles<STWStyles>()->headerColor();
    ui::TextLayout(text.text(), first.font.value_or(kDefaultFont), color).draw(context.painter(), rect);
}

// ---- measuring and drawing ----

STWFramesetter STWComptability::newFramesetter(const ui::AttributedString& text)
{
    return STWFramesetter(text);
}

ui::Rect STWComptability::textRectForBounds(const ui::AttributedString& text, const ui::Rect& bounds, int,
                                            int verticalAlignment, const STWFramesetter* framesetter)
{
    std::optional<STWFramesetter> own;
    if (!framesetter)
        framesetter = &own.emplace(text);
    const double h = std::ceil(std::min(framesetter->suggestedSize(bounds.width()).height, bounds.height()));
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

ui::Size STWComptability::sizeThatFits(const ui::AttributedString& text, ui::Size size, int lines,
                                       const STWFramesetter* framesetter)
{
    std::optional<STWFramesetter> own;
    if (!framesetter)
        framesetter = &own.emplace(text);
    if (lines == 1) {
        const ui::Size whole = framesetter->suggestedSize(0);
        return ui::Size(std::ceil(whole.width), std::ceil(whole.height));
    }
    if (lines >= 2) {
        const int count = framesetter->lineCount(size.width);
        int end = count > 0 ? framesetter->lineEnd(size.width, std::min(lines, count) - 1) : text.length();
        if (end < text.length()) {
            // A line that ends a paragraph is measured without its break, which would count as one more line.
            if (end > 0 && text.text().at(end - 1) == QLatin1Char('\n'))
                --end;
            const Laid l = layOut(slice(text, 0, end), size.width);
            return ui::Size(std::ceil(l.width), std::ceil(l.height));
        }
    }
    const ui::Size all = framesetter->suggestedSize(size.width);
    return ui::Size(std::ceil(all.width), std::ceil(all.height));
}

bool STWComptability::willBeTruncatedInSize(const ui::AttributedString& text, ui::Size size, int maxLines,
                                            const STWFramesetter* framesetter)
{
    std::optional<STWFramesetter> own;
    if (!framesetter)
        framesetter = &own.emplace(text);
    return framesetter->lineCount(size.width) > maxLines;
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
                                     int verticalAlignment, const STWFramesetter* framesetter)
{
    std::optional<STWFramesetter> own;
    if (!framesetter)
        framesetter = &own.emplace(text);
    const ui::Rect t = textRectForBounds(text, rect, maxLines, verticalAlignment, framesetter);
    QPainter& painter = context.painter();
    painter.save();
    painter.setClipRect(rect.toQt());
    const auto lines = framesetter->drawnLines(rect.width(), maxLines, inset, mode);
    for (size_t i = 0; i < lines.size(); ++i) {
        const STWFramesetter::DrawnLine& line = lines[i];
        if (!line.truncated) {
            framesetter->drawLine(painter, rect.width(), int(i), QPointF(t.minX(), t.minY()));
            continue;
        }
        ui::AttributedString shown = line.text;
        shown.setAlignment(text.alignment());
        Laid one = layOut(shown, rect.width());
        if (one.layout->lineCount() > 0)
            one.layout->lineAt(0).draw(&painter, QPointF(t.minX(), t.minY() + line.y));
    }
    painter.restore();
    return t;
}
