#pragma once
// A table view: a scroll view of rows in sections (plain or grouped), filled from a data source and steered by
// a delegate, both with optional calls (an optional call not overridden answers "not handled" and the table
// uses its own value). Row heights are asked in order, section by section, whenever the table reloads or ends a
// batch update; a delegate that estimates heights is asked the exact height only of the rows above the view's
// bottom, and of each further row as it comes into view (rows are measured from the top down, so a row measured
// late never moves what is above it on screen). Only the rows in view have cells, which return to a reuse queue
// by identifier when they scroll out. Batch updates insert, delete and reload rows and sections with animations;
// editing shows a delete control on the rows the data source allows.
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    constexpr IndexPath() = default;
    constexpr IndexPath(int s, int r) : section(s), row(r) {}
    static IndexPath forRow(int row, int section) { return {section, row}; }
    auto operator<=>(const IndexPath&) const = default;
    QString toString() const;
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6,
                                   Automatic = 100 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView*) { return 1; }
    virtual int numberOfRowsInSection(TableView*, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath& indexPath) = 0;
    virtual std::optional<QString> titleForHeaderInSection(TableView*, int section)
    {
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<QString> titleForFooterInSection(TableView*, int section)
    {
        (void)section;
        return std::nullopt;
    }
    // Unanswered: a row is editable when the data source commits editing.
    virtual std::optional<bool> canEditRowAtIndexPath(TableView*, const IndexPath& indexPath)
    {
        (void)indexPath;
        return std::nullopt;
    }
    // Whether the data source commits editing (the delete button then works); the default does not.
    virtual bool commitsEditing() const { return false; }
    virtual void commitEditingStyle(TableView*, TableViewCellEditingStyle style, const IndexPath& indexPath)
    {
        (void)style;
        (void)indexPath;
    }
};

