#pragma once
// The program's own popover: a floating panel drawn from the theme's arrow images that shows a view (or a
// screen's view) next to a rectangle, its arrow pointing at it. It is placed once, on its first presentation:
// below the rectangle when there is room, else above it (then the background is flipped upside down, and the
// content flipped back so it stays upright), centred on the rectangle or with its arrow near its left or right
// end, 10 points from the edges of the view it is shown in. Where none of those fits, x is clamped to the
// margins and the arrow moves to keep pointing at the rectangle, and the popover takes the side with more room
// (shortened to fit). At most one popover is open: a new one closes the old. While one is open the window holds
// back every touch outside it and the first such touch closes it. It re-fits (or closes) on device rotation.
// Main thread only.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "screens/BlockingHold.h"

#include <functional>
#include <memory>
#include <optional>

class MGNBasicViewPopover : public ui::ImageView {
public:
    // Horizontal placement (`position`).
    enum { PositionNone = 0, PositionLeft = 1, PositionMiddle = 2, PositionRight = 3 };
    // Vertical placement (`verticalPosition`).
    enum { VerticalNone = 0, VerticalAbove = 10, VerticalBelow = 11 };

    using CloseCallback = std::function<void()>;

    // A popover around `view`; not aligned to the edge unless asked.
    static std::shared_ptr<MGNBasicViewPopover> create(const ui::ViewPtr& view, bool alignedToEdge = false);
    // A popover around a screen's view; it keeps the screen, and the screen's `mgnPopover` names it.
    static std::shared_ptr<MGNBasicViewPopover> create(const std::shared_ptr<ui::ViewController>& controller,
                                                       bool alignedToEdge = true);
    ~MGNBasicViewPopover() override;

    static std::shared_ptr<MGNBasicViewPopover> openPopover();
    // A different popover closes the open one (its own close removes its blocking entry); nil forgets the open
    // one and removes its blocking entry.
    static void setOpenPopover(const std::shared_ptr<MGNBasicViewPopover>& popover);

    // Shows the popover in `view`, which must be on screen (in a window): a popover shown nowhere would stay the
    // open one, keeping itself and its screen alive. A popover wider than the view is narrowed to it (the
    // content is clipped). Answers whether it shows.
    bool presentPopoverFromRect(const ui::Rect& rect, const ui::ViewPtr& view);
    // From the item's custom view's bounds; an item without one, or one outside the view's window, shows
    // nothing. Answers whether it shows.
    bool showFromBarButtonItem(const ui::BarButtonItem& item, const ui::ViewPtr& view);
    void setPopoverContentSize(ui::Size size, bool animated);
    // Fades out and closes once: runs the close callback, leaves the view and the window's blocking stack.
    void hide();
    // While it is open, touches on these views reach them and it stays open (set once it shows).
    void setPassthroughViews(const std::vector<ui::ViewPtr>& views) { m_blocking.setPassthroughViews(views); }

    ui::EdgeInsets popoverInsets() const;
    ui::Size popoverSizeForViewSize(ui::Size size) const;
    // The content height allowed in `view` for a popover pointing at `rect`; never below 0.
    double maxContentHeightForHeight(double height, const ui::Rect& rect, const ui::View* view) const;
    void updateBackgroundImage();
    void addNotifications();
    void removeNotifications();

    std::shared_ptr<ui::View> container() const { return m_container; }
    const CloseCallback& closeCallback() const { return m_closeCallback; }
    void setCloseCallback(CloseCallback callback) { m_closeCallback = std::move(callback); }
    bool closing() const { return m_closing; }
    int position() const { return m_position; }
    int verticalPosition() const { return m_verticalPosition; }
    bool canShowDarkMode() const { return m_canShowDarkMode; }
    void setCanShowDarkMode(bool on) { m_canShowDarkMode = on; }
    bool canShowSepiaMode() const { return m_canShowSepiaMode; }
    void setCanShowSepiaMode(bool on) { m_canShowSepiaMode = on; }
    bool isAlignedToEdge() const { return m_alignedToEdge; }
    bool hidesWhenTappedOutsideView() const { return m_hidesWhenTappedOutside; }
    void setHidesWhenTappedOutsideView(bool on) { m_hidesWhenTappedOutside = on; }
    bool hidesOnRotate() const { return m_hidesOnRotate; }
    void setHidesOnRotate(bool on) { m_hidesOnRotate = on; }
    ui::Size popoverContentSize() const { return m_contentSize; }
    ui::Rect presentationRect() const { return m_presentationRect; }
    std::shared_ptr<ui::ViewController> viewController() const { return m_controller; }
    // The x of the arrow's tip in the popover when the placement was clamped (the arrow then moves); none when
    // the arrow sits where the placement's image has it.
    std::optional<double> movedArrowX() const { return m_movedArrowX; }
    // The tip image of the middle and moved arrows (null for the side placements).
    std::shared_ptr<ui::ImageView> caretView() const { return m_caret; }
    // The image name for the placement and theme ("MGNPopoverViewBackgroundArrowUpLeft_Night"...).
    QString backgroundImageName() const;

    QString className() const override { return QStringLiteral("MGNBasicViewPopover"); }

    // Seconds of the fade-out.
    static constexpr double kHideDuration = 0.2;

private:
    MGNBasicViewPopover(const ui::ViewPtr& view, bool alignedToEdge);
    QString themeSuffix() const;
    void finishClosing();
    void updateShadowPath();

    std::shared_ptr<ui::View> m_container;
    std::shared_ptr<ui::ImageView> m_caret;
    CloseCallback m_closeCallback;
    bool m_closing = false;
    int m_position = PositionNone;
    int m_verticalPosition = VerticalNone;
    bool m_canShowDarkMode = true, m_canShowSepiaMode = false;
    bool m_alignedToEdge = false;
    bool m_hidesWhenTappedOutside = true, m_hidesOnRotate = false;
    ui::Size m_contentSize;
    ui::Rect m_presentationRect;
    std::optional<double> m_movedArrowX;
    std::shared_ptr<ui::ViewController> m_controller;
    NotificationToken m_rotationObserver;
    // This popover's entry on the window's blocking stack while it is open.
    BlockingHold m_blocking;
};

using MGNBasicViewPopoverPtr = std::shared_ptr<MGNBasicViewPopover>;

// The popover presenting a screen, attached to the screen under "MGN_PresentingPopover". The screen holds it
// weakly: the popover keeps its screen, and an attached value must not own the object it is attached to.
MGNBasicViewPopoverPtr mgnPopover(const ui::ViewController& controller);
void setMgnPopover(ui::ViewController& controller, const MGNBasicViewPopoverPtr& popover);
