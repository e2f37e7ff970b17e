#pragma once
// The device and its screen. The device (phone 320x480, tall phone 320x568 or tablet 768x1024; scale 1 or 2;
// system version; orientation) comes from the command line (--device=phone|tallphone|tablet, --scale=1|2,
// --system-version=X) or the environment ($STW_DEVICE, $STW_SCALE, $STW_SYSTEM_VERSION). The screen keeps the
// visible windows in level order, draws them into one QWidget or into a QImage, and turns Qt's mouse and touch
// events (or synthesised ones, for tests) into the kit's touches.
#include "platform/ui/Geometry.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QWidget;
class QPainter;

namespace ui {

class Event;
class View;
class Window;
using ViewPtr = std::shared_ptr<View>;

enum class DeviceIdiom { Phone, Tablet };

// The platform's numbering.
enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3,
                               LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };
enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };

enum InterfaceOrientationMask : unsigned {
    OrientationMaskPortrait = 1 << 1,
    OrientationMaskPortraitUpsideDown = 1 << 2,
    OrientationMaskLandscapeLeft = 1 << 4,
    OrientationMaskLandscapeRight = 1 << 3,
    OrientationMaskLandscape = (1 << 4) | (1 << 3),
    OrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
    OrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

bool isLandscape(InterfaceOrientation o);

class Device {
public:
    enum class Kind { Phone, TallPhone, Tablet };

    static Device& current();
    // Reads the environment, then the command-line options (which win). Unknown values keep the defaults
    // (phone, scale 2).
    static void configure(const QStringList& arguments);
    static void configure(Kind kind, double scale);

    Kind kind() const { return m_kind; }
    DeviceIdiom idiom() const { return m_kind == Kind::Tablet ? DeviceIdiom::Tablet : DeviceIdiom::Phone; }
    bool isTablet() const { return m_kind == Kind::Tablet; }
    bool isTallPhone() const { return m_kind == Kind::TallPhone; }
    Size screenSize() const; // portrait, points
    double scale() const { return m_scale; }
    QString systemVersion() const { return m_systemVersion; }
    void setSystemVersion(const QString& v) { m_systemVersion = v; }
    double systemVersionNumber() const; // "7.0.3" -> 7.0
    QString model() const { return isTablet() ? QStringLiteral("Tablet") : QStringLiteral("Phone"); }
    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }
    DeviceOrientation orientation() const { return m_orientation; }
    // The device turned (the stand-in for the accelerometer): posts the device-orientation notification;
    // for portrait or landscape, when the front controller (the key window's root, or the controller it
    // presents) autorotates to it, the interface rotates: every shown controller gets will-rotate, the status
    // bar orientation changes (with its notifications) and the windows relayout to the turned screen inside an
    // animation that also runs will-animate-rotation, and did-rotate follows when it ends.
    void setOrientation(DeviceOrientation o);
    static constexpr double kRotationDuration = 0.4; // a quarter turn; a half turn takes twice as long

private:
    Kind m_kind = Kind::Phone;
    double m_scale = 2;
    QString m_systemVersion = QStringLiteral("7.0");
    QString m_name = QStringLiteral("Device");
    DeviceOrientation m_orientation = DeviceOrientation::Portrait;
};

class Screen {
public:
    static Screen& main();

    // Points, for the interface orientation: phone 320x480 in portrait, 480x320 in landscape.
    Rect bounds() const;
    Rect portraitBounds() const;
    Rect applicationFrame() const; // bounds less the status bar when shown
    double scale() const { return Device::current().scale(); }
    double brightness() const { return m_brightness; }
    void setBrightness(double b);

    // Status bar and interface orientation.
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool h) { m_statusBarHidden = h; }
    Rect statusBarFrame() const; // 20 points high, empty when hidden
    Rect statusBarAreaFrame() const; // where the status bar shows, hidden or not: 20 points along the top edge
    InterfaceOrientation statusBarOrientation() const { return m_interfaceOrientation; }
    // Posts the will-change notification (new orientation in the user info), turns the screen and resizes the
    // windows that covered it (their views autoresize), then posts the did-change one (old orientation).
    void setStatusBarOrientation(InterfaceOrientation o);
    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool d) { m_idleTimerDisabled = d; }
    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int n) { m_badge = n; }

    // Windows that are shown, lowest level first (equal levels in the order they were shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;

    // Redraws on the next turn (coalesced), after the layout pass.
    void setNeedsDisplay();
    // Draws every window in level order into `painter` (in points; the painter's transform gives the scale).
    void render(QPainter& painter);
    // A screenshot: the screen in pixels (points x scale), as it would show now.
    QImage snapshot();

    // The widget standing for the screen (made on first use).
    QWidget* widget();

    // Touches synthesised at screen points (tests, scripted runs); they go through the same path as Qt's
    // events. `timestamp` < 0 means now. Returns the touch id for the next calls.
    int touchDown(Point p, double timestamp = -1);
    void touchMove(int id, Point p, double timestamp = -1);
    void touchUp(int id, Point p, double timestamp = -1);
    void touchCancel(int id);
    // Down and up at the same point.
    void tap(Point p);
    // The view a touch beginning at a screen point goes to (the front-most shown window's deepest view that
    // takes touches there), with its window; none where nothing takes touches.
    std::pair<ViewPtr, std::shared_ptr<Window>> viewAt(Point p, const Event* event = nullptr) const;
    // A tap on the status bar: the key window's one scroll view that scrolls to top does so (none when
    // several do, as on the platform). Returns whether one scrolled.
    bool statusBarTapped();

    // Used by windows.
    void windowShown(const std::shared_ptr<Window>& w);
    void windowHidden(Window* w);
    void setKeyWindow(const std::shared_ptr<Window>& w);
    void windowLevelChanged();
    // Used by the device: its kind or scale was configured again (the widget takes the new size in pixels).
    void deviceConfigured();

private:
    Screen();
    struct Impl;
    Impl* d;
    double m_brightness = 0.5;
    bool m_statusBarHidden = false;
    InterfaceOrientation m_interfaceOrientation = InterfaceOrientation::Portrait;
    bool m_idleTimerDisabled = false;
    int m_badge = 0;

    friend class ScreenWidget;
    struct TouchUpdate;
    void deliver(const std::vector<TouchUpdate>& updates);
};

} // namespace ui
