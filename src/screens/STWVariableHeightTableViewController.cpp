#include "screens/STWVariableHeightTableViewController.h"

#include "platform/foundation/Log.h"

namespace {

// The height a cell reports, or the platform's row height for cells that do not measure themselves.
double rowHeightOf(ui::TableViewCell& cell)
{
    if (auto measured = dynamic_cast<STWVariableHeightTableCell*>(&cell))
        return measured->rowHeight();
    return ui::TableViewCell::kDefaultHeight;
}

// The width the table gives its rows (narrower than the table when grouped), so that a measured cell wraps its
// text as the shown one will.
void giveTableWidth(ui::TableViewCell& cell, const ui::TableView* table)
{
    if (!table)
        return;
    const ui::Rect f = cell.frame();
    cell.setFrame(ui::Rect(f.minX(), f.minY(), table->rowWidth(), f.height()));
}

} // namespace

void STWVariableHeightTableViewController::registerCreator(CellCreator creator, const QString& identifier)
{
    m_cellCreators[identifier] = creator;
    m_heightCalculators.erase(identifier);
    if (auto table = tableView())
        table->registerCellFactory(identifier, std::move(creator));
}

QString STWVariableHeightTableViewController::cellIdentifierForRowAtIndexPath(const ui::IndexPath&)
{
    return {};
}

void STWVariableHeightTableViewController::configureCell(ui::TableViewCell&, const ui::IndexPath&) {}

void STWVariableHeightTableViewController::didCreateCell(ui::TableViewCell&) {}

std::shared_ptr<ui::TableViewCell> STWVariableHeightTableViewController::newCellWithIdentifier(const QString& identifier)
{
    auto creator = m_cellCreators.find(identifier);
    if (creator == m_cellCreators.end() || !creator->second)
        return nullptr;
    auto cell = creator->second(identifier);
    if (!cell)
        return nullptr;
    giveTableWidth(*cell, tableView().get());
    didCreateCell(*cell);
    return cell;
}

std::shared_ptr<ui::TableViewCell>
STWVariableHeightTableViewController::heightCalculatorForCellIdentifier(const QString& identifier)
{
    auto& slot = m_heightCalculators[identifier];
    if (!slot)
        slot = newCellWithIdentifier(identifier);
    if (!slot)
        m_heightCalculators.erase(identifier);
    return m_heightCalculators.count(identifier) ? m_heightCalculators[identifier] : nullptr;
}

void STWVariableHeightTableViewController::setCell(const std::shared_ptr<ui::TableViewCell>& cell,
                                                   const ui::IndexPath& indexPath)
{
    m_cellIndexPaths[indexPath] = cell;
}

std::shared_ptr<ui::TableViewCell> STWVariableHeightTableViewController::cellForRowAtIndexPath(const ui::IndexPath& indexPath) const
{
    auto it = m_cellIndexPaths.find(indexPath);
    return it == m_cellIndexPaths.end() ? nullptr : it->second;
}

std::optional<ui::IndexPath> STWVariableHeightTableViewController::indexPathForCell(const ui::TableViewCell* cell) const
{
    for (const auto& [path, stored] : m_cellIndexPaths)
        if (stored.get() == cell)
            return path;
    return std::nullopt;
}

void STWVariableHeightTableViewController::reloadAllHeights()
{
    if (auto table = tableView()) {
        // An empty update moves no row: the kept cells stay with their rows and are measured as they are.
        const bool outer = !m_updatingHeightsOnly;
        m_updatingHeightsOnly = true;
        table->beginUpdates();
        table->endUpdates();
        if (outer)
            m_updatingHeightsOnly = false;
    }
}

void STWVariableHeightTableViewController::reloadHeightForRowAtIndexPath(const std::optional<ui::IndexPath>& indexPath)
{
    if (!indexPath)
        return;
    if (measure(*indexPath) != 0)
        reloadAllHeights();
}

void STWVariableHeightTableViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from)
{
    STWTableViewController::didRotateFromInterfaceOrientation(from);
    reloadAllHeights();
}

void STWVariableHeightTableViewController::viewDidLayoutSubviews()
{
    STWTableViewController::viewDidLayoutSubviews();
    // Text wraps differently at another width: rows measured before the table got its size would keep heights
    // that cut their text off or leave gaps.
    if (auto table = tableView(); table && m_measuredRowWidth > 0 && table->rowWidth() != m_measuredRowWidth)
        reloadAllHeights();
}

std::shared_ptr<ui::TableViewCell> STWVariableHeightTableViewController::cellForRowAtIndexPath(ui::TableView*,
                                                                                              const ui::IndexPath& indexPath)
{
    const QString identifier = cellIdentifierForRowAtIndexPath(indexPath);
    auto cell = newCellWithIdentifier(identifier);
    if (!cell) {
        // A subclass that names no registered identifier gets an empty row rather than a broken table.
        qCWarning(lcUi).noquote() << QStringLiteral("table screen: no cell creator for identifier \"%1\" (row %2)")
                                          .arg(identifier, indexPath.toString());
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    }
    setCell(cell, indexPath);
    configureCell(*cell, indexPath);
    return cell;
}

std::optional<double> STWVariableHeightTableViewController::heightForRowAtIndexPath(ui::TableView*,
                                                                                   const ui::IndexPath& indexPath)
{
    return measure(indexPath);
}

void STWVariableHeightTableViewController::tableViewWillQueryRows(ui::TableView*)
{
    // The rows are asked again because the data changed: a cell kept for a position may show another row's
    // content now, and measuring it would give that row's height.
    if (!m_updatingHeightsOnly)
        m_cellIndexPaths.clear();
}

void STWVariableHeightTableViewController::didEndDisplayingCell(ui::TableView* tableView, ui::TableViewCell* cell,
                                                                const ui::IndexPath& indexPath)
{
    STWTableViewController::didEndDisplayingCell(tableView, cell, indexPath);
    if (auto it = m_cellIndexPaths.find(indexPath); it != m_cellIndexPaths.end() && it->second.get() == cell)
        m_cellIndexPaths.erase(it);
}

double STWVariableHeightTableViewController::measure(const ui::IndexPath& indexPath)
{
    auto table = tableView();
    std::shared_ptr<ui::TableViewCell> cell = cellForRowAtIndexPath(indexPath);
    const bool sizing = !cell;
    if (sizing) {
        cell = heightCalculatorForCellIdentifier(cellIdentifierForRowAtIndexPath(indexPath));
        if (!cell)
            return ui::TableViewCell::kDefaultHeight;
        configureCell(*cell, indexPath);
    }
    giveTableWidth(*cell, table.get());
    if (table)
        m_measuredRowWidth = table->rowWidth();
    if (sizing && table)
        table->addSubview(cell);
    cell->layoutSubviews();
    const double height = rowHeightOf(*cell);
    if (sizing) {
        cell->removeFromSuperview();
        cell->prepareForReuse();
    }
    return height;
}
