#pragma once
// The custom status bar of the phone and tablet delegate, in a status window of its own. This program's screen
// has no system status bar (the delegate hides it at launch and the screens start at the top edge; the system
// bar is never shown again), so the custom bar does not replace a drawn one: it is drawn in the status window
// along the top edge, over the status-bar area, and while it shows the screens make room for it (the main window
// starts below it), so no top bar is cut by it. A tap on it reaches the main window as a tap on the status-bar
// area. A screen that hides the status bar (the reader in full screen) holds the bar back until it shows it
// again. A status bar taller than 20 points (a call) leaves a request ignored. A turn of the interface lays the
// bar out again. Main thread.
#include "platform/ui/Geometry.h"

#include <memory>

class MGNStatusBar;
class STWStatusBarDelegate;
class VorodIvevor;
namespace ui {
class View;
class Window;
enum class StatusBarAnimation;
}

class MGNCustomStatusBar : public std::enable_shared_from_this<MGNCustomStatusBar> {
public:
    MGNCustomStatusBar() = default;
    // Hides the status window.
    ~MGNCustomStatusBar();
    MGNCustomStatusBar(const MGNCustomStatusBar&) = delete;
    MGNCustomStatusBar& operator=(const MGNCustomStatusBar&) = delete;

    // Makes the status window over `mainWindow` (hidden until the bar shows); the main window's frame leaves
    // room for the bar while it shows.
    void install(const std::shared_ptr<VorodIvevor>& mainWindow);

    bool isOn() const { return m_on; }
    // Shows or hides the bar. `delegate` tells its progress (the offline queue when none was ever given).
    void setOn(bool on, STWStatusBarDelegate* delegate);
    // Made by the first `setOn`.
    MGNStatusBar* bar() const { return m_bar.get(); }
    std::shared_ptr<ui::View> wrapper() const { return m_wrapper; }
    std::shared_ptr<ui::Window> window() const { return m_window; }
    // On while a screen hides the status bar: it shows once the screen shows the status bar again.
    bool waitingToShow() const { return m_waitingToShow; }
    // A screen hides or shows the status bar, with the platform's animation; the bar goes and comes with it.
    void setStatusBarHidden(bool hidden, ui::StatusBarAnimation animation);

private:
    // The main window starts below the bar while it shows, at the top of the screen otherwise.
    void updateRoom(bool animated);
    // At the origin, the status window's long side by its short side.
    ui::Rect barFrame() const;
    void layout();
    void animateAsHidden(bool hidden);

    bool m_on = false;
    bool m_waitingToShow = false;
    bool m_screenHidesStatusBar = false; // a screen asked for no status bar (full screen)
    std::weak_ptr<VorodIvevor> m_mainWindow;
    // The status window holds the wrapper, the wrapper the bar.
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::View> m_wrapper;
    std::shared_ptr<MGNStatusBar> m_bar;
};
