/*
 * Shows a view, or a controller's view, in a panel with an arrow, inside a window of its own laid
 * over the screen. Presenting turns the anchor into screen coordinates, builds the window, panel
 * and clipping container on first use, and has place choose the arrow's side and the frames. An
 * outside touch and a dismissal from code take separate ways in but both end in finishDismissal,
 * which undoes the presentation. The visible and dismissing flags steer this: both ways in do
 * nothing more than settle a completion unless the popover is on show and not already fading out.
 */
#include "platform/ui/Popover.h"

#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The popovers on show, in the order they were presented. The list owns them, so a popover stays
// alive while shown even when its creator lets go of it.
std::vector<std::shared_ptr<Popover>>& shownPopovers()
{
    static std::vector<std::shared_ptr<Popover>> v;
    return v;
}

// The window under a popover: touches that reach it are outside the panel.
class PopoverWindow : public Window {
public:
    PopoverWindow(const Rect& frame, Popover* owner) : Window(frame), m_owner(owner) {}
    ViewPtr hitTest(Point p, const Event* event) override
    {
        ViewPtr hit = Window::hitTest(p, event);
        // Only a hit on the window itself counts as outside; the panel and its content keep their
        // touches. The point is in the window's coordinates and the check wants the screen's,
        // hence the added origin.
        if (hit.get() == this && m_owner && m_owner->isPassthroughPoint(Point(p.x + frame().minX(), p.y + frame().minY())))
            return nullptr; // the touch goes to the windows below
        return hit;
    }
    void touchesBegan(const TouchSet&, const Event*) override
    {
        if (m_owner)
            m_owner->touchedOutside();
    }
    // An outside touch acts when it begins; the empty handlers below keep the rest of it from the
    // base class.
    void touchesEnded(const TouchSet&, const Event*) override {}
    void touchesMoved(const TouchSet&, const Event*) override {}
    void touchesCancelled(const TouchSet&, const Event*) override {}
    // A plain pointer, not an owner: the popover owns this window and sets it to null when
    // destroyed, so each use tests it first.
    Popover* m_owner;
};

// The panel: a rounded white body with the arrow on one side.
class PopoverPanel : public View {
public:
    PopoverPanel()
    {
        // The arrow's strip and the rounded corners leave parts of the bounds unpainted, so the
        // panel must not count as opaque.
        setOpaque(false);
        setBackgroundColor(Color::clear());
        layer().setShadowColor(Color::black());
        layer().setShadowOpacity(0.3);
        layer().setShadowRadius(8);
        layer().setShadowOffset(Size(0, 2));
    }
    PopoverArrowDirection arrow = PopoverArrowDirectionUp;
    double arrowPosition = 0; // along the arrow's side, from the panel's left or top
    // The bounds without the strip on the arrow's side. The drawing and place both use it, so the
    // content sits inside the painted body.
    Rect body() const
    {
        Rect b = bounds();
        const double a = Popover::kArrowHeight;
        switch (arrow) {
        case PopoverArrowDirectionUp: return Rect(b.minX(), b.minY() + a, b.width(), b.height() - a);
        case PopoverArrowDirectionDown: return Rect(b.minX(), b.minY(), b.width(), b.height() - a);
        case PopoverArrowDirectionLeft: return Rect(b.minX() + a, b.minY(), b.width() - a, b.height());
        case PopoverArrowDirectionRight: return Rect(b.minX(), b.minY(), b.width() - a, b.height());
        default: return b;
        }
    }
    void drawRect(GraphicsContext& ctx, const Rect&) override
    {
        Path p = Path::roundedRect(body(), 8);
        const Rect b = bounds();
        const double a = Popover::kArrowHeight, h = Popover::kArrowBase / 2, t = arrowPosition;
        Path tip;
        switch (arrow) {
        case PopoverArrowDirectionUp:
            // The arrow's base reaches half a point into the body on each side, so that no seam
            // shows between the two fills.
            tip.moveTo(Point(t - h, b.minY() + a + 0.5)); tip.lineTo(Point(t, b.minY())); tip.lineTo(Point(t + h, b.minY() + a + 0.5));
            break;
        case PopoverArrowDirectionDown:
            tip.moveTo(Point(t - h, b.maxY() - a - 0.5)); tip.lineTo(Point(t, b.maxY())); tip.lineTo(Point(t + h, b.maxY() - a - 0.5));
            break;
        case PopoverArrowDirectionLeft:
            tip.moveTo(Point(b.minX() + a + 0.5, t - h)); tip.lineTo(Point(b.minX(), t)); tip.lineTo(Point(b.minX() + a + 0.5, t + h));
            break;
        case PopoverArrowDirectionRight:
            tip.moveTo(Point(b.maxX() - a - 0.5, t - h)); tip.lineTo(Point(b.maxX(), t)); tip.lineTo(Point(b.maxX() - a - 0.5, t + h));
            break;
        default:
            break;
        }
        tip.close();
        ctx.setFillColor(Color::white(0.98));
        ctx.fillPath(p);
        ctx.fillPath(tip);
    }
};

} // namespace

