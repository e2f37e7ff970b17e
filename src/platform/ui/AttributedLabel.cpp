/*
 * Draws a label whose links are stored as ranges beside the text and merged in as coloured runs
 * each time a layout is built. Measuring, drawing and hit testing all use that same layout, so a
 * touch finds the character that is shown under it. A press is remembered as an index into the
 * link list from touch down to lift; while there is none, touches are passed to Label. Anything
 * that replaces the list must also reset that index.
 */
#include "platform/ui/AttributedLabel.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace ui {

AttributedLabel::AttributedLabel(const Rect& frame) : Label(frame)
{
    setUserInteractionEnabled(true);
}

void AttributedLabel::setText(const QString& text)
{
    // Ranges refer to the old text and the pressed index refers to the list, so both are dropped
    // before the base class takes the new text.
    m_links.clear();
    m_pressed = -1;
    Label::setText(text);
}

void AttributedLabel::setAttributedText(std::optional<AttributedString> text)
{
    m_links.clear();
    m_pressed = -1;
    Label::setAttributedText(std::move(text));
}

// Both ends are clamped separately. With 10 characters, location 8 and length 5 give the range 8
// to 10; location -3 and length 5 give 0 to 2. A range left empty adds nothing.
void AttributedLabel::addLinkToURL(const QUrl& url, int location, int length)
{
    const int size = int(text().size());
    const int start = std::clamp(location, 0, size);
    const int end = std::clamp(location + std::max(0, length), 0, size);
    if (end <= start)
        return;
    m_links.push_back({start, end - start, url});
    setNeedsDisplay();
}

void AttributedLabel::setLinkColor(const Color& c)
{
    m_linkColor = c;
    setNeedsDisplay();
}

void AttributedLabel::setActiveLinkColor(const Color& c)
{
    m_activeLinkColor = c;
    setNeedsDisplay();
}

void AttributedLabel::setVerticalAlignment(VerticalAlignment a)
{
    m_vertical = a;
    setNeedsDisplay();
}

void AttributedLabel::setLastLineInset(double inset)
{
    m_lastLineInset = std::max(0.0, inset);
    setNeedsDisplay();
}

// Link runs are added after the text's own runs, in the order the links were added. Fonts are
// searched from the last run backwards, so the latest one covering the link's first character is
// used; if none does, the run names no font.
AttributedString AttributedLabel::displayedText() const
{
    AttributedString s = attributedText() ? *attributedText() : AttributedString(text());
    for (size_t i = 0; i < m_links.size(); ++i) {
        const TextLink& link = m_links[i];
        TextRun run;
        run.start = link.location;
        run.length = link.length;
        // The link keeps the font of the text under it; only its colour changes.
        for (auto it = s.runs().rbegin(); it != s.runs().rend(); ++it)
            if (it->font && link.location >= it->start && link.location < it->start + it->length) {
                run.font = it->font;
                break;
            }
        run.color = int(i) == m_pressed ? m_activeLinkColor : m_linkColor;
        run.link = link.url.toString();
        s.addRun(std::move(run));
    }
    return s;
}

TextLayout AttributedLabel::displayedLayout() const
{
    TextLayout l(displayedText(), font(), currentColor());
    // Alignment carried by the attributed text takes precedence; the label's own is only a
    // fallback.
    if (!attributedText() || !attributedText()->hasAlignment())
        l.setAlignment(textAlignment());
    l.setLineBreakMode(lineBreakMode());
    l.setLastLineInset(m_lastLineInset);
    return l;
}

// The text height is capped at the bounds, so the spare space d is not negative. Centring rounds
// down to a whole offset: bounds 50 high with text 23 high leave 27, and the text starts 13 down.
Rect AttributedLabel::textRectForBounds(const Rect& b, int lines) const
{
    const double h = std::min(b.height(), displayedLayout().sizeThatFits(b.width(), lines, b.height()).height);
    const double d = b.height() - h;
    switch (m_vertical) {
    case VerticalAlignment::Top:
        return Rect(b.minX(), b.minY(), b.width(), h);
    case VerticalAlignment::Bottom:
        return Rect(b.minX(), b.minY() + d, b.width(), h);
    case VerticalAlignment::Center:
        break;
    }
    return Rect(b.minX(), b.minY() + std::floor(d / 2), b.width(), h);
}

