/*
 * Draws a two-state control and turns taps and drags into changes of its value. Two fields carry
 * the state: m_on is the value, and m_position is where the thumb is drawn, from 0 to 1. Tracking
 * moves the position first; endTracking then settles the value and lets setOn bring the thumb the
 * rest of the way. Changes to the position go through setPosition, which clamps it and asks for a
 * redraw.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/UiDispatch.h"

#include <algorithm>
#include <cmath>

namespace ui {

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size(kWidth, kHeight)))
{
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

// The value changes at once and the thumb follows, so isOn() already gives the new value while the
// animation runs. No action is sent from here.
void Switch::setOn(bool on, bool animated)
{
    m_on = on;
    if (!animated || Animations::completesImmediately()) {
        setPosition(on ? 1 : 0);
        return;
    }
    // Steps the thumb over 0.2 s; a later change takes over.
    const double from = m_position, to = on ? 1 : 0, start = Animations::now();
    // A pending step holds the switch weakly, so a running animation does not keep it alive.
    std::weak_ptr<Switch> weak = sharedAs<Switch>();
    std::shared_ptr<std::function<void()>> step = std::make_shared<std::function<void()>>();
    *step = [weak, from, to, start, step, on] {
        auto self = weak.lock();
        if (!self || self->m_on != on)
            return;
        double t = std::clamp((Animations::now() - start) / 0.2, 0.0, 1.0);
        self->setPosition(from + (to - from) * animationCurveValue(AnimationCurveEaseInOut, t));
        if (t < 1)
            performDelayed(1.0 / 60, *step);
        else
            *step = nullptr; // ends the self-reference
    };
    (*step)();
}

void Switch::setPosition(double p)
{
    m_position = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void Switch::setOnTintColor(const Color& c)
{
    m_onTint = c;
    setNeedsDisplay();
}

void Switch::setTintColor(const Color& c)
{
    m_tint = c;
    setNeedsDisplay();
}

void Switch::setThumbTintColor(const Color& c)
{
    m_thumbTint = c;
    setNeedsDisplay();
}

void Switch::setOnImage(ImagePtr image)
{
    m_onImage = std::move(image);
    setNeedsDisplay();
}

void Switch::setOffImage(ImagePtr image)
{
    m_offImage = std::move(image);
    setNeedsDisplay();
}

Size Switch::sizeThatFits(Size) const
{
    return Size(kWidth, kHeight);
}

void Switch::drawRect(GraphicsContext& ctx, const Rect& rect)
{
    (void)rect;
    const Rect b = bounds();
    const double alpha = isEnabled() ? 1.0 : 0.5;
    if (m_onImage && m_offImage) {
        ctx.drawImage(m_position >= 0.5 ? m_onImage : m_offImage, b, alpha);
        return;
    }
    const double r = b.height() / 2;
    ctx.setFillColor(lerp(m_tint, m_onTint, m_position).withAlpha(alpha));
    ctx.fillPath(Path::roundedRect(b, r));
    const double d = b.height() - 4;
    // At 51 by 31 the thumb is 27 wide, and x runs from 2 at position 0 to 2 + 20 = 22 at position
    // 1.
    const double x = b.minX() + 2 + (b.width() - 4 - d) * m_position;
    ctx.save();
    ctx.setShadow(Size(0, 2), 3, Color::white(0, 0.3));
    ctx.setFillColor(m_thumbTint.withAlpha(alpha));
    ctx.fillEllipse(Rect(x, b.minY() + 2, d, d));
    ctx.restore();
}

bool Switch::beginTracking(const Touch& touch, const Event* event)
{
    Control::beginTracking(touch, event);
    m_startX = touch.locationInView(this).x;
    m_startPosition = m_position;
    m_dragged = false;
    return true;
}

bool Switch::continueTracking(const Touch& touch, const Event* event)
{
    Control::continueTracking(touch, event);
    const double dx = touch.locationInView(this).x - m_startX;
    // Movement of up to 4 points still counts as a tap.
    if (std::abs(dx) > 4)
        m_dragged = true;
    // The travel is width less height, 51 - 31 = 20, so a drag of 10 moves the thumb half way.
    if (m_dragged)
        setPosition(m_startPosition + dx / std::max(1.0, bounds().width() - bounds().height()));
    return true;
}

void Switch::endTracking(const Touch* touch, const Event* event)
{
    Control::endTracking(touch, event);
    const bool old = m_on;
    bool now = old;
    if (m_dragged)
        now = m_position >= 0.5;
    else if (touch && touchIsInside(*touch))
        now = !old;
    // Runs even when the value stays, to bring a half-dragged thumb back. The value is stored
    // before the action goes out, so a handler reading isOn() sees the new one.
    setOn(now, true);
    if (now != old)
        sendActionsForControlEvents(ControlEventValueChanged, event);
}

void Switch::cancelTracking(const Event* event)
{
    Control::cancelTracking(event);
    setOn(m_on, true);
}

} // namespace ui
