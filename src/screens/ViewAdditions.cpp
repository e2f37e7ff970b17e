/*
 * Helpers that arrange views from outside, through their public setters, and build small
 * ready-made ones. Those that place a view go through setFrame, so a class that overrides it, such
 * as TransientView, reacts to them as to a direct call. The divider functions and addLabel attach
 * what they build and also return it, while label and emptyView leave attaching to the caller.
 */
#include "screens/ViewAdditions.h"

#include "data/extras/DeviceHelpers.h"

#include <cmath>

namespace mgn {

namespace {

// Replaces the whole mask, so presets do not add up: autoWidth followed by autoHeight leaves only
// the height flexible, which is why autoWidthHeight exists.
void preset(ui::View& view, unsigned mask)
{
    view.setAutoresizesSubviews(true);
    view.setAutoresizingMask(mask);
}

} // namespace

void autoWidth(ui::View& v) { preset(v, ui::FlexibleWidth); }
void autoHeight(ui::View& v) { preset(v, ui::FlexibleHeight); }
void autoWidthHeight(ui::View& v) { preset(v, ui::FlexibleWidth | ui::FlexibleHeight); }
void autoMargins(ui::View& v) { preset(v, ui::FlexibleLeftMargin | ui::FlexibleRightMargin); }
void autoCenter(ui::View& v)
{
    preset(v, ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
}
void autoTopBar(ui::View& v)
{
    // The top margin and the height are absent from the mask and therefore stay fixed when the
    // parent resizes.
    preset(v, ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
}
void autoBottomBar(ui::View& v)
{
    // The mirror case: leaving out the bottom margin pins the bar to the lower edge.
    preset(v, ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
}

void moveFrame(ui::View& view, ui::Point origin)
{
    ui::Rect f = view.frame();
    view.setFrame(ui::Rect(origin, f.size));
}

void resize(ui::View& view, ui::Size size)
{
    ui::Rect f = view.frame();
    view.setFrame(ui::Rect(f.origin, size));
}

void fillWidth(ui::View& view)
{
    ui::ViewPtr parent = view.superview();
    // Needs an attached view; without a parent the frame stays as it is.
    if (!parent)
        return;
    // The parent's frame after its transform: its on-screen width.
    const ui::Rect b = parent->bounds();
    const ui::AffineTransform& t = parent->transform();
    // The width of the box around the transformed bounds. For a 320 by 480 parent, no rotation (a
    // = 1, c = 0) gives 320 and a quarter turn (a = 0, c = 1 or -1) gives 480. The absolute values
    // keep the sign of a turn or mirroring out of the sum.
    const double w = std::abs(t.a * b.width()) + std::abs(t.c * b.height());
    ui::Rect f = view.frame();
    view.setFrame(ui::Rect(0, f.minY(), w, f.height()));
}

void centerInView(ui::View& view, const ui::View& in)
{
    const ui::Rect b = view.bounds(), o = in.bounds();
    // The result is in the coordinates of `in`, so it suits a view that is, or will be, its direct
    // subview. Rounding keeps the origin on whole points: 59 wide in 320 gives 130.5, placed at
    // 131.
    view.setFrame(ui::Rect(std::round(o.width() / 2 - b.width() / 2), std::round(o.height() / 2 - b.height() / 2),
                           b.width(), b.height()));
}

void centerXInView(ui::View& view, const ui::View& in)
{
    const ui::Rect b = view.bounds(), o = in.bounds();
    // Only x is computed; y is carried over from the current frame.
    view.setFrame(ui::Rect(std::round(o.width() / 2 - b.width() / 2), view.frame().minY(), b.width(), b.height()));
}

ui::ViewPtr emptyView(ui::Size size)
{
    auto v = std::make_shared<ui::View>(ui::Rect(ui::Point(), size));
    v->setBackgroundColor(ui::Color::clear());
    v->setOpaque(false);
    return v;
}

double hairline()
{
    return roundToScreenPixel(0.5);
}

ui::ViewPtr strokeViewWithColor(const ui::Color& color, double y, const ui::EdgeInsets& e, ui::View& in)
{
    // Left and right insets shorten the line: 15 and 0 in a 320 wide view leave 305. The top inset
    // moves it down, and top and bottom are both taken off the hairline's thickness, so even small
    // values there thin the line.
    auto v = std::make_shared<ui::View>(ui::Rect(e.left, y + e.top, in.frame().width() - (e.left + e.right),
                                                 hairline() - (e.top + e.bottom)));
    // The width above is a snapshot of the parent's frame; the flexible width makes the line
    // follow later resizing.
    autoWidth(*v);
    v->setBackgroundColor(color);
    in.addSubview(v);
    return v;
}

ui::ViewPtr strokeViewWithColor(const ui::Color& color, double y, ui::View& in)
{
    return strokeViewWithColor(color, y, ui::EdgeInsets(), in);
}

ui::ViewPtr strokeViewWithColorAtX(const ui::Color& color, double x, const ui::EdgeInsets& e, ui::View& in)
{
    // Here the roles swap: top and bottom shorten the line, left shifts it, and left and right
    // come off its thickness.
    auto v = std::make_shared<ui::View>(ui::Rect(x + e.left, e.top, hairline() - (e.left + e.right),
                                                 in.frame().height() - (e.top + e.bottom)));
    autoHeight(*v);
    v->setBackgroundColor(color);
    in.addSubview(v);
    return v;
}

std::shared_ptr<ui::Label> label(const QString& text, const ui::Rect& frame, const ui::Color& color,
                                 const ui::Font& font)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->setBackgroundColor(ui::Color::clear());
    l->setOpaque(false);
    l->setTextColor(color);
    l->setFont(font);
    l->setText(text);
    return l;
}

std::shared_ptr<ui::Label> addLabel(ui::View& in, const QString& text, const ui::Rect& frame,
                                    const ui::Color& color, const ui::Font& font)
{
    auto l = label(text, ui::Rect(), color, font);
    l->setFrame(frame);
    in.addSubview(l);
    return l;
}

std::shared_ptr<ui::Label> addLabel(ui::View& in, const QString& text, const ui::Rect& frame,
                                    const ui::Color& color, double fontSize, bool bold)
{
    return addLabel(in, text, frame, color, bold ? ui::Font::boldSystemFont(fontSize) : ui::Font::systemFont(fontSize));
}

ui::ViewPtr findPrefixInSubviews(const ui::View& view, const QString& prefix, int depth)
{
    for (const ui::ViewPtr& sub : view.subviews()) {
        // A subview is tested before its own children, and its whole branch before the next
        // sibling, so a deep match in the first branch wins over a direct subview further on. The
        // starting view itself is not tested.
        if (sub->description().startsWith(prefix))
            return sub;
        // Depth starts at 0 and the last recursion is made from 3, so levels 0 to 4 are searched.
        // The limit bounds the cost on large trees.
        if (depth <= 3) {
            if (ui::ViewPtr found = findPrefixInSubviews(*sub, prefix, depth + 1))
                return found;
        }
    }
    return nullptr;
}

} // namespace mgn
