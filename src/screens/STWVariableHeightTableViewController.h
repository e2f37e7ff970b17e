#pragma once
// A table screen whose cells come from creators registered per reuse identifier; the subclass only names a
// row's identifier and fills cells (shown cells and sizing cells alike). Every request for a row makes a fresh
// cell, kept for the row; each height is measured on the row's kept cell, or on the identifier's sizing cell
// filled for the row, laid out at the width the table gives its rows. A kept cell stays while it shows, so a
// cell that grows is measured as it is now: it goes when the table stops showing it, and all go when the table
// asks its rows again for a reload or a batch update that moves rows (a row position may then hold another
// row). An update of the heights alone keeps them. Main thread only.
#include "screens/STWTableViewController.h"
#include "screens/STWTableViewCell.h"

#include <functional>
#include <map>

class STWVariableHeightTableViewController : public STWTableViewController {
public:
    using CellCreator = std::function<std::shared_ptr<ui::TableViewCell>(const QString& reuseIdentifier)>;

    // Records how to make the cells of an identifier (a later registration replaces an earlier one) and hands
    // the same creator to the table.
    void registerCreator(CellCreator creator, const QString& identifier);
    template <typename T>
    void registerClass(const QString& identifier)
    {
        registerCreator([](const QString& id) { return STWTableViewCell::create<T>(id); }, identifier);
    }

    // Overridden by every subclass.
    virtual QString cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath);
    virtual void configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath);
    // Run once for every new cell.
    virtual void didCreateCell(ui::TableViewCell& cell);

    // A new cell at the width of the table's rows; null without a creator for the identifier.
    std::shared_ptr<ui::TableViewCell> newCellWithIdentifier(const QString& identifier);
    // The identifier's sizing cell, made on first use.
    std::shared_ptr<ui::TableViewCell> heightCalculatorForCellIdentifier(const QString& identifier);
    void setCell(const std::shared_ptr<ui::TableViewCell>& cell, const ui::IndexPath& indexPath);
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(const ui::IndexPath& indexPath) const;
    std::optional<ui::IndexPath> indexPathForCell(const ui::TableViewCell* cell) const;

    // An empty table update: every height is asked again, animated.
    void reloadAllHeights();
    // Measures the row and, when it has a height, lets the table take it with an empty update.
    virtual void reloadHeightForRowAtIndexPath(const std::optional<ui::IndexPath>& indexPath);
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    // Heights measured at another row width are measured again (a sheet sizes the table after its first rows).
    void viewDidLayoutSubviews() override;

    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                              const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void tableViewWillQueryRows(ui::TableView* tableView) override;
    void didEndDisplayingCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;

    // Test and benchmark view of the kept cells.
    size_t storedCellCount() const { return m_cellIndexPaths.size(); }

private:
    double measure(const ui::IndexPath& indexPath);

    std::map<QString, CellCreator> m_cellCreators;
    std::map<QString, std::shared_ptr<ui::TableViewCell>> m_heightCalculators;
    std::map<ui::IndexPath, std::shared_ptr<ui::TableViewCell>> m_cellIndexPaths;
    double m_measuredRowWidth = 0; // the row width of the last measurement
    bool m_updatingHeightsOnly = false; // inside reloadAllHeights: no row moves
};
