#pragma once
// A table screen (made like every screen: MGNViewController::make<T>()): a scroll-view screen whose scroll view
// is a table of which the screen is delegate and data source, inside the container view, below the top toolbar
// (which shows the colour band). It themes the table (background, indicators) and its top toolbar and re-themes
// them while on screen, tells the system's own cells which screen shows them and whether they are the first or
// last row of their section, and gives titled sections the themed header view. The rows are the subclasses'.
// Main thread only.
#include "platform/ui/TableView.h"
#include "screens/STWScrollViewController.h"

#include <memory>

class STWTableViewController : public STWScrollViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
public:
    STWTableViewController();
    ~STWTableViewController() override;

    // 0 plain (the default) or 1 grouped.
    virtual ui::TableViewStyle tableViewStyle() const { return ui::TableViewStyle::Plain; }
    std::shared_ptr<ui::TableView> tableView() const { return m_tableView; }
    void setTableView(const std::shared_ptr<ui::TableView>& t) { m_tableView = t; }

    // The container and the table in it (overridable).
    void loadScrollView() override;
    // The base's toolbars; the top one shows the colour band.
    void loadToolbars() override;
    void viewDidLoad() override;

    // The theme of the table and its top toolbar; visible cells re-style on the next turn.
    virtual void updateStyle();
    // A screen loads its rows here (nothing by default).
    virtual void refetchData() {}
    void reloadData();

    // While visible, the screen also follows the theme.
    void addActiveViewNotifications() override;
    void removeActiveViewNotifications() override;

    // A titled section gets a 27-point STWTableHeaderView.
    ui::ViewPtr viewForHeaderInSection(ui::TableView* tableView, int section) override;
    // The screen on the system's cells, first and last on their drawn backgrounds.
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;

    static constexpr double kHeaderHeight = 27;

private:
    std::shared_ptr<ui::TableView> m_tableView;
};
