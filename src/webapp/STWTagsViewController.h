#pragma once
// The tag filter of the list: "All Items", "All Untagged Items" and every tag of the local list. Choosing a row
// tells the list page ("queue") which tag to show, through a page notification "app.childPageWillClose"
// {"tags": [value]}, and closes the screen. On phones it has its own Close item; in a popover it fits the
// popover to its rows.
#include "screens/STWTableViewController.h"

#include <QStringList>

#include <optional>

class STWEmptyCollectionFooterView;

class STWTagsViewController : public STWTableViewController {
public:
    STWTagsViewController();
    ~STWTagsViewController() override;

    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Plain; }
    void viewDidLoad() override;

    // The tags once loaded (in the database's order: by name, ignoring case).
    const std::optional<QStringList>& tags() const { return m_tags; }
    // The row's shown text and the tag value it sends (the empty text: no filter; "_untagged_"); nothing for a
    // position that is not a row.
    std::optional<QString> labelTextForIndexPath(const ui::IndexPath& indexPath) const;
    std::optional<QString> tagNameForIndexPath(const ui::IndexPath& indexPath) const;

    int numberOfSectionsInTableView(ui::TableView* tableView) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView* tableView, int section) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView* tableView, int section) override;

private:
    void tagsLoaded(const QStringList& tags);
    bool hasTags() const { return m_tags && !m_tags->isEmpty(); }

    std::optional<QStringList> m_tags;
    std::shared_ptr<STWEmptyCollectionFooterView> m_emptyView;
};
