#pragma once
// The two-tab switcher of the share sheet: a light strip across the bottom band with a 17-point caret that
// stands centred under the selected tab and slides between tabs (following a pan as a fractional position),
// and the tabs themselves, each a picture and a title on a rounded pill while selected or under the finger. The
// strip, caret, pills and titles follow the theme the bar is made in (the dark theme's "-dark" pictures).
// The tabs are laid out centred as a run with `intertabSpacing` after each one (so one spacing more than
// between them), 25 points high, 3 points below the band's middle. Main thread only.
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class STWSharingTabBar;

class STWSharingTabBarItem : public ui::Control {
public:
    static std::shared_ptr<STWSharingTabBarItem> itemWithImage(const ui::ImagePtr& image, const QString& title);
    // A tab with the picture `imageName` of the current theme ("<imageName>-dark" in the dark theme).
    static std::shared_ptr<STWSharingTabBarItem> themedItem(const QString& imageName, const QString& title);

    ui::ImagePtr image() const { return m_image; }
    QString title() const { return m_title; }
    // 2 × `horizontalInset` + `imageTextPadding` + the picture's width + the title's width in `font`.
    double contentWidth() const;
    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;

    static constexpr double horizontalInset = 12;
    static constexpr double imageTextPadding = 6;
    static ui::Font font();

private:
    ui::ImagePtr m_image;
    QString m_title;
};

using STWSharingTabBarItemPtr = std::shared_ptr<STWSharingTabBarItem>;

class STWSharingTabBarDelegate {
public:
    virtual ~STWSharingTabBarDelegate() = default;
    virtual void tabBarDidSelectItem(STWSharingTabBar& tabBar, STWSharingTabBarItem& item) = 0;
};

class STWSharingTabBar : public ui::View {
public:
    explicit STWSharingTabBar(const ui::Rect& frame = ui::Rect());
    // Makes the strip, the caret and their holder; call once after making the bar.
    void setUp();

    const QList<STWSharingTabBarItemPtr>& items() const { return m_items; }
    // The old tabs leave the bar, the new ones join it (a tap selects one); the tab at the selected index is
    // selected.
    void setItems(const QList<STWSharingTabBarItemPtr>& items);
    std::size_t selectedTabIndex() const { return m_selectedTabIndex; }
    // Selects the tab at `index` (an index past the tabs is ignored): when it is another tab, the bar lays out
    // and the delegate hears of it; then only that tab shows selected.
    void selectTabAtIndex(std::size_t index);
    void selectTab(const STWSharingTabBarItem& item);
    void tappedTab(const STWSharingTabBarItem& item);
    // The position of `item` among the tabs; nothing for another control.
    std::optional<std::size_t> indexOfTab(const STWSharingTabBarItem& item) const;

    double widthOfTabBarItem(const STWSharingTabBarItem& item) const { return item.contentWidth(); }
    // The tabs' widths with `intertabSpacing` between neighbours.
    double contentWidth() const;
    // One rectangle per tab, made once until the tabs or the frame change.
    const QList<ui::Rect>& tabRects();
    // The tab's rectangle; the null rectangle for a control that is no tab of this bar.
    ui::Rect rectOfTabBarItem(const STWSharingTabBarItem& item);
    // Moves the caret under the tab position `offset` (fractional between two tabs), animated over 0.3 s.
    void moveCaretToOffset(double offset, bool animated);
    // Where the caret's left edge stands for the tab position `offset`, in the bar's coordinates; nothing
    // without tabs.
    std::optional<double> caretLeftForOffset(double offset);

    void setFrame(const ui::Rect& frame) override;
    void layoutSubviews() override;

    std::weak_ptr<STWSharingTabBarDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<STWSharingTabBarDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ui::View> backgroundView() const { return m_backgroundView; }
    std::shared_ptr<ui::ImageView> caretImageView() const { return m_caretImageView; }

    static constexpr double intertabSpacing = 20;
    static constexpr double kCaretWidth = 17;
    static constexpr double kTabHeight = 25;

private:
    void placeTabs();

    std::shared_ptr<ui::ImageView> m_leftImageView, m_caretImageView, m_rightImageView;
    std::size_t m_selectedTabIndex = 0;
    std::optional<QList<ui::Rect>> m_tabRects;
    std::shared_ptr<ui::View> m_backgroundView;
    std::weak_ptr<STWSharingTabBarDelegate> m_delegate;
    QList<STWSharingTabBarItemPtr> m_items;
};
