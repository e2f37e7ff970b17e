/*
 * Places, draws and closes a floating panel around a view. A popover goes one way through its
 * life: create() sizes it from its content, presentPopoverFromRect() chooses a placement and
 * registers it through setOpenPopover(), and hide() fades it out into finishClosing(), after which
 * it cannot be presented again. The chosen placement lives in m_position, m_verticalPosition and
 * m_movedArrowX, which the image, arrow and shadow code read, so drawing comes after placing. One
 * process-wide slot owns the open popover, and delayed work checks against it before acting.
 * Deferred closures capture the popover weakly, except the fade, which keeps it alive until
 * closing is done.
 */
#include "screens/MGNBasicViewPopover.h"

#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"

#include <QDebug>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QString kPresentingPopoverKey = QStringLiteral("MGN_PresentingPopover");

// The slot is a strong reference: once shown, a popover stays alive through it even when its
// creator keeps no pointer. It is emptied by finishClosing() or by setOpenPopover(nullptr).
std::shared_ptr<MGNBasicViewPopover>& openPopoverSlot()
{
    static std::shared_ptr<MGNBasicViewPopover> open;
    return open;
}

// Where the arrow's tip sits in the side placements' images, from the popover's near edge.
constexpr double kSideArrowInset = 20;
// A moved arrow keeps this far from the popover's sides, so its base stays on the straight top edge.
constexpr double kMovedArrowInset = 16;
// The arrow's height above the body in the background images.
constexpr double kArrowHeight = 12.5;

} // namespace

MGNBasicViewPopover::MGNBasicViewPopover(const ui::ViewPtr& view, bool alignedToEdge)
    : m_alignedToEdge(alignedToEdge)
{
    const ui::Size viewSize = view ? view->frame().size : ui::Size();
    ui::EdgeInsets contentInsets = popoverInsets();
    bool bordered = !alignedToEdge;
    // The reader's text-style panel brings its own edges.
    if (view && view->className() == QLatin1String("MGNTextStylesView")) {
        contentInsets = ui::EdgeInsets(22, 10, 3, 10);
        bordered = false;
    }
    // The frame grows from the content by the popover's insets: a 300 x 200 view that is not
    // aligned to the edge gives 315 x 233 (7 + 8 across, 26 + 7 down). The large top inset leaves
    // room for the arrow.
    const ui::Size size = popoverSizeForViewSize(viewSize);
    setFrame(ui::Rect(0, 0, size.width, size.height));
    m_contentSize = viewSize;
    setOpaque(false);
    setBackgroundColor(ui::Color::clear());

    layer().setShadowColor(MGNColor::r(103, 103, 103));
    layer().setShadowOpacity(0.3);
    layer().setShadowRadius(4);
    layer().setShadowOffset(ui::Size(2, 2));
    setMultipleTouchEnabled(true);
    setUserInteractionEnabled(true);

    m_container = std::make_shared<ui::View>(
        ui::Rect(contentInsets.left, contentInsets.top, size.width - contentInsets.left - contentInsets.right,
                 size.height - contentInsets.top - contentInsets.bottom));
    m_container->setBackgroundColor(ui::Color::clear());
    m_container->setOpaque(false);
    // Later size changes touch only the popover's own frame; this mask makes the container follow,
    // and clipping cuts content that no longer fits.
    m_container->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_container->setClipsToBounds(true);
    if (view) {
        view->setFrame(ui::Rect(0, 0, viewSize.width, viewSize.height));
        m_container->addSubview(view);
    }
    addSubview(m_container);
    if (bordered) {
        m_container->layer().setBorderWidth(1);
        m_container->layer().setBorderColor(m_canShowDarkMode && isDarkTextStyle() ? MGNColor::gray(66)
                                                                                   : MGNColor::r(198, 198, 198));
        m_container->layer().setCornerRadius(6);
    } else {
        m_container->layer().setCornerRadius(4);
    }
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
}

std::shared_ptr<MGNBasicViewPopover> MGNBasicViewPopover::create(const ui::ViewPtr& view, bool alignedToEdge)
{
    std::shared_ptr<MGNBasicViewPopover> popover(new MGNBasicViewPopover(view, alignedToEdge));
    // Registration needs a shared pointer to the popover, which does not exist yet inside the
    // constructor, so it is done here once the object is owned.
    popover->addNotifications();
    return popover;
}

