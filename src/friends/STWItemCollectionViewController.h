#pragma once
// A screen of saved items drawn as fast rows in one table, outside the list web app: it runs a list query on the
// database queue, keeps the rows in ascending "sort_id", builds one row layout per row and caches it (height
// queries and the cell share it; rows below the view are measured as they come into view), and gives cells their
// layout. Subclasses change the query and the rows through the hooks; the inbox is one. Main thread, except the
// query.
#include "screens/STWTableViewController.h"

#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <vector>

class GetListOperation;
class Item;
class STWItemCell;
class STWItemLayout;

class STWItemCollectionViewController : public STWTableViewController {
public:
    STWItemCollectionViewController();
    ~STWItemCollectionViewController() override;

    void viewDidAppear(bool animated) override;
    void listWasRefreshed() override { refetchData(); }
    void refetchData() override;
    virtual void configureGetListArguments(GetListOperation&) {}
    virtual void processGetListOperation(const GetListOperation& operation);
    virtual void setList(const QVariantList& list);
    const QVariantList& list() const { return m_list; }
    virtual void reloadData();

    virtual std::shared_ptr<Item> itemForIndexPath(const ui::IndexPath& indexPath);
    // The class of a row's cell and of its layout, by name (an empty name: the row has none).
    virtual QString cellClassForRowAtIndexPath(const ui::IndexPath& indexPath);
    virtual QString itemLayoutNameInListViewAtIndexPath(const ui::IndexPath& indexPath);
    // The cached layout of a row, else a new one stored in the cache.
    std::shared_ptr<STWItemLayout> itemLayoutAtIndexPath(const ui::IndexPath& indexPath);
    virtual std::shared_ptr<STWItemLayout> itemLayoutInListViewAtIndexPath(const ui::IndexPath& indexPath);
    void cacheLayout(const std::shared_ptr<STWItemLayout>& layout, const ui::IndexPath& indexPath);
    void invalidateCachedLayouts() { m_layouts.clear(); }
    int cachedLayoutCount() const { return int(m_layouts.size()); }

    int numberOfSectionsInTableView(ui::TableView*) override { return 1; }
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    // Rows below the view are measured only as they come into view (a row's height lays out its texts): until
    // then they take the mean height of the rows measured so far.
    std::optional<double> estimatedHeightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // The cells of this library, made by class name.
    static std::shared_ptr<STWItemCell> makeCell(const QString& className);

private:
    QVariantList m_list;
    std::map<int, std::shared_ptr<Item>> m_items;
    std::vector<std::shared_ptr<STWItemLayout>> m_layouts;
    double m_measuredHeightSum = 0;
    int m_measuredRows = 0;
};
