#include "platform/ui/Toolbar.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace ui {

Toolbar::Toolbar(const Rect& frame) : BarView(frame.isEmpty() ? Rect(frame.origin, Size(320, 44)) : frame)
{
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

Toolbar::~Toolbar() = default;

void BarView::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    barAppearanceChanged();
    setNeedsDisplay();
}

void BarView::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    setNeedsDisplay();
    if (auto s = superview())
        s->setNeedsLayout(); // a navigation controller lays its content under a translucent bar
}

void BarView::setTintColor(const Color& c)
{
    m_tint = c;
    barAppearanceChanged();
}

void BarView::setBarTintColor(const Color& c)
{
    m_barTint = c;
    setNeedsDisplay();
}

void Toolbar::barAppearanceChanged()
{
    for (auto& item : m_items)
        item->setBarTint(tintColor(), isDark());
    setNeedsLayout();
}

void replaceBarViews(View& bar, const std::vector<ViewPtr>& previous, const std::vector<ViewPtr>& next,
                     bool animated, double duration, std::function<bool(View& bar, const ViewPtr& view)> stillShown)
{
    // Views that stay (an item kept, or a custom view reused) are not faded.
    std::vector<ViewPtr> leaving, arriving;
    for (auto& v : previous)
        if (std::find(next.begin(), next.end(), v) == next.end())
            leaving.push_back(v);
    for (auto& v : next)
        if (std::find(previous.begin(), previous.end(), v) == previous.end())
            arriving.push_back(v);
    for (auto& v : next)
        if (v->superview().get() != &bar)
            bar.addSubview(v);
    bar.layoutIfNeeded();
    bar.setNeedsLayout();
    if (!animated) {
        for (auto& v : leaving)
            if (v->superview().get() == &bar)
                v->removeFromSuperview();
        return;
    }
    View::performWithoutAnimation([&] {
        for (auto& v : arriving)
            v->setAlpha(0);
    });
    std::weak_ptr<View> weak = bar.sharedAs<View>();
    View::animate(duration, [leaving, arriving] {
        for (auto& v : leaving)
            v->setAlpha(0);
        for (auto& v : arriving)
            v->setAlpha(1);
    }, [weak, leaving, stillShown = std::move(stillShown)](bool) {
        auto self = weak.lock();
        for (auto& v : leaving) {
            v->setAlpha(1);
            if (!self || !stillShown(*self, v))
                if (v->superview() && v->superview() == self)
                    v->removeFromSuperview();
        }
    });
}

Rect barTitleFrame(const Rect& bounds, double freeLeft, double freeRight, Size want, double rowTop, double rowHeight)
{
    const double freeWidth = std::max(0.0, freeRight - freeLeft);
    const double width = std::min(std::ceil(want.width), freeWidth);
    double x = bounds.midX() - width / 2;
    x = std::clamp(x, freeLeft, std::max(freeLeft, freeRight - width));
    return Rect(std::round(x), std::round(rowTop + (rowHeight - want.height) / 2), width, want.height);
}

void Toolbar::setItems(const std::vector<BarButtonItemPtr>& items, bool animated)
{
    std::vector<ViewPtr> oldViews = m_itemViews;
    m_items.clear();
    for (const auto& item : items)
        if (item)
            m_items.push_back(item);
    m_itemViews.clear();
    for (auto& item : m_items) {
        item->setBarTint(tintColor(), isDark());
        if (ViewPtr v = item->view())
            m_itemViews.push_back(v);
    }
    replaceBarViews(*this, oldViews, m_itemViews, animated, kFadeDuration, [](View& bar, const ViewPtr& v) {
        auto& shown = static_cast<Toolbar&>(bar).m_itemViews;
        return std::find(shown.begin(), shown.end(), v) != shown.end();
    });
}