std::shared_ptr<MGNBasicViewPopover> MGNBasicViewPopover::create(const std::shared_ptr<ui::ViewController>& controller,
                                                                 bool alignedToEdge)
{
    // A null controller gives a popover with an empty container instead of failing. Otherwise the
    // popover owns the controller, while the controller's link back is weak, so the two do not
    // keep each other alive.
    auto popover = create(controller ? controller->view() : nullptr, alignedToEdge);
    popover->m_controller = controller;
    if (controller)
        setMgnPopover(*controller, popover);
    return popover;
}

MGNBasicViewPopover::~MGNBasicViewPopover()
{
    removeNotifications();
}

ui::EdgeInsets MGNBasicViewPopover::popoverInsets() const
{
    return m_alignedToEdge ? ui::EdgeInsets(21, 2, 3, 1) : ui::EdgeInsets(26, 7, 7, 8);
}

ui::Size MGNBasicViewPopover::popoverSizeForViewSize(ui::Size size) const
{
    const ui::EdgeInsets i = popoverInsets();
    return ui::Size(size.width + i.left + i.right, size.height + i.top + i.bottom);
}

// Without a view only negative heights are corrected. For a popover below its rectangle the space
// down to the rectangle's bottom is taken off too: in a view 800 high, with the rectangle ending
// at 100 and insets 26 and 7, the limit is 800 - 76 - 33 - 100 = 591. Before placement, or when
// placed above, nothing is taken off for the rectangle.
double MGNBasicViewPopover::maxContentHeightForHeight(double height, const ui::Rect& rect, const ui::View* view) const
{
    if (!view)
        return std::max(0.0, height);
    const ui::EdgeInsets i = popoverInsets();
    const double below = m_verticalPosition == VerticalBelow ? rect.maxY() : 0;
    const double limit = view->bounds().height() - 76 - i.top - i.bottom - below;
    // A rotation can leave less room than the insets take: the content then has no height, never a negative one.
    return std::max(0.0, std::min(height, limit));
}

std::shared_ptr<MGNBasicViewPopover> MGNBasicViewPopover::openPopover()
{
    return openPopoverSlot();
}

void MGNBasicViewPopover::setOpenPopover(const std::shared_ptr<MGNBasicViewPopover>& popover)
{
    auto& open = openPopoverSlot();
    // Passing null only forgets the popover and frees its hold on touches; it does not hide it or
    // run its close callback.
    if (!popover) {
        if (open)
            open->m_blocking.release();
        open.reset();
        return;
    }
    if (popover == open)
        return;
    // The new popover takes the slot before the old one is told to hide, so when the old one
    // finishes closing it finds another popover there and leaves the slot alone. The local copy
    // keeps the old one alive across the swap.
    const auto previous = open;
    open = popover;
    // The replaced popover closes: left open, it would stay on screen and its entry would keep the window
    // swallowing touches after it is gone.
    if (previous)
        previous->hide();

    std::weak_ptr<MGNBasicViewPopover> weak = popover;
    // The callback answers false only when the popover is set to stay open on outside touches; it
    // answers true when the popover is already gone or has just been told to hide.
    popover->m_blocking.hold(popover, [weak] {
        auto self = weak.lock();
        if (!self)
            return true;
        if (!self->hidesWhenTappedOutsideView())
            return false;
        self->hide();
        return true;
    });
}

