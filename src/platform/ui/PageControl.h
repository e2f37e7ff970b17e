#pragma once
// A page control: a row of dots, the current page's dot highlighted; a tap left or right of the current dot
// moves one page and sends value-changed.
#include "platform/ui/Control.h"

namespace ui {

class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = Rect());

    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int n);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page); // clamped to the pages
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool h);
    const Color& pageIndicatorTintColor() const { return m_dotColor; }
    void setPageIndicatorTintColor(const Color& c);
    const Color& currentPageIndicatorTintColor() const { return m_currentColor; }
    void setCurrentPageIndicatorTintColor(const Color& c);

    Size sizeForNumberOfPages(int pages) const;
    // The centre of a page's dot in bounds coordinates.
    Point dotCenter(int page) const;

    Size sizeThatFits(Size) const override { return sizeForNumberOfPages(m_pages); }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void endTracking(const Touch* touch, const Event* event) override;

    static constexpr double kDotSize = 7, kSpacing = 9;

private:
    void updateVisibility();
    int m_pages = 0, m_current = 0;
    bool m_hidesForSinglePage = false;
    Color m_dotColor = Color::white(1, 0.3), m_currentColor = Color::whiteColor();
};

} // namespace ui
