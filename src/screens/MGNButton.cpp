/*
 * Replaces the control's own highlighting with one driven by touch events, and can swap the places
 * of image and title. A selected background installs the touch targets, which go through
 * setCustomHighlighted() to the base button, while setHighlighted() ignores changes from
 * elsewhere. Layout and background insets adjust what ui::Button has worked out.
 */
#include "screens/MGNButton.h"

#include "platform/ui/GraphicsContext.h"
#include "screens/MGNBarButtonItem.h"

#include <cmath>

MGNButton::MGNButton(const ui::Rect& frame) : ui::Button(frame) {}

void MGNButton::setUseCustomHighlightedBehavior(bool on)
{
    // Repeated calls with the same value stop here, so the two targets are added once per
    // switch-on.
    if (on == m_customHighlight)
        return;
    m_customHighlight = on;
    if (on) {
        addTarget(this, QStringLiteral("touchDown"), ui::ControlEventTouchDown,
                  [this](ui::Control&, const ui::Event*) { touchDown(); });
        addTarget(this, QStringLiteral("touchUp"), ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside,
                  [this](ui::Control&, const ui::Event*) { touchUp(); });
    } else {
        removeTarget(this, QString(), ui::ControlEventAllEvents);
    }
}

void MGNButton::setRightAlignImageWithTitle(bool on)
{
    if (on == m_rightAlign)
        return;
    m_rightAlign = on;
    setNeedsLayout();
}

void MGNButton::setBackgroundInsets(const ui::EdgeInsets& insets)
{
    if (insets == m_backgroundInsets)
        return;
    m_backgroundInsets = insets;
    ui::View::setNeedsDisplay();
}

void MGNButton::setBackgroundImage(ui::ImagePtr image, unsigned state)
{
    if (backgroundImageForState(state) != image || !image)
        ui::Button::setBackgroundImage(image, state);
    setUseCustomHighlightedBehavior(state == ui::ControlStateSelected && image);
}

void MGNButton::touchDown()
{
    setCustomHighlighted(true);
}

void MGNButton::touchUp()
{
    setCustomHighlighted(false);
}

void MGNButton::setCustomHighlighted(bool on)
{
    if (on && isSelected())
        return; // a selected button keeps its selected look
    // The base is called directly, past the override below; the flag also lets through a call the
    // base might make back into that override.
    m_forcing = true;
    ui::Button::setHighlighted(on);
    m_forcing = false;
}

void MGNButton::setHighlighted(bool h)
{
    if (m_customHighlight && !m_forcing)
        return;
    ui::Button::setHighlighted(h);
}

ui::Rect MGNButton::backgroundRectForBounds(const ui::Rect& b) const
{
    return b.inset(m_backgroundInsets);
}

void MGNButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    if (!m_rightAlign)
        return;
    ui::Rect title = titleLabel()->frame(), image = imageView()->frame();
    // The order matters, because the image is placed from the title's new x. With the image at x
    // 10 and a title 60 wide, the title goes to 11 and the image to 11 + 60 + 4 = 75.
    title.origin.x = image.minX() + 1;
    image.origin.x = title.minX() + title.width() + 4;
    titleLabel()->setFrame(title);
    imageView()->setFrame(image);
}

void MGNButton::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    if (m_parent)
        m_parent->updateIconStyles();
    ui::Button::drawRect(context, rect);
}
