/*
 * Builds the view tree of a table screen, themes it and prepares headers and cells as the table
 * asks for them. The controller is the table's delegate and data source. `loadScrollView` creates
 * the table, and `updateStyle` and `reloadData` do nothing until then. Style changes are observed
 * between `addActiveViewNotifications` and `removeActiveViewNotifications`, and each one re-themes
 * the table, the toolbar and the visible cells.
 */
#include "screens/STWTableViewController.h"

#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/MainQueue.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNToolbar.h"
#include "screens/STWTableCellBackgroundView.h"
#include "screens/STWTableHeaderView.h"
#include "screens/STWTableViewCell.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"

STWTableViewController::STWTableViewController() = default;

STWTableViewController::~STWTableViewController()
{
    // Covers a controller destroyed while its observation is still registered.
    stopObservingStyleChanges(this);
}

void STWTableViewController::loadScrollView()
{
    auto view = this->view();
    // The container goes inside the view, so its frame starts at (0, 0) and takes only the size of
    // the view's bounds.
    const ui::Rect frame(0, 0, view->bounds().width(), view->bounds().height());
    auto container = std::make_shared<ui::View>(frame);
    m_tableView = std::make_shared<ui::TableView>(container->bounds(), tableViewStyle());
    // `sharedAs` hands out shared pointers to this object, so the controller must already be owned
    // by a `shared_ptr` when the table is built.
    m_tableView->setDelegate(sharedAs<ui::TableViewDelegate>());
    m_tableView->setDataSource(sharedAs<ui::TableViewDataSource>());
    // The drawn cell backgrounds draw the separators.
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    mgn::autoWidthHeight(*container);
    mgn::autoWidthHeight(*m_tableView);
    container->addSubview(m_tableView);
    view->addSubview(container);
    auto background = std::make_shared<ui::View>(m_tableView->bounds());
    // The light band colour is only a starting value; `updateStyle` sets the one for the current
    // theme.
    background->setBackgroundColor(ui::Color::white(0.91015625));
    background->setOpaque(true);
    m_tableView->setBackgroundView(background);
    setScrollViewContainer(container);
    setScrollView(m_tableView);
}

void STWTableViewController::loadToolbars()
{
    STWScrollViewController::loadToolbars();
    // The base class runs first, so a toolbar it creates can be found here. A screen without a top
    // toolbar is left as it is.
    if (auto toolbar = topToolbar())
        toolbar->setHasRainbowBar(true);
}

void STWTableViewController::viewDidLoad()
{
    STWScrollViewController::viewDidLoad();
    // The table is themed before any data is requested, so cells arriving from `refetchData`
    // appear on the right background.
    updateStyle();
    refetchData();
}

void STWTableViewController::addActiveViewNotifications()
{
    STWScrollViewController::addActiveViewNotifications();
    stopObservingStyleChanges(this); // added on every appearance: one observation at a time
    std::weak_ptr<STWTableViewController> weak = sharedAs<STWTableViewController>();
    observeStyleChanges(this, [weak] {
        if (auto self = weak.lock())
            self->updateStyle();
    });
}

void STWTableViewController::removeActiveViewNotifications()
{
    STWScrollViewController::removeActiveViewNotifications();
    stopObservingStyleChanges(this);
}

void STWTableViewController::updateStyle()
{
    if (!m_tableView)
        return;
    const bool dark = isDarkTextStyle();
    if (auto background = m_tableView->backgroundView())
        background->setBackgroundColor(dark ? MGNColor::gray(37) : ui::Color::white(0.91015625));
    m_tableView->setIndicatorStyle(dark ? ui::ScrollIndicatorStyle::White : ui::ScrollIndicatorStyle::Black);
    if (auto toolbar = topToolbar()) {
        toolbar->setStyle(dark ? 7 : 0);
        toolbar->setShadowStyle(1);
    }
    // The cells re-style on the next turn, after every style object has re-read the theme.
    std::vector<std::weak_ptr<STWTableViewCell>> cells;
    // Only cells on screen are collected, and as weak pointers, so a cell released before the next
    // turn is skipped and not kept alive. Cells of other classes are left out.
    for (const auto& cell : m_tableView->visibleCells())
        if (auto own = std::dynamic_pointer_cast<STWTableViewCell>(cell))
            cells.push_back(own);
    // The list is captured by value because the local vector is gone by the time the block runs.
    nextTurn([cells] {
        for (const auto& weak : cells)
            if (auto cell = weak.lock())
                cell->updateStyle();
    });
}

void STWTableViewController::reloadData()
{
    if (m_tableView)
        m_tableView->reloadData();
}

ui::ViewPtr STWTableViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    // No title means no header view. An empty title is still a title and gets an empty band.
    const std::optional<QString> title = titleForHeaderInSection(tableView, section);
    if (!title)
        return nullptr;
    auto header = STWTableHeaderView::create(ui::Rect(0, 0, tableView->bounds().width(), kHeaderHeight));
    header->setTitle(*title);
    return header;
}

void STWTableViewController::willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell,
                                             const ui::IndexPath& indexPath)
{
    auto own = dynamic_cast<STWTableViewCell*>(cell);
    if (!own)
        return;
    // The cell keeps only a weak pointer back, so cells and controller don't keep each other
    // alive.
    own->setTableViewController(sharedAs<STWTableViewController>());
    if (auto background = own->cellBackgroundView()) {
        // Both flags are set each time a cell is displayed, since a reused cell still carries
        // those of its previous row. In a section of three rows, row 0 is first and row 2 is last;
        // a single row is both, so a grouped background rounds all four corners.
        background->setFirst(indexPath.row == 0);
        background->setLast(indexPath.row + 1 == numberOfRowsInSection(tableView, indexPath.section));
    }
}
