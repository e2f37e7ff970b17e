/*
 * Draws a horizontal slider and turns drags on its thumb into a value kept between a minimum and a
 * maximum. Drawing and hit testing share the same track and thumb geometry, and valueForX runs
 * that geometry backwards to turn a finger position into a value. Setters clamp and ask for a
 * redraw but send no events; ValueChanged comes just from the tracking methods, which rely on the
 * grab offset stored by beginTracking.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace ui {

namespace {
// Falls back to the normal state's image when the state has no entry. An entry holding null counts
// as found, so it hides the normal image and the caller gets null.
ImagePtr find(const std::map<unsigned, ImagePtr>& table, unsigned state)
{
    auto it = table.find(state);
    if (it != table.end())
        return it->second;
    it = table.find(ControlStateNormal);
    return it != table.end() ? it->second : nullptr;
}
constexpr double kDefaultThumb = 28;
} // namespace

Slider::Slider(const Rect& frame) : Control(frame)
{
    setOpaque(false);
}

void Slider::setValue(double v)
{
    double clamped = std::clamp(v, m_min, m_max);
    if (clamped == m_value)
        return;
    m_value = clamped;
    setNeedsDisplay();
}

void Slider::setValue(double v, bool animated)
{
    (void)animated; // the thumb jumps; the value is what callers read
    setValue(v);
}

void Slider::setMinimumValue(double v)
{
    m_min = v;
    // The limit set last wins and pushes the other: with a range of 0 to 1, a minimum of 5 makes
    // both limits 5. This must come before the clamp, since std::clamp requires low <= high.
    if (m_max < m_min)
        m_max = m_min;
    m_value = std::clamp(m_value, m_min, m_max);
    setNeedsDisplay();
}

void Slider::setMaximumValue(double v)
{
    m_max = v;
    if (m_min > m_max)
        m_min = m_max;
    m_value = std::clamp(m_value, m_min, m_max);
    setNeedsDisplay();
}

void Slider::setThumbImage(ImagePtr image, unsigned state)
{
    m_thumbs[state] = std::move(image);
    setNeedsDisplay();
}
ImagePtr Slider::thumbImageForState(unsigned state) const
{
    return find(m_thumbs, state);
}
void Slider::setMinimumTrackImage(ImagePtr image, unsigned state)
{
    m_minTracks[state] = std::move(image);
    setNeedsDisplay();
}
ImagePtr Slider::minimumTrackImageForState(unsigned state) const
{
    return find(m_minTracks, state);
}
void Slider::setMaximumTrackImage(ImagePtr image, unsigned state)
{
    m_maxTracks[state] = std::move(image);
    setNeedsDisplay();
}
ImagePtr Slider::maximumTrackImageForState(unsigned state) const
{
    return find(m_maxTracks, state);
}
void Slider::setMinimumTrackTintColor(const Color& c)
{
    m_minTint = c;
    setNeedsDisplay();
}
void Slider::setMaximumTrackTintColor(const Color& c)
{
    m_maxTint = c;
    setNeedsDisplay();
}

Size Slider::thumbSize() const
{
    if (ImagePtr t = thumbImageForState(state()))
        return t->size();
    return Size(kDefaultThumb, kDefaultThumb);
}

Rect Slider::trackRectForBounds(const Rect& b) const
{
    double h = 2;
    // The minimum track image sets the height for both halves of the track.
    if (ImagePtr t = minimumTrackImageForState(state()))
        h = t->size().height;
    return Rect(b.minX(), b.midY() - h / 2, b.width(), h);
}

Rect Slider::thumbRectForBounds(const Rect& b, const Rect& track, double value) const
{
    Size t = thumbSize();
    // An empty range would divide by zero, so the thumb rests at the left end. The thumb travels
    // the track's width less its own: on a 200-point track from x 0 with a 28-point thumb, the
    // middle value gives x = 0.5 * 172 = 86, centring it at 100.
    double fraction = m_max > m_min ? (value - m_min) / (m_max - m_min) : 0;
    double x = track.minX() + fraction * std::max(0.0, track.width() - t.width);
    return Rect(x, b.midY() - t.height / 2, t.width, t.height);
}

double Slider::valueForX(double x) const
{
    Rect track = trackRectForBounds(bounds());
    // The floor avoids dividing by zero when the thumb is as wide as the track.
    double travel = std::max(1e-9, track.width() - thumbSize().width);
    double fraction = std::clamp((x - track.minX() - thumbSize().width / 2) / travel, 0.0, 1.0);
    return m_min + fraction * (m_max - m_min);
}

Size Slider::sizeThatFits(Size size) const
{
    return Size(std::max(size.width, thumbSize().width), std::max(23.0, thumbSize().height));
}

void Slider::drawRect(GraphicsContext& ctx, const Rect&)
{
    Rect b = bounds();
    Rect track = trackRectForBounds(b);
    Rect thumb = thumbRectForBounds(b, track, m_value);
    // The halves meet at the thumb's centre, so the thumb, drawn last, covers the join.
    Rect left(track.minX(), track.minY(), thumb.midX() - track.minX(), track.height());
    Rect right(thumb.midX(), track.minY(), track.maxX() - thumb.midX(), track.height());
    if (ImagePtr img = minimumTrackImageForState(state()))
        ctx.drawImage(img, left);
    else
        ctx.fillRect(left, m_minTint);
    if (ImagePtr img = maximumTrackImageForState(state()))
        ctx.drawImage(img, right);
    else
        ctx.fillRect(right, m_maxTint);
    if (ImagePtr img = thumbImageForState(state())) {
        ctx.drawImage(img, thumb);
    } else {
        // Keeps the shadow and fill colour from affecting later drawing.
        ctx.save();
        ctx.setShadow(Size(0, 1), 2, Color::white(0, 0.3));
        ctx.setFillColor(Color::whiteColor());
        ctx.fillEllipse(thumb);
        ctx.restore();
    }
}

bool Slider::beginTracking(const Touch& touch, const Event*)
{
    Point p = touch.locationInView(this);
    Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), m_value);
    // Grabbing the thumb keeps its offset under the finger; elsewhere the thumb does not jump.
    if (!thumb.insetBy(-10, -10).contains(p))
        return false;
    // A touch at 105 on a thumb centred at 100 stores 5; continueTracking subtracts it, so moving
    // to 110 centres the thumb at 105.
    m_grabOffset = p.x - thumb.midX();
    m_changedWhileTracking = false;
    return true;
}

bool Slider::continueTracking(const Touch& touch, const Event* event)
{
    double before = m_value;
    Point p = touch.locationInView(this);
    setValue(valueForX(p.x - m_grabOffset));
    // Compares clamped values, so dragging on past an end sends nothing.
    if (m_value != before) {
        m_changedWhileTracking = true;
        if (m_continuous)
            sendActionsForControlEvents(ControlEventValueChanged, event);
    }
    return true;
}

void Slider::endTracking(const Touch* touch, const Event* event)
{
    // The final position is applied first so that a non-continuous slider's single event reports
    // the final value. Without a touch, the value reached so far stands.
    if (touch)
        continueTracking(*touch, event);
    if (!m_continuous && m_changedWhileTracking)
        sendActionsForControlEvents(ControlEventValueChanged, event);
    m_changedWhileTracking = false;
}

} // namespace ui
