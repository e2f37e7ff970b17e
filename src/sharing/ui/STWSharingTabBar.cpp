/*
 * Draws a row of tabs over a strip whose caret marks the selected one. The background is a single
 * view, wider than the bar, made of strip, caret and strip; sliding it sideways moves the caret
 * without redrawing. Tab rectangles are worked out on demand and cached until the items or the
 * frame change. Tabs are not placed until setUp has built the background. A tap goes through
 * selectTabAtIndex, which stores the index, lays the bar out, tells the delegate and then updates
 * the tabs' states, while moveCaretToOffset shifts the caret without changing the selection.
 */
#include "sharing/ui/STWSharingTabBar.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "screens/ProximaNova.h"

#include <cmath>
#include <map>

namespace {

// The dark theme's picture of `name` ("<name>-dark") while the dark theme is on.
QString themedName(const QString& name)
{
    return isDarkTextStyle() ? name + QStringLiteral("-dark") : name;
}

// A tab's rounded pill in either theme, stretched from its 12-point corners; made once per theme.
ui::ImagePtr themedPill(const QString& name, bool dark)
{
    // Keyed by the name with its theme suffix, so both themes can be held at once. A picture that
    // could not be found is stored as null and not looked up again; drawRect then draws no pill
    // for it.
    static std::map<QString, ui::ImagePtr> pills;
    const QString key = dark ? name + QStringLiteral("-dark") : name;
    auto it = pills.find(key);
    if (it == pills.end()) {
        const ui::ImagePtr image = ui::Image::named(key);
        it = pills.emplace(key, image ? image->stretchable(12, 12) : image).first;
    }
    return it->second;
}

} // namespace

// The picture is chosen for the theme in force when the tab is made, whereas drawRect looks the
// theme up at each drawing.
std::shared_ptr<STWSharingTabBarItem> STWSharingTabBarItem::themedItem(const QString& imageName, const QString& title)
{
    return itemWithImage(ui::Image::named(themedName(imageName)), title);
}

// ---- a tab ----

ui::Font STWSharingTabBarItem::font()
{
    return ProximaNova::proximaNovaSemiboldFontWithSize(12);
}

std::shared_ptr<STWSharingTabBarItem> STWSharingTabBarItem::itemWithImage(const ui::ImagePtr& image, const QString& title)
{
    auto item = std::make_shared<STWSharingTabBarItem>();
    item->m_image = image;
    item->m_title = title;
    item->setAccessibilityLabel(title); // the title is drawn, not a label of its own
    item->setOpaque(false);
    item->setBackgroundColor(ui::Color::clear());
    item->setClipsToBounds(false);
    // The pill under the finger follows it in and out.
    std::weak_ptr<STWSharingTabBarItem> weak = item;
    // The tab is its own target, so the handler holds it weakly; a strong reference would keep the
    // tab alive through its own target list.
    item->addTarget(item.get(), QStringLiteral("redraw"),
                    ui::ControlEventTouchDown | ui::ControlEventTouchDragOutside | ui::ControlEventTouchDragExit,
                    [weak](ui::Control&, const ui::Event*) {
                        if (auto self = weak.lock())
                            self->setNeedsDisplay();
                    });
    return item;
}

// Adds up the pieces drawRect lays side by side, using the same font and insets. A change to one
// has to be made in the other, or the title will no longer fit its pill.
double STWSharingTabBarItem::contentWidth() const
{
    const double imageWidth = m_image ? m_image->size().width : 0;
    return 2 * horizontalInset + imageTextPadding + imageWidth + font().widthOfText(m_title);
}

void STWSharingTabBarItem::setHighlighted(bool highlighted)
{
    ui::Control::setHighlighted(highlighted);
    setNeedsDisplay();
}

void STWSharingTabBarItem::setSelected(bool selected)
{
    ui::Control::setSelected(selected);
    setNeedsDisplay();
}

void STWSharingTabBarItem::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    const bool dark = isDarkTextStyle();
    const ui::ImagePtr highlightedPill = themedPill(QStringLiteral("sharing-toolbar-highlighted"), dark);
    const ui::ImagePtr selectedPill = themedPill(QStringLiteral("sharing-toolbar-selected"), dark);
    // The shadow set next stays in force until restore, so saving the state keeps it from leaking
    // into later drawing.
    context.save();
    // The title is pressed into the strip: a light edge below it on the light strip, a dark one above on the dark.
    context.setShadow(ui::Size(0, dark ? -1 : 1), 0, dark ? ui::Color::white(0, 0.6) : ui::Color::white(1));
    const ui::Rect b = bounds();
    // A pressed tab shows the highlighted pill even when it is also selected. If that picture is
    // missing, a selected tab falls back to the selected pill.
    if (isHighlighted() && highlightedPill)
        context.drawImage(highlightedPill, b);
    else if (isSelected() && selectedPill)
        context.drawImage(selectedPill, b);
    const ui::Rect inset(b.origin.x + horizontalInset, b.origin.y + 4, b.width() - 2 * horizontalInset, b.height() - 8);
    double textX = inset.origin.x;
    if (m_image) {
        const ui::Size size = m_image->size();
        // Drawn at its own size from the top left of the inset area, not scaled to fit; the title
        // starts after it plus the padding.
        context.drawImage(m_image, ui::Rect(inset.origin.x, inset.origin.y, size.width, size.height));
        textX += imageTextPadding + size.width;
    }
    context.drawText(m_title, ui::Point(textX, inset.origin.y + 1), font(), dark ? ui::Color::white(0.86) : ui::Color::white(0.3));
    context.restore();
}

