/*
 * Runs a list query and shows its rows in a single table section, building the items and layouts
 * only when a row is asked for. Appearing or refreshing queues a query; its callback sorts the
 * answer and hands it to setList, which drops everything derived from the old rows before the
 * table reloads. Height and cell requests both pass through itemLayoutAtIndexPath, so they share
 * one layout per row. Items and layouts are cached by row number, which means a cached entry is
 * valid only for the list it was made from.
 */
#include "friends/STWItemCollectionViewController.h"

#include "data/DataOperationQueue.h"
#include "data/list/GetListOperation.h"
#include "data/list/Item.h"
#include "friends/STWItemCell.h"
#include "friends/STWItemLayout.h"
#include "friends/STWNotificationCell.h"
#include "platform/foundation/Values.h"

#include <algorithm>

STWItemCollectionViewController::STWItemCollectionViewController() = default;
STWItemCollectionViewController::~STWItemCollectionViewController() = default;

void STWItemCollectionViewController::viewDidAppear(bool animated)
{
    STWTableViewController::viewDidAppear(animated);
    refetchData();
}

void STWItemCollectionViewController::refetchData()
{
    auto operation = std::make_shared<GetListOperation>();
    configureGetListArguments(*operation);
    // The callback holds the controller weakly, so a pending query does not keep a closed screen
    // alive; an answer arriving after its destruction fails at lock() and is dropped.
    std::weak_ptr<STWItemCollectionViewController> weak = sharedAs<STWItemCollectionViewController>();
    operation->setCallback([weak](const DataOperationPtr& done) {
        auto self = weak.lock();
        if (auto list = std::dynamic_pointer_cast<GetListOperation>(done); self && list)
            self->processGetListOperation(*list);
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
}

void STWItemCollectionViewController::processGetListOperation(const GetListOperation& operation)
{
    // The response holds a map, and its values come out in string key order, where "10" precedes
    // "9"; hence the numeric sort below. Equal sort_id values keep that key order because the sort
    // is stable. An absent "list" gives no rows and so empties the table.
    QVariantList rows = operation.response().value(QStringLiteral("list")).toMap().values();
    std::stable_sort(rows.begin(), rows.end(), [](const QVariant& a, const QVariant& b) {
        return doubleValue(a.toMap().value(QStringLiteral("sort_id"))) < doubleValue(b.toMap().value(QStringLiteral("sort_id")));
    });
    setList(rows);
}

void STWItemCollectionViewController::setList(const QVariantList& list)
{
    m_list = list;
    // Items must go with the list, since reloadData drops only the layouts: a bare reload keeps
    // the same Item objects, while a new list must not find the old ones under its row numbers.
    m_items.clear();
    m_layouts.clear();
    reloadData();
}

void STWItemCollectionViewController::reloadData()
{
    invalidateCachedLayouts();
    if (auto table = tableView())
        table->reloadData();
}

std::shared_ptr<Item> STWItemCollectionViewController::itemForIndexPath(const ui::IndexPath& indexPath)
{
    // The bounds are checked before m_items is indexed, because operator[] would insert an entry
    // for a row that does not exist.
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= m_list.size())
        return nullptr;
    auto& slot = m_items[indexPath.row];
    if (!slot)
        slot = std::make_shared<Item>(m_list.at(indexPath.row).toMap());
    return slot;
}

QString STWItemCollectionViewController::cellClassForRowAtIndexPath(const ui::IndexPath&)
{
    return QStringLiteral("STWItemCell");
}

QString STWItemCollectionViewController::itemLayoutNameInListViewAtIndexPath(const ui::IndexPath&)
{
    return QStringLiteral("STWItemLayout");
}

std::shared_ptr<STWItemLayout> STWItemCollectionViewController::itemLayoutAtIndexPath(const ui::IndexPath& indexPath)
{
    // A row beyond the vector and an empty slot both count as not built yet. A null result is not
    // cached, so such a row is tried again at the next request.
    if (indexPath.row >= 0 && indexPath.row < int(m_layouts.size()) && m_layouts[indexPath.row])
        return m_layouts[indexPath.row];
    auto layout = itemLayoutInListViewAtIndexPath(indexPath);
    if (layout)
        cacheLayout(layout, indexPath);
    return layout;
}

std::shared_ptr<STWItemLayout> STWItemCollectionViewController::itemLayoutInListViewAtIndexPath(const ui::IndexPath& indexPath)
{
    const QString name = itemLayoutNameInListViewAtIndexPath(indexPath);
    if (name.isEmpty())
        return nullptr;
    auto layout = STWItemLayoutQueue::sharedQueue().dequeueLayoutForClassName(name);
    if (!layout)
        return nullptr;
    // The item is null for a row outside the list. Setting it also makes a recycled layout forget
    // the rectangles of its former row.
    layout->setItem(itemForIndexPath(indexPath));
    layout->setFixedWidth(tableView() ? tableView()->bounds().width() : 320);
    return layout;
}

void STWItemCollectionViewController::cacheLayout(const std::shared_ptr<STWItemLayout>& layout, const ui::IndexPath& indexPath)
{
    if (indexPath.row < 0)
        return;
    // Rows are asked in order after every reset; a row asked early still gets its own slot.
    if (indexPath.row >= int(m_layouts.size()))
        m_layouts.resize(indexPath.row + 1);
    // Growing may leave gaps: storing row 5 when two slots exist makes six, with rows 2 to 4 null
    // until they are asked for.
    m_layouts[indexPath.row] = layout;
}

int STWItemCollectionViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    return section == 0 ? int(m_list.size()) : 0;
}

