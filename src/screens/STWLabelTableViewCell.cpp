/*
 * Sizes and paints a cell around one attributed text. rowHeight measures and drawAboveSubviews
 * draws with the same text rectangle and line limit, so the row fits what is painted. The text,
 * inset and line limit setters store the value and ask for a redraw but do not recompute the
 * height, so a change to them calls for measuring again. setup resets the line limit and the
 * shadow, so those are set after it.
 */
#include "screens/STWLabelTableViewCell.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "screens/AttributedText.h"
#include "screens/STWTableCellBackgroundView.h"
#include "screens/Styles.h"

#include <algorithm>

namespace {
constexpr double kMaximumTextHeight = 10000;
}

STWLabelTableViewCell::STWLabelTableViewCell(const QString& reuseIdentifier) : STWTableViewCell(reuseIdentifier)
{
}

void STWLabelTableViewCell::setup()
{
    STWTableViewCell::setup();
    setAccessoryView(nullptr);
    m_numberOfLines = 1000;
    m_shadowColor.reset();
    m_shadowOffset = ui::Size(0, roundToScreenPixel(0.5));
    m_shadowSize = 0;
    if (isPadDevice())
        m_textInsets = ui::EdgeInsets(0, 30, 0, 30);
    // The theme chooses the shadow's opacity once, now: full in the light themes, none in the dark one.
    m_shadowOpacity = isDarkTextStyle() ? 0.0 : 1.0;
    // didChangeShadowOpacity() is true from here on, and updateStyle does not touch the opacity
    // again.
    m_didChangeShadowOpacity = true;
    updateStyle();
}

void STWLabelTableViewCell::updateStyle()
{
    STWTableViewCell::updateStyle();
    // Runs after the base's styling, so the clear colours set here are the ones that stay.
    applyShowsBackground();
    setNeedsDisplay();
}

// Without its background the text stands on the table's own: the cell is clear as well.
void STWLabelTableViewCell::applyShowsBackground()
{
    if (auto bg = backgroundView())
        bg->setHidden(!m_showsBackground);
    if (!m_showsBackground) {
        // The standard label is unused here, but fills its frame with the row's colour.
        setBackgroundColor(ui::Color::clear());
        setOpaque(false);
        textLabel()->setBackgroundColor(ui::Color::clear());
    }
}

void STWLabelTableViewCell::setText(const ui::AttributedString& text)
{
    m_text = text;
    setNeedsDisplay();
}

void STWLabelTableViewCell::setText(const QString& text)
{
    // The colour is read from the theme now and stored in the string.
    setText(STWComptability::attributedStringWithString(text, textLabelColor(),
                                                        ProximaNova::proximaNovaSemiboldFontWithSize(15)));
}

void STWLabelTableViewCell::setNumberOfLines(unsigned n)
{
    m_numberOfLines = n;
    setNeedsDisplay();
}

void STWLabelTableViewCell::setShowsBackground(bool show)
{
    m_showsBackground = show;
    applyShowsBackground();
}

void STWLabelTableViewCell::setShadowOpacity(double o)
{
    m_shadowOpacity = o;
    m_didChangeShadowOpacity = true;
    setNeedsDisplay();
}

ui::Rect STWLabelTableViewCell::textRect() const
{
    const ui::Rect b = bounds();
    return ui::Rect(b.minX() + m_textInsets.left, b.minY() + m_textInsets.top,
                    b.width() - m_textInsets.left - m_textInsets.right,
                    b.height() - m_textInsets.top - m_textInsets.bottom);
}

double STWLabelTableViewCell::rowHeight()
{
    // The cap keeps the value positive as an int: 4294967295 would otherwise become -1, which is
    // taken as no limit. 0 passes through and does mean no limit.
    const int lines = int(std::min<unsigned>(m_numberOfLines, 1u << 30));
    // Insets wider than the cell give a negative width, such as 50 - 30 - 30 = -10; it is raised
    // to 0, which is measured without wrapping.
    const ui::Size fits = STWComptability::sizeThatFits(
        m_text, ui::Size(std::max(0.0, textRect().width()), kMaximumTextHeight), lines);
    // The cap holds for the text alone; the insets come on top.
    return std::min(fits.height, kMaximumTextHeight) + m_textInsets.top + m_textInsets.bottom;
}

void STWLabelTableViewCell::drawAboveSubviews(ui::GraphicsContext& context, const ui::Rect& rect)
{
    STWTableViewCell::drawAboveSubviews(context, rect);
    context.save();
    // The two opacities multiply: a colour alpha of 0.5 at a shadow opacity of 0.5 gives 0.25, and
    // an opacity of 0 leaves no visible shadow.
    if (m_shadowColor)
        context.setShadow(m_shadowOffset, m_shadowSize, m_shadowColor->withAlpha(m_shadowColor->alpha() * m_shadowOpacity));
    STWComptability::drawInRect(m_text, context, textRect(), int(std::min<unsigned>(m_numberOfLines, 1u << 30)));
    context.restore();
}
