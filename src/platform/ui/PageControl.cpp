/*
 * Lays out and draws a centred row of dots, and turns a touch that ends inside the control into a
 * step of one page. Drawing and touch both take positions from dotCenter, so a touch is compared
 * with the dot as it was drawn. The current page stays within 0 to the last page, and only a touch
 * sends value-changed.
 */
#include "platform/ui/PageControl.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace ui {

PageControl::PageControl(const Rect& frame) : Control(frame)
{
    setOpaque(false);
}

void PageControl::setNumberOfPages(int n)
{
    m_pages = std::max(0, n);
    // A shrinking count pulls the current page back: page 4 of 5 becomes page 2 when 3 are left,
    // and 0 pages give 0.
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    updateVisibility();
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page)
{
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h)
{
    m_hidesForSinglePage = h;
    updateVisibility();
}

void PageControl::updateVisibility()
{
    if (m_hidesForSinglePage)
        setHidden(m_pages <= 1);
}

void PageControl::setPageIndicatorTintColor(const Color& c)
{
    m_dotColor = c;
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(const Color& c)
{
    m_currentColor = c;
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) const
{
    pages = std::max(0, pages);
    // Gaps lie only between dots: 3 pages take 3 * 7 + 2 * 9 = 39 points.
    double w = pages > 0 ? pages * kDotSize + (pages - 1) * kSpacing : 0;
    return Size(w, 36);
}

Point PageControl::dotCenter(int page) const
{
    Rect b = bounds();
    double total = sizeForNumberOfPages(m_pages).width;
    // Half a dot leads from the row's left edge to the first centre: in a 100-point width, 3 pages
    // give 34, 50 and 66.
    double x0 = b.midX() - total / 2 + kDotSize / 2;
    return Point(x0 + page * (kDotSize + kSpacing), b.midY());
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect&)
{
    for (int i = 0; i < m_pages; ++i) {
        Point c = dotCenter(i);
        ctx.setFillColor(i == m_current ? m_currentColor : m_dotColor);
        ctx.fillEllipse(Rect(c.x - kDotSize / 2, c.y - kDotSize / 2, kDotSize, kDotSize));
    }
}

void PageControl::endTracking(const Touch* touch, const Event* event)
{
    if (!touch || !isTouchInside() || m_pages == 0)
        return;
    Point p = touch->locationInView(this);
    if (!bounds().contains(p))
        return;
    int page = p.x < dotCenter(m_current).x ? m_current - 1 : m_current + 1;
    if (page < 0 || page >= m_pages)
        return;
    m_current = page;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged, event);
}

} // namespace ui