Popover::Popover(std::shared_ptr<ViewController> contentViewController) : m_controller(std::move(contentViewController)) {}

Popover::Popover(ViewPtr contentView) : m_contentView(std::move(contentView))
{
    // The view's size at this moment becomes the content size; later changes go through
    // setPopoverContentSize, since place overwrites the view's frame.
    if (m_contentView)
        m_contentSize = m_contentView->frame().size;
}

Popover::~Popover()
{
    // The window may outlive the popover if something else holds it; without an owner its handlers
    // do nothing.
    if (auto* w = dynamic_cast<PopoverWindow*>(m_window.get()))
        w->m_owner = nullptr;
    if (m_window)
        m_window->setHidden(true);
}

ViewPtr Popover::contentView() const
{
    return m_controller ? m_controller->view() : m_contentView;
}

std::vector<ViewPtr> Popover::passthroughViews() const
{
    // The views are held weakly, so those that are gone are simply left out.
    std::vector<ViewPtr> out;
    for (auto& w : m_passthrough)
        if (auto v = w.lock())
            out.push_back(v);
    return out;
}

void Popover::setPassthroughViews(const std::vector<ViewPtr>& views)
{
    m_passthrough.assign(views.begin(), views.end());
}

bool Popover::isPassthroughPoint(Point screenPoint) const
{
    for (auto& v : passthroughViews()) {
        auto win = v->window();
        // A view that is in no window or is itself hidden lets nothing through.
        if (!win || v->isHidden())
            continue;
        Rect r = v->convertRectToView(v->bounds(), nullptr).offsetBy(win->frame().minX(), win->frame().minY());
        if (r.contains(screenPoint))
            return true;
    }
    return false;
}

std::vector<std::shared_ptr<Popover>> Popover::visiblePopovers()
{
    // Returns a copy, so a caller can dismiss popovers while going through it.
    return shownPopovers();
}

