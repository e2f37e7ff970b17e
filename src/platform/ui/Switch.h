#pragma once
// An on/off switch: a tap flips it, a drag moves the thumb and the side it ends on wins; value-changed goes out
// only when the value changed by touch. The track and thumb draw in the tint colours, or the on and off images
// when set (a custom image switch).
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace ui {

class Switch : public Control {
public:
    explicit Switch(const Rect& frame = Rect());

    bool isOn() const { return m_on; }
    void setOn(bool on) { setOn(on, false); }
    void setOn(bool on, bool animated);

    const Color& onTintColor() const { return m_onTint; }
    void setOnTintColor(const Color& c);
    const Color& tintColor() const { return m_tint; }
    void setTintColor(const Color& c);
    const Color& thumbTintColor() const { return m_thumbTint; }
    void setThumbTintColor(const Color& c);
    // Images of the whole control for each value; with both set the control draws them alone.
    ImagePtr onImage() const { return m_onImage; }
    void setOnImage(ImagePtr image);
    ImagePtr offImage() const { return m_offImage; }
    void setOffImage(ImagePtr image);

    // Where the thumb is: 0 off, 1 on (between while dragged or animated).
    double thumbPosition() const { return m_position; }

    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;
    QString className() const override { return QStringLiteral("Switch"); }

private:
    void setPosition(double p);

    bool m_on = false;
    double m_position = 0;
    double m_startX = 0, m_startPosition = 0;
    bool m_dragged = false;
    Color m_onTint = Color::rgb255(76, 217, 100), m_tint = Color::white(0.9), m_thumbTint = Color::whiteColor();
    ImagePtr m_onImage, m_offImage;
};

} // namespace ui
