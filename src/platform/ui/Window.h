#pragma once
// A window: the root of a view tree on the screen, with a level (normal, status bar, alert), key status, a
// root view controller, and the overridable event delivery that hands touches to gesture recognisers and to
// the touched views.
#include "platform/ui/View.h"

namespace ui {

constexpr double WindowLevelNormal = 0;
constexpr double WindowLevelStatusBar = 1000;
constexpr double WindowLevelAlert = 2000;

class Window : public View {
public:
    // The screen's bounds when `frame` is empty. Windows start hidden, as on the platform.
    explicit Window(const Rect& frame = Rect());
    ~Window() override;

    double windowLevel() const { return m_level; }
    void setWindowLevel(double level);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}
    void setHidden(bool hidden) override;

    std::shared_ptr<ViewController> rootViewController() const { return m_root; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    // Delivers an event: touches go to their gesture recognisers first, then to the views they began in
    // (unless a recogniser that took them cancels touches in views).
    virtual void sendEvent(const Event& event);
    // A touch on the status bar's area while the status bar shows (it does not reach the windows below it):
    // the key window hears of its beginning and its end (`location` in this window), before the status bar's
    // own scroll-to-top on a tap.
    virtual void statusBarTouched(TouchPhase phase, Point location) { (void)phase; (void)location; }

    Point convertPointToWindow(Point p, const Window* other) const;
    Point convertPointFromScreen(Point screenPoint) const;

private:
    double m_level = WindowLevelNormal;
    std::shared_ptr<ViewController> m_root;
};

} // namespace ui