class TableViewDelegate : public virtual ScrollViewDelegate {
public:
    // The table is about to ask its sections, rows and heights again (a reload, or the end of a batch
    // update): what was kept per row position may now belong to another row.
    virtual void tableViewWillQueryRows(TableView*) {}
    // Heights: unanswered means the table's own (rowHeight, sectionHeaderHeight, sectionFooterHeight).
    virtual std::optional<double> heightForRowAtIndexPath(TableView*, const IndexPath& indexPath)
    {
        (void)indexPath;
        return std::nullopt;
    }
    // Answered for a row below the view: the row takes this height until it comes into view, and only then is
    // its exact height asked (a long list then costs what its first screen needs). Unanswered: exact at once.
    virtual std::optional<double> estimatedHeightForRowAtIndexPath(TableView*, const IndexPath& indexPath)
    {
        (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<double> heightForHeaderInSection(TableView*, int section)
    {
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> heightForFooterInSection(TableView*, int section)
    {
        (void)section;
        return std::nullopt;
    }
    // A view for the section's header or footer; null means the title's default view (or none).
    virtual ViewPtr viewForHeaderInSection(TableView*, int section)
    {
        (void)section;
        return nullptr;
    }
    virtual ViewPtr viewForFooterInSection(TableView*, int section)
    {
        (void)section;
        return nullptr;
    }
    virtual void willDisplayCell(TableView*, TableViewCell* cell, const IndexPath& indexPath)
    {
        (void)cell;
        (void)indexPath;
    }
    virtual void didEndDisplayingCell(TableView*, TableViewCell* cell, const IndexPath& indexPath)
    {
        (void)cell;
        (void)indexPath;
    }
    // Highlight veto: NO keeps the row from highlighting and from being selected by a touch.
    virtual bool shouldHighlightRowAtIndexPath(TableView*, const IndexPath& indexPath)
    {
        (void)indexPath;
        return true;
    }
    virtual void didHighlightRowAtIndexPath(TableView*, const IndexPath& indexPath) { (void)indexPath; }
    virtual void didUnhighlightRowAtIndexPath(TableView*, const IndexPath& indexPath) { (void)indexPath; }
    // Selection veto: return false to refuse; `indexPath` may be changed to select another row.
    virtual bool willSelectRowAtIndexPath(TableView*, IndexPath& indexPath)
    {
        (void)indexPath;
        return true;
    }
    virtual void didSelectRowAtIndexPath(TableView*, const IndexPath& indexPath) { (void)indexPath; }
    virtual bool willDeselectRowAtIndexPath(TableView*, IndexPath& indexPath)
    {
        (void)indexPath;
        return true;
    }
    virtual void didDeselectRowAtIndexPath(TableView*, const IndexPath& indexPath) { (void)indexPath; }
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView*, const IndexPath& indexPath)
    {
        (void)indexPath;
    }
    // Unanswered: Delete for editable rows.
    virtual std::optional<TableViewCellEditingStyle> editingStyleForRowAtIndexPath(TableView*,
                                                                                   const IndexPath& indexPath)
    {
        (void)indexPath;
        return std::nullopt;
    }
    // A swipe showed (will) and then hid (did end) a row's delete button outside editing mode.
    virtual void willBeginEditingRowAtIndexPath(TableView*, const IndexPath& indexPath) { (void)indexPath; }
    virtual void didEndEditingRowAtIndexPath(TableView*, const IndexPath& indexPath) { (void)indexPath; }
    virtual std::optional<QString> titleForDeleteConfirmationButtonForRowAtIndexPath(TableView*,
                                                                                     const IndexPath& indexPath)
    {
        (void)indexPath;
        return std::nullopt;
    }
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return m_style; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& d);
    std::shared_ptr<TableViewDelegate> delegate() const { return m_delegate.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<TableViewDelegate>& d);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double h);

    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    const Color& separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const Color& c);
    EdgeInsets separatorInset() const { return m_separatorInset; }
    void setSeparatorInset(const EdgeInsets& e);

    // Behind the rows, fixed to the table's bounds (it does not scroll).
    ViewPtr backgroundView() const { return m_backgroundView; }
    void setBackgroundView(const ViewPtr& v);
    // Above the first section and below the last one; they scroll with the rows.
    ViewPtr tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(const ViewPtr& v);
    ViewPtr tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(const ViewPtr& v);

    // Data.
    // Asks the data source again for everything; the selection is cleared.
    void reloadData();
    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;

    // Reuse: a factory registered for an identifier makes a cell when the queue has none.
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const QString& reuseIdentifier)>;
    void registerCellFactory(const QString& identifier, CellFactory factory);
    // A cell from the reuse queue, else a new one from the registered factory, else null.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const QString& identifier);
    // As above; with a factory registered it never gives null.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const QString& identifier,
                                                                      const IndexPath& indexPath);

    // Where a row's cell sits across the table: the full width when plain, inset on both sides when grouped.
    double rowX() const;
    double rowWidth() const;
    // A grouped table's own side inset in place of the device's (a narrow table in a popover takes the
    // phone's); none restores the device's.
    void setGroupedRowInset(std::optional<double> inset) { m_groupedRowInset = inset; setNeedsLayout(); }
    // Where a grouped table's header and footer titles start from either side: a little inside the groups.
    double groupedTitleInset() const;

    // Geometry (content coordinates).
    Rect rectForSection(int section) const;
    Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;
    // Rows whose height is still the delegate's estimate.
    int estimatedRowCount() const { return m_estimatedRows; }
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& r) const;

    // Cells in view.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    // The row's cell when it is in view, else null.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    ViewPtr headerViewForSection(int section);
    ViewPtr footerViewForSection(int section);

    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // Selection.
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool a) { m_allowsSelection = a; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool a) { m_allowsSelectionDuringEditing = a; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool a) { m_allowsMultipleSelection = a; }
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // From code: no delegate calls.
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    // What a tap on a row does (highlight veto, will-select veto or redirect, deselect of the old row,
    // did-select); returns whether a row was selected. `highlightAllowed`: the delegate already let this touch
    // highlight the row (asked when it began), so it is not asked again.
    bool selectRowByUser(const IndexPath& indexPath, bool highlightAllowed = false);

    // Editing.
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool animated);
    // Whether the row may be edited and with which style.
    bool canEditRow(const IndexPath& indexPath);
    TableViewCellEditingStyle editingStyleForRow(const IndexPath& indexPath);
    // Tapping a row's delete control and then its confirmation button; `commit` as the button would.
    void showDeleteConfirmationForRow(const IndexPath& indexPath, bool show);
    void commitDeleteForRow(const IndexPath& indexPath);
    // Swipe to delete: outside editing mode, a horizontal swipe on a row whose editing style is Delete shows
    // its delete button (willBeginEditingRow); a touch elsewhere hides it and a tap on it commits the delete
    // (didEndEditingRow either way).
    std::shared_ptr<SwipeGestureRecognizer> swipeToDeleteGestureRecognizer() const { return m_swipe; }
    // The row whose delete button a swipe shows, if any.
    std::optional<IndexPath> swipedRow() const { return m_swipedRow; }

    // Batch updates: calls between begin and end form one update; outside, each call is its own update.
    // Deletions and reloads name old positions, insertions new ones. When the data source's counts do not
    // agree with the update the table reloads (and logs the mismatch) instead of failing.
    void beginUpdates();
    void endUpdates();
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    // How long row animations take (seconds).
    static constexpr double kUpdateDuration = 0.3;

    void layoutSubviews() override;
    void setFrame(const Rect& frame) override;
    // Scrolling moves the bounds: the rows in view are brought up to date in the next layout pass.
    void setBounds(const Rect& bounds) override;
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    QString className() const override { return QStringLiteral("TableView"); }

    // Called by cells.
    void cellAccessoryTapped(TableViewCell* cell);
    void cellDeleteConfirmed(TableViewCell* cell);
    void cellEditingControlTapped(TableViewCell* cell);

