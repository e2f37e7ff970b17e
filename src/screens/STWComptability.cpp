/*
 * Measures and draws attributed text under a line limit and a vertical alignment. Wrapping and
 * line heights come from an STWFramesetter, which the caller may pass in; otherwise one is made
 * for the call. drawInRect first asks textRectForBounds for the origin, then takes its lines from
 * the same framesetter at the same width, so both work from one layout. A framesetter passed in
 * must hold the same string as the text argument, since sizes are read from it alone. The safe
 * methods stand apart and use ui::TextLayout, or the plain fallbacks where attributed text is not
 * available.
 */
#include "screens/STWComptability.h"

#include "screens/AttributedTextLayout.h"
#include "screens/STWSafe.h"
#include "screens/Styles.h"

#include <cmath>

using attributed_text::defaultFont;
using attributed_text::runAt;
using attributed_text::Laid;
using attributed_text::layOut;

ui::Rect STWComptability::safeBoundingRectWithSize(const ui::AttributedString& text, ui::Size size)
{
    if (!STWSafe::systemHasAttributedText())
        return plainBoundingRect(text, size);
    const ui::Size fits = ui::TextLayout(text, defaultFont()).sizeThatFits(size.width, 0, size.height);
    return ui::Rect(0, 0, fits.width, fits.height);
}

void STWComptability::safeDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect,
                                       ui::GraphicsContext& context)
{
    if (!STWSafe::systemHasAttributedText()) {
        plainDrawWithRect(text, rect, context);
        return;
    }
    ui::TextLayout(text, defaultFont()).draw(context.painter(), rect);
}

ui::Rect STWComptability::plainBoundingRect(const ui::AttributedString& text, ui::Size size)
{
    const ui::TextRun first = runAt(text, 0);
    // One font covers the whole string, so runs with other fonts lose them; plainDrawWithRect
    // takes the same font, which keeps the drawn text in step with this size.
    const ui::Size fits = ui::TextLayout(text.text(), first.font.value_or(defaultFont())).sizeThatFits(size.width, 0, size.height);
    return ui::Rect(0, 0, fits.width, fits.height);
}

void STWComptability::plainDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect,
                                        ui::GraphicsContext& context)
{
    const ui::TextRun first = runAt(text, 0);
    const ui::Color color = first.color ? *first.color : STWStyles::sharedStyles<STWStyles>()->headerColor();
    ui::TextLayout(text.text(), first.font.value_or(defaultFont()), color).draw(context.painter(), rect);
}

// ---- measuring and drawing ----

STWFramesetter STWComptability::newFramesetter(const ui::AttributedString& text)
{
    return STWFramesetter(text);
}

ui::Rect STWComptability::textRectForBounds(const ui::AttributedString& text, const ui::Rect& bounds, int,
                                            int verticalAlignment, const STWFramesetter* framesetter)
{
    // Owns the framesetter made for this call; it lives until the method returns, so the pointer
    // set below stays valid.
    std::optional<STWFramesetter> own;
    if (!framesetter)
        framesetter = &own.emplace(text);
    const double h = std::ceil(std::min(framesetter->suggestedSize(bounds.width()).height, bounds.height()));
    if (h >= bounds.height())
        return bounds;
    // With bounds 100 high and text 30 high, d is 70: centre moves the top down 35 and gives a
    // height of 65, bottom moves it down 70 and keeps the height of 100. drawInRect places its
    // lines by the origin alone.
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
        // A width of 0 turns wrapping off, so size.width does not limit this result.
        const ui::Size whole = framesetter->suggestedSize(0);
        return ui::Size(std::ceil(whole.width), std::ceil(whole.height));
    }
    if (lines >= 2 && framesetter->lineCount(size.width) > lines) {
        // The lines that are shown, measured where the whole string was laid out (no second layout of them).
        const ui::Size shown = framesetter->sizeOfLines(size.width, lines);
        return ui::Size(std::ceil(shown.width), std::ceil(shown.height));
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
    // Exactly maxLines lines do not count as truncated: 3 lines give false for a limit of 3 and
    // true for 2. The size's height is not looked at.
    return framesetter->lineCount(size.width) > maxLines;
}

ui::AttributedString STWComptability::attributedStringWithString(const QString& string, std::optional<ui::Color> color,
                                                                 std::optional<ui::Font> font,
                                                                 ui::TextAlignment alignment, double multiple)
{
    ui::AttributedString s;
    s.append(string, font, color);
    // Left with a multiple of 0 leaves the paragraph settings untouched; the default multiple of
    // 1.0 enters the branch, and then both are set.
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
    // setClipRect replaces the clip the painter had, so the save and restore around it give the
    // caller's clip back.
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
        // The cut text is in no layout yet, so it is laid out on its own with the whole text's
        // alignment; line.y then sets it at the height of the line it stands for.
        Laid one = layOut(shown, rect.width());
        if (one.layout->lineCount() > 0)
            one.layout->lineAt(0).draw(&painter, QPointF(t.minX(), t.minY() + line.y));
    }
    painter.restore();
    return t;
}
