#include "platform/ui/Toolbar.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace ui {

Toolbar::Toolbar(const Rect& frame) : View(frame.isEmpty() ? Rect(frame.origin, Size(320, 44)) : frame)
{
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

Toolbar::~Toolbar() = default;

void Toolbar::setBarStyle(BarStyle s)
{
    m_barStyle = s;
    for (auto& item : m_items)
        item->setBarTint(m_tint, s != BarStyle::Default);
    setNeedsDisplay();
    setNeedsLayout();
}

void Toolbar::setTranslucent(bool t)
{
    m_translucent = t;
    setNeedsDisplay();
}

void Toolbar::setTintColor(const Color& c)
{
    m_tint = c;
    setBarStyle(m_barStyle);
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
        item->setBarTint(m_tint, m_barStyle != BarStyle::Default);
        if (ViewPtr v = item->view())
            m_itemViews.push_back(v);
    }
    // Views that stay (an item kept, or a custom view reused) are not faded.
    std::vector<ViewPtr> leaving, arriving;
    for (auto& v : oldViews)
        if (std::find(m_itemViews.begin(), m_itemViews.end(), v) == m_itemViews.end())
            leaving.push_back(v);
    for (auto& v : m_itemViews)
        if (std::find(oldViews.begin(), oldViews.end(), v) == oldViews.end())
            arriving.push_back(v);
    for (auto& v : m_itemViews)
        if (v->superview().get() != this)
            addSubview(v);
    layoutIfNeeded();
    setNeedsLayout();
    if (!animated) {
        for (auto& v : leaving)
            v->removeFromSuperview();
        return;
    }
    View::performWithoutAnimation([&] {
        for (auto& v : arriving)
            v->setAlpha(0);
    });
    std::weak_ptr<Toolbar> weak = sharedAs<Toolbar>();
    View::animate(kFadeDuration, [leaving, arriving] {
        for (auto& v : leaving)
            v->setAlpha(0);
        for (auto& v : arriving)
            v->setAlpha(1);
    }, [weak, leaving](bool) {
        auto self = weak.lock();
        for (auto& v : leaving) {
            v->setAlpha(1);
            // A view that came back meanwhile stays.
            if (!self || std::find(self->m_itemViews.begin(), self->m_itemViews.end(), v) == self->m_itemViews.end())
                if (v->superview().get() == self.get())
                    v->removeFromSuperview();
        }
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

void Toolbar::drawRect(GraphicsContext& ctx, const Rect& rect)
{
    (void)rect;
    const Rect b = bounds();
    const double alpha = m_translucent ? 0.9 : 1.0;
    if (m_barStyle == BarStyle::Default) {
        ctx.save();
        ctx.clipToRect(b);
        ctx.drawLinearGradient({{0, Color::white(0.98, alpha)}, {1, Color::white(0.9, alpha)}}, Point(0, b.minY()),
                               Point(0, b.maxY()));
        ctx.restore();
        ctx.fillRect(Rect(b.minX(), b.minY(), b.width(), 1.0 / Screen::main().scale()), Color::white(0.7));
    } else {
        ctx.fillRect(b, Color::white(0.08, m_barStyle == BarStyle::BlackTranslucent ? 0.7 : alpha));
        ctx.fillRect(Rect(b.minX(), b.minY(), b.width(), 1.0 / Screen::main().scale()), Color::white(0.25));
    }
}

} // namespace ui
