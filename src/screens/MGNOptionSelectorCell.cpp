/*
 * Gives option rows their fixed columns and theme greys. setup() fixes the font and shadow, the
 * colour overrides hand out the shared greys, which the drop-down also uses to tint its icons, and
 * layoutSubviews() shifts what the base class laid out.
 */
#include "screens/MGNOptionSelectorCell.h"

#include "data/extras/ThemeHelpers.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"

#include <algorithm>
#include <cmath>

ui::Color MGNOptionSelectorCell::textGrey()
{
    return isDarkTextStyle() ? MGNColor::gray(170) : MGNColor::gray(102);
}

ui::Color MGNOptionSelectorCell::highlightGrey()
{
    return isDarkTextStyle() ? ui::Color::black() : MGNColor::gray(56);
}

void MGNOptionSelectorCell::setup()
{
    STWTableViewCell::setup();
    setAccessoryView(nullptr);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    textLabel()->setFont(ProximaNova::fontWithName(QStringLiteral("ProximaNova-Semibold"), 20));
    textLabel()->setShadowColor(isDarkTextStyle() ? ui::Color::clear() : ui::Color::whiteColor());
    textLabel()->setShadowOffset(ui::Size(0, 1));
    setOpaque(true);
}

ui::Color MGNOptionSelectorCell::textLabelColor() const
{
    return textGrey();
}

ui::Color MGNOptionSelectorCell::textLabelHighlightedColor() const
{
    return highlightGrey();
}

void MGNOptionSelectorCell::layoutSubviews()
{
    // The base layout comes first, because the moves below keep its heights and vertical
    // positions.
    STWTableViewCell::layoutSubviews();
    if (auto image = imageView()) {
        const ui::Rect f = image->frame();
        // An icon 24 wide starts at 30 - 12 = 18.
        image->setFrame(ui::Rect(30 - std::round(f.width() * 0.5), f.minY(), f.width(), f.height()));
    }
    const ui::Rect t = textLabel()->frame();
    // In a row 320 wide the title gets 240 points, leaving 10 at the right; rows under 80 wide get
    // zero instead of a negative width.
    textLabel()->setFrame(ui::Rect(70, t.minY(), std::max(0.0, bounds().width() - 70 - 10), t.height()));
    textLabel()->setBackgroundColor(ui::Color::clear());
}
