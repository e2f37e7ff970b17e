/*
 * Makes a table view serve as the controller's view and times its first reload and its deselection
 * by viewWillAppear; tableView() casts view() and gives null when a subclass has set another kind
 * of view.
 */
#include "platform/ui/TableViewController.h"

namespace ui {

std::shared_ptr<TableView> TableViewController::tableView()
{
    return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::loadView()
{
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480), m_style);
    table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    table->setDataSource(sharedAs<TableViewDataSource>());
    table->setDelegate(sharedAs<TableViewDelegate>());
    setView(table);
}

void TableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table)
        return;
    // Set before reloadData, so an appearance nested inside the reload starts no second one.
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        table->reloadData();
    }
    if (m_clearsSelection)
        if (auto selected = table->indexPathForSelectedRow())
            table->deselectRowAtIndexPath(*selected, animated);
}

} // namespace ui