private:
    struct SectionInfo {
        int rows = 0;
        double headerHeight = 0, footerHeight = 0;
        std::vector<double> rowHeights;
        std::vector<char> rowEstimated; // the height is the delegate's estimate
        std::optional<QString> headerTitle, footerTitle;
        // Derived positions (content coordinates).
        double top = 0;
        std::vector<double> rowTops;
        double footerTop = 0, bottom = 0;
    };
    struct PendingUpdate {
        std::set<int> insertSections, deleteSections, reloadSections;
        std::set<IndexPath> insertRows, deleteRows, reloadRows;
        TableViewRowAnimation animation = TableViewRowAnimation::Automatic;
    };

    void ensureData();
    std::vector<SectionInfo> querySections();
    void computePositions();
    // Asks the exact heights of the estimated rows that start above `limit` (content coordinates), top down;
    // answers whether any height was asked.
    bool measureEstimatedRowsAbove(double limit);
    void updateContentSize();
    // Places the cells, headers and footers for the rows in view, fetching and recycling cells.
    void layoutVisibleContent(bool animateNew);
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& path);
    void configureCell(TableViewCell& cell, const IndexPath& path);
    // Separator and (grouped) background for the row's place in its section.
    void decorateCell(TableViewCell& cell, const IndexPath& path);
    ViewPtr makeSectionView(int section, bool header);
    void applyUpdate(PendingUpdate update);
    std::optional<IndexPath> indexPathForTouch(const TouchSet& touches) const;
    void setHighlightedRow(std::optional<IndexPath> path);
    void animateOut(const std::shared_ptr<TableViewCell>& cell, TableViewRowAnimation animation);

    TableViewStyle m_style;
    std::optional<double> m_groupedRowInset;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_delegate;
    double m_rowHeight = TableViewCell::kDefaultHeight;
    double m_sectionHeaderHeight, m_sectionFooterHeight;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    Color m_separatorColor = Color::rgb255(224, 224, 224);
    EdgeInsets m_separatorInset{0, 15, 0, 0};
    ViewPtr m_backgroundView, m_tableHeaderView, m_tableFooterView;

    bool m_needsReload = true;
    std::vector<SectionInfo> m_sections;
    int m_estimatedRows = 0;
    double m_contentHeight = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visibleCells;
    std::map<int, ViewPtr> m_headerViews, m_footerViews;
    std::map<QString, std::vector<std::shared_ptr<TableViewCell>>> m_reuseQueues;
    std::map<QString, CellFactory> m_factories;

    bool m_allowsSelection = true, m_allowsSelectionDuringEditing = false, m_allowsMultipleSelection = false;
    std::set<IndexPath> m_selected;
    std::optional<IndexPath> m_highlighted;
    std::optional<IndexPath> m_touchRow;
    bool m_editing = false;
    std::shared_ptr<SwipeGestureRecognizer> m_swipe;
    std::optional<IndexPath> m_swipedRow;
    void handleSwipe(SwipeGestureRecognizer& swipe);
    void endSwipeEditing();
    bool swipeDeletes(const IndexPath& path);

    int m_updateDepth = 0;
    PendingUpdate m_pending;
    bool m_laidOutOnce = false;
    bool m_layingOutContent = false; // inside layoutVisibleContent (a new cell's layout can ask the table for one)
};

} // namespace ui
