#pragma once
// A slider: a value between a minimum and a maximum, set by dragging the thumb along the track; value-changed
// goes out while dragging (continuous) or once at the end. Track and thumb can be images.
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

#include <map>

namespace ui {

class Slider : public Control {
public:
    explicit Slider(const Rect& frame = Rect());

    double value() const { return m_value; }
    void setValue(double v); // clamped to the range
    void setValue(double v, bool animated);
    double minimumValue() const { return m_min; }
    void setMinimumValue(double v);
    double maximumValue() const { return m_max; }
    void setMaximumValue(double v);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool c) { m_continuous = c; }

    void setThumbImage(ImagePtr image, unsigned state);
    ImagePtr thumbImageForState(unsigned state) const;
    void setMinimumTrackImage(ImagePtr image, unsigned state);
    ImagePtr minimumTrackImageForState(unsigned state) const;
    void setMaximumTrackImage(ImagePtr image, unsigned state);
    ImagePtr maximumTrackImageForState(unsigned state) const;
    const Color& minimumTrackTintColor() const { return m_minTint; }
    void setMinimumTrackTintColor(const Color& c);
    const Color& maximumTrackTintColor() const { return m_maxTint; }
    void setMaximumTrackTintColor(const Color& c);

    Rect trackRectForBounds(const Rect& bounds) const;
    Rect thumbRectForBounds(const Rect& bounds, const Rect& track, double value) const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;

private:
    Size thumbSize() const;
    double valueForX(double x) const;

    double m_value = 0, m_min = 0, m_max = 1;
    bool m_continuous = true, m_changedWhileTracking = false;
    double m_grabOffset = 0;
    std::map<unsigned, ImagePtr> m_thumbs, m_minTracks, m_maxTracks;
    Color m_minTint = Color::rgb255(0, 122, 255), m_maxTint = Color::white(0.72);
};

} // namespace ui
