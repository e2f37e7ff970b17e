/*
 * Simulates an on-screen keyboard: a window that slides in from below the screen while an input is
 * being edited, with notifications that carry its start and end frames. Inputs report the
 * beginning and end of editing; the first shows the keyboard at once, the second hides it on a
 * later turn if no other input took over. A visibility flag and a generation counter keep
 * overlapping show and hide animations from finishing each other's work.
 */
#include "platform/ui/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiDispatch.h"
#include "platform/ui/Window.h"

#include <QRectF>

#include <algorithm>

namespace ui {

namespace {

// Keys in rows, drawn so that screenshots show a keyboard where it is.
class KeyboardWindow : public Window {
public:
    using Window::Window;
    // Height in points of the bar above the keys, 0 for none; part of the window's height, not
    // added to it.
    double accessory = 0;
    void drawRect(GraphicsContext& ctx, const Rect& whole) override
    {
        Rect r = whole;
        if (accessory > 0) {
            // The form bar: a lighter strip with previous and next on the left and done on the right.
            const Rect bar(whole.minX(), whole.minY(), whole.width(), accessory);
            ctx.setFillColor(Color::rgb255(240, 241, 243));
            ctx.fillPath(Path::rect(bar));
            ctx.setFillColor(Color::rgb255(0, 122, 255));
            const double h = 16, y = bar.midY() - h / 2;
            ctx.fillPath(Path::roundedRect(Rect(12, y, 56, h), 3));
            ctx.fillPath(Path::roundedRect(Rect(80, y, 40, h), 3));
            ctx.fillPath(Path::roundedRect(Rect(bar.maxX() - 56, y, 44, h), 3));
            r = Rect(whole.minX(), whole.minY() + accessory, whole.width(), whole.height() - accessory);
        }
        const int rows = 4;
        const double rowHeight = r.height() / rows;
        const double top = r.minY();
        const int keysPerRow[rows] = {10, 9, 7, 3};
        for (int row = 0; row < rows; ++row) {
            const int n = keysPerRow[row];
            // At a width of 320 a key is 26 wide plus a gap of 6, so ten keys fill the row. Nine
            // keys take 288 and start at x = 19. The last row has widths of 58, 154 and 58.
            const double keyWidth = row == 3 ? r.width() / 2 : r.width() / 10 - 6;
            double total = row == 3 ? r.width() / 2 + 2 * (r.width() / 5) : n * (keyWidth + 6);
            double x = (r.width() - total) / 2 + 3;
            for (int k = 0; k < n; ++k) {
                double w = row == 3 ? (k == 1 ? r.width() / 2 - 6 : r.width() / 5 - 6) : keyWidth;
                ctx.setFillColor(row == 3 && k != 1 ? Color::white(0.68) : Color::whiteColor());
                ctx.fillPath(Path::roundedRect(Rect(x, top + row * rowHeight + 6, w, rowHeight - 12), 4));
                x += w + 6;
            }
        }
    }
};

} // namespace

Keyboard& Keyboard::shared()
{
    static Keyboard keyboard;
    return keyboard;
}

// Depends on the current orientation and the accessory bar, so frames computed before and after a
// change of either differ.
double Keyboard::height() const
{
    const bool landscape = isLandscape(Screen::main().statusBarOrientation());
    if (Device::current().isTablet())
        return (landscape ? 352 : 264) + m_accessory;
    return (landscape ? 162 : 216) + m_accessory;
}

Rect Keyboard::shownFrame() const
{
    const Rect s = Screen::main().bounds();
    return Rect(0, s.height() - height(), s.width(), height());
}

Rect Keyboard::hiddenFrame() const
{
    const Rect s = Screen::main().bounds();
    return Rect(0, s.height(), s.width(), height());
}

// Gives the frame the keyboard is heading for, not its position in the middle of an animation.
Rect Keyboard::frame() const
{
    return m_visible ? shownFrame() : hiddenFrame();
}

void Keyboard::post(const QString& name, const Rect& begin, const Rect& end)
{
    QVariantMap info;
    info.insert(UIKeyboardFrameBeginUserInfoKey, begin.toQt());
    info.insert(UIKeyboardFrameEndUserInfoKey, end.toQt());
    info.insert(UIKeyboardAnimationDurationUserInfoKey, kAnimationDuration);
    info.insert(UIKeyboardAnimationCurveUserInfoKey, kAnimationCurve);
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

void Keyboard::inputBeganEditing(const void* input, double accessoryHeight)
{
    // Set first, so that a hide still pending from the previous input finds an active one and does
    // nothing. The accessory height comes before show(), whose frames include it.
    m_active = input;
    changeAccessory(std::max(0.0, accessoryHeight));
    if (!m_visible)
        show();
}

// A new accessory height: set now when the keyboard is down; while it is up the frame changes at once with the
// change-frame notifications.
void Keyboard::changeAccessory(double height)
{
    if (height == m_accessory)
        return;
    // Read before m_accessory changes, since the frame is computed from it. Going from 0 to 44 on
    // a portrait phone moves the height from 216 to 260.
    const Rect begin = frame();
    m_accessory = height;
    // The window outlives hide(), so it must learn the new height even while the keyboard is down.
    if (m_window)
        static_cast<KeyboardWindow*>(m_window.get())->accessory = height;
    if (!m_visible)
        return;
    const Rect end = shownFrame();
    m_window->setFrame(end);
    m_window->setNeedsDisplay();
    post(UIKeyboardWillChangeFrameNotification, begin, end);
    post(UIKeyboardDidChangeFrameNotification, begin, end);
}

void Keyboard::inputEndedEditing(const void* input)
{
    // When the next input begins before the old one ends, the late report no longer matches and is
    // ignored.
    if (m_active != input)
        return;
    m_active = nullptr;
    // Another input may take the focus in the same turn; the keyboard stays up for it.
    postNextTurn([this] {
        // Looked at again when the turn runs, because the focus may have moved or the keyboard may
        // have gone down by then.
        if (!m_active && m_visible)
            hide();
    });
}

void Keyboard::show()
{
    if (m_visible)
        return;
    // Changed before the notifications, so an observer that asks for frame() gets the shown one.
    m_visible = true;
    // The completion compares this number with the current one; a later show or hide has raised
    // it, and the older completion then posts nothing.
    const int generation = ++m_generation;
    const Rect begin = hiddenFrame(), end = shownFrame();
    // Created once and kept for later use.
    if (!m_window) {
        auto window = std::make_shared<KeyboardWindow>(begin);
        window->accessory = m_accessory;
        window->setAccessibilityLabel(QStringLiteral("Keyboard"));
        m_window = window;
        m_window->setBackgroundColor(Color::rgb255(209, 213, 219));
        m_window->setWindowLevel(WindowLevelNormal + 1);
    }
    m_window->setFrame(begin);
    m_window->setNeedsDisplay();
    m_window->setHidden(false);
    post(UIKeyboardWillShowNotification, begin, end);
    post(UIKeyboardWillChangeFrameNotification, begin, end);
    // The local copy keeps the window alive for the animation block.
    auto window = m_window;
    View::animate(kAnimationDuration, 0, AnimationCurveKeyboard, [window, end] { window->setFrame(end); },
                  [this, generation, begin, end](bool) {
                      if (generation != m_generation)
                          return; // hidden again meanwhile
                      post(UIKeyboardDidShowNotification, begin, end);
                      post(UIKeyboardDidChangeFrameNotification, begin, end);
                  });
}

void Keyboard::hide()
{
    if (!m_visible)
        return;
    m_visible = false;
    const int generation = ++m_generation;
    // Both frames use the current accessory height, so the window slides down by exactly its own
    // height.
    const Rect begin = shownFrame(), end = hiddenFrame();
    post(UIKeyboardWillHideNotification, begin, end);
    post(UIKeyboardWillChangeFrameNotification, begin, end);
    auto window = m_window;
    View::animate(kAnimationDuration, 0, AnimationCurveKeyboard, [window, end] { window->setFrame(end); },
                  [this, generation, window, begin, end](bool) {
                      // If the keyboard was shown again during the slide, hiding the window here
                      // would remove it while it is in use.
                      if (generation != m_generation)
                          return;
                      window->setHidden(true);
                      post(UIKeyboardDidHideNotification, begin, end);
                      post(UIKeyboardDidChangeFrameNotification, begin, end);
                  });
}

} // namespace ui
