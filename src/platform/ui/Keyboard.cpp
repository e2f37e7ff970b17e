#include "platform/ui/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiDispatch.h"
#include "platform/ui/Window.h"

#include <QRectF>

namespace ui {

namespace {

// Keys in rows, drawn so that screenshots show a keyboard where it is.
class KeyboardWindow : public Window {
public:
    using Window::Window;
    void drawRect(GraphicsContext& ctx, const Rect& r) override
    {
        const int rows = 4;
        const double rowHeight = r.height() / rows;
        const int keysPerRow[rows] = {10, 9, 7, 3};
        for (int row = 0; row < rows; ++row) {
            const int n = keysPerRow[row];
            const double keyWidth = row == 3 ? r.width() / 2 : r.width() / 10 - 6;
            double total = row == 3 ? r.width() / 2 + 2 * (r.width() / 5) : n * (keyWidth + 6);
            double x = (r.width() - total) / 2 + 3;
            for (int k = 0; k < n; ++k) {
                double w = row == 3 ? (k == 1 ? r.width() / 2 - 6 : r.width() / 5 - 6) : keyWidth;
                ctx.setFillColor(row == 3 && k != 1 ? Color::white(0.68) : Color::whiteColor());
                ctx.fillPath(Path::roundedRect(Rect(x, row * rowHeight + 6, w, rowHeight - 12), 4));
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

double Keyboard::height() const
{
    const bool landscape = isLandscape(Screen::main().statusBarOrientation());
    if (Device::current().isTablet())
        return landscape ? 352 : 264;
    return landscape ? 162 : 216;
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

void Keyboard::inputBeganEditing(const void* input)
{
    m_active = input;
    if (!m_visible)
        show();
}

void Keyboard::inputEndedEditing(const void* input)
{
    if (m_active != input)
        return;
    m_active = nullptr;
    // Another input may take the focus in the same turn; the keyboard stays up for it.
    postNextTurn([this] {
        if (!m_active && m_visible)
            hide();
    });
}

void Keyboard::show()
{
    if (m_visible)
        return;
    m_visible = true;
    const int generation = ++m_generation;
    const Rect begin = hiddenFrame(), end = shownFrame();
    if (!m_window) {
        m_window = std::make_shared<KeyboardWindow>(begin);
        m_window->setBackgroundColor(Color::rgb255(209, 213, 219));
        m_window->setWindowLevel(WindowLevelNormal + 1);
    }
    m_window->setFrame(begin);
    m_window->setHidden(false);
    post(UIKeyboardWillShowNotification, begin, end);
    post(UIKeyboardWillChangeFrameNotification, begin, end);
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
    const Rect begin = shownFrame(), end = hiddenFrame();
    post(UIKeyboardWillHideNotification, begin, end);
    post(UIKeyboardWillChangeFrameNotification, begin, end);
    auto window = m_window;
    View::animate(kAnimationDuration, 0, AnimationCurveKeyboard, [window, end] { window->setFrame(end); },
                  [this, generation, window, begin, end](bool) {
                      if (generation != m_generation)
                          return;
                      window->setHidden(true);
                      post(UIKeyboardDidHideNotification, begin, end);
                      post(UIKeyboardDidChangeFrameNotification, begin, end);
                  });
}

} // namespace ui