Rect AttributedLabel::drawnTextRect() const
{
    return textRectForBounds(bounds(), numberOfLines());
}

// A width of 0 asks the layout for unbounded width. For a multi-line label, a given width is used
// first, then the preferred maximum: a request of 0 with a preferred width of 280 wraps at 280.
Size AttributedLabel::sizeThatFits(Size size) const
{
    // One line: the whole text on it, however wide.
    const double width = numberOfLines() == 1 ? 0 : (size.width > 0 ? size.width : preferredMaxLayoutWidth());
    return displayedLayout().sizeThatFits(width, numberOfLines(), size.height > 0 ? size.height : 0);
}

void AttributedLabel::drawTextInRect(GraphicsContext& ctx, const Rect& rect)
{
    displayedLayout().draw(ctx.painter(), rect, numberOfLines());
}

void AttributedLabel::drawRect(GraphicsContext& ctx, const Rect&)
{
    if (text().isEmpty())
        return;
    drawTextInRect(ctx, drawnTextRect());
}

std::optional<TextLink> AttributedLabel::linkAtPoint(Point p) const
{
    if (m_links.empty())
        return std::nullopt;
    const Rect r = drawnTextRect();
    // The point is made relative to the text rectangle, because the text may start below the top
    // of the bounds. Width and line count must match those used for drawing, or lines would break
    // elsewhere.
    const int index = displayedLayout().indexAt(Point(p.x - r.minX(), p.y - r.minY()), r.width(), numberOfLines());
    if (index < 0)
        return std::nullopt;
    for (auto it = m_links.rbegin(); it != m_links.rend(); ++it) // the last added wins, as it is drawn
        if (index >= it->location && index < it->location + it->length)
            return *it;
    return std::nullopt;
}

namespace {
// Turns a link returned by value back into its index. Searching backwards picks the later of two
// identical links, in agreement with linkAtPoint.
int indexOf(const std::vector<TextLink>& links, const std::optional<TextLink>& link)
{
    if (!link)
        return -1;
    for (int i = int(links.size()) - 1; i >= 0; --i)
        if (links[size_t(i)].location == link->location && links[size_t(i)].length == link->length &&
            links[size_t(i)].url == link->url)
            return i;
    return -1;
}
} // namespace

// Only the first touch is considered. A press on a link is kept from Label, and the index set here
// makes the following move, end or cancel stay here too.
void AttributedLabel::touchesBegan(const TouchSet& touches, const Event* event)
{
    const int hit = touches.empty() ? -1 : indexOf(m_links, linkAtPoint(touches.front()->locationInView(this)));
    if (hit < 0) {
        Label::touchesBegan(touches, event);
        return;
    }
    m_pressed = hit;
    setNeedsDisplay();
}

void AttributedLabel::touchesMoved(const TouchSet& touches, const Event* event)
{
    // Sliding off a link neither ends the press nor changes its colour; where the finger lifts
    // decides.
    if (m_pressed < 0)
        Label::touchesMoved(touches, event);
}

void AttributedLabel::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (m_pressed < 0) {
        Label::touchesEnded(touches, event);
        return;
    }
    // The press is cleared before any callback runs, so a handler that changes the text or links
    // meets no press in progress.
    const int pressed = m_pressed;
    m_pressed = -1;
    setNeedsDisplay();
    const int hit = touches.empty() ? -1 : indexOf(m_links, linkAtPoint(touches.front()->locationInView(this)));
    if (hit != pressed)
        return; // lifted elsewhere: no tap
    // The link is copied because a callback may set new text, which empties the list. The shared
    // pointer keeps the label alive if the delegate releases it, since linkTapped is read
    // afterwards.
    const TextLink link = m_links[size_t(hit)];
    auto keep = sharedAs<AttributedLabel>();
    if (auto d = delegate())
        d->didSelectLinkWithURL(this, link.url, link);
    if (linkTapped)
        linkTapped(link);
}

void AttributedLabel::touchesCancelled(const TouchSet& touches, const Event* event)
{
    if (m_pressed < 0) {
        Label::touchesCancelled(touches, event);
        return;
    }
    // A cancelled press returns to the normal link colour and reports no tap.
    m_pressed = -1;
    setNeedsDisplay();
}

} // namespace ui