// Gives the panel's outer frame for one arrow side: the content plus borders, with the arrow's
// height added in the direction it points. The arrow's edge touches the anchor, and the panel is
// centred on the anchor across that direction.
Rect Popover::panelFrameFor(PopoverArrowDirection arrow, Size content, const Rect& anchor, const Rect& area) const
{
    const double w = content.width + 2 * kBorder, h = content.height + 2 * kBorder;
    const bool vertical = arrow == PopoverArrowDirectionUp || arrow == PopoverArrowDirectionDown;
    const double fw = vertical ? w : w + kArrowHeight, fh = vertical ? h + kArrowHeight : h;
    // Only the coordinate along the arrow's side is clamped; an overflow the other way is left for
    // place to notice. With an area from 10 to 310 and a width of 200, an anchor centred at 280
    // asks for x = 180 and gets 110. The inner max keeps the upper limit from falling below the
    // lower one, which std::clamp requires, so a panel that is too wide starts at the area's left
    // edge.
    double x, y;
    switch (arrow) {
    case PopoverArrowDirectionUp: x = anchor.midX() - fw / 2; y = anchor.maxY(); break;
    case PopoverArrowDirectionDown: x = anchor.midX() - fw / 2; y = anchor.minY() - fh; break;
    case PopoverArrowDirectionLeft: x = anchor.maxX(); y = anchor.midY() - fh / 2; break;
    default: x = anchor.minX() - fw; y = anchor.midY() - fh / 2; break;
    }
    // Slide along the arrow's side to stay inside the area.
    if (vertical)
        x = std::clamp(x, area.minX(), std::max(area.minX(), area.maxX() - fw));
    else
        y = std::clamp(y, area.minY(), std::max(area.minY(), area.maxY() - fh));
    return Rect(std::round(x), std::round(y), fw, fh);
}

// Needs the window, panel and container to exist, so it runs only after presenting has built them.
void Popover::place(bool animated)
{
    const Rect screen = Screen::main().bounds();
    const Rect area = screen.insetBy(kScreenMargin, kScreenMargin);
    const PopoverArrowDirection order[] = {PopoverArrowDirectionUp, PopoverArrowDirectionDown,
                                           PopoverArrowDirectionLeft, PopoverArrowDirectionRight};
    PopoverArrowDirection chosen = PopoverArrowDirectionUnknown;
    // A content size can come from a page: never more than the screen holds (what does not fit is clipped), so
    // a panel too wide for the screen does not push a height that fits into the shortening below.
    Size content(std::min(m_contentSize.width, std::max(0.0, area.width() - 2 * kBorder)),
                 std::min(m_contentSize.height, std::max(0.0, area.height() - 2 * kBorder)));
    // The first allowed side where the whole panel fits wins, so below the anchor (arrow up) is
    // preferred, then above, right and left.
    for (PopoverArrowDirection d : order) {
        if (!(m_allowed & d))
            continue;
        Rect f = panelFrameFor(d, content, m_anchor, area);
        // The half point of tolerance allows for panelFrameFor rounding the origin to whole
        // points.
        if (area.contains(f) || (f.minX() >= area.minX() - 0.5 && f.maxX() <= area.maxX() + 0.5 &&
                                 f.minY() >= area.minY() - 0.5 && f.maxY() <= area.maxY() + 0.5)) {
            chosen = d;
            break;
        }
    }
    if (chosen == PopoverArrowDirectionUnknown) {
        // Nothing fits whole: the allowed side with the most room, the content shortened or narrowed to fit.
        double best = -1;
        for (PopoverArrowDirection d : order) {
            if (!(m_allowed & d))
                continue;
            double room = d == PopoverArrowDirectionUp     ? area.maxY() - m_anchor.maxY()
                          : d == PopoverArrowDirectionDown ? m_anchor.minY() - area.minY()
                          : d == PopoverArrowDirectionLeft ? area.maxX() - m_anchor.maxX()
                                                           : m_anchor.minX() - area.minX();
            // Strictly greater, so on a tie the side that comes earlier in the order is kept.
            if (room > best) {
                best = room;
                chosen = d;
            }
        }
        if (chosen == PopoverArrowDirectionUnknown)
            chosen = PopoverArrowDirectionUp;
        // The arrow and both borders also need space in this direction, so they come off the room
        // before the content is cut to it.
        const double room = std::max(0.0, best - kArrowHeight - 2 * kBorder);
        if (chosen == PopoverArrowDirectionUp || chosen == PopoverArrowDirectionDown)
            content.height = std::min(content.height, room);
        else
            content.width = std::min(content.width, room);
    }
    m_arrow = chosen;
    // Worked out again because the content may just have been shortened or narrowed.
    const Rect frame = panelFrameFor(chosen, content, m_anchor, area);
    auto* panel = static_cast<PopoverPanel*>(m_panel.get());
    panel->arrow = chosen;
    const bool vertical = chosen == PopoverArrowDirectionUp || chosen == PopoverArrowDirectionDown;
    const double along = vertical ? m_anchor.midX() - frame.minX() : m_anchor.midY() - frame.minY();
    const double span = vertical ? frame.width() : frame.height();
    // The arrow points at the anchor's middle even when the panel was slid: a frame at 110 and an
    // anchor centred at 280 give 170. The clamp keeps the arrow's base clear of the corners, whose
    // radius is 8.
    panel->arrowPosition = std::clamp(along, kArrowBase / 2 + 8, std::max(kArrowBase / 2 + 8, span - kArrowBase / 2 - 8));
    // The panel's frame must be set first, because body reads the panel's bounds to place the
    // container.
    auto apply = [this, frame, panel, content] {
        m_panel->setFrame(frame);
        const Rect body = panel->body();
        m_container->setFrame(Rect(body.minX() + kBorder, body.minY() + kBorder, content.width, content.height));
    };
    if (animated)
        View::animate(0.3, apply);
    else
        View::performWithoutAnimation(apply);
    // Outside the animated block: the content takes its final size at once while the container,
    // which clips it, moves there.
    if (ViewPtr v = contentView())
        v->setFrame(Rect(0, 0, content.width, content.height));
    // The arrow is painted, not a view of its own, so a new side or position needs a redraw.
    m_panel->setNeedsDisplay();
}

