#pragma once
// A toolbar: a bar of bar button items laid out left to right. Items are 12 points in from the ends and 10
// points apart; a fixed space adds its width (negative widths pull neighbours together, so a space of -10 makes
// two items touch), flexible spaces share what is left equally, and item views are centred vertically. The
// background is drawn by `drawRect`, which subclasses replace (a transparent toolbar draws nothing; an
// owner-drawn one asks its owner). Setting items animated cross-fades the old and new item views.
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

#include <vector>

namespace ui {

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

// What toolbars and navigation bars share: the bar style, translucency, the items' tint and the bar's own
// colour, and how the background is drawn.
class BarView : public View {
public:
    using View::View;

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    // A translucent bar lets what is below show through (a navigation controller lays its content under it).
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    // The items' colour; clear means the style's (blue on the default bar, white on a black one).
    const Color& tintColor() const { return m_tint; }
    void setTintColor(const Color& c);
    // The bar's own colour; clear means the style's.
    const Color& barTintColor() const { return m_barTint; }
    void setBarTintColor(const Color& c);

protected:
    // The style or the tint changed: the items take it.
    virtual void barAppearanceChanged() {}
    bool isDark() const { return m_barStyle != BarStyle::Default; }
    // The background in the bounds: the style's light gradient or dark fill (or the bar tint when set),
    // somewhat see-through when translucent, with a hairline along the edge next to the content (the top edge
    // of a toolbar, the bottom edge of a navigation bar).
    void drawBarBackground(GraphicsContext& context, bool hairlineAtTop);

private:
    BarStyle m_barStyle = BarStyle::Default;
    bool m_translucent = false;
    Color m_tint, m_barTint;
};

// Puts `next` in `bar` in place of `previous`: views only in `previous` leave, views only in `next` are added;
// animated, they fade out and in over `duration`. A leaving view for which `stillShown` answers YES when the
// fade ends (it came back meanwhile) stays.
void replaceBarViews(View& bar, const std::vector<ViewPtr>& previous, const std::vector<ViewPtr>& next,
                     bool animated, double duration, std::function<bool(View& bar, const ViewPtr& view)> stillShown);

// Where a bar's title of size `want` goes in the row from `rowTop`, `rowHeight` high: centred on the bar's
// `bounds`, moved into the free space between `freeLeft` and `freeRight` when it would overlap the items there,
// narrowed to that space when it does not fit; on whole points.
Rect barTitleFrame(const Rect& bounds, double freeLeft, double freeRight, Size want, double rowTop, double rowHeight);

class Toolbar : public BarView {
public:
    explicit Toolbar(const Rect& frame = Rect());
    ~Toolbar() override;

    const std::vector<BarButtonItemPtr>& items() const { return m_items; }
    void setItems(const std::vector<BarButtonItemPtr>& items) { setItems(items, false); }
    virtual void setItems(const std::vector<BarButtonItemPtr>& items, bool animated);

    // The frame the item's view takes (in the toolbar's coordinates), or an empty rect for spaces and items
    // not in the bar.
    Rect frameForItem(const BarButtonItem* item);

    // An item of the bar whose view is a title: centred on the bar as a navigation bar's title is, whatever
    // stands on either side of it (see barTitleFrame), rather than where the spaces put it. None: every item
    // goes where the spaces put it.
    BarButtonItemPtr titleItem() const { return m_titleItem; }
    void setTitleItem(BarButtonItemPtr item);
    // The hairline runs along the top edge (a toolbar under the content), or along the bottom edge for a bar
    // across the top of the content, as a navigation bar's does.
    bool hairlineAtTop() const { return m_hairlineAtTop; }
    void setHairlineAtTop(bool atTop);

    static constexpr double kEdgeMargin = 12;
    static constexpr double kItemSpacing = 10;
    static constexpr double kFadeDuration = 0.2;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    QString className() const override { return QStringLiteral("Toolbar"); }

protected:
    void barAppearanceChanged() override;

private:
    void layoutTitleItem();

    std::vector<BarButtonItemPtr> m_items;
    std::vector<ViewPtr> m_itemViews;
    BarButtonItemPtr m_titleItem;
    bool m_hairlineAtTop = true;
};

} // namespace ui
