#pragma once
// The app's own on/off switch, 70 x 28 points, drawn with images for the light or the dark theme: a strip
// holding the track, the thumb and the pressed look (29 points lower) moves under a frame image and is clipped
// to the control. A tap toggles it; dragging moves the thumb between its two resting places, and letting go
// after the thumb moved at all toward the other side toggles it, otherwise it slides back. Value-changed goes
// out whenever the state changes through `setOn(on, animated)` (a tap and a drag both use it). Main thread only.
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "screens/STWStyleUpdating.h"

#include <memory>

class STWSwitch : public ui::Control, public STWStyleUpdating {
public:
    static constexpr double kWidth = 70;
    static constexpr double kHeight = 28;
    // How far the strip moves between on (offset 0) and off (offset -44).
    static constexpr double kPannableWidth = 44;
    // How far up the strip moves to show the pressed look.
    static constexpr double kPressedShift = 29;
    // The slide to a resting place, in seconds.
    static constexpr double kSlideDuration = 0.3;

    // A switch at (0, 0, 70, 28), or at `frame`: on, at rest (that first value-changed reaches no target: none
    // is attached yet). Make switches with `create` (the images and recognisers need the switch's own pointer).
    static std::shared_ptr<STWSwitch> create(const ui::Rect& frame = ui::Rect(0, 0, kWidth, kHeight));
    explicit STWSwitch(const ui::Rect& frame);

    bool isOn() const { return m_on; }
    // Stores the flag only: the strip stays where it is and no event goes out.
    void setOn(bool on) { m_on = on; }
    // When the state changes, stores it and sends value-changed; then moves the strip to the resting place of
    // the (new) state, over 0.3 s when animated.
    void setOn(bool on, bool animated);
    void toggle(bool animated = true) { setOn(!m_on, animated); }
    double pannableWidth() const { return kPannableWidth; }

    // The strip and frame images of the current theme.
    void updateStyle() override;

    const std::shared_ptr<ui::ImageView>& switchSelector() const { return m_switchSelector; }
    const std::shared_ptr<ui::ImageView>& imageCover() const { return m_imageCover; }
    const std::shared_ptr<ui::PanGestureRecognizer>& pan() const { return m_pan; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tap() const { return m_tap; }

    QString className() const override { return QStringLiteral("STWSwitch"); }

private:
    void setup();
    double restingOffset() const { return m_on ? 0 : -kPannableWidth; }
    void didPan();

    std::shared_ptr<ui::ImageView> m_switchSelector;
    std::shared_ptr<ui::ImageView> m_imageCover;
    std::shared_ptr<ui::PanGestureRecognizer> m_pan;
    std::shared_ptr<ui::TapGestureRecognizer> m_tap;
    bool m_on = false;
};