void Popover::presentPopoverFromRect(const Rect& rect, View* view, unsigned arrowDirections, bool animated)
{
    if (!view || !view->window())
        return;
    auto win = view->window();
    m_anchor = view->convertRectToView(rect, nullptr).offsetBy(win->frame().minX(), win->frame().minY());
    // Bits that are no direction are dropped, and a mask with none left allows all four.
    m_allowed = (arrowDirections & PopoverArrowDirectionAny) ? (arrowDirections & PopoverArrowDirectionAny)
                                                             : unsigned(PopoverArrowDirectionAny);
    // Presenting again while on show only moves the popover to the new anchor, without a fade or
    // appearance calls.
    const bool wasVisible = m_visible;
    if (!m_window) {
        m_window = std::make_shared<PopoverWindow>(Screen::main().bounds(), this);
        m_window->setWindowLevel(WindowLevelNormal + 0.5);
        m_window->setBackgroundColor(Color::clear());
        m_window->setOpaque(false);
        m_panel = std::make_shared<PopoverPanel>();
        m_container = std::make_shared<View>();
        m_container->setClipsToBounds(true);
        m_container->layer().setCornerRadius(4);
        m_container->setBackgroundColor(Color::clear());
        m_panel->addSubview(m_container);
        m_window->addSubview(m_panel);
    }
    ViewPtr content = contentView();
    const bool appearing = !wasVisible && m_controller;
    // Sent before the view joins the panel; the matching end call follows when the fade is done.
    if (appearing)
        m_controller->beginAppearanceTransition(true, animated);
    if (content && content->superview() != m_container)
        m_container->addSubview(content);
    m_visible = true;
    m_dismissing = false;
    place(false);
    auto self = shared_from_this();
    // A popover that is presented again while on show must not be listed twice.
    if (std::find(shownPopovers().begin(), shownPopovers().end(), self) == shownPopovers().end())
        shownPopovers().push_back(self);
    m_window->setHidden(false);
    if (wasVisible) {
        return;
    }
    std::weak_ptr<Popover> weak = self;
    auto done = [weak, appearing](bool) {
        // The weak pointer lets the popover go before the fade ends. If it was dismissed in the
        // meantime, finishDismissal has already sent the end call, so the visible flag holds this
        // one back.
        if (auto p = weak.lock())
            if (appearing && p->m_controller && p->m_visible)
                p->m_controller->endAppearanceTransition();
    };
    if (animated) {
        // Set without animation so that the fade has a fixed starting point, even when the caller
        // is inside an animation block.
        View::performWithoutAnimation([&] { m_panel->setAlpha(0); });
        auto panel = m_panel;
        View::animate(kFadeDuration, [panel] { panel->setAlpha(1); }, done);
    } else {
        // The panel is reused, and an earlier fade-out left it at 0.
        m_panel->setAlpha(1);
        done(true);
    }
}

