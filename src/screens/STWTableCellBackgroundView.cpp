/*
 * Holds the colours, highlight gradient and row-position flags that a cell background is drawn
 * from, and asks for a redraw whenever one of them changes. Theming starts after construction,
 * through `startObservingTheme`, and each style change then runs `updateStyle` again.
 */
#include "screens/STWTableCellBackgroundView.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"
#include "screens/Styles.h"

STWTableCellBackgroundView::STWTableCellBackgroundView(const ui::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
}

STWTableCellBackgroundView::~STWTableCellBackgroundView()
{
    // The observation is keyed by this address, so it has to end before the address can be reused.
    stopObservingStyleChanges(this);
}

void STWTableCellBackgroundView::startObservingTheme()
{
    updateStyle();
    // The observer holds a weak pointer, so it doesn't keep the view alive.
    std::weak_ptr<STWTableCellBackgroundView> weak = sharedAs<STWTableCellBackgroundView>();
    observeStyleChanges(this, [weak] {
        if (auto self = weak.lock())
            self->updateStyle();
    });
}

void STWTableCellBackgroundView::updateStyle()
{
    // This replaces all three values, so a colour or gradient set from outside lasts only until
    // the next theme change. The dark gradient has two equal stops and paints a flat colour.
    if (isDarkTextStyle()) {
        m_cellBackgroundColor = MGNColor::gray(82);
        m_cellStrokeColor = ui::Color::black();
        m_gradient = STWGradient::gradientWithLocations({0, 1}, {MGNColor::r(191, 147, 76), MGNColor::r(191, 147, 76)});
    } else {
        m_cellBackgroundColor = ui::Color::whiteColor();
        m_cellStrokeColor = MGNColor::gray(182);
        m_gradient = STWGradient::gradientWithLocations({0, 1}, {MGNColor::r(254, 244, 142), MGNColor::r(249, 225, 142)});
    }
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setHighlighted(bool h)
{
    m_highlighted = h;
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setFirst(bool f)
{
    m_first = f;
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setLast(bool l)
{
    m_last = l;
    setNeedsDisplay();
}

void STWTableCellBackgroundView::setFrame(const ui::Rect& frame)
{
    ui::View::setFrame(frame);
    setNeedsDisplay();
}