std::shared_ptr<STWItemCell> STWItemCollectionViewController::makeCell(const QString& className)
{
    if (className == QLatin1String("STWItemCell"))
        return STWStyledTableViewCell::create<STWItemCell>(className);
    if (className == QLatin1String("STWNotificationIncomingShareCell"))
        return STWStyledTableViewCell::create<STWNotificationIncomingShareCell>(className);
    if (className == QLatin1String("STWNotificationBlockCell"))
        return STWStyledTableViewCell::create<STWNotificationBlockCell>(className);
    if (className == QLatin1String("STWNotificationNoticeCell"))
        return STWStyledTableViewCell::create<STWNotificationNoticeCell>(className);
    return nullptr;
}

std::shared_ptr<ui::TableViewCell> STWItemCollectionViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                                       const ui::IndexPath& indexPath)
{
    const QString className = cellClassForRowAtIndexPath(indexPath);
    std::shared_ptr<STWItemCell> cell;
    if (tableView && !className.isEmpty())
        cell = std::dynamic_pointer_cast<STWItemCell>(tableView->dequeueReusableCellWithIdentifier(className));
    // Reached when the table has no idle cell of this class, or when the dequeued one is not an
    // STWItemCell.
    if (!cell)
        cell = makeCell(className);
    if (!cell) {
        // A row without a cell class (an entry type the list does not show) gets an empty row.
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, QStringLiteral("STWEmptyRow"));
    }
    cell->setItemLayout(itemLayoutAtIndexPath(indexPath));
    cell->setViewController(this);
    return cell;
}

std::optional<double> STWItemCollectionViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    const auto layout = itemLayoutAtIndexPath(indexPath);
    const double height = layout ? layout->height() : 0.0;
    // Feeds the estimate for unmeasured rows: after heights of 90 and 110 the sum is 200 over 2,
    // so the estimate is 100. A row without a layout adds 0.
    m_measuredHeightSum += height;
    ++m_measuredRows;
    return height;
}

std::optional<double> STWItemCollectionViewController::estimatedHeightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    // Before any row was measured: about a row with a two-line title.
    return m_measuredRows > 0 ? m_measuredHeightSum / m_measuredRows : 120.0;
}