bool MGNBasicViewPopover::presentPopoverFromRect(const ui::Rect& rect, const ui::ViewPtr& view)
{
    // A popover that is fading out is refused, because the end of the fade would take it off the
    // screen again.
    if (!view || !view->window() || m_closing)
        return false;
    // Kept so that a later resize or rotation can present again from the same rectangle.
    m_presentationRect = rect;
    const double cx = std::round(rect.minX() + rect.width() * 0.5);
    const ui::Size v = view->bounds().size;
    const ui::EdgeInsets insets = popoverInsets();
    // Never wider than the view within its margins (a page may ask for any size): what does not fit is clipped.
    double w = std::max(insets.left + insets.right, std::min(frame().width(), v.width - 20));
    double h = frame().height();
    double x = frame().minX(), y = frame().minY();
    bool clamped = false;

    // Tried in order: centred, arrow near the left end, arrow near the right end. In a view 320
    // wide with w = 200, x may run from 10 to 110. For cx = 30, centring gives -70 and fails,
    // while the left placement gives 30 - 20 = 10 and fits. Later calls find m_position set and
    // keep both x and the arrow.
    if (m_position == PositionNone) {
        const double maxX = v.width - 10 - w;
        auto fits = [&](double candidate) { return candidate >= 10 && candidate <= maxX; };
        m_movedArrowX.reset();
        if (const double c = cx - std::round(w * 0.5); fits(c)) {
            x = c;
            m_position = PositionMiddle;
        } else if (const double l = cx - kSideArrowInset; fits(l)) {
            x = l;
            m_position = PositionLeft;
        } else if (const double r = cx + kSideArrowInset - w; fits(r)) {
            x = r;
            m_position = PositionRight;
        } else {
            // No placement keeps the margins (a rectangle at the very edge, or a popover as wide as the view):
            // keep the margins and move the arrow so it still points at the rectangle.
            clamped = true;
            x = std::max(10.0, std::min(cx - std::round(w * 0.5), maxX));
            m_position = cx >= v.width * 0.5 ? PositionRight : PositionLeft;
            // For cx = 15 in a view 320 wide with w = 200, x becomes 10 and the wanted tip 5 is
            // raised to 16. The inner min and max keep the lower bound from passing the upper one
            // on very narrow popovers, which std::clamp requires: at w = 15 both bounds are 7.5.
            m_movedArrowX = std::clamp(cx - x, std::min(kMovedArrowInset, w * 0.5),
                                       std::max(w - kMovedArrowInset, w * 0.5));
        }
    }
    if (m_verticalPosition == VerticalNone) {
        const double maxY = v.height - 10 - h;
        auto fits = [&](double candidate) { return candidate >= 10 && candidate <= maxY; };
        if (const double below = rect.maxY() + 10; fits(below)) {
            y = below;
            m_verticalPosition = VerticalBelow;
        } else if (const double above = rect.minY() - 10 - h; fits(above)) {
            y = above;
            m_verticalPosition = VerticalAbove;
        } else {
            // Too tall for either side: the side with more room, shortened to it (the content is clipped).
            clamped = true;
            // The 20 is the 10-point gap to the rectangle plus the 10-point margin at the view's
            // edge. With a view 600 high, h = 500 and a rectangle from 200 to 230, there is 350
            // below and 180 above, so h becomes 350 and y 240, ending at 590.
            const double roomBelow = v.height - rect.maxY() - 20, roomAbove = rect.minY() - 20;
            const double least = insets.top + insets.bottom;
            if (roomBelow >= roomAbove) {
                h = std::max(least, std::min(h, roomBelow));
                y = rect.maxY() + 10;
                m_verticalPosition = VerticalBelow;
            } else {
                h = std::max(least, std::min(h, roomAbove));
                y = rect.minY() - 10 - h;
                m_verticalPosition = VerticalAbove;
            }
        }
    }
    if (clamped)
        qInfo() << "The MGNBasicViewPopover could not be positioned within the view; clamped to its margins";

    // The fixed margin is on the arrow's side, so when the parent changes width the popover keeps
    // its distance from the edge it was placed against; a centred one lets both margins change.
    switch (m_position) {
    case PositionRight: setAutoresizingMask(ui::FlexibleLeftMargin); break;
    case PositionMiddle: setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin); break;
    case PositionLeft: setAutoresizingMask(ui::FlexibleRightMargin); break;
    default: break;
    }
    updateBackgroundImage();
    setFrame(ui::Rect(x, y, w, h));
    // Must follow setFrame(), since the path is built from the new bounds.
    updateShadowPath();
    // Presenting again in the same view, as happens after a resize, does not add it a second time.
    if (superview().get() != view.get())
        view->addSubview(sharedAs<MGNBasicViewPopover>());
    setOpenPopover(sharedAs<MGNBasicViewPopover>());
    return true;
}

bool MGNBasicViewPopover::showFromBarButtonItem(const ui::BarButtonItem& item, const ui::ViewPtr& view)
{
    const ui::ViewPtr custom = item.customView();
    if (!custom || !view || !custom->window() || custom->window() != view->window())
        return false;
    // The item's bounds are converted to the target view's coordinates, which is why both must be
    // in the same window.
    return presentPopoverFromRect(custom->convertRectToView(custom->bounds(), view.get()), view);
}