// ---- the bar ----

STWSharingTabBar::STWSharingTabBar(const ui::Rect& frame) : ui::View(frame) {}

void STWSharingTabBar::setUp()
{
    // The background doubles as the mark that setup is done, so a second call adds nothing.
    if (m_backgroundView)
        return;
    m_backgroundView = std::make_shared<ui::View>(bounds());
    const ui::ImagePtr strip = ui::Image::named(themedName(QStringLiteral("sharing-toolbar-bg")));
    const ui::ImagePtr caret = ui::Image::named(themedName(QStringLiteral("sharing-toolbar-caret")));
    m_leftImageView = std::make_shared<ui::ImageView>(strip ? strip->stretchable(0, 6) : strip);
    m_rightImageView = std::make_shared<ui::ImageView>(strip ? strip->stretchable(0, 6) : strip);
    m_caretImageView = std::make_shared<ui::ImageView>(caret ? caret->stretchable(0, 12) : caret);
    // The three image views must exist by now, because layoutSubviews uses them as soon as the
    // background is set.
    layoutSubviews();
    m_backgroundView->addSubview(m_leftImageView);
    m_backgroundView->addSubview(m_rightImageView);
    m_backgroundView->addSubview(m_caretImageView);
    addSubview(m_backgroundView);
}

// The selected index survives a change of items: the new tab at that position is marked without
// telling the delegate. If the new list is too short, no tab is marked here.
void STWSharingTabBar::setItems(const QList<STWSharingTabBarItemPtr>& items)
{
    for (const auto& old : m_items)
        old->removeFromSuperview();
    m_items = items;
    // The cached rectangles belong to the old tabs and must go before the layout at the end reads
    // them.
    m_tabRects.reset();
    // Needs the bar to be owned by a shared_ptr already, so this cannot be called from a
    // constructor.
    std::weak_ptr<STWSharingTabBar> weak = std::static_pointer_cast<STWSharingTabBar>(shared_from_this());
    for (const auto& item : m_items) {
        addSubview(item);
        item->addTarget(this, QStringLiteral("tappedTab"), ui::ControlEventTouchUpInside, [weak](ui::Control& sender, const ui::Event*) {
            if (auto self = weak.lock())
                self->tappedTab(static_cast<STWSharingTabBarItem&>(sender));
        });
    }
    if (m_selectedTabIndex < std::size_t(m_items.size()))
        m_items.at(qsizetype(m_selectedTabIndex))->setSelected(true);
    layoutSubviews();
}

std::optional<std::size_t> STWSharingTabBar::indexOfTab(const STWSharingTabBarItem& item) const
{
    // Compares addresses, so two tabs with the same title remain distinct.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).get() == &item)
            return std::size_t(i);
    }
    return std::nullopt;
}

void STWSharingTabBar::tappedTab(const STWSharingTabBarItem& item)
{
    selectTab(item);
}

void STWSharingTabBar::selectTab(const STWSharingTabBarItem& item)
{
    if (const auto index = indexOfTab(item))
        selectTabAtIndex(*index);
}

void STWSharingTabBar::selectTabAtIndex(std::size_t index)
{
    if (index >= std::size_t(m_items.size()))
        return;
    // Holds its own reference, so the tab outlives a delegate that replaces the items during the
    // call below.
    const STWSharingTabBarItemPtr item = m_items.at(qsizetype(index));
    if (index != m_selectedTabIndex) {
        // Stored before the layout, which reads it to place the caret, and before the delegate is
        // told. Tapping the current tab skips this block, so the delegate hears of changes only,
        // but the tab states below are still refreshed.
        m_selectedTabIndex = index;
        layoutSubviews();
        if (auto delegate = m_delegate.lock())
            delegate->tabBarDidSelectItem(*this, *item);
    }
    for (const auto& each : m_items)
        each->setSelected(false);
    item->setSelected(true);
    item->setHighlighted(false);
}

double STWSharingTabBar::contentWidth() const
{
    double width = 0;
    // Spacing goes between tabs: widths of 50, 60 and 70 give 180 plus two spacings. No tabs give
    // 0.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        width += widthOfTabBarItem(*m_items.at(i)) + (i > 0 ? intertabSpacing : 0);
    return width;
}

