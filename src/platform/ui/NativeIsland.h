#pragma once
// Native islands: real Qt widgets shown over the screen's widget at a kit view's place (text fields and text
// views for real keyboard input, selection and input methods; the web view's engine). A view owns a
// NativeIsland and hands it its widget; the island keeps the widget a child of the screen's widget, at the
// view's rectangle in screen pixels, and hides it while the view, an ancestor or its window is hidden or
// transparent, or the view is in no window.
//
// Stacking: the screen is painted in layers. The screen's widget draws the tree up to the first island (that
// island's own view content included); each shown island's widget is followed by a transparent overlay widget
// that draws the views after it in drawing order up to the next island, so views above an island (alerts,
// popovers, sheets, bars over a page) stay above its widget. Overlays let mouse events through; above each
// overlay a transparent catcher covers the views that overlay draws and that take touches (visible, interaction
// on), and hands mouse events there to the screen's widget, so those views get their touches from the view tree
// and the island's widget gets the rest.
//
// Islands are placed when their view lays out, moves to a window or is hidden (the owner calls `sync`), and
// after any screen paint that finds one out of place (an ancestor moved or was hidden), on the next turn.
#include "platform/ui/Geometry.h"

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace ui {

class Screen;
class View;

class NativeIsland {
public:
    explicit NativeIsland(View& owner);
    ~NativeIsland();
    NativeIsland(const NativeIsland&) = delete;
    NativeIsland& operator=(const NativeIsland&) = delete;

    View& owner() const { return m_owner; }
    // The island takes ownership of `widget` (deleted with the island or when replaced; one its maker deletes
    // first is simply dropped).
    void setWidget(QWidget* widget);
    QWidget* widget() const { return m_widget.data(); }

    // The part of the owner's bounds the widget covers (the bounds when not set).
    void setRectProvider(std::function<Rect()> provider) { m_rectProvider = std::move(provider); }
    Rect islandRect() const;
    // The part of the island rect that may show, in the owner's coordinates (all of it when not set). A widget
    // kept larger than the part of its view it shows in (a page keeps its full viewport while native views take
    // the top of the web view) is cut to it, as it is cut by clipping ancestors.
    void setVisibleRectProvider(std::function<Rect()> provider) { m_visibleRectProvider = std::move(provider); }
    // Views drawn above the island that stand for its widget (a page's scroller and content views, which cover
    // the page): touches on them reach the widget, not the view tree. Their subviews still take their touches.
    void setStandsForWidget(std::function<bool(const View&)> predicate) { m_standsForWidget = std::move(predicate); }
    // The view (the owner or one of its descendants) whose own content is the last thing drawn below the widget
    // (the owner when not set, or when the provider gives none): what comes before it in drawing order and its
    // own background lie under the widget; its subviews and everything after them lie above. A web view names
    // its scroll view, so the scroll view's background and views inserted below it are drawn under the page.
    void setUnderlayEnd(std::function<const View*()> provider) { m_underlayEnd = std::move(provider); }
    const View* underlayEnd() const;
    // An island can be switched off by its owner (for example a page that is hidden by itself).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // Whether the widget should show now: enabled, in a shown window, the owner and its ancestors visible.
    bool shouldShow() const;
    // The widget's rectangle in the screen widget's pixels for the owner's current place.
    QRect screenPixelRect() const;
    // The part of it that shows: within every clipping ancestor and the window (screen pixels).
    QRect visiblePixelRect() const;
    // Where views drawn above the island (up to the next shown island) take touches (screen pixels).
    QRegion touchRegion() const;
    // Places, shows or hides the widget now (and re-stacks the islands and overlays).
    void sync();
    static void syncAll();

    // The shown islands, in drawing order (window level, then the tree depth-first).
    static std::vector<NativeIsland*> shownIslandsInDrawingOrder();
    // The screen widget's paint: the tree up to the first shown island. Schedules a re-placement when an
    // island is out of place.
    static void paintScreenBase(Screen& screen, QPainter& painter);

private:
    struct Placement {
        QRect rect, visible;
        QRegion touch;
        bool shown = false;
        bool operator==(const Placement&) const = default;
    };
    // `shown`: the shown islands in drawing order when known (found when needed otherwise).
    Placement wantedPlacement(const std::vector<NativeIsland*>* shown = nullptr) const;
    QRegion touchRegion(const std::vector<NativeIsland*>& shown) const;
    static void restack();
    static void scheduleSync();

    View& m_owner;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_catcher;
    std::function<Rect()> m_rectProvider;
    std::function<Rect()> m_visibleRectProvider;
    std::function<bool(const View&)> m_standsForWidget;
    std::function<const View*()> m_underlayEnd;
    bool m_enabled = true;
    Placement m_placed;
};

} // namespace ui
