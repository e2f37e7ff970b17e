#pragma once
// The application's main window. While the custom status bar is on, a tap on the status-bar area (begun and
// ended there) posts "customStatusBarTouched" (no object). It keeps a stack of blocking views: while a view is
// on the stack, touches outside the top one reach nothing, and its callback hears of the first such touch
// (an answer YES drops the callback, so later outside touches are swallowed silently). An entry may block only
// views whose class name starts with a prefix. Entries whose view has left this window are dropped: a view that
// closed without removing itself must not leave the window deaf to touches. Main thread only.
#include "platform/ui/Window.h"

#include <QString>

#include <functional>
#include <vector>

extern const QString kCustomStatusBarTouchedNotification; // "customStatusBarTouched"

class VorodIvevor : public ui::Window {
public:
    using OutsideTouchCallback = std::function<bool()>;

    explicit VorodIvevor(const ui::Rect& frame = ui::Rect()) : ui::Window(frame) {}

    void sendEvent(const ui::Event& event) override;
    // A touch the status bar took, or the custom bar standing in its area while the system one is hidden.
    void statusBarTouched(ui::TouchPhase phase, ui::Point location) override;
    ui::ViewPtr hitTest(ui::Point p, const ui::Event* event) override;

    void addBlockingView(const ui::ViewPtr& view, OutsideTouchCallback callback = {}, const QString& onlyOnTypeOfView = {});
    // Removes the lowest entry of the view; nothing when none.
    void removeBlockingView(const ui::View* view);
    // While the view's entry is on top, touches on these views (and inside them) reach them, and the entry stays.
    void setPassthroughViews(const ui::View* view, const std::vector<ui::ViewPtr>& views);
    struct BlockingEntry {
        ui::ViewPtr view;
        OutsideTouchCallback callback;
        QString onlyOnTypeOfView;
        std::vector<std::weak_ptr<ui::View>> passthrough;
    };
    const std::vector<BlockingEntry>& onlyAllowTouchesOnTheseViews() const { return m_blocking; }

    ui::Point lastTouchPosition() const { return m_lastTouchPosition; }
    void setLastTouchPosition(ui::Point p) { m_lastTouchPosition = p; }
    // The last touch position moved 73 points for the top screen's interface orientation.
    ui::Point translateLastTouchPosition() const;

    bool didStartOnStatusBar() const { return m_didStartOnStatusBar; }
    // Whether `p` (window coordinates) lies on the status-bar area for the status bar's orientation.
    bool isOnStatusBarArea(ui::Point p) const;

    QString className() const override { return QStringLiteral("VorodIvevor"); }

private:
    void trackStatusBarTouch(ui::TouchPhase phase, ui::Point p, const ui::Rect& bar);
    bool isOnArea(ui::Point p, const ui::Rect& bar) const;
    void dropEntriesOutsideWindow();

    ui::Point m_lastTouchPosition;
    bool m_didStartOnStatusBar = false;
    std::vector<BlockingEntry> m_blocking;
};
