#pragma once
// A view controller whose view is a table view: made in loadView (plain or grouped) with the controller as its
// data source and delegate (held weakly, see Delegates.h); the table is reloaded the first time the view
// appears, and its selection is cleared whenever the view will appear, unless switched off.
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain) : m_style(style) {}

    // The table (loading the view when needed).
    std::shared_ptr<TableView> tableView();
    TableViewStyle style() const { return m_style; }
    bool clearsSelectionOnViewWillAppear() const { return m_clearsSelection; }
    void setClearsSelectionOnViewWillAppear(bool on) { m_clearsSelection = on; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // Subclasses answer the data source's rows and cells (and any delegate calls they need).

private:
    TableViewStyle m_style;
    bool m_clearsSelection = true;
    bool m_loadedOnce = false;
};

} // namespace ui