const QList<ui::Rect>& STWSharingTabBar::tabRects()
{
    if (!m_tabRects) {
        QList<ui::Rect> rects;
        double run = 0;
        for (const auto& item : m_items)
            run += widthOfTabBarItem(*item) + intertabSpacing;
        const ui::Rect f = frame();
        double x = (f.width() - run) / 2;
        const double y = (f.height() - kTabHeight) / 2 + 3;
        for (const auto& item : m_items) {
            const double width = widthOfTabBarItem(*item);
            // On whole screen pixels: the pill's stretched picture would show seams where its pieces meet.
            const double left = roundToScreenPixel(x);
            rects << ui::Rect(left, y, roundToScreenPixel(x + width) - left, kTabHeight);
            // Advances by the unrounded width, so rounding to pixels does not build up from tab to
            // tab.
            x += width + intertabSpacing;
        }
        m_tabRects = rects;
    }
    return *m_tabRects;
}

ui::Rect STWSharingTabBar::rectOfTabBarItem(const STWSharingTabBarItem& item)
{
    const auto index = indexOfTab(item);
    if (!index)
        return ui::Rect::null();
    return tabRects().value(qsizetype(*index), ui::Rect::null());
}

void STWSharingTabBar::setFrame(const ui::Rect& frame)
{
    ui::View::setFrame(frame);
    // The rectangles depend on the frame's width and height, so they are dropped before the layout
    // asks for them again.
    m_tabRects.reset();
    layoutSubviews();
}

void STWSharingTabBar::placeTabs()
{
    const QList<ui::Rect>& rects = tabRects();
    for (qsizetype i = 0; i < m_items.size() && i < rects.size(); ++i)
        m_items.at(i)->setFrame(rects.at(i));
}

// Gives the caret's left edge for a position that may lie between two tabs. With tabs at 20 (60
// wide) and 100 (80 wide) the centres are 50 and 140, so offset 0.25 centres the caret on 50 + 90
// * 0.25 = 72.5. Offsets outside the row stop at the first or last tab; no tabs give no value.
std::optional<double> STWSharingTabBar::caretLeftForOffset(double offset)
{
    const QList<ui::Rect>& rects = tabRects();
    if (rects.isEmpty())
        return std::nullopt;
    const double clamped = std::clamp(offset, 0.0, double(rects.size() - 1));
    const auto centre = [&](qsizetype k) {
        const ui::Rect& r = rects.at(std::clamp<qsizetype>(k, 0, rects.size() - 1));
        return r.origin.x + (r.width() - kCaretWidth) / 2;
    };
    const qsizetype i = qsizetype(std::floor(clamped));
    const double f = clamped - double(i);
    // Close enough to a tab to count as on it. The last tab ends here too, since its fraction is
    // 0.
    if (f < 0.01)
        return centre(i);
    return centre(i) + (centre(i + 1) - centre(i)) * f;
}

void STWSharingTabBar::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (!m_backgroundView)
        return;
    const double w = bounds().width();
    const double h = bounds().height();
    // Each strip is as wide as the bar, so it stays covered wherever the caret stands within it.
    // For a 320-point bar with the caret at 100, the background starts at -220, which brings the
    // caret piece to 100.
    m_leftImageView->setFrame(ui::Rect(0, 0, w, h));
    m_caretImageView->setFrame(ui::Rect(w, 0, kCaretWidth, h));
    m_rightImageView->setFrame(ui::Rect(w + kCaretWidth, 0, w, h));
    if (tabRects().isEmpty())
        return;
    placeTabs();
    // Follows the selected tab, so a layout pass undoes a shift made by moveCaretToOffset. There
    // is a value here because the empty case has returned above.
    const std::optional<double> caretX = caretLeftForOffset(double(m_selectedTabIndex));
    const double frameWidth = frame().width();
    ui::View::animate(0.3, 0, ui::AnimationCurveEaseOut, [&] {
        m_backgroundView->setFrame(ui::Rect(*caretX - frameWidth, 0, 2 * w + kCaretWidth, h));
    });
}

void STWSharingTabBar::moveCaretToOffset(double offset, bool animated)
{
    if (tabRects().isEmpty() || !m_backgroundView)
        return;
    placeTabs();
    const std::optional<double> caretX = caretLeftForOffset(offset);
    // Summed from the pieces as last laid out, which matches the two bar widths plus the caret set
    // in layoutSubviews.
    const double width = m_leftImageView->frame().width() + m_caretImageView->frame().width()
                         + m_rightImageView->frame().width();
    const double height = bounds().height();
    const double frameWidth = frame().width();
    // Without animation the same path runs with a duration of 0.
    ui::View::animate(animated ? 0.3 : 0, 0, ui::AnimationCurveEaseOut, [&] {
        m_backgroundView->setFrame(ui::Rect(roundToScreenPixel(*caretX - frameWidth), 0, width, height));
    });
}
