/*
 * Gives its subclasses a shadowed, transparent base view and the motion that brings them in and
 * takes them out. Size changes through setFrame or setBounds first renew the shadow path and then
 * call frameChanged, so a subclass lays out against the new geometry. slide drives the life of a
 * shown view: it moves the view, schedules the virtual hide() and removes the view after it has
 * moved out. The measuring helpers read the superview, so they give useful results only once the
 * view is attached.
 */
#include "screens/TransientView.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

TransientView::TransientView(const ui::Rect& frame, double shadowOffsetY)
    : ui::View(frame)
{
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    // Redraws the content on a size change instead of stretching the old picture.
    setContentMode(ui::ContentMode::Redraw);
    layer().setShadowColor(ui::Color::black());
    layer().setShadowOpacity(0.65);
    layer().setShadowOffset(ui::Size(0, shadowOffsetY));
    layer().setShadowRadius(5);
    // The frame given to ui::View's constructor does not pass through the setFrame override below,
    // so the first path is made here.
    renewShadowPath();
}

void TransientView::setFrame(const ui::Rect& frame)
{
    // The base call comes first because the path is built from the updated bounds.
    ui::View::setFrame(frame);
    renewShadowPath();
    frameChanged();
}

void TransientView::setBounds(const ui::Rect& bounds)
{
    ui::View::setBounds(bounds);
    renewShadowPath();
    frameChanged();
}

void TransientView::renewShadowPath()
{
    QPainterPath path;
    path.addRect(QRectF(0, 0, bounds().size.width, bounds().size.height));
    layer().setShadowPath(path);
}

// Empty here, yet the timer in slide relies on it: a subclass that does not override it stays in
// its parent after the delay.
void TransientView::hide()
{
}

void TransientView::slide(bool visible, bool animated, double shownY, double hiddenY, double hideAfter)
{
    const ui::Rect f = frame();
    // An animated move starts at the opposite end, wherever the view stood before.
    if (animated)
        setFrame(ui::Rect(0, visible ? hiddenY : shownY, f.size.width, f.size.height));
    const double toY = visible ? shownY : hiddenY;
    std::weak_ptr<TransientView> self = sharedAs<TransientView>();
    // The weak reference lets the view go away during the animation. An interrupted slide out
    // (finished false) leaves it in its parent.
    auto moved = [self, visible](bool finished) {
        if (auto v = self.lock())
            if (!visible && finished)
                v->removeFromSuperview();
    };
    auto move = [this, toY] {
        const ui::Rect now = frame();
        setFrame(ui::Rect(0, toY, now.size.width, now.size.height));
    };
    if (animated) {
        ui::View::animate(0.3, move, moved);
    } else {
        move();
        moved(true);
    }
    if (visible) {
        // The pending hide keeps the view alive until it runs.
        std::shared_ptr<TransientView> keep = sharedAs<TransientView>();
        // No handle is kept to cancel this, and each showing schedules its own hide, so hide()
        // must cope with a view that has already left its parent.
        performAfter(hideAfter, [keep] { keep->hide(); });
    }
}

void TransientView::drawGradient(ui::GraphicsContext& context, const ui::Rect& rect, const ui::Color& top,
                                 const ui::Color& bottom)
{
    context.save();
    context.clipToRect(rect);
    context.drawLinearGradient({{0, bottom}, {1, top}}, ui::Point(rect.origin.x, rect.origin.y + rect.size.height),
                               rect.origin);
    context.restore();
}

void TransientView::drawLine(ui::GraphicsContext& context, const ui::Rect& rect, double y, const ui::Color& color)
{
    context.save();
    context.setStrokeColor(color);
    context.setLineWidth(1);
    context.strokeLine(ui::Point(rect.origin.x, y), ui::Point(rect.origin.x + rect.size.width, y));
    context.restore();
}

double TransientView::textHeightInParent(const QString& text, const ui::Font& font, double sideInsets,
                                         double maxHeight, bool oneLine) const
{
    const auto parent = superview();
    if (text.isEmpty() || !parent)
        return 0;
    ui::TextLayout layout(text, font);
    if (oneLine)
        layout.setLineBreakMode(ui::LineBreakMode::TruncateTail);
    const double width = parent->bounds().size.width - sideInsets;
    // Rounds up so that the last line is not cut by a fraction: 15.2 becomes 16, unless maxHeight
    // is lower.
    return std::min(maxHeight, std::ceil(layout.sizeThatFits(width, oneLine ? 1 : 0, maxHeight).height));
}

ui::Size TransientView::fullWidthSize(double height) const
{
    const auto parent = superview();
    // Without a parent the view keeps its present width.
    return ui::Size(parent ? parent->bounds().size.width : frame().size.width, std::max(60.0, height));
}
