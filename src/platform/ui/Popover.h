#pragma once
// The tablet popover: a content view controller (or view) shown in a floating panel beside a rectangle, with
// an arrow pointing at it. The panel goes where one of the allowed arrow directions fits (up first: below the
// rectangle; then down, left, right), 10 points in from the screen's edges. The content size can change,
// animated. A touch outside the panel asks the delegate whether to dismiss; when it may, the popover fades
// out and reports the dismissal. Dismissing from code reports nothing. Touches on passthrough views go through.
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class BarButtonItem;
class Popover;
class ViewController;
class Window;

enum PopoverArrowDirection : unsigned {
    PopoverArrowDirectionUp = 1 << 0,
    PopoverArrowDirectionDown = 1 << 1,
    PopoverArrowDirectionLeft = 1 << 2,
    PopoverArrowDirectionRight = 1 << 3,
    PopoverArrowDirectionAny = 0xf,
    PopoverArrowDirectionUnknown = 0xffffffffu,
};

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(Popover*) { return true; }
    virtual void popoverControllerDidDismissPopover(Popover*) {}
};

class Popover : public std::enable_shared_from_this<Popover> {
public:
    explicit Popover(std::shared_ptr<ViewController> contentViewController);
    explicit Popover(ViewPtr contentView);
    ~Popover();

    std::shared_ptr<ViewController> contentViewController() const { return m_controller; }
    ViewPtr contentView() const;

    std::shared_ptr<PopoverDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<PopoverDelegate>& d) { m_delegate = d; }

    Size popoverContentSize() const { return m_contentSize; }
    void setPopoverContentSize(Size size) { setPopoverContentSize(size, false); }
    void setPopoverContentSize(Size size, bool animated);

    // `rect` is in `view`'s coordinates; `arrowDirections` a mask of the allowed directions.
    void presentPopoverFromRect(const Rect& rect, View* view, unsigned arrowDirections, bool animated);
    // From the item's view in its toolbar; nothing when the item shows no view.
    void presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections, bool animated);
    // `completion` runs once the popover is gone.
    void dismissPopoverAnimated(bool animated, std::function<void()> completion = {});

    bool isPopoverVisible() const { return m_visible; }
    PopoverArrowDirection popoverArrowDirection() const { return m_arrow; }
    std::vector<ViewPtr> passthroughViews() const;
    void setPassthroughViews(const std::vector<ViewPtr>& views);

    // The panel (screen coordinates: its window fills the screen) and the window it is shown in.
    ViewPtr popoverView() const { return m_panel; }
    std::shared_ptr<Window> window() const { return m_window; }
    // The rectangle the popover points at, in screen coordinates.
    Rect presentationRect() const { return m_anchor; }
    // What a touch outside the panel does.
    void touchedOutside();
    // Whether a screen point is on a passthrough view.
    bool isPassthroughPoint(Point screenPoint) const;

    static std::vector<std::shared_ptr<Popover>> visiblePopovers();

    static constexpr double kBorder = 8;
    static constexpr double kArrowHeight = 13;
    static constexpr double kArrowBase = 26;
    static constexpr double kScreenMargin = 10;
    static constexpr double kFadeDuration = 0.2;

private:
    void place(bool animated);
    Rect panelFrameFor(PopoverArrowDirection arrow, Size content, const Rect& anchor, const Rect& area) const;
    void finishDismissal(bool report);

    std::shared_ptr<ViewController> m_controller;
    ViewPtr m_contentView;
    std::weak_ptr<PopoverDelegate> m_delegate;
    Size m_contentSize{320, 480};
    bool m_visible = false, m_dismissing = false;
    unsigned m_allowed = PopoverArrowDirectionAny;
    PopoverArrowDirection m_arrow = PopoverArrowDirectionUnknown;
    Rect m_anchor;
    std::vector<std::weak_ptr<View>> m_passthrough;
    std::shared_ptr<Window> m_window;
    ViewPtr m_panel;
    ViewPtr m_container;
    std::function<void()> m_dismissCompletion;
};

} // namespace ui