void Popover::presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections, bool animated)
{
    ViewPtr v = item.isSpace() ? nullptr : item.view();
    if (!v || !v->superview())
        return;
    // A view's frame is in its superview's coordinates, so the superview is passed as the view the
    // rectangle belongs to.
    presentPopoverFromRect(v->frame(), v->superview().get(), arrowDirections, animated);
}

void Popover::setPopoverContentSize(Size size, bool animated)
{
    m_contentSize = Size(std::max(0.0, size.width), std::max(0.0, size.height));
    // While hidden the size is only stored; the next presentation lays it out.
    if (m_visible)
        place(animated);
}

void Popover::touchedOutside()
{
    if (!m_visible || m_dismissing)
        return;
    auto self = shared_from_this();
    // The delegate can refuse; without a delegate an outside touch dismisses. `self` keeps the
    // popover alive during the call, in which other owners may let go.
    if (auto d = delegate(); d && !d->popoverControllerShouldDismissPopover(this))
        return;
    m_dismissing = true;
    if (m_controller)
        m_controller->beginAppearanceTransition(false, true);
    std::weak_ptr<Popover> weak = self;
    auto panel = m_panel;
    View::animate(kFadeDuration, [panel] { panel->setAlpha(0); }, [weak](bool) {
        // True marks a dismissal by the user, which the delegate is told about;
        // dismissPopoverAnimated passes false.
        if (auto p = weak.lock())
            p->finishDismissal(true);
    });
}

void Popover::dismissPopoverAnimated(bool animated, std::function<void()> completion)
{
    if (!m_visible || m_dismissing) {
        // Already off the screen, so the completion has nothing to wait for and runs at once.
        if (completion && !m_visible)
            completion();
        return;
    }
    auto self = shared_from_this();
    m_dismissing = true;
    // Kept until finishDismissal, which runs it for both the animated and the immediate way.
    m_dismissCompletion = std::move(completion);
    if (m_controller)
        m_controller->beginAppearanceTransition(false, animated);
    if (!animated) {
        finishDismissal(false);
        return;
    }
    std::weak_ptr<Popover> weak = self;
    auto panel = m_panel;
    View::animate(kFadeDuration, [panel] { panel->setAlpha(0); }, [weak](bool) {
        if (auto p = weak.lock())
            p->finishDismissal(false);
    });
}

void Popover::finishDismissal(bool report)
{
    if (!m_visible)
        return;
    // The shown list may hold the last reference, and the erase below drops it; `self` keeps the
    // object valid to the end of the method.
    auto self = shared_from_this();
    // The flags are reset before the calls to the controller, delegate and completion, so that
    // these find the popover already off the screen.
    m_visible = false;
    m_dismissing = false;
    if (m_window)
        m_window->setHidden(true);
    // The content leaves the panel before the controller gets its end call, and is then free to be
    // shown elsewhere.
    if (ViewPtr content = contentView())
        content->removeFromSuperview();
    if (m_controller)
        m_controller->endAppearanceTransition();
    auto& shown = shownPopovers();
    shown.erase(std::remove(shown.begin(), shown.end(), self), shown.end());
    if (report)
        if (auto d = delegate())
            d->popoverControllerDidDismissPopover(this);
    // Moved into a local first, so that a completion which presents and dismisses this popover
    // again can store a new one without replacing the function that is running.
    if (auto completion = std::move(m_dismissCompletion))
        completion();
}

} // namespace ui
