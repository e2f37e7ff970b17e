/*
 * Shows a section title as one label on a coloured band and presents the whole header to
 * accessibility as a single element. `create` applies the theme and then registers for style
 * changes, while the constructor only builds the label. Callers set the title afterwards, and
 * theme changes leave it alone.
 */
#include "screens/STWTableHeaderView.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "screens/ColorAdditions.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"

namespace {
constexpr unsigned kAccessibilityTraitHeader = 1u << 16;
}

STWTableHeaderView::STWTableHeaderView(const ui::Rect& frame) : ui::View(frame)
{
    const double inset = isPadDevice() ? 42 : 20;
    const ui::Rect b = bounds();
    // The label starts at the inset and runs to the right edge, one point below the top. With an
    // inset of 20, a header of 320 x 24 gets a label at (20, 1) of 300 x 23.
    m_label = std::make_shared<ui::Label>(ui::Rect(b.minX() + inset, b.minY() + 1, b.width() - inset, b.height() - 1));
    m_label->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    // A section taller than the title keeps the title just above its rows.
    m_label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    setAutoresizesSubviews(true);
    addSubview(m_label);
    // The header, not its label, is the accessible element, which is why `setTitle` also has to
    // copy the text to the header.
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitHeader);
}

STWTableHeaderView::~STWTableHeaderView()
{
    stopObservingStyleChanges(this);
}

std::shared_ptr<STWTableHeaderView> STWTableHeaderView::create(const ui::Rect& frame)
{
    auto v = std::make_shared<STWTableHeaderView>(frame);
    v->updateStyle();
    std::weak_ptr<STWTableHeaderView> weak = v;
    observeStyleChanges(v.get(), [weak] {
        if (auto self = weak.lock())
            self->updateStyle();
    });
    return v;
}

void STWTableHeaderView::updateStyle()
{
    // Both branches set the same properties, because a live header can switch either way and would
    // otherwise keep a shadow or fill from the old theme. Label and header share one fill, so no
    // block shows behind the title.
    if (isDarkTextStyle()) {
        m_label->setTextColor(MGNColor::gray(187));
        m_label->setShadowColor(ui::Color::clear());
        m_label->setShadowOffset(ui::Size(0, 0));
        m_label->setBackgroundColor(MGNColor::gray(37));
        setBackgroundColor(MGNColor::gray(37));
    } else {
        const ui::Color band = ui::Color::white(0.91015625);
        m_label->setTextColor(ui::Color::white(0.46875));
        m_label->setShadowColor(ui::Color::whiteColor());
        m_label->setShadowOffset(ui::Size(0, roundToScreenPixel(0.5)));
        m_label->setBackgroundColor(band);
        setBackgroundColor(band);
    }
}

void STWTableHeaderView::setTitle(const QString& title)
{
    m_label->setText(title.toUpper());
    setAccessibilityLabel(m_label->text());
}
