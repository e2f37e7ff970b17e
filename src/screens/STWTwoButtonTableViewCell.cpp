/*
 * Lays out up to two caller-supplied views in a table row and sends touches straight to them. The
 * button setters and hidden flags only store state and ask for layout; layoutSubviews then takes
 * both frames from getRectForLeftButton. hitTest reads those same frames, so a touch follows the
 * last layout.
 */
#include "screens/STWTwoButtonTableViewCell.h"

#include "data/extras/DeviceHelpers.h"
#include "screens/STWStyleUpdating.h"

STWTwoButtonTableViewCell::STWTwoButtonTableViewCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier)
{
}

void STWTwoButtonTableViewCell::setup()
{
    // Once both buttons are set, a repeated set-up changes nothing. Before that, the background
    // view must be installed first, because updateStyle clears it and a later line dereferences
    // it.
    if (m_leftButton && m_rightButton)
        return;
    setBackgroundView(std::make_shared<ui::View>(bounds()));
    updateStyle();
    contentView()->setUserInteractionEnabled(false);
    backgroundView()->setUserInteractionEnabled(false);
    setNeedsLayout();
}

void STWTwoButtonTableViewCell::updateStyle()
{
    STWTableViewCell::updateStyle();
    if (auto background = backgroundView()) {
        background->setBackgroundColor(ui::Color::clear());
        background->setOpaque(false);
    }
    // An empty slot, or a view without its own restyle, fails the cast and is skipped.
    for (const auto& button : {m_leftButton, m_rightButton})
        if (auto* styled = dynamic_cast<STWStyleUpdating*>(button.get()))
            styled->updateStyle();
}

void STWTwoButtonTableViewCell::replaceButton(ui::ViewPtr& slot, const ui::ViewPtr& button)
{
    if (slot)
        slot->removeFromSuperview();
    slot = button;
    if (slot)
        contentView()->addSubview(slot);
    setNeedsLayout();
}

void STWTwoButtonTableViewCell::setLeftButton(const ui::ViewPtr& button)
{
    replaceButton(m_leftButton, button);
}

void STWTwoButtonTableViewCell::setRightButton(const ui::ViewPtr& button)
{
    replaceButton(m_rightButton, button);
}

void STWTwoButtonTableViewCell::setLeftButtonHidden(bool hidden)
{
    // The flag steers the layout alone: the button stays in the content view and gets an empty
    // frame.
    m_leftButtonHidden = hidden;
    setNeedsLayout();
}

void STWTwoButtonTableViewCell::setRightButtonHidden(bool hidden)
{
    m_rightButtonHidden = hidden;
    setNeedsLayout();
}

void STWTwoButtonTableViewCell::getRectForLeftButton(ui::Rect* left, ui::Rect* right) const
{
    const ui::Rect area = contentView()->bounds().insetBy(-roundToScreenPixel(2.5), 0);
    ui::Rect l, r;
    if (m_leftButtonHidden) {
        r = area;
    } else if (m_rightButtonHidden) {
        l = area;
    } else {
        // If the rounding gives 2.5 and 2, a 315-point content view yields an area from -2.5, 320
        // wide; each button is 158 wide, at -2.5 and 159.5, 4 apart.
        const double half = area.width() / 2;
        const double d = roundToScreenPixel(1.75);
        l = ui::Rect(area.minX(), area.minY(), half - d, area.height());
        r = ui::Rect(area.minX() + half + d, area.minY(), half - d, area.height());
    }
    if (left)
        *left = l;
    if (right)
        *right = r;
}

void STWTwoButtonTableViewCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    ui::Rect left, right;
    getRectForLeftButton(&left, &right);
    if (m_rightButton)
        m_rightButton->setFrame(right);
    if (m_leftButton)
        m_leftButton->setFrame(left);
}

ui::ViewPtr STWTwoButtonTableViewCell::hitTest(ui::Point p, const ui::Event* event)
{
    // The row's own rules first (hidden, no interaction, outside); then only its buttons take the touch.
    if (!STWTableViewCell::hitTest(p, event))
        return nullptr;
    // The buttons' frames are in the content view.
    const ui::Point inContent = contentView()->convertPointFromView(p, this);
    // setup turns interaction off for the content view that holds the buttons, so their frames are
    // tested here directly.
    for (const auto& button : {m_leftButton, m_rightButton})
        if (button && !button->isHidden() && button->isUserInteractionEnabled() && button->alpha() >= 0.01 &&
            button->frame().contains(inContent))
            return button;
    return nullptr;
}
