#pragma once
// The simulated on-screen keyboard: a keyboard-coloured window that slides up from the bottom of the screen
// when a text field or text view becomes first responder and slides away when none is editing any more,
// posting the platform's keyboard notifications (will/did show and hide, will/did change frame) with the
// begin and end frames (screen points), the animation duration and the keyboard's curve. Moving the focus
// from one text input to another keeps the keyboard up.
#include "platform/ui/Geometry.h"

#include <memory>

namespace ui {

class Window;

class Keyboard {
public:
    static Keyboard& shared();

    bool isVisible() const { return m_visible; }
    // The keyboard's frame in screen points: at the bottom edge while shown, just below the screen when not.
    Rect frame() const;
    // The frame it has when shown, for the device and the interface orientation.
    Rect shownFrame() const;
    Rect hiddenFrame() const;
    double height() const;
    // The height of the accessory bar shown now (0 for none).
    double accessoryHeight() const { return m_accessory; }
    std::shared_ptr<Window> window() const { return m_window; }

    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7; // the keyboard's own curve, as the notifications report it

    // Called by text inputs as they begin and end editing; `input` identifies the input. An input may ask for
    // an accessory bar on top of the keys (a web page's form bar: previous, next, done), `accessoryHeight`
    // points high; the keyboard's frame includes it.
    void inputBeganEditing(const void* input, double accessoryHeight = 0);
    void inputEndedEditing(const void* input);
    const void* activeInput() const { return m_active; }

    // Shows or hides it at once from code (scripted runs); the notifications go out as usual.
    void show();
    void hide();

private:
    Keyboard() = default;
    void post(const QString& name, const Rect& begin, const Rect& end);

    void changeAccessory(double height);

    bool m_visible = false;
    double m_accessory = 0;
    const void* m_active = nullptr;
    std::shared_ptr<Window> m_window;
    int m_generation = 0;
};

} // namespace ui
