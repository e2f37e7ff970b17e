/*
 * `create` builds the button in two steps, construction and then `setup`, and subscribes it to
 * theme changes, each of which runs `updateStyle`. The look is split between two methods:
 * `updateStyle` sets fonts and colours, while `layoutSubviews` sets frames and the accessory's
 * fade. Changes of frame, accessory or highlight therefore call `layoutSubviews` directly and show
 * at once.
 */
#include "account/STWGroupedTableCellButton.h"

#include "data/extras/ThemeHelpers.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWStyles.h"

#include <cmath>

STWGroupedTableCellButton::STWGroupedTableCellButton(const ui::Rect& frame) : ui::Button(frame) {}

// The subscription made in `create` is keyed by this pointer, so it must end with the object.
STWGroupedTableCellButton::~STWGroupedTableCellButton() { stopObservingStyleChanges(this); }

std::shared_ptr<STWGroupedTableCellButton> STWGroupedTableCellButton::create(const ui::Rect& frame)
{
    auto button = std::make_shared<STWGroupedTableCellButton>(frame);
    button->setup();
    // The style observer holds the button weakly; a strong reference would keep it alive until the
    // destructor that removes the observer, which would then never run.
    std::weak_ptr<STWGroupedTableCellButton> weak = button;
    observeStyleChanges(button.get(), [weak] {
        if (auto self = weak.lock())
            self->updateStyle();
    });
    return button;
}

void STWGroupedTableCellButton::setup()
{
    setBackgroundColor(ui::Color::clear());
    m_backgroundView = STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(bounds());
    m_backgroundView->setFirst(true);
    m_backgroundView->setLast(true);
    // The background covers the whole button and must leave touches to it.
    m_backgroundView->setUserInteractionEnabled(false);
    insertSubview(m_backgroundView, 0);
    updateStyle();
}

ui::Color STWGroupedTableCellButton::titleLabelColor()
{
    return isDarkTextStyle() ? MGNColor::rgb(187) : ui::Color::black();
}

ui::Color STWGroupedTableCellButton::titleLabelHighlightedColor() { return ui::Color::black(); }

void STWGroupedTableCellButton::updateStyle()
{
    if (auto label = titleLabel()) {
        label->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
        label->setTextAlignment(ui::TextAlignment::Left);
    }
    setTitleColor(titleLabelColor(), ui::ControlStateNormal);
    setTitleColor(titleLabelHighlightedColor(), ui::ControlStateHighlighted);
    // The background exists only after `setup`, so a button built by the constructor alone can
    // still be styled.
    if (m_backgroundView)
        m_backgroundView->updateStyle();
    setNeedsLayout();
}

void STWGroupedTableCellButton::setAccessoryView(const ui::ViewPtr& accessory)
{
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = accessory;
    if (accessory) {
        // A tap on the accessory counts as a tap on the button.
        accessory->setUserInteractionEnabled(false);
        addSubview(accessory);
    }
    layoutSubviews();
}

void STWGroupedTableCellButton::setFrame(const ui::Rect& frame)
{
    ui::Button::setFrame(frame);
    layoutSubviews();
}

void STWGroupedTableCellButton::setHighlighted(bool highlighted)
{
    ui::Button::setHighlighted(highlighted);
    if (auto label = titleLabel())
        label->setHighlighted(highlighted);
    if (m_backgroundView) {
        m_backgroundView->setHighlighted(highlighted);
        m_backgroundView->setNeedsDisplay();
    }
    // The accessory's fade depends on the highlight and is set in `layoutSubviews`.
    layoutSubviews();
}

// The passed rectangle is ignored. The inset is the one `layoutSubviews` gives the label, and the
// two must stay equal.
ui::Rect STWGroupedTableCellButton::titleRectForContentRect(const ui::Rect&) const { return bounds().insetBy(14, 10); }

void STWGroupedTableCellButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    if (auto label = titleLabel()) {
        // Set after the base's layout so that this frame is the one that stays.
        label->setFrame(bounds().insetBy(14, 10));
        label->setHidden(false);
    }
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    if (m_accessoryView) {
        const ui::Size size = m_accessoryView->frame().size;
        const ui::Rect b = bounds();
        // Ends 11 points before the right edge, centred vertically on a whole point. In a button
        // of 140 by 45, an accessory of 10 by 15 lands at x = 140 - 11 - 10 = 119 and y = 22.5 -
        // 7.5 = 15.
        m_accessoryView->setFrame(ui::Rect(b.maxX() - 11 - size.width, std::round(b.midY() - size.height / 2), size.width, size.height));
        m_accessoryView->setAlpha(isSelected() || isHighlighted() ? 1 : 0.667);
    }
}
