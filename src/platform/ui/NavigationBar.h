#pragma once
// Navigation items and the navigation bar.
//
// A navigation item says what the bar shows while its controller is on top: a title (or a title view in its
// place), a prompt line above it, items on the left and on the right, and the back item that the controller
// below offers (its `backBarButtonItem`'s title, else its title, else "Back" when the title is too long).
// The bar keeps a stack of items like the navigation controller's stack of controllers: the top item is shown,
// the one below it gives the back button. Setters with an `animated` flag cross-fade what changes.
//
// Layout on a phone or a tablet: 44 points high (74 with a prompt, which takes the top 30), items 5 points in
// from the ends and 5 apart, centred vertically in the 44 points; the back button sits where the left items go
// (left items replace it unless they are meant to supplement it); the title is centred on the bar, moved into
// the free space between the left and right items when it would overlap them, and truncated when even that
// space is too small. A tap on the back button asks the delegate whether to pop (the navigation controller
// pops its top controller and answers NO), else pops the top item itself.
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"

#include <QString>

#include <memory>
#include <vector>

namespace ui {

class NavigationBar;

class NavigationItem : public std::enable_shared_from_this<NavigationItem> {
public:
    explicit NavigationItem(const QString& title = QString());
    virtual ~NavigationItem();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // Shown in place of the title, centred, at its own size (narrowed to the free space).
    ViewPtr titleView() const { return m_titleView; }
    void setTitleView(const ViewPtr& view);
    // A line above the title; a bar whose top item has one is 74 points high.
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& prompt);

    // The back button the bar shows when this item is just below the top one; its title is used (its action
    // is not: the back button pops).
    BarButtonItemPtr backBarButtonItem() const { return m_backItem; }
    void setBackBarButtonItem(const BarButtonItemPtr& item);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);

    const std::vector<BarButtonItemPtr>& leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(const std::vector<BarButtonItemPtr>& items, bool animated = false);
    BarButtonItemPtr leftBarButtonItem() const { return m_left.empty() ? nullptr : m_left.front(); }
    void setLeftBarButtonItem(const BarButtonItemPtr& item, bool animated = false);
    // Right items are laid out from the right end inwards: the first is the rightmost.
    const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(const std::vector<BarButtonItemPtr>& items, bool animated = false);
    BarButtonItemPtr rightBarButtonItem() const { return m_right.empty() ? nullptr : m_right.front(); }
    void setRightBarButtonItem(const BarButtonItemPtr& item, bool animated = false);
    // Whether the left items come after the back button instead of replacing it.
    bool leftItemsSupplementBackButton() const { return m_supplementBack; }
    void setLeftItemsSupplementBackButton(bool on);

private:
    friend class NavigationBar;
    void changed(bool animated);

    QString m_title, m_prompt;
    ViewPtr m_titleView;
    BarButtonItemPtr m_backItem;
    bool m_hidesBackButton = false, m_supplementBack = false;
    std::vector<BarButtonItemPtr> m_left, m_right;
    std::weak_ptr<NavigationBar> m_bar; // the bar that shows this item
    // Made by the bar: the title label shown for this item, and the back button shown for the item above it.
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Button> m_backButton;
};

using NavigationItemPtr = std::shared_ptr<NavigationItem>;

class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    // Asked before the back button pops `item`; NO keeps it (a navigation controller pops its controller
    // instead, which sets the bar's items).
    virtual bool navigationBarShouldPopItem(NavigationBar*, NavigationItem* item)
    {
        (void)item;
        return true;
    }
    virtual void navigationBarDidPopItem(NavigationBar*, NavigationItem* item) { (void)item; }
};

class NavigationBar : public BarView {
public:
    explicit NavigationBar(const Rect& frame = Rect());
    ~NavigationBar() override;

    const std::vector<NavigationItemPtr>& items() const { return m_items; }
    void setItems(const std::vector<NavigationItemPtr>& items, bool animated = false);
    void pushNavigationItem(const NavigationItemPtr& item, bool animated);
    NavigationItemPtr popNavigationItemAnimated(bool animated);
    NavigationItemPtr topItem() const { return m_items.empty() ? nullptr : m_items.back(); }
    NavigationItemPtr backItem() const { return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2]; }
    // The top item's title.
    QString title() const;

    std::shared_ptr<NavigationBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<NavigationBarDelegate>& d) { m_delegate = d; }

    // What shows now (for callers and tests): the back button (null when none shows), the title label (null
    // when a title view replaces it or there is no top item), and an item's frame in the bar's coordinates
    // (empty when it does not show).
    std::shared_ptr<Button> backButton() const;
    std::shared_ptr<Label> titleLabel() const;
    Rect frameForItem(const BarButtonItem* item);
    // The back button's title for the current items ("" when none shows).
    QString backButtonTitle() const;
    // Taps the back button from code.
    void goBack();

    static constexpr double kHeight = 44;
    static constexpr double kPromptHeight = 30;
    static constexpr double kEdgeMargin = 5;
    static constexpr double kItemSpacing = 5;
    static constexpr double kFadeDuration = 0.2;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    QString className() const override { return QStringLiteral("NavigationBar"); }

protected:
    void barAppearanceChanged() override;

private:
    friend class NavigationItem;
    void itemChanged(NavigationItem* item, bool animated);
    // Shows the top item's views, cross-fading from those shown before when animated.
    void reload(bool animated);
    std::vector<ViewPtr> viewsFor(const NavigationItemPtr& top);
    bool showsBackButton() const;
    Color itemTint() const;
    Color titleColour() const;

    std::vector<NavigationItemPtr> m_items;
    std::vector<ViewPtr> m_shown;
    std::weak_ptr<NavigationBarDelegate> m_delegate;
};

} // namespace ui
