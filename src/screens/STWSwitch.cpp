/*
 * Drives an on/off switch by sliding one image strip under a fixed frame image. Taps, drags and
 * code all end in the two-argument `setOn`, which stores the state, reports a change and places
 * the strip. `m_on` is the only state, and the strip's resting place is computed from it. `setup`
 * must run once after construction, since the other methods use the views and recognisers it
 * makes.
 */
#include "screens/STWSwitch.h"

#include "data/extras/ThemeHelpers.h"
#include "screens/ImageAdditions.h"

#include <algorithm>

STWSwitch::STWSwitch(const ui::Rect& frame)
    : ui::Control(frame)
{
}

std::shared_ptr<STWSwitch> STWSwitch::create(const ui::Rect& frame)
{
    auto sw = std::make_shared<STWSwitch>(frame);
    sw->setup();
    return sw;
}

void STWSwitch::setup()
{
    m_switchSelector = std::make_shared<ui::ImageView>(MGNImage::cachedResource(QStringLiteral("switch-selector")));
    m_imageCover = std::make_shared<ui::ImageView>(MGNImage::cachedResource(QStringLiteral("ui-switch-cover")));
    // The recognisers belong to this view and end with it.
    m_pan = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer&) { didPan(); });
    m_tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { toggle(true); });
    // The strip is taller than the control, so without clipping its pressed look would show below
    // the switch.
    setClipsToBounds(true);
    addSubview(m_switchSelector);
    addSubview(m_imageCover);
    addGestureRecognizer(m_pan);
    addGestureRecognizer(m_tap);
    setOn(true, false);
    updateStyle();
}

void STWSwitch::setOn(bool on, bool animated)
{
    // The new state is stored before the event goes out, so a handler reading `isOn()` sees it.
    // The resting place is worked out afterwards, from whatever state the handler leaves.
    if (on != m_on) {
        m_on = on;
        sendActionsForControlEvents(ui::ControlEventValueChanged);
    }
    const ui::AffineTransform rest = ui::AffineTransform::translation(restingOffset(), 0);
    if (animated)
        ui::View::animate(kSlideDuration, [this, rest] { m_switchSelector->setTransform(rest); });
    else
        m_switchSelector->setTransform(rest);
}

void STWSwitch::updateStyle()
{
    const bool dark = isDarkTextStyle();
    m_switchSelector->setImage(
        MGNImage::cachedResource(dark ? QStringLiteral("switch-selector-dark") : QStringLiteral("switch-selector")));
    m_imageCover->setImage(
        MGNImage::cachedResource(dark ? QStringLiteral("ui-switch-cover-dark") : QStringLiteral("ui-switch-cover")));
}

void STWSwitch::didPan()
{
    const double t = m_pan->translationInView(this).x;
    // Starting on, a drag of -10 gives offset -10 and +5 is held at 0. Starting off, +10 gives -34
    // and -5 is held at -44.
    const double drag = std::clamp(m_on ? t : t - kPannableWidth, -kPannableWidth, 0.0);
    const double rest = restingOffset();
    switch (m_pan->state()) {
    case ui::GestureState::Possible:
    case ui::GestureState::Began:
        m_switchSelector->setTransform(ui::AffineTransform::translation(rest, -kPressedShift));
        break;
    case ui::GestureState::Changed:
        m_switchSelector->setTransform(ui::AffineTransform::translation(drag, -kPressedShift));
        break;
    case ui::GestureState::Ended: {
        // Back to the normal look where the thumb is, then on to a resting place from there.
        m_switchSelector->setTransform(m_switchSelector->transform().translated(0, kPressedShift));
        const bool movedTowardTheOtherSide = m_on ? drag < 0 : drag > -kPannableWidth;
        if (movedTowardTheOtherSide)
            toggle(true);
        else
            setOn(m_on, true);
        break;
    }
    // An interrupted drag keeps the state, sends no event and drops the pressed look at once.
    case ui::GestureState::Cancelled:
    case ui::GestureState::Failed:
        m_switchSelector->setTransform(ui::AffineTransform::translation(rest, 0));
        break;
    }
}
