/*
 * Builds a bar's views from a stack of navigation items, where the last item is shown and the one
 * below it supplies the back button. A change to the stack goes through setItems, and a change to
 * one item reaches the bar through the item's weak link. Both end in reload, where viewsFor
 * collects the top item's views and replaceBarViews swaps them for the old ones. Title labels and
 * back buttons are cached on the items, so their text and colours are refreshed on reuse.
 * layoutSubviews then places the views, working inwards from both ends and fitting the title last.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kNavButtonHeight = 30;
constexpr double kArrowDepth = 9; // how far the back button's point reaches out to the left

// The back button: a bordered button whose left end is an arrow head pointing back.
class BackButton : public Button {
public:
    BackButton()
    {
        // The left inset is the 9 points of the arrow head plus 5, so the title starts 14 points
        // in, clear of the slanted edges.
        setContentEdgeInsets(EdgeInsets(0, kArrowDepth + 5, 0, 8));
        titleLabel()->setFont(Font::systemFont(15));
        titleLabel()->setLineBreakMode(LineBreakMode::TruncateTail);
    }
    void setTint(const Color& tint)
    {
        m_tint = tint;
        setTitleColor(tint, ControlStateNormal);
        setTitleColor(tint.withAlpha(0.3), ControlStateHighlighted);
        setNeedsDisplay();
    }
    void setHighlighted(bool h) override
    {
        // drawRect fills the shape only while the button is highlighted, so a change of state has
        // to repaint it.
        Button::setHighlighted(h);
        setNeedsDisplay();
    }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override
    {
        Button::drawRect(ctx, rect);
        // A one-point stroke reaches half a point to each side of its path; the inset keeps that
        // outer half inside the bounds.
        const Rect b = bounds().insetBy(0.5, 0.5);
        const double r = 5;
        Path p;
        // The path starts at the arrow's tip, runs along the top, round the two right corners and
        // back along the bottom; close() adds the lower slanted edge. In a button 30 points high
        // the tip is at y = 15.
        p.moveTo(Point(b.minX(), b.midY()));
        p.lineTo(Point(b.minX() + kArrowDepth, b.minY()));
        p.lineTo(Point(b.maxX() - r, b.minY()));
        p.addArc(Point(b.maxX() - r, b.minY() + r), r, -M_PI / 2, 0, true);
        p.lineTo(Point(b.maxX(), b.maxY() - r));
        p.addArc(Point(b.maxX() - r, b.maxY() - r), r, 0, M_PI / 2, true);
        p.lineTo(Point(b.minX() + kArrowDepth, b.maxY()));
        p.close();
        if (isHighlighted()) {
            ctx.setFillColor(m_tint.withAlpha(0.15));
            ctx.fillPath(p);
        }
        ctx.setStrokeColor(m_tint.withAlpha(0.6));
        ctx.setLineWidth(1);
        ctx.strokePath(p);
    }
    QString className() const override { return QStringLiteral("NavigationBackButton"); }

private:
    Color m_tint = Color::rgb255(0, 122, 255);
};

} // namespace

// ---- NavigationItem -----------------------------------------------------------------------------------------------

NavigationItem::NavigationItem(const QString& title) : m_title(title) {}

NavigationItem::~NavigationItem() = default;

void NavigationItem::changed(bool animated)
{
    // An item that is in no bar, or whose bar is gone, just keeps the new value; a bar picks it up
    // when it next builds its views.
    if (auto bar = m_bar.lock())
        bar->itemChanged(this, animated);
}

void NavigationItem::setTitle(const QString& title)
{
    // An equal title returns early and saves a reload. The setters below have no such check and
    // report each call as a change.
    if (title == m_title)
        return;
    m_title = title;
    changed(false);
}

void NavigationItem::setTitleView(const ViewPtr& view)
{
    m_titleView = view;
    changed(false);
}

void NavigationItem::setPrompt(const QString& prompt)
{
    m_prompt = prompt;
    changed(false);
}

void NavigationItem::setBackBarButtonItem(const BarButtonItemPtr& item)
{
    m_backItem = item;
    changed(false);
}

void NavigationItem::setHidesBackButton(bool hides, bool animated)
{
    m_hidesBackButton = hides;
    changed(animated);
}

void NavigationItem::setLeftBarButtonItems(const std::vector<BarButtonItemPtr>& items, bool animated)
{
    m_left.clear();
    // Nulls are dropped here because the tint and layout loops dereference each entry without a
    // test.
    for (auto& i : items)
        if (i)
            m_left.push_back(i);
    changed(animated);
}

void NavigationItem::setLeftBarButtonItem(const BarButtonItemPtr& item, bool animated)
{
    // A null item becomes an empty list, which clears the left side and so lets the back button
    // show again if nothing else hides it.
    setLeftBarButtonItems(item ? std::vector<BarButtonItemPtr>{item} : std::vector<BarButtonItemPtr>{}, animated);
}

void NavigationItem::setRightBarButtonItems(const std::vector<BarButtonItemPtr>& items, bool animated)
{
    m_right.clear();
    for (auto& i : items)
        if (i)
            m_right.push_back(i);
    changed(animated);
}

void NavigationItem::setRightBarButtonItem(const BarButtonItemPtr& item, bool animated)
{
    setRightBarButtonItems(item ? std::vector<BarButtonItemPtr>{item} : std::vector<BarButtonItemPtr>{}, animated);
}

void NavigationItem::setLeftItemsSupplementBackButton(bool on)
{
    m_supplementBack = on;
    changed(false);
}

// ---- NavigationBar ------------------------------------------------------------------------------------------------

NavigationBar::NavigationBar(const Rect& frame)
    : BarView(frame.isEmpty() ? Rect(frame.origin, Size(320, kHeight)) : frame)
{
    // An empty frame has already been replaced by one of 320 by 44 points at the same origin. The
    // bar paints its background in drawRect, so the view's own colour stays clear.
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

NavigationBar::~NavigationBar() = default;

QString NavigationBar::title() const
{
    auto top = topItem();
    return top ? top->title() : QString();
}

void NavigationBar::setItems(const std::vector<NavigationItemPtr>& items, bool animated)
{
    // Nulls and repeats are dropped and the first occurrence stays: {A, null, B, A} becomes {A,
    // B}, which makes B the top item.
    std::vector<NavigationItemPtr> next;
    for (auto& i : items)
        if (i && std::find(next.begin(), next.end(), i) == next.end())
            next.push_back(i);
    // This must be measured before m_items changes, since sizeThatFits looks at the current top
    // item's prompt.
    const double oldHeight = sizeThatFits(bounds().size).height;
    m_items = next;
    std::weak_ptr<NavigationBar> self = sharedAs<NavigationBar>();
    // The bar owns its items, so their link back is weak; a strong one would make a cycle that
    // frees neither.
    for (auto& i : m_items)
        i->m_bar = self;
    reload(animated);
    if (sizeThatFits(bounds().size).height != oldHeight)
        if (auto s = superview())
            s->setNeedsLayout(); // a prompt came or went
}

void NavigationBar::pushNavigationItem(const NavigationItemPtr& item, bool animated)
{
    if (!item || std::find(m_items.begin(), m_items.end(), item) != m_items.end())
        return;
    // The edit is made on a copy, so that setItems still finds the old stack when it measures the
    // old height.
    auto next = m_items;
    next.push_back(item);
    setItems(next, animated);
}

NavigationItemPtr NavigationBar::popNavigationItemAnimated(bool animated)
{
    if (m_items.empty())
        return nullptr;
    // This reference keeps the item alive once it has left the stack, for the raw pointer given to
    // the delegate and for the caller. The last item can be popped too, unlike in goBack.
    auto popped = m_items.back();
    auto next = m_items;
    next.pop_back();
    setItems(next, animated);
    if (auto d = delegate())
        d->navigationBarDidPopItem(this, popped.get());
    return popped;
}

Color NavigationBar::itemTint() const
{
    // A clear tint counts as none chosen; the colour then follows whether the bar is dark.
    if (!tintColor().isClear())
        return tintColor();
    return isDark() ? Color::whiteColor() : Color::rgb255(0, 122, 255);
}

Color NavigationBar::titleColour() const
{
    return isDark() ? Color::whiteColor() : Color::white(0.1);
}

void NavigationBar::barAppearanceChanged()
{
    // The whole stack is recoloured, not just the top item, because covered items keep their
    // cached views. Labels and buttons not made yet are skipped and get their colours in viewsFor.
    for (auto& item : m_items) {
        for (auto* list : {&item->m_left, &item->m_right})
            for (auto& b : *list)
                b->setBarTint(tintColor(), isDark());
        if (item->m_titleLabel)
            item->m_titleLabel->setTextColor(titleColour());
        if (item->m_backButton)
            static_cast<BackButton&>(*item->m_backButton).setTint(itemTint());
    }
    setNeedsLayout();
}

bool NavigationBar::showsBackButton() const
{
    // A stack of one item has nothing to go back to. Left items push the button out unless they
    // are set to supplement it.
    auto top = topItem();
    if (!top || !backItem() || top->m_hidesBackButton)
        return false;
    return top->m_left.empty() || top->m_supplementBack;
}

QString NavigationBar::backButtonTitle() const
{
    if (!showsBackButton())
        return QString();
    auto back = backItem();
    // A title on the back item wins whatever its width; the limit below applies only to the item's
    // own title. On a 320 point bar that limit is about 106.7 points, measured in the font size
    // that BackButton uses.
    if (back->m_backItem && !back->m_backItem->title().isEmpty())
        return back->m_backItem->title();
    // A title that would take more than a third of the bar reads "Back".
    const QString title = back->m_title;
    const double width = Font::systemFont(15).widthOfText(title);
    if (title.isEmpty() || width > bounds().width() / 3)
        return QStringLiteral("Back");
    return title;
}

std::shared_ptr<Button> NavigationBar::backButton() const
{
    // The button stays cached on its item while it is not shown, so the cached pointer alone does
    // not tell whether it is visible.
    if (!showsBackButton())
        return nullptr;
    return backItem()->m_backButton;
}

std::shared_ptr<Label> NavigationBar::titleLabel() const
{
    auto top = topItem();
    if (!top || top->m_titleView)
        return nullptr;
    return top->m_titleLabel;
}

void NavigationBar::goBack()
{
    auto top = topItem();
    if (!top || !backItem())
        return;
    // The delegate may drop the last outside reference to the bar while it answers; this one keeps
    // the bar alive until the pop below is done.
    auto keep = sharedAs<NavigationBar>();
    if (auto d = delegate())
        if (!d->navigationBarShouldPopItem(this, top.get()))
            return;
    popNavigationItemAnimated(true);
}

std::vector<ViewPtr> NavigationBar::viewsFor(const NavigationItemPtr& top)
{
    std::vector<ViewPtr> views;
    if (!top)
        return views;
    if (showsBackButton()) {
        auto back = backItem();
        // The button is cached on the item below the top one, so each level has its own button
        // object and returning to a level reuses it.
        if (!back->m_backButton) {
            auto button = std::make_shared<BackButton>();
            // The bar owns the item, the item owns the button and the button holds this handler,
            // so capturing the bar strongly would close a cycle.
            std::weak_ptr<NavigationBar> weak = sharedAs<NavigationBar>();
            button->addTarget(this, QStringLiteral("goBack"), ControlEventTouchUpInside,
                              [weak](Control&, const Event*) {
                                  if (auto bar = weak.lock())
                                      bar->goBack();
                              });
            back->m_backButton = button;
        }
        auto& button = static_cast<BackButton&>(*back->m_backButton);
        // Tint, title and width are set again on each pass, since a cached button may date from
        // another title, colour or bar width.
        button.setTint(itemTint());
        button.setTitle(backButtonTitle(), ControlStateNormal);
        button.setAccessibilityLabel(backButtonTitle());
        // The width is rounded up and capped at half the bar: on a 320 point bar, 180.2 becomes
        // 181 and then 160. The origin is left for layoutSubviews.
        Size s = button.sizeThatFits(Size());
        button.setFrame(Rect(button.frame().origin, Size(std::min(std::ceil(s.width), bounds().width() / 2),
                                                         kNavButtonHeight)));
        views.push_back(back->m_backButton);
    }
    for (auto* list : {&top->m_left, &top->m_right})
        for (auto& item : *list) {
            item->setBarTint(tintColor(), isDark());
            if (ViewPtr v = item->view())
                views.push_back(v);
        }
    if (top->m_titleView) {
        views.push_back(top->m_titleView);
    } else {
        if (!top->m_titleLabel) {
            top->m_titleLabel = std::make_shared<Label>();
            top->m_titleLabel->setFont(Font::boldSystemFont(17));
            top->m_titleLabel->setTextAlignment(TextAlignment::Center);
            top->m_titleLabel->setLineBreakMode(LineBreakMode::TruncateTail);
            top->m_titleLabel->setBackgroundColor(Color::clear());
            top->m_titleLabel->setOpaque(false);
            top->m_titleLabel->setUserInteractionEnabled(false);
        }
        top->m_titleLabel->setText(top->m_title);
        top->m_titleLabel->setTextColor(titleColour());
        views.push_back(top->m_titleLabel);
    }
    return views;
}

void NavigationBar::reload(bool animated)
{
    // The old list is copied before m_shown is overwritten, because the swap needs both.
    std::vector<ViewPtr> previous = m_shown;
    m_shown = viewsFor(topItem());
    // The test reads m_shown when it is called and not a captured list, so after a further reload
    // it answers for the newest set of views.
    replaceBarViews(*this, previous, m_shown, animated, kFadeDuration, [](View& bar, const ViewPtr& v) {
        auto& shown = static_cast<NavigationBar&>(bar).m_shown;
        return std::find(shown.begin(), shown.end(), v) != shown.end();
    });
    setNeedsDisplay(); // the prompt
}

void NavigationBar::itemChanged(NavigationItem* item, bool animated)
{
    auto top = topItem(), back = backItem();
    // Only the top item and the one below it affect what is seen; a change deeper in the stack
    // waits until the item moves up.
    if (item != top.get() && item != back.get())
        return;
    // The item has already changed by now, so sizeThatFits would give the new height; the bar's
    // actual height stands in for the old one.
    const double oldHeight = bounds().height();
    reload(animated);
    if (sizeThatFits(bounds().size).height != oldHeight)
        if (auto s = superview())
            s->setNeedsLayout();
}

Size NavigationBar::sizeThatFits(Size size) const
{
    // Only the top item's prompt counts, giving 44 or 74 points. The height passed in is ignored,
    // and a width of zero or less means the current width.
    auto top = topItem();
    const bool prompt = top && !top->m_prompt.isEmpty();
    return Size(size.width > 0 ? size.width : bounds().width(), kHeight + (prompt ? kPromptHeight : 0));
}

void NavigationBar::layoutSubviews()
{
    const Rect b = bounds();
    auto top = topItem();
    if (!top)
        return;
    // The items' row is the bottom 44 points (a prompt takes what is above).
    const double rowTop = b.maxY() - kHeight;
    auto place = [&](const ViewPtr& v, double x) {
        Size s = v->frame().size;
        // A view 30 points high sits (44 - 30) / 2 = 7 points below the top of the row.
        v->setFrame(Rect(std::round(x), std::round(rowTop + (kHeight - s.height) / 2), s.width, s.height));
    };
    double left = b.minX() + kEdgeMargin;
    if (auto back = backButton()) {
        place(back, left);
        left += back->frame().width() + kItemSpacing;
    }
    if (top->m_supplementBack || !backButton())
        for (auto& item : top->m_left) {
            // A flexible space takes no room here, while a fixed one moves the position by its own
            // width without the usual gap.
            if (item->isFlexibleSpace())
                continue;
            if (item->isFixedSpace()) {
                left += item->width();
                continue;
            }
            if (ViewPtr v = item->view()) {
                place(v, left);
                left += v->frame().width() + kItemSpacing;
            }
        }
    double right = b.maxX() - kEdgeMargin;
    // The width comes off before the view is placed. On a 320 point bar a first item 40 wide goes
    // to 315 - 40 = 275, and the next one ends at 270.
    for (auto& item : top->m_right) {
        if (item->isFlexibleSpace())
            continue;
        if (item->isFixedSpace()) {
            right -= item->width();
            continue;
        }
        if (ViewPtr v = item->view()) {
            right -= v->frame().width();
            place(v, right);
            right -= kItemSpacing;
        }
    }
    // The title: centred on the bar, moved into the free space when it would overlap the items, narrowed to
    // that space when it does not fit.
    const double freeLeft = left == b.minX() + kEdgeMargin ? left : left + kItemSpacing;
    // A side without items keeps the plain edge margin. Otherwise a second gap is added: with that
    // one 40 point item, right is 270 and the title must end by 265.
    const double freeRight = right == b.maxX() - kEdgeMargin ? right : right - kItemSpacing;
    ViewPtr titleView = top->m_titleView ? top->m_titleView : ViewPtr(top->m_titleLabel);
    if (!titleView)
        return;
    // A title view keeps the size it already has, while the label is asked how much its text
    // needs.
    Size want = top->m_titleView ? titleView->frame().size : titleView->sizeThatFits(Size(b.width(), kHeight));
    if (!top->m_titleView)
        want.height = std::ceil(want.height);
    titleView->setFrame(barTitleFrame(b, freeLeft, freeRight, want, rowTop, kHeight));
}

Rect NavigationBar::frameForItem(const BarButtonItem* item)
{
    // Pending layout runs first, so the frame returned matches the current items.
    layoutIfNeeded();
    auto top = topItem();
    if (!top)
        return Rect();
    // Spaces do not match, and a view that sits in another superview counts as not shown; both
    // give an empty rectangle.
    for (auto* list : {&top->m_left, &top->m_right})
        for (auto& i : *list)
            if (i.get() == item && !i->isSpace())
                if (ViewPtr v = i->view(); v && v->superview().get() == this)
                    return v->frame();
    return Rect();
}

void NavigationBar::drawRect(GraphicsContext& ctx, const Rect& rect)
{
    (void)rect;
    const Rect b = bounds();
    drawBarBackground(ctx, false);
    auto top = topItem();
    if (top && !top->m_prompt.isEmpty()) {
        const Font font = Font::systemFont(13);
        const double h = font.lineHeight();
        const Color colour = isDark() ? Color::white(0.8) : Color::white(0.3);
        // The prompt sits 4 points below the middle of its 30 point band: with a line height of 16
        // it starts 11 points down. The width is kept from going negative on a bar narrower than
        // the two margins.
        ctx.drawText(top->m_prompt, Rect(b.minX() + kEdgeMargin, b.minY() + (kPromptHeight - h) / 2 + 4,
                                         std::max(0.0, b.width() - 2 * kEdgeMargin), h),
                     font, colour, TextAlignment::Center, LineBreakMode::TruncateTail, 1);
    }
}

} // namespace ui
