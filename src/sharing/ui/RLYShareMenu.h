#pragma once
// The full list of the sharers that can share one item, in the sections Popular, Actions, Services and Apps
// (the lists of "RLYSharers.plist"); choosing a row starts that sharer with the item and hides the menu. In edit
// mode every row, hidden ones included, carries a switch that hides or shows its sharer; the hidden sharers are
// stored on Done in the user default "RLYExcluded" (sharer id -> "1"). The top toolbar holds Close, the title
// and Edit (Done while editing). Closing without a choice posts "RLYDidCancel" with the menu as object, once.
// The sharing helper presents it. Main thread only.
#include "data/services/RLYItem.h"
#include "screens/STWTableViewCell.h"
#include "screens/STWTableViewController.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class STWSwitch;

class RLYShareMenu : public STWTableViewController {
public:
    // The application passes the grouped style.
    explicit RLYShareMenu(ui::TableViewStyle style = ui::TableViewStyle::Grouped);
    ~RLYShareMenu() override;

    void load() override;
    ui::TableViewStyle tableViewStyle() const override { return m_style; }

    std::shared_ptr<RLYItem> item() const { return m_item; }
    // Keeps the item and rebuilds the rows (they depend on its share type) without animation.
    void setItem(const std::shared_ptr<RLYItem>& item);
    // The four sections from the sharer list and the exclusions; with animation the rows that the mode hides
    // or shows fade out or in.
    virtual void rebuildTableDataAnimated(bool animated);
    // The rows of one list: its registered sharers that can share and take the item's share type, each
    // {"className", "name"}.
    QVariantList section(const QString& key) const;
    // The row at a position; empty when there is none.
    QVariantMap rowDataAtIndexPath(const ui::IndexPath& indexPath) const;
    const QList<QVariantList>& tableData() const { return m_tableData; }
    const QVariantMap& exclusions() const { return m_exclusions; }
    bool isEditingSharers() const;

    // Edit mode: every row with its switch; the right item becomes Done.
    void edit();
    // Stores the exclusions, leaves edit mode (the hidden rows fade out) and puts Edit back.
    void save();
    // Closes without a choice: posts "RLYDidCancel" and hides the menu.
    void cancel();

    // "close" cancels, "edit" and "done" enter and leave edit mode.
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString& value) override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }

    int numberOfSectionsInTableView(ui::TableView* tableView) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    std::optional<ui::TableViewCellEditingStyle> editingStyleForRowAtIndexPath(ui::TableView* tableView,
                                                                               const ui::IndexPath& indexPath) override;

    // Shows a new menu for the item through the sharing helper. `answer` (optional) runs once: true when the
    // share of this item that the menu started finished, false when it failed or was cancelled, when the menu
    // closed without a choice. The rectangle of the control that was tapped is where a pop-up would point; the
    // menu itself is a sheet. False, with no answer, when there is nothing to show.
    static bool showForItem(const std::shared_ptr<RLYItem>& item, const ui::Rect& from,
                            std::function<void(bool sent)> answer);
    // Runs `answer` once with the outcome of the share holding `item` (a sharer of that very item, or a choice
    // screen of it closing without a choice); other shares' outcomes are not this one's.
    static void answerWithOutcomeOf(const std::shared_ptr<RLYItem>& item, std::function<void(bool sent)> answer);
    // The item of a live choice screen (a menu or an action sheet) by its identity, or null.
    static std::shared_ptr<RLYItem> itemOfChoiceScreen(const void* identity);
    static void registerChoiceScreen(const void* identity, std::function<std::shared_ptr<RLYItem>()> item);
    static void unregisterChoiceScreen(const void* identity);

    // The generic icon of a sharer without art of its own.
    static constexpr char kGenericIconName[] = "ShareServices_Generic";
    // The alpha mask of a sharer's image (the fallback image when it has none), made once per image name.
    static ui::ImagePtr sharerIconMask(const QString& imageName, const QString& fallbackName);

protected:
    // A menu embedded in another screen: that screen's toolbar stands in for the menu's own, which stays hidden,
    // and the screen, not the menu, reports its departure.
    virtual bool isEmbedded() const { return false; }
    QList<QVariantList>& tableDataForChange() { return m_tableData; }

private:
    void installToolbarItems();
    void cancelledWithoutChoice();

    ui::TableViewStyle m_style;
    std::shared_ptr<RLYItem> m_item;
    QList<QVariantList> m_tableData;
    QVariantMap m_exclusions;
    bool m_chose = false, m_cancelled = false;
};

// The application's menu.
class RLYCustomShareMenu : public RLYShareMenu {
public:
    using RLYShareMenu::RLYShareMenu;
};

// A row of the menu: the sharer's icon and title (10 points further right than the standard layout puts it),
// the caret, and in edit mode a switch that follows the row's selection (it takes no touches itself).
class RLYCustomShareMenuCell : public STWTableViewCell {
public:
    using STWTableViewCell::STWTableViewCell;
    void setup() override;
    void updateStyle() override;
    void setEditing(bool editing, bool animated) override;
    void layoutSubviews() override;
    std::shared_ptr<STWSwitch> toggle() const { return m_toggle; }
    // The sharer's icon mask, filled with the detail text colour of the theme.
    void setIconMask(const ui::ImagePtr& mask);
    QString className() const override { return QStringLiteral("RLYCustomShareMenuCell"); }

private:
    void updateIcon();

    std::shared_ptr<STWSwitch> m_toggle;
    ui::ImagePtr m_iconMask;
};
