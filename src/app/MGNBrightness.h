#pragma once
// The screen's brightness as the reader's slider sets it, in [0, 1]: the screen's own brightness above a
// quarter, and below it the dark window, a black window over every other window whose alpha dims the whole
// screen (the dark window alone shows the whole range where the system cannot set the screen's brightness).
// Main thread.
#include <memory>

namespace ui {
class Window;
}

class MGNBrightness {
public:
    MGNBrightness() = default;
    // Hides the dark window.
    ~MGNBrightness();

    // Makes the dark window over the whole screen, clear; until then the brightness is full and stays so.
    void install();
    std::shared_ptr<ui::Window> darkWindow() const { return m_darkWindow; }

    void change(double value);
    double value() const;

    // The system can set the screen's brightness: a system of version 5 or later on a display whose backlight
    // the program drives. This program's screen has none (its brightness is a number nothing shows), so the dark
    // window shows the whole range unless a display with a backlight is declared.
    static bool screenBrightnessSettable();
    static void setDisplayHasBacklight(bool backlight);

private:
    std::shared_ptr<ui::Window> m_darkWindow;
};