// The night and sepia images are used only when this popover allows them; otherwise the empty
// suffix selects the plain images. Sepia is off by default, so text style 2 normally gets the
// plain look.
QString MGNBasicViewPopover::themeSuffix() const
{
    const int textStyle = UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("textStyle"));
    if (textStyle == 1 && m_canShowDarkMode)
        return QStringLiteral("_Night");
    if (textStyle == 2 && m_canShowSepiaMode)
        return QStringLiteral("_Sepia");
    return QString();
}

// Empty until a horizontal placement is chosen. A moved arrow uses the middle background even
// though m_position says left or right, because its tip is drawn by the separate caret view, which
// can sit at any x.
QString MGNBasicViewPopover::backgroundImageName() const
{
    QString base;
    if (m_movedArrowX || m_position == PositionMiddle)
        base = QStringLiteral("MGNPopoverViewBackgroundArrowUpMiddle");
    else if (m_position == PositionRight)
        base = QStringLiteral("MGNPopoverViewBackgroundArrowUpRight");
    else if (m_position == PositionLeft)
        base = QStringLiteral("MGNPopoverViewBackgroundArrowUpLeft");
    return base.isEmpty() ? base : base + themeSuffix();
}

void MGNBasicViewPopover::updateBackgroundImage()
{
    const QString suffix = themeSuffix();
    const QString name = backgroundImageName();
    ui::ImagePtr image = name.isEmpty() ? nullptr : MGNImage::cachedResource(name);
    const bool withCaret = m_movedArrowX || m_position == PositionMiddle;
    // The left placement's arrow is part of the image, with its tip at 20 and its base reaching
    // about 31, so the first 43 points are kept from stretching. The other images need only their
    // left corner kept.
    if (image)
        image = m_position == PositionLeft && !m_movedArrowX ? image->stretchable(43, 33) : image->stretchable(8, 33);
    setImage(image);

    if (withCaret) {
        const auto caretImage = MGNImage::cachedResource(QStringLiteral("MGNPopoverViewBackgroundArrowUpMiddleCaret") + suffix);
        if (!m_caret) {
            m_caret = std::make_shared<ui::ImageView>(caretImage);
            addSubview(m_caret);
        } else {
            m_caret->setImage(caretImage);
        }
        const ui::Size s = caretImage ? caretImage->size() : ui::Size();
        // The bounds can still be those from before the caller's setFrame(); the resizing mask
        // below then brings a centred caret back to the middle.
        const double tip = m_movedArrowX ? *m_movedArrowX : bounds().width() * 0.5;
        m_caret->setFrame(ui::Rect(std::round(tip - s.width * 0.5), 0, s.width, s.height));
        // A centred tip stays centred as the popover resizes; a moved one keeps its distance from the left.
        m_caret->setAutoresizingMask(m_movedArrowX ? ui::FlexibleRightMargin
                                                   : ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    } else if (m_caret) {
        m_caret->removeFromSuperview();
        m_caret.reset();
    }

    const bool above = m_verticalPosition == VerticalAbove;
    // Flipping the whole popover moves the arrow and the deep top inset to the bottom; flipping
    // the container again turns the content upright. The shadow offset is negated as well, because
    // it is flipped with the layer and would otherwise fall upwards.
    const ui::AffineTransform flip = above ? ui::AffineTransform::scale(1, -1) : ui::AffineTransform::identity();
    setTransform(flip);
    m_container->setTransform(flip);
    layer().setShadowOffset(above ? ui::Size(2, -2) : ui::Size(2, 2));
}

void MGNBasicViewPopover::updateShadowPath()
{
    // The shadow follows the drawn shape (the body and its arrow), not the transparent band beside the arrow.
    const double w = bounds().width(), h = bounds().height();
    double tip = w * 0.5;
    if (m_movedArrowX)
        tip = *m_movedArrowX;
    else if (m_position == PositionLeft)
        tip = kSideArrowInset;
    else if (m_position == PositionRight)
        tip = w - kSideArrowInset;
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, kArrowHeight, std::max(0.0, w - 1), std::max(0.0, h - kArrowHeight - 0.5)), 4, 4);
    QPainterPath arrow;
    // The arrow's base lies 1 point inside the body, so the union is one outline without a seam.
    arrow.moveTo(tip - 11, kArrowHeight + 1);
    arrow.lineTo(tip, 1);
    arrow.lineTo(tip + 11, kArrowHeight + 1);
    arrow.closeSubpath();
    layer().setShadowPath(path.united(arrow));
}