void Toolbar::layoutSubviews()
{
    const Rect b = bounds();
    // Widths: item views as they are, fixed spaces as given, flexible spaces share the rest.
    double used = 2 * kEdgeMargin;
    int flexible = 0;
    bool previousWasItem = false;
    for (auto& item : m_items) {
        if (item->isFlexibleSpace()) {
            ++flexible;
            continue;
        }
        if (item->isFixedSpace()) {
            used += item->width();
            continue;
        }
        if (previousWasItem)
            used += kItemSpacing;
        used += item->layoutWidth();
        previousWasItem = true;
    }
    // Gaps are counted between consecutive items, whatever spaces lie between them.
    const double flexWidth = flexible > 0 ? std::max(0.0, (b.width() - used) / flexible) : 0;
    double x = kEdgeMargin;
    bool haveItem = false;
    for (auto& item : m_items) {
        if (item->isFlexibleSpace()) {
            x += flexWidth;
            continue;
        }
        if (item->isFixedSpace()) {
            x += item->width();
            continue;
        }
        if (haveItem)
            x += kItemSpacing;
        haveItem = true;
        ViewPtr v = item->view();
        if (!v)
            continue;
        Size s = v->frame().size;
        v->setFrame(Rect(std::round(x), std::round((b.height() - s.height) / 2), s.width, s.height));
        x += s.width;
    }
    layoutTitleItem();
}

void Toolbar::setTitleItem(BarButtonItemPtr item)
{
    m_titleItem = std::move(item);
    setNeedsLayout();
}

void Toolbar::setHairlineAtTop(bool atTop)
{
    if (atTop == m_hairlineAtTop)
        return;
    m_hairlineAtTop = atTop;
    setNeedsDisplay();
}

void Toolbar::layoutTitleItem()
{
    const auto title = std::find(m_items.begin(), m_items.end(), m_titleItem);
    ViewPtr view = title != m_items.end() ? (*title)->view() : nullptr;
    if (!view)
        return;
    // The free space runs from the item views before the title to those after it (where the spaces put them).
    const Rect b = bounds();
    double freeLeft = b.minX() + kEdgeMargin, freeRight = b.maxX() - kEdgeMargin;
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        ViewPtr v = it == title || (*it)->isSpace() ? nullptr : (*it)->view();
        if (!v)
            continue;
        if (it < title)
            freeLeft = std::max(freeLeft, v->frame().maxX() + kItemSpacing);
        else
            freeRight = std::min(freeRight, v->frame().minX() - kItemSpacing);
    }
    view->setFrame(barTitleFrame(b, freeLeft, freeRight, view->frame().size, b.minY(), b.height()));
}

Rect Toolbar::frameForItem(const BarButtonItem* item)
{
    layoutIfNeeded();
    for (auto& i : m_items)
        if (i.get() == item && !i->isSpace())
            if (ViewPtr v = i->view())
                return v->frame();
    return Rect();
}

Size Toolbar::sizeThatFits(Size size) const
{
    return Size(size.width > 0 ? size.width : bounds().width(), 44);
}

void BarView::drawBarBackground(GraphicsContext& ctx, bool hairlineAtTop)
{
    const Rect b = bounds();
    const BarStyle style = m_barStyle;
    const bool translucent = m_translucent;
    const Color& barTint = m_barTint;
    const double alpha = translucent ? 0.9 : 1.0;
    const double hairline = 1.0 / Screen::main().scale();
    const Rect edge(b.minX(), hairlineAtTop ? b.minY() : b.maxY() - hairline, b.width(), hairline);
    if (!barTint.isClear()) {
        ctx.save();
        ctx.clipToRect(b);
        const Color top = lerp(barTint, Color::whiteColor(), 0.15).withAlpha(alpha);
        const Color bottom = barTint.withAlpha(alpha);
        ctx.drawLinearGradient({{0, top}, {1, bottom}}, Point(0, b.minY()), Point(0, b.maxY()));
        ctx.restore();
        ctx.fillRect(edge, lerp(barTint, Color::black(), 0.3));
    } else if (style == BarStyle::Default) {
        ctx.save();
        ctx.clipToRect(b);
        ctx.drawLinearGradient({{0, Color::white(0.98, alpha)}, {1, Color::white(0.9, alpha)}}, Point(0, b.minY()),
                               Point(0, b.maxY()));
        ctx.restore();
        ctx.fillRect(edge, Color::white(0.7));
    } else {
        ctx.fillRect(b, Color::white(0.08, style == BarStyle::BlackTranslucent ? 0.7 : alpha));
        ctx.fillRect(edge, Color::white(0.25));
    }
}

void Toolbar::drawRect(GraphicsContext& ctx, const Rect& rect)
{
    (void)rect;
    drawBarBackground(ctx, m_hairlineAtTop);
}

} // namespace ui