void MGNBasicViewPopover::setPopoverContentSize(ui::Size size, bool animated)
{
    // The requested size is stored before it is limited, so a popover shortened in landscape can
    // grow back when rotation asks for the same size again.
    m_contentSize = size;
    const double height = maxContentHeightForHeight(size.height, m_presentationRect, superview().get());
    ui::Size newSize = popoverSizeForViewSize(ui::Size(size.width, height));
    // The width keeps 10 points free on both sides of the parent but never drops below the insets.
    // In a parent 320 wide, content 400 wide asks for 415 and gets 300.
    if (const auto parent = superview())
        newSize.width = std::max(newSize.width - size.width, std::min(newSize.width, parent->bounds().width() - 20));
    std::weak_ptr<MGNBasicViewPopover> weak = sharedAs<MGNBasicViewPopover>();
    ui::View::animate(
        animated ? 0.3 : 0,
        [weak, newSize] {
            auto self = weak.lock();
            if (self && openPopover() == self)
                self->setFrame(ui::Rect(self->frame().origin, newSize));
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self || openPopover() != self)
                return;
            // The placement is already fixed, so presenting again does not choose a new side; it
            // redraws the background and rebuilds the shadow for the new size.
            if (auto parent = self->superview())
                self->presentPopoverFromRect(self->m_presentationRect, parent);
        });
}

void MGNBasicViewPopover::hide()
{
    if (m_closing)
        return;
    // Never set back, so a second hide() does nothing and the close callback cannot run twice.
    m_closing = true;
    auto self = sharedAs<MGNBasicViewPopover>();
    // Whatever ends the fade (done, or cut short by another animation), the popover closes completely.
    ui::View::animate(kHideDuration, [self] { self->setAlpha(0); }, [self](bool) { self->finishClosing(); });
}

void MGNBasicViewPopover::finishClosing()
{
    auto self = sharedAs<MGNBasicViewPopover>();
    if (m_closeCallback) {
        // Called through a copy, so the callback may replace or clear the stored one while it
        // runs. At this point the popover is still in its view.
        const CloseCallback callback = m_closeCallback;
        callback();
    }
    removeFromSuperview();
    removeNotifications();
    m_blocking.release();
    // The close callback may already have opened another popover, which then holds the slot and
    // must stay there.
    if (openPopoverSlot() == self)
        openPopoverSlot().reset();
    // The screen's link back to this popover is dropped: a closed popover is not shown again.
    if (m_controller && mgnPopover(*m_controller) == self)
        setMgnPopover(*m_controller, nullptr);
}

void MGNBasicViewPopover::addNotifications()
{
    if (m_rotationObserver)
        return;
    // The notification centre keeps the block, so a strong capture would keep the popover alive
    // and its destructor would never remove the observer.
    std::weak_ptr<MGNBasicViewPopover> weak = sharedAs<MGNBasicViewPopover>();
    m_rotationObserver = NotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const Notification&) {
            // The device's notice comes before the interface turns: re-fit on a later turn, in the turned view.
            dispatchMain([weak] {
                auto self = weak.lock();
                if (!self || self->closing())
                    return;
                if (self->hidesOnRotate())
                    self->hide();
                else
                    self->setPopoverContentSize(self->popoverContentSize(), true);
            });
        });
}

void MGNBasicViewPopover::removeNotifications()
{
    if (m_rotationObserver)
        NotificationCenter::defaultCenter().removeObserver(m_rotationObserver);
    // Clearing the token makes a repeated call harmless, as when closing is followed by
    // destruction, and lets addNotifications() register again.
    m_rotationObserver = NotificationToken();
}

MGNBasicViewPopoverPtr mgnPopover(const ui::ViewController& controller)
{
    const auto* held = controller.associatedValue<std::weak_ptr<MGNBasicViewPopover>>(kPresentingPopoverKey);
    // Gives null both when nothing was attached and when the attached popover has since been
    // destroyed.
    return held ? held->lock() : nullptr;
}

void setMgnPopover(ui::ViewController& controller, const MGNBasicViewPopoverPtr& popover)
{
    if (popover)
        controller.setAssociatedValue(kPresentingPopoverKey, std::weak_ptr<MGNBasicViewPopover>(popover));
    else
        controller.setAssociatedValue(kPresentingPopoverKey, {});
}
