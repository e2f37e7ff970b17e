/*
 * Shows sections of rows from a data source in a scroll view, with cells made just for the rows in
 * view. querySections reads counts, titles and heights into m_sections, computePositions turns
 * them into vertical positions, and layoutVisibleContent matches cells, headers and footers to the
 * current bounds. Setters mark the data stale, and ensureData reads it again when a layout or a
 * geometry query needs it. Batch changes gather in m_pending until the outermost endUpdates, when
 * applyUpdate maps old rows to new ones. Touches pass through m_touchRow and the highlight to
 * selectRowByUser, while swipes and editing controls lead to a delete confirmation and then to the
 * data source.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Default height of a titled header or footer in a plain table; a plain section without a title
// gets no height for it.
constexpr double kPlainTitleHeight = 22;
// Height of a titled header in a grouped table when the delegate gives none.
constexpr double kGroupedTitleHeight = 45;
// Space a grouped table leaves where a section has no header or footer title, so that neighbouring
// groups stand apart.
constexpr double kGroupedGap = 10;

// The header or footer made for a section title.
class SectionTitleView : public View {
public:
    // `inset`: the title's distance from either side of the table (a grouped table's titles line up with its
    // groups, which stand further in on a tablet).
    SectionTitleView(const QString& title, TableViewStyle style, bool header, double inset)
        : m_inset(inset)
    {
        m_label = std::make_shared<Label>();
        m_label->setText(title);
        if (style == TableViewStyle::Plain) {
            setBackgroundColor(Color::rgb255(247, 247, 247));
            m_label->setFont(Font::boldSystemFont(15));
            m_label->setTextColor(Color::white(0.2));
        } else {
            setBackgroundColor(Color::clear());
            setOpaque(false);
            m_label->setFont(Font::systemFont(14));
            m_label->setTextColor(Color::rgb255(109, 109, 114));
            // A header keeps to one line; zero lifts the limit for a footer, whose text may wrap.
            m_label->setNumberOfLines(header ? 1 : 0);
        }
        m_style = style;
        m_header = header;
        addSubview(m_label);
    }
    // A grouped header sits at the bottom of its space: with a height of 45 and a line height of
    // 17 it starts at 45 - 17 - 7 = 21. A grouped footer leaves 7 points above and below, the same
    // 14 that querySections adds to the measured text. Widths and heights stop at zero when the
    // view is too small.
    void layoutSubviews() override
    {
        Rect b = bounds();
        if (m_style == TableViewStyle::Plain) {
            m_label->setFrame(Rect(15, 0, std::max(0.0, b.width() - 30), b.height()));
        } else if (m_header) {
            // One line, just above the group.
            const double h = m_label->font().lineHeight();
            m_label->setFrame(Rect(m_inset, std::max(0.0, b.height() - h - 7), std::max(0.0, b.width() - 2 * m_inset), h));
        } else {
            // As many lines as the footer's height was measured for, below the group.
            m_label->setFrame(Rect(m_inset, 7, std::max(0.0, b.width() - 2 * m_inset), std::max(0.0, b.height() - 14)));
        }
    }
    QString className() const override { return QStringLiteral("TableViewSectionTitleView"); }

private:
    std::shared_ptr<Label> m_label;
    TableViewStyle m_style;
    bool m_header;
    double m_inset;
};

// The default background of a grouped table's cell: the group's rounded ends on its first and last rows.
class GroupedCellBackground : public View {
public:
    GroupedCellBackground()
    {
        setOpaque(false);
        setBackgroundColor(Color::clear());
        // The background is decoration and takes no touches of its own.
        setUserInteractionEnabled(false);
    }
    bool first = false, last = false;
    Color fill = Color::whiteColor();
    void drawRect(GraphicsContext& ctx, const Rect&) override
    {
        const Rect b = bounds();
        // A group of one row is both first and last, so it gets all four rounded corners; a middle
        // row gets none.
        unsigned corners = (first ? CornerTopLeft | CornerTopRight : 0u) | (last ? CornerBottomLeft | CornerBottomRight : 0u);
        // Rows below the first reach one point up, so the group's outline has no double lines.
        Rect shape = first ? b : Rect(b.minX(), b.minY() - 1, b.width(), b.height() + 1);
        // Half a point of inset makes neighbouring outlines meet. With rows 44 high, the first
        // outline ends at 43.5, and the second starts at 44 - 1 + 0.5 = 43.5, on the same line.
        Path path = Path::roundedRect(shape.insetBy(0.5, 0.5), corners, Size(8, 8));
        ctx.setFillColor(fill);
        ctx.fillPath(path);
        ctx.setStrokeColor(Color::white(0.8));
        // One device pixel: at a scale of 2 the line is 0.5 points wide.
        ctx.setLineWidth(1.0 / Screen::main().scale());
        ctx.strokePath(path);
    }
    QString className() const override { return QStringLiteral("TableViewGroupedCellBackground"); }
};

} // namespace

QString IndexPath::toString() const
{
    return QStringLiteral("%1-%2").arg(section).arg(row);
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), m_style(style)
{
    // In a grouped table these two defaults serve sections without a title, and in a plain table
    // those with one; querySections makes the choice.
    m_sectionHeaderHeight = style == TableViewStyle::Plain ? kPlainTitleHeight : kGroupedGap;
    m_sectionFooterHeight = style == TableViewStyle::Plain ? kPlainTitleHeight : kGroupedGap;
    setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor() : Color::rgb255(239, 239, 244));
    setAlwaysBounceVertical(true);
    m_swipe = std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer& r) {
        handleSwipe(static_cast<SwipeGestureRecognizer&>(r));
    });
    m_swipe->setDirection(SwipeDirectionLeft | SwipeDirectionRight);
    // The pan may start first on a slightly slanted stroke; both may run.
    m_swipe->shouldRecognizeSimultaneouslyHandler = [this](GestureRecognizer*, GestureRecognizer* other) {
        return other == panGestureRecognizer().get();
    };
    // The swipe may begin just on a row that can be deleted. The row is looked up from where the
    // stroke started, since the finger may have reached another row by now.
    m_swipe->shouldBeginHandler = [this](GestureRecognizer* r) {
        if (m_editing)
            return false;
        auto path = indexPathForRowAtPoint(static_cast<SwipeGestureRecognizer*>(r)->startLocationInView(this));
        return path && swipeDeletes(*path);
    };
    addGestureRecognizer(m_swipe);
}

TableView::~TableView() = default;

// Opens the delete confirmation for the swiped row. The conditions are tested again here, because
// editing mode or the data may have changed since the recognizer was allowed to begin.
void TableView::handleSwipe(SwipeGestureRecognizer& swipe)
{
    if (swipe.state() != GestureState::Recognized || m_editing)
        return;
    auto path = indexPathForRowAtPoint(swipe.startLocationInView(this));
    if (!path || !swipeDeletes(*path))
        return;
    // The delegate calls below may drop the last outside reference to the table; this one keeps it
    // alive until the method returns.
    auto keep = sharedAs<TableView>();
    // An earlier swiped row is closed first, so the delegate hears the end of that edit before the
    // start of this one.
    endSwipeEditing();
    m_swipedRow = path;
    if (auto d = delegate())
        d->willBeginEditingRowAtIndexPath(this, *path);
    // The delegate may have ended this edit or begun another during the call above; the
    // confirmation shows just when this row is still the swiped one.
    if (m_swipedRow == path)
        showDeleteConfirmationForRow(*path, true);
}

bool TableView::swipeDeletes(const IndexPath& path)
{
    // Only a data source that commits deletes offers them, and never in editing mode.
    auto ds = dataSource();
    return !m_editing && ds && ds->commitsEditing() && editingStyleForRow(path) == TableViewCellEditingStyle::Delete;
}

void TableView::endSwipeEditing()
{
    if (!m_swipedRow)
        return;
    const IndexPath path = *m_swipedRow;
    // Cleared before the calls below: cellForRowAtIndexPath may run a layout and the delegate may
    // call back, and a nested call must find nothing left to end. The delegate is told even when
    // the row has no cell in view.
    m_swipedRow.reset();
    if (auto cell = cellForRowAtIndexPath(path))
        cell->showDeleteConfirmation(false);
    if (auto d = delegate())
        d->didEndEditingRowAtIndexPath(this, path);
}

// Nothing is read from the data source yet; the next layout or geometry query does that through
// ensureData.
void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& d)
{
    m_dataSource = d;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d)
{
    m_delegate = d;
    // The scroll view gets the same delegate for its own callbacks. Row and section heights can
    // come from the delegate too, which is why the data is marked stale.
    ScrollView::setDelegate(d);
    m_needsReload = true;
    setNeedsLayout();
}

// Used for rows the delegate gives no height for, and in place of a height that is not finite. A
// negative value becomes zero.
void TableView::setRowHeight(double h)
{
    m_rowHeight = std::max(0.0, h);
    m_needsReload = true;
    setNeedsLayout();
}

// In a plain table this is the height of titled headers; in a grouped table it is the gap of
// untitled ones, as titled headers there take a fixed height. A height from the delegate wins over
// both.
void TableView::setSectionHeaderHeight(double h)
{
    m_sectionHeaderHeight = std::max(0.0, h);
    m_needsReload = true;
    setNeedsLayout();
}

// In a plain table this sizes titled footers and in a grouped table untitled ones; a titled
// grouped footer is measured from its text instead.
void TableView::setSectionFooterHeight(double h)
{
    m_sectionFooterHeight = std::max(0.0, h);
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s)
{
    m_separatorStyle = s;
    for (auto& [path, cell] : m_visibleCells)
        cell->setSeparator(m_separatorStyle, m_separatorColor, m_separatorInset);
}

// Goes through setSeparatorStyle, which hands style, colour and inset together to the cells in
// view. Cells made later get them in decorateCell.
void TableView::setSeparatorColor(const Color& c)
{
    m_separatorColor = c;
    setSeparatorStyle(m_separatorStyle);
}

void TableView::setSeparatorInset(const EdgeInsets& e)
{
    m_separatorInset = e;
    setSeparatorStyle(m_separatorStyle);
}

// The view goes in at index 0, and layoutVisibleContent counts on that when it inserts cells one
// place above it.
void TableView::setBackgroundView(const ViewPtr& v)
{
    if (m_backgroundView == v)
        return;
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = v;
    if (v)
        insertSubview(v, 0);
    setNeedsLayout();
}

// The view's own height pushes the sections down, so positions are worked out again at once. Row
// heights are kept, and neither the data source nor the delegate is asked. Its width is set in
// layoutSubviews.
void TableView::setTableHeaderView(const ViewPtr& v)
{
    if (m_tableHeaderView)
        m_tableHeaderView->removeFromSuperview();
    m_tableHeaderView = v;
    if (v)
        addSubview(v);
    computePositions();
    setNeedsLayout();
}

// The footer view adds its height after the last section and moves no row.
void TableView::setTableFooterView(const ViewPtr& v)
{
    if (m_tableFooterView)
        m_tableFooterView->removeFromSuperview();
    m_tableFooterView = v;
    if (v)
        addSubview(v);
    computePositions();
    setNeedsLayout();
}

// ---- data and geometry ------------------------------------------------------------------------------------

std::vector<TableView::SectionInfo> TableView::querySections()
{
    // The answers go into a separate list and m_sections stays as it is, which lets applyUpdate
    // compare the old state with the new.
    std::vector<SectionInfo> out;
    auto ds = dataSource();
    if (!ds)
        return out;
    auto d = delegate();
    if (d)
        d->tableViewWillQueryRows(this);
    // A negative count from the data source is taken as zero, here and for rows, before it is used
    // as a size.
    const int n = std::max(0, ds->numberOfSectionsInTableView(this));
    out.resize(size_t(n));
    // Rows that start at or below the view's bottom may take the delegate's estimate.
    const double limit = bounds().maxY();
    // Runs down the table the way computePositions does, to know where a row starts before its
    // height is asked. With a limit of 480 and plain rows of 44 from the top, rows 0 to 10 get
    // exact heights, and row 11, at 484, may take an estimate.
    double y = m_tableHeaderView ? m_tableHeaderView->frame().height() : 0;
    for (int s = 0; s < n; ++s) {
        SectionInfo& info = out[size_t(s)];
        info.rows = std::max(0, ds->numberOfRowsInSection(this, s));
        info.headerTitle = ds->titleForHeaderInSection(this, s);
        info.footerTitle = ds->titleForFooterInSection(this, s);
        const bool plain = m_style == TableViewStyle::Plain;
        std::optional<double> hh = d ? d->heightForHeaderInSection(this, s) : std::nullopt;
        // The delegate's height comes first. Without it a title decides: a plain table gives 22 by
        // default with a title and 0 without, a grouped one 45 with a title and the gap of 10
        // without.
        info.headerHeight = std::max(0.0, hh ? *hh
                                             : info.headerTitle ? (plain ? m_sectionHeaderHeight : kGroupedTitleHeight)
                                                                : (plain ? 0.0 : m_sectionHeaderHeight));
        y += info.headerHeight;
        info.rowHeights.reserve(size_t(info.rows));
        info.rowEstimated.assign(size_t(info.rows), 0);
        for (int r = 0; r < info.rows; ++r) {
            std::optional<double> h;
            if (d && y >= limit) {
                h = d->estimatedHeightForRowAtIndexPath(this, IndexPath(s, r));
                // Marks the row for measureEstimatedRowsAbove. When the delegate has no estimate
                // the flag stays 0 and the exact height is asked below.
                info.rowEstimated[size_t(r)] = h.has_value();
            }
            if (!h && d)
                h = d->heightForRowAtIndexPath(this, IndexPath(s, r));
            double value = h ? *h : m_rowHeight;
            // One infinite or NaN height would spoil the position of each later row, so the
            // default height replaces it; a negative one becomes zero, which keeps the row tops in
            // ascending order for the binary searches.
            info.rowHeights.push_back(std::isfinite(value) ? std::max(0.0, value) : m_rowHeight);
            y += info.rowHeights.back();
        }
        // A titled grouped footer is as high as its text wrapped to the width SectionTitleView
        // gives the label, plus 14 for the margins. The two must change together, or the text is
        // cut off or left with a gap.
        std::optional<double> fh = d ? d->heightForFooterInSection(this, s) : std::nullopt;
        double footerTitleHeight = 0;
        if (info.footerTitle)
            footerTitleHeight = plain ? m_sectionFooterHeight
                                      : Font::systemFont(14).sizeOfText(*info.footerTitle, std::max(1.0, bounds().width() - 2 * groupedTitleInset())).height + 14;
        info.footerHeight = std::max(0.0, fh ? *fh : info.footerTitle ? footerTitleHeight
                                                                      : (plain ? 0.0 : m_sectionFooterHeight));
        y += info.footerHeight;
    }
    return out;
}

// Places sections and rows from the heights already stored, without asking the data source or
// delegate. With a header of 22 and two rows of 44 from the top, the rows start at 22 and 66 and
// the footer at 110. It must run after a change to a stored height or to the table's header or
// footer view.
void TableView::computePositions()
{
    double y = m_tableHeaderView ? m_tableHeaderView->frame().height() : 0;
    if (m_style == TableViewStyle::Grouped && !m_tableHeaderView)
        y += 0;
    m_estimatedRows = 0;
    for (SectionInfo& s : m_sections) {
        // Counting the flags here lets measureEstimatedRowsAbove return at once when no estimates
        // are left.
        m_estimatedRows += int(std::count(s.rowEstimated.begin(), s.rowEstimated.end(), 1));
        s.top = y;
        y += s.headerHeight;
        s.rowTops.resize(s.rowHeights.size());
        for (size_t r = 0; r < s.rowHeights.size(); ++r) {
            s.rowTops[r] = y;
            y += s.rowHeights[r];
        }
        s.footerTop = y;
        y += s.footerHeight;
        s.bottom = y;
    }
    m_contentHeight = y + (m_tableFooterView ? m_tableFooterView->frame().height() : 0);
}

// Replaces estimates by exact heights for rows that start above `limit`, and tells whether it
// asked for one. Rows further down keep their estimates, so a long table is measured piece by
// piece as it scrolls.
bool TableView::measureEstimatedRowsAbove(double limit)
{
    if (m_estimatedRows == 0)
        return false;
    auto d = delegate();
    // Each height asked moves every later row by its change: `shift` carries it down without placing every row
    // again per row.
    double shift = 0;
    bool asked = false;
    for (int si = 0; si < numberOfSections(); ++si) {
        SectionInfo& s = m_sections[size_t(si)];
        if (s.top + shift >= limit)
            break;
        for (int r = 0; r < s.rows; ++r) {
            // Tops ascend within a section, so no later row of it can start above the limit
            // either.
            if (s.rowTops[size_t(r)] + shift >= limit)
                break;
            if (!s.rowEstimated[size_t(r)])
                continue;
            const std::optional<double> h = d ? d->heightForRowAtIndexPath(this, IndexPath(si, r)) : std::nullopt;
            const double value = h && std::isfinite(*h) ? std::max(0.0, *h) : m_rowHeight;
            // If rows estimated at 44 turn out to be 60, the first makes the shift 16, and the
            // second then counts as starting at 44 + 16 = 60.
            shift += value - s.rowHeights[size_t(r)];
            s.rowHeights[size_t(r)] = value;
            s.rowEstimated[size_t(r)] = 0;
            asked = true;
        }
    }
    // Until this runs, the stored tops still belong to the old heights; `shift` corrected them
    // just for the loop above.
    if (asked) {
        computePositions();
        updateContentSize();
    }
    return asked;
}

void TableView::ensureData()
{
    if (!m_needsReload)
        return;
    // Cleared before the queries, so that a data source or delegate calling back into the table
    // does not start a second read. Such a call sees the sections as they were before.
    m_needsReload = false;
    m_sections = querySections();
    computePositions();
    // Selections past the new end go.
    for (auto it = m_selected.begin(); it != m_selected.end();) {
        // The section is tested first, because the row test uses it as an index into m_sections.
        if (it->section >= numberOfSections() || it->row >= m_sections[size_t(it->section)].rows)
            it = m_selected.erase(it);
        else
            ++it;
    }
    updateContentSize();
}

// The content is made as wide as the bounds, so its size changes with the table's width as well as
// with its rows.
void TableView::updateContentSize()
{
    setContentSize(Size(bounds().width(), m_contentHeight));
}

// A const query may still have to fill the stored sections, hence the cast; the other geometry
// queries do the same. A section out of range has zero rows.
int TableView::numberOfRowsInSection(int section) const
{
    const_cast<TableView*>(this)->ensureData();
    return section >= 0 && section < numberOfSections() ? m_sections[size_t(section)].rows : 0;
}

// Distance of a row from either side: none in a plain table; in a grouped one the value set for
// the table, or else 45 on a tablet and 10 elsewhere.
double TableView::rowX() const
{
    if (m_style == TableViewStyle::Plain)
        return 0;
    if (m_groupedRowInset)
        return *m_groupedRowInset;
    return Device::current().isTablet() ? 45 : 10;
}

// Ten points inside the group's edge, which gives 55 on a tablet and 20 elsewhere by default.
double TableView::groupedTitleInset() const
{
    return rowX() + 10;
}

// A grouped table 320 wide with insets of 10 has rows 300 wide; a table narrower than its insets
// gives zero.
double TableView::rowWidth() const
{
    return std::max(0.0, bounds().width() - 2 * rowX());
}

// Spans from the header's top to the footer's bottom over the full width, also in a grouped table
// whose rows stand further in. A section out of range gives an empty rectangle.
Rect TableView::rectForSection(int section) const
{
    const_cast<TableView*>(this)->ensureData();
    if (section < 0 || section >= numberOfSections())
        return Rect();
    const SectionInfo& s = m_sections[size_t(section)];
    return Rect(0, s.top, bounds().width(), s.bottom - s.top);
}

// Gives an empty rectangle for a path outside the data. Position and height may rest on estimates
// until the rows down to this one have been measured.
Rect TableView::rectForRowAtIndexPath(const IndexPath& p) const
{
    const_cast<TableView*>(this)->ensureData();
    if (p.section < 0 || p.section >= numberOfSections())
        return Rect();
    const SectionInfo& s = m_sections[size_t(p.section)];
    if (p.row < 0 || p.row >= s.rows)
        return Rect();
    return Rect(rowX(), s.rowTops[size_t(p.row)], rowWidth(), s.rowHeights[size_t(p.row)]);
}

// The header's place in the content. While a plain header is held at the top edge, its view stands
// lower than this.
Rect TableView::rectForHeaderInSection(int section) const
{
    const_cast<TableView*>(this)->ensureData();
    if (section < 0 || section >= numberOfSections())
        return Rect();
    const SectionInfo& s = m_sections[size_t(section)];
    return Rect(0, s.top, bounds().width(), s.headerHeight);
}

Rect TableView::rectForFooterInSection(int section) const
{
    const_cast<TableView*>(this)->ensureData();
    if (section < 0 || section >= numberOfSections())
        return Rect();
    const SectionInfo& s = m_sections[size_t(section)];
    return Rect(0, s.footerTop, bounds().width(), s.footerHeight);
}

// Looks at the vertical position alone, so a point beside a grouped row still finds that row.
// Points in a header or footer, or outside the sections, give no path.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const
{
    const_cast<TableView*>(this)->ensureData();
    for (int si = 0; si < numberOfSections(); ++si) {
        const SectionInfo& s = m_sections[size_t(si)];
        if (p.y < s.top || p.y >= s.bottom)
            continue;
        // Finds the first row that starts below the point; the one before it is the candidate.
        // With tops 22 and 66, a y of 50 stops at 66 and gives row 0, while a y of 10 stops at the
        // first row and lies in the header. Among rows sharing a top, the last is taken, which
        // passes over rows of zero height.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), p.y);
        if (it == s.rowTops.begin())
            return std::nullopt;
        int r = int(it - s.rowTops.begin()) - 1;
        if (p.y < s.rowTops[size_t(r)] + s.rowHeights[size_t(r)])
            return IndexPath(si, r);
        return std::nullopt;
    }
    return std::nullopt;
}

// Paths come out in ascending order. A row that just touches an edge is left out: for 66 to 110
// and rows of 44 from 22, row 1 is the single result. Rows of zero height are left out too, so no
// cells are made for them.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) const
{
    const_cast<TableView*>(this)->ensureData();
    std::vector<IndexPath> out;
    const double top = rect.minY(), bottom = rect.maxY();
    for (int si = 0; si < numberOfSections(); ++si) {
        const SectionInfo& s = m_sections[size_t(si)];
        if (s.bottom <= top || s.top >= bottom)
            continue;
        // The first row that ends below the top.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), top);
        int r = it == s.rowTops.begin() ? 0 : int(it - s.rowTops.begin()) - 1;
        for (; r < s.rows; ++r) {
            double rt = s.rowTops[size_t(r)], rh = s.rowHeights[size_t(r)];
            if (rt >= bottom)
                break;
            if (rh > 0 && rt + rh > top)
                out.emplace_back(si, r);
        }
    }
    return out;
}

// ---- cells ---------------------------------------------------------------------------------------------------

void TableView::registerCellFactory(const QString& identifier, CellFactory factory)
{
    // A later factory for the same identifier replaces the earlier one; cells already waiting in
    // the queue are still handed out first.
    m_factories[identifier] = std::move(factory);
}

// Takes the cell queued last, and turns to the factory when none is waiting. prepareForReuse runs
// for queued cells and not for fresh ones. The result is null when there is neither a queued cell
// nor a factory.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const QString& identifier)
{
    auto q = m_reuseQueues.find(identifier);
    if (q != m_reuseQueues.end() && !q->second.empty()) {
        auto cell = q->second.back();
        q->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto f = m_factories.find(identifier);
    if (f != m_factories.end() && f->second)
        return f->second(identifier);
    return nullptr;
}

// Unlike the overload above, this one gives a default cell instead of null, so the caller can fill
// it in without a test.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const QString& identifier,
                                                                             const IndexPath& indexPath)
{
    (void)indexPath;
    auto cell = dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        qWarning("TableView: no cell factory registered for \"%s\"", qPrintable(identifier));
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
    }
    return cell;
}

// Takes a cell off the table and keeps it for reuse if it has an identifier; without one the table
// lets go of it.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell)
{
    cell->removeFromSuperview();
    cell->setTable(nullptr);
    if (!cell->reuseIdentifier().isEmpty()) {
        auto& q = m_reuseQueues[cell->reuseIdentifier()];
        // A cell queued twice would later be handed to two rows at once.
        if (std::find(q.begin(), q.end(), cell) == q.end())
            q.push_back(cell);
    }
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& path)
{
    std::shared_ptr<TableViewCell> cell;
    if (auto ds = dataSource())
        cell = ds->cellForRowAtIndexPath(this, path);
    if (!cell) {
        // A data source that gives no cell gets an empty row instead of a crash.
        qWarning("TableView: the data source gave no cell for row %s", qPrintable(path.toString()));
        cell = std::make_shared<TableViewCell>();
    }
    return cell;
}

// Sets what depends on the row's place in its section. It runs again for cells already in view,
// because an inserted or deleted row can make another one first or last.
void TableView::decorateCell(TableViewCell& cell, const IndexPath& path)
{
    const bool last = path.section < numberOfSections() && path.row == m_sections[size_t(path.section)].rows - 1;
    if (m_style != TableViewStyle::Grouped) {
        cell.setSeparator(m_separatorStyle, m_separatorColor, m_separatorInset);
        return;
    }
    // Grouped: the group's outline closes the last row, so it has no separator of its own.
    cell.setSeparator(last ? TableViewCellSeparatorStyle::None : m_separatorStyle, m_separatorColor, m_separatorInset);
    auto bg = std::dynamic_pointer_cast<GroupedCellBackground>(cell.backgroundView());
    if (!bg && cell.backgroundView())
        return; // the cell has a background of its own
    // The background is made once and stays with the cell through reuse, where the cast above
    // finds it again. The cell's own colour moves into the fill and the cell turns clear;
    // otherwise its square corners would show behind the rounded ones.
    if (!bg) {
        bg = std::make_shared<GroupedCellBackground>();
        bg->fill = cell.backgroundColor().isClear() ? Color::whiteColor() : cell.backgroundColor();
        cell.setBackgroundColor(Color::clear());
        cell.setOpaque(false);
        cell.setBackgroundView(bg);
    }
    // Layout passes come here for each row in view, so a redraw is asked just when the rounded
    // ends change.
    if (bg->first != (path.row == 0) || bg->last != last) {
        bg->first = path.row == 0;
        bg->last = last;
        bg->setNeedsDisplay();
    }
}

// Sets editing, selection and highlight outright, since a reused cell may still carry them from
// its last row. This is also how a row selected while out of view shows its selection once it
// scrolls in.
void TableView::configureCell(TableViewCell& cell, const IndexPath& path)
{
    cell.setTable(this);
    decorateCell(cell, path);
    cell.setEditingStyle(m_editing ? editingStyleForRow(path) : TableViewCellEditingStyle::None);
    cell.setEditing(m_editing, false);
    cell.setSelected(m_selected.count(path) > 0, false);
    cell.setHighlighted(m_highlighted && *m_highlighted == path, false);
}

// A view from the delegate wins over the title. The result is null when the height is zero or
// there is neither view nor title. The section must be in range, as it is used as an index without
// a test.
ViewPtr TableView::makeSectionView(int section, bool header)
{
    const SectionInfo& s = m_sections[size_t(section)];
    if ((header ? s.headerHeight : s.footerHeight) <= 0)
        return nullptr;
    ViewPtr v;
    if (auto d = delegate())
        v = header ? d->viewForHeaderInSection(this, section) : d->viewForFooterInSection(this, section);
    const std::optional<QString>& title = header ? s.headerTitle : s.footerTitle;
    if (!v && title)
        v = std::make_shared<SectionTitleView>(*title, m_style, header, groupedTitleInset());
    return v;
}

void TableView::layoutVisibleContent(bool animateNew)
{
    // A new cell's layoutIfNeeded lays out the table first when the table needs layout (after its offset moved):
    // that nested pass would place its own cell for a row this pass is placing, and one of the two would stay on
    // screen unowned. The pass in progress already works from the current bounds.
    if (m_layingOutContent)
        return;
    m_layingOutContent = true;
    // Clears the flag on whichever way the method is left, an exception included; a flag left set
    // would stop later passes.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_layingOutContent};
    ensureData();
    const Rect visible = bounds();
    // Exact heights come before the list of paths, because a measured row moves those below it and
    // changes which ones are in view.
    measureEstimatedRowsAbove(visible.maxY());
    const std::vector<IndexPath> paths = indexPathsForRowsInRect(visible);
    std::set<IndexPath> wanted(paths.begin(), paths.end());

    // Rows that left the view go back to the queue.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (!wanted.count(it->first)) {
            // Cell and path are copied before the erase, which destroys the entry they live in, as
            // the queue and the delegate still need them.
            auto cell = it->second;
            IndexPath path = it->first;
            it = m_visibleCells.erase(it);
            enqueue(cell);
            if (auto d = delegate())
                d->didEndDisplayingCell(this, cell.get(), path);
        } else {
            ++it;
        }
    }
    // Where cells go in the subview order: above the background view, below headers and footers.
    const size_t base = (m_backgroundView && m_backgroundView->superview().get() == this) ? 1 : 0;
    for (const IndexPath& path : paths) {
        const Rect r = rectForRowAtIndexPath(path);
        auto found = m_visibleCells.find(path);
        if (found != m_visibleCells.end()) {
            // A cell that stays gets its frame and place-dependent looks again, but the data
            // source is not asked for it a second time.
            found->second->setFrame(r);
            decorateCell(*found->second, path);
            continue;
        }
        std::shared_ptr<TableViewCell> cell;
        // Applies to the new cell's first frame and contents. The caller may be inside an
        // animation block, where the cell would otherwise be seen growing or sliding from its
        // previous frame.
        View::performWithoutAnimation([&] {
            cell = makeCell(path);
            configureCell(*cell, path);
            cell->setFrame(r);
            if (animateNew)
                cell->setAlpha(0);
            if (cell->superview().get() != this)
                insertSubview(cell, std::min(base, subviews().size()));
            cell->layoutIfNeeded();
        });
        // Stored before the delegate is told, so a lookup of this cell from the callback finds it.
        m_visibleCells[path] = cell;
        if (auto d = delegate())
            d->willDisplayCell(this, cell.get(), path);
        if (animateNew)
            cell->setAlpha(1); // inside the caller's animation block
    }

    // Section headers and footers in view; plain headers stay at the top while their section shows.
    std::map<int, ViewPtr> headers, footers;
    // Top of the area below the inset: with an inset of 64 and bounds starting at -64, the edge is
    // at 0.
    const double topEdge = visible.minY() + contentInset().top;
    for (int si = 0; si < numberOfSections(); ++si) {
        const SectionInfo& s = m_sections[size_t(si)];
        if (s.bottom <= visible.minY() || s.top >= visible.maxY())
            continue;
        for (int pass = 0; pass < 2; ++pass) {
            const bool header = pass == 0;
            auto& cache = header ? m_headerViews : m_footerViews;
            ViewPtr v;
            // Views from the last pass are used again, so the delegate is not asked for them while
            // they stay in view. One that leaves is dropped and made anew on its return.
            if (auto it = cache.find(si); it != cache.end())
                v = it->second;
            else
                v = makeSectionView(si, header);
            if (!v)
                continue;
            Rect r = header ? Rect(0, s.top, bounds().width(), s.headerHeight)
                            : Rect(0, s.footerTop, bounds().width(), s.footerHeight);
            if (header && m_style == TableViewStyle::Plain) {
                // A plain header follows the top edge until the rows end. With a height of 22 in a
                // section from 0 whose footer starts at 110, an edge at 50 puts it at 50, and an
                // edge at 100 stops it at 110 - 22 = 88, so it leaves with the last row.
                double y = std::max(s.top, std::min(topEdge, s.footerTop - s.headerHeight));
                r.origin.y = y;
            }
            v->setFrame(r);
            if (v->superview().get() != this)
                addSubview(v);
            else
                bringSubviewToFront(v);
            (header ? headers : footers)[si] = v;
        }
    }
    // Views of sections no longer in view are taken off here, while the old maps still hold them;
    // after that the new maps replace the old.
    for (auto& [s, v] : m_headerViews)
        if (!headers.count(s))
            v->removeFromSuperview();
    for (auto& [s, v] : m_footerViews)
        if (!footers.count(s))
            v->removeFromSuperview();
    m_headerViews = std::move(headers);
    m_footerViews = std::move(footers);
}

// Positions and content height are settled before the views are placed, because the table's footer
// view is set from the end of the content. The header and footer views are stretched to the
// table's width and keep their own heights.
void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    ensureData();
    computePositions();
    measureEstimatedRowsAbove(bounds().maxY());
    updateContentSize();
    const Rect b = bounds();
    if (m_backgroundView) {
        // Following the bounds keeps the background in place while the content scrolls over it.
        m_backgroundView->setFrame(b);
        if (m_backgroundView->superview().get() == this)
            sendSubviewToBack(m_backgroundView);
    }
    if (m_tableHeaderView)
        m_tableHeaderView->setFrame(Rect(0, 0, b.width(), m_tableHeaderView->frame().height()));
    if (m_tableFooterView)
        m_tableFooterView->setFrame(Rect(0, m_contentHeight - m_tableFooterView->frame().height(), b.width(),
                                         m_tableFooterView->frame().height()));
    layoutVisibleContent(false);
    // From now on applyUpdate may animate; before the first layout there is nothing on screen to
    // move.
    m_laidOutOnce = true;
}

void TableView::setFrame(const Rect& frame)
{
    ScrollView::setFrame(frame);
    setNeedsLayout();
}

// Scrolling moves the bounds, so a layout must follow to bring in new rows and let go of those
// that left.
void TableView::setBounds(const Rect& b)
{
    ScrollView::setBounds(b);
    setNeedsLayout();
}

// Throws away the cells and section views and reads the data again. The cells have to go, since
// layoutVisibleContent keeps a cell whose path is still in view and would not ask the data source
// for new contents.
void TableView::reloadData()
{
    for (auto& [path, cell] : m_visibleCells) {
        enqueue(cell);
        if (auto d = delegate())
            d->didEndDisplayingCell(this, cell.get(), path);
    }
    m_visibleCells.clear();
    for (auto& [s, v] : m_headerViews)
        v->removeFromSuperview();
    for (auto& [s, v] : m_footerViews)
        v->removeFromSuperview();
    m_headerViews.clear();
    m_footerViews.clear();
    m_highlighted.reset();
    m_selected.clear(); // a reload forgets the selection, as on the platform
    m_needsReload = true;
    // Read now rather than at the next layout, because the offset limits below depend on the new
    // content size.
    ensureData();
    // The offset stays within the new content.
    Point offset = contentOffset();
    Point maxOffset = maximumContentOffset();
    // If the content shrinks to 700 in a table 480 high without insets, an offset of 600 comes
    // back to 220. During a drag the offset is left to the finger. The inner maximum covers
    // content shorter than the table.
    if (offset.y > maxOffset.y && !isDragging())
        setContentOffset(Point(offset.x, std::max(minimumContentOffset().y, maxOffset.y)));
    setNeedsLayout();
}

// A pending layout runs first, so the answer fits the current offset and data. The cells come in
// path order.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells()
{
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [path, cell] : m_visibleCells)
        out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [path, cell] : m_visibleCells)
        out.push_back(path);
    return out;
}

// Gives null for a row that is out of view, so callers must test the result.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath)
{
    layoutIfNeeded();
    auto it = m_visibleCells.find(indexPath);
    return it == m_visibleCells.end() ? nullptr : it->second;
}

// Searches the cells in view without running a layout. A cell that is being animated out belongs
// to no row any more and gives no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const
{
    for (auto& [path, c] : m_visibleCells)
        if (c.get() == cell)
            return path;
    return std::nullopt;
}

// Null when the section is out of view or has no header view.
ViewPtr TableView::headerViewForSection(int section)
{
    layoutIfNeeded();
    auto it = m_headerViews.find(section);
    return it == m_headerViews.end() ? nullptr : it->second;
}

ViewPtr TableView::footerViewForSection(int section)
{
    layoutIfNeeded();
    auto it = m_footerViews.find(section);
    return it == m_footerViews.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated)
{
    // The row and a screen below it are measured first, so the offset is worked out from exact positions.
    ensureData();
    // Exact heights can push the row further down and bring new estimates within the limit, so
    // this repeats until nothing is left to ask. It ends because a pass that returns true has
    // cleared at least one flag.
    while (measureEstimatedRowsAbove(rectForRowAtIndexPath(indexPath).maxY() + bounds().height())) {
    }
    const Rect r = rectForRowAtIndexPath(indexPath);
    // A path outside the data, or a row without height, leaves the offset alone.
    if (r.isEmpty() && r.height() <= 0)
        return;
    const EdgeInsets in = contentInset();
    const double visibleHeight = bounds().height() - in.top - in.bottom;
    double y = contentOffset().y;
    // For a table 480 high with a top inset of 64, the visible height is 416. A row from 880 to
    // 924 then gives 816 for Top, 902 - 208 - 64 = 630 for Middle and 924 - 416 - 64 = 444 for
    // Bottom. None moves as little as needed, and not at all when the row is already in full view.
    switch (position) {
    case TableViewScrollPosition::Top:
        y = r.minY() - in.top;
        break;
    case TableViewScrollPosition::Middle:
        y = r.midY() - visibleHeight / 2 - in.top;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.maxY() - visibleHeight - in.top;
        break;
    case TableViewScrollPosition::None:
        if (r.minY() < y + in.top)
            y = r.minY() - in.top;
        else if (r.maxY() > y + in.top + visibleHeight)
            y = r.maxY() - visibleHeight - in.top;
        break;
    }
    // std::clamp needs an upper bound no smaller than the lower one, which the inner maximum
    // ensures when the content is shorter than the table.
    y = std::clamp(y, minimumContentOffset().y, std::max(minimumContentOffset().y, maximumContentOffset().y));
    setContentOffset(Point(contentOffset().x, y), animated);
    setNeedsLayout();
}

// ---- selection ---------------------------------------------------------------------------------------------

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    // The set is ordered by path, so with several rows selected this is the topmost one, not the
    // one chosen last.
    if (m_selected.empty())
        return std::nullopt;
    return *m_selected.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const
{
    return {m_selected.begin(), m_selected.end()};
}

// Selection from code: the delegate gets no will or did calls, unlike in selectRowByUser. A row
// out of view is just recorded, and configureCell shows it later.
void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated, TableViewScrollPosition position)
{
    if (rectForRowAtIndexPath(indexPath).height() <= 0 && numberOfRowsInSection(indexPath.section) <= indexPath.row)
        return;
    if (!m_allowsMultipleSelection) {
        // Loops over a copy, because deselecting erases from the set.
        for (const IndexPath& p : std::vector<IndexPath>(m_selected.begin(), m_selected.end()))
            if (p != indexPath)
                deselectRowAtIndexPath(p, animated);
    }
    m_selected.insert(indexPath);
    if (auto it = m_visibleCells.find(indexPath); it != m_visibleCells.end())
        it->second->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    m_selected.erase(indexPath);
    if (auto it = m_visibleCells.find(indexPath); it != m_visibleCells.end())
        it->second->setSelected(false, animated);
}

// Selection by touch, with the delegate asked and told at each stage. Returns true when the target
// ends up selected and reported, and false when something refused it or the tap cleared a selected
// row. Pass true for `highlightAllowed` when shouldHighlight has already been asked for this
// touch, as touchesEnded does.
bool TableView::selectRowByUser(const IndexPath& indexPath, bool highlightAllowed)
{
    if (indexPath.section < 0 || indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section))
        return false;
    if (m_editing ? !m_allowsSelectionDuringEditing : !m_allowsSelection)
        return false;
    auto keep = sharedAs<TableView>();
    auto d = delegate();
    if (!highlightAllowed && d && !d->shouldHighlightRowAtIndexPath(this, indexPath))
        return false;
    // The delegate gets a copy that it may point at another row, which is why the range is tested
    // again after the call.
    IndexPath target = indexPath;
    if (d && !d->willSelectRowAtIndexPath(this, target))
        return false;
    if (target.section < 0 || target.row < 0 || target.row >= numberOfRowsInSection(target.section))
        return false;
    // With multiple selection, a tap on a selected row turns it off, if the delegate agrees.
    if (m_allowsMultipleSelection && m_selected.count(target)) {
        IndexPath p = target;
        if (d && !d->willDeselectRowAtIndexPath(this, p))
            return false;
        deselectRowAtIndexPath(p, false);
        if (d)
            d->didDeselectRowAtIndexPath(this, p);
        return false;
    }
    if (!m_allowsMultipleSelection) {
        for (const IndexPath& old : std::vector<IndexPath>(m_selected.begin(), m_selected.end())) {
            if (old == target)
                continue;
            IndexPath p = old;
            if (d && !d->willDeselectRowAtIndexPath(this, p))
                continue;
            deselectRowAtIndexPath(p, false);
            if (d)
                d->didDeselectRowAtIndexPath(this, p);
        }
    }
    // In single selection a tap on the row already selected also comes through here, and the
    // delegate hears of it again. Set and cell are up to date before that call.
    m_selected.insert(target);
    if (auto it = m_visibleCells.find(target); it != m_visibleCells.end())
        it->second->setSelected(true, false);
    if (d)
        d->didSelectRowAtIndexPath(this, target);
    return true;
}

// Keeps at most one row highlighted. The old row is cleared and reported before the new one is
// set, so the delegate sees the two changes in order.
void TableView::setHighlightedRow(std::optional<IndexPath> path)
{
    if (m_highlighted == path)
        return;
    auto d = delegate();
    if (m_highlighted) {
        IndexPath old = *m_highlighted;
        m_highlighted.reset();
        if (auto it = m_visibleCells.find(old); it != m_visibleCells.end())
            it->second->setHighlighted(false, false);
        if (d)
            d->didUnhighlightRowAtIndexPath(this, old);
    }
    if (path) {
        m_highlighted = path;
        if (auto it = m_visibleCells.find(*path); it != m_visibleCells.end())
            it->second->setHighlighted(true, false);
        if (d)
            d->didHighlightRowAtIndexPath(this, *path);
    }
}

// More than one finger gives no row, so such a touch neither highlights nor selects.
std::optional<IndexPath> TableView::indexPathForTouch(const TouchSet& touches) const
{
    if (touches.size() != 1)
        return std::nullopt;
    return indexPathForRowAtPoint(touches.front()->locationInView(this));
}

void TableView::touchesBegan(const TouchSet& touches, const Event* event)
{
    ScrollView::touchesBegan(touches, event);
    m_touchRow.reset();
    // A touch anywhere while a delete confirmation shows only hides it.
    if (m_swipedRow) {
        endSwipeEditing();
        return;
    }
    // Confirmations opened through the editing control do not set m_swipedRow, so they have to be
    // found among the cells.
    for (auto& [path, cell] : m_visibleCells)
        if (cell->showingDeleteConfirmation()) {
            cell->showDeleteConfirmation(false);
            return;
        }
    if (m_editing ? !m_allowsSelectionDuringEditing : !m_allowsSelection)
        return;
    auto path = indexPathForTouch(touches);
    if (!path)
        return;
    // A row the delegate does not let this touch highlight is not selected by it either.
    auto d = delegate();
    if (d && !d->shouldHighlightRowAtIndexPath(this, *path))
        return;
    // Set after the tests above have passed; touchesEnded selects nothing without it.
    m_touchRow = path;
    setHighlightedRow(path);
}

void TableView::touchesMoved(const TouchSet& touches, const Event* event)
{
    View::touchesMoved(touches, event);
    // Leaving the row gives up the selection for the rest of this touch, even if the finger comes
    // back to it.
    if (m_touchRow && indexPathForTouch(touches) != m_touchRow) {
        m_touchRow.reset();
        setHighlightedRow(std::nullopt);
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event* event)
{
    ScrollView::touchesEnded(touches, event);
    // Copied before the reset, so the state is clean when the delegate is called. The row is
    // selected just when the finger lifts over the one it went down on.
    auto path = m_touchRow;
    m_touchRow.reset();
    setHighlightedRow(std::nullopt);
    if (path && indexPathForTouch(touches) == path)
        selectRowByUser(*path, true);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event* event)
{
    ScrollView::touchesCancelled(touches, event);
    m_touchRow.reset();
    setHighlightedRow(std::nullopt);
}

void TableView::cellAccessoryTapped(TableViewCell* cell)
{
    if (auto path = indexPathForCell(cell))
        if (auto d = delegate())
            d->accessoryButtonTappedForRowWithIndexPath(this, *path);
}

// ---- editing -------------------------------------------------------------------------------------------------

bool TableView::canEditRow(const IndexPath& indexPath)
{
    // An explicit answer from the data source decides. Without one, a row can be edited if the
    // data source commits edits at all.
    auto ds = dataSource();
    if (!ds)
        return false;
    if (auto answer = ds->canEditRowAtIndexPath(this, indexPath))
        return *answer;
    return ds->commitsEditing();
}

// A row that cannot be edited has no style, whatever the delegate would say. For the others the
// delegate chooses, and Delete stands in when it does not.
TableViewCellEditingStyle TableView::editingStyleForRow(const IndexPath& indexPath)
{
    if (!canEditRow(indexPath))
        return TableViewCellEditingStyle::None;
    if (auto d = delegate())
        if (auto s = d->editingStyleForRowAtIndexPath(this, indexPath))
            return *s;
    return TableViewCellEditingStyle::Delete;
}

void TableView::setEditing(bool editing, bool animated)
{
    if (m_editing == editing)
        return;
    // Set before endSwipeEditing, which may run a layout: cells made there read the mode in
    // configureCell.
    m_editing = editing;
    endSwipeEditing();
    for (auto& [path, cell] : m_visibleCells) {
        cell->setEditingStyle(editing ? editingStyleForRow(path) : TableViewCellEditingStyle::None);
        cell->setEditing(editing, animated);
    }
    if (editing) {
        // Entering editing mode drops the selection unless it is allowed there, without telling
        // the delegate.
        for (const IndexPath& p : std::vector<IndexPath>(m_selected.begin(), m_selected.end()))
            if (!m_allowsSelectionDuringEditing)
                deselectRowAtIndexPath(p, false);
    }
}

// Keeps the confirmation to one row by closing it on the other cells in view. A row out of view,
// or one that does not offer Delete, changes nothing.
void TableView::showDeleteConfirmationForRow(const IndexPath& indexPath, bool show)
{
    auto cell = cellForRowAtIndexPath(indexPath);
    if (!cell || (show && editingStyleForRow(indexPath) != TableViewCellEditingStyle::Delete))
        return;
    for (auto& [path, other] : m_visibleCells)
        if (other != cell)
            other->showDeleteConfirmation(false);
    cell->showDeleteConfirmation(show);
}

// The style is checked again at the moment of the delete. The table takes no row away here: the
// data source changes its data and reports it back through the update methods or a reload.
void TableView::commitDeleteForRow(const IndexPath& indexPath)
{
    if (editingStyleForRow(indexPath) != TableViewCellEditingStyle::Delete)
        return;
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->showDeleteConfirmation(false);
    auto keep = sharedAs<TableView>();
    // A swiped row's editing ends before the data source deletes it.
    if (m_swipedRow == indexPath)
        endSwipeEditing();
    if (auto ds = dataSource())
        ds->commitEditingStyle(this, TableViewCellEditingStyle::Delete, indexPath);
}

void TableView::cellEditingControlTapped(TableViewCell* cell)
{
    // Tapping the control a second time closes the confirmation again.
    if (auto path = indexPathForCell(cell))
        showDeleteConfirmationForRow(*path, !cell->showingDeleteConfirmation());
}

void TableView::cellDeleteConfirmed(TableViewCell* cell)
{
    if (auto path = indexPathForCell(cell))
        commitDeleteForRow(*path);
}

// ---- batch updates ------------------------------------------------------------------------------------------

void TableView::beginUpdates()
{
    if (m_updateDepth++ == 0)
        m_pending = PendingUpdate();
}

void TableView::endUpdates()
{
    // An end without a begin is ignored, which keeps the depth from going below zero.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth > 0)
        return;
    // The batch is taken out and the member emptied before it is applied, so a batch begun from a
    // callback during the update starts clean.
    PendingUpdate update = std::move(m_pending);
    m_pending = PendingUpdate();
    applyUpdate(std::move(update));
}

namespace {
// Makes a single change outside a batch into a batch of its own. The depth comes in by value, so
// the second test still sees what it was before beginUpdates raised it.
template <typename Fn>
void asUpdate(TableView& table, int depth, Fn&& fn)
{
    if (depth == 0)
        table.beginUpdates();
    fn();
    if (depth == 0)
        table.endUpdates();
}
} // namespace

// Inserted sections are numbered as they stand after the batch, as applyUpdate looks them up among
// the new ones. The animation of the last call serves the entire batch.
void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    asUpdate(*this, m_updateDepth, [&] {
        m_pending.insertSections.insert(sections.begin(), sections.end());
        m_pending.animation = animation;
    });
}

// Deleted sections are numbered as they stood before the batch, whatever else it inserts.
void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    asUpdate(*this, m_updateDepth, [&] {
        m_pending.deleteSections.insert(sections.begin(), sections.end());
        m_pending.animation = animation;
    });
}

// Uses the old numbering. The rows of such a section are made anew and lose their selection.
void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    asUpdate(*this, m_updateDepth, [&] {
        m_pending.reloadSections.insert(sections.begin(), sections.end());
        m_pending.animation = animation;
    });
}

// Both section and row are positions after the batch.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation)
{
    asUpdate(*this, m_updateDepth, [&] {
        m_pending.insertRows.insert(paths.begin(), paths.end());
        m_pending.animation = animation;
    });
}

// Both section and row are positions before the batch; a path given twice counts once, as the
// batch keeps sets.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation)
{
    asUpdate(*this, m_updateDepth, [&] {
        m_pending.deleteRows.insert(paths.begin(), paths.end());
        m_pending.animation = animation;
    });
}

// Uses the old numbering. The row gets a new cell but keeps its selection, unlike with
// reloadSections.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation)
{
    asUpdate(*this, m_updateDepth, [&] {
        m_pending.reloadRows.insert(paths.begin(), paths.end());
        m_pending.animation = animation;
    });
}

// Moves or fades a cell out and queues it at the end, or queues it at once when nothing is to be
// animated. Top and Bottom shift by one row height while fading; Left and Right slide out by the
// full width without a fade.
void TableView::animateOut(const std::shared_ptr<TableViewCell>& cell, TableViewRowAnimation animation)
{
    if (animation == TableViewRowAnimation::None || Animations::completesImmediately()) {
        enqueue(cell);
        return;
    }
    // The completion holds the table weakly, so the animation does not keep it alive.
    std::weak_ptr<TableView> weak = sharedAs<TableView>();
    const Rect f = cell->frame();
    View::animate(kUpdateDuration, [cell, animation, f] {
        switch (animation) {
        case TableViewRowAnimation::Top:
            cell->setFrame(f.offsetBy(0, -f.height()));
            cell->setAlpha(0);
            break;
        case TableViewRowAnimation::Bottom:
            cell->setFrame(f.offsetBy(0, f.height()));
            cell->setAlpha(0);
            break;
        case TableViewRowAnimation::Left:
            cell->setFrame(f.offsetBy(-f.width(), 0));
            break;
        case TableViewRowAnimation::Right:
            cell->setFrame(f.offsetBy(f.width(), 0));
            break;
        default:
            cell->setAlpha(0);
            break;
        }
    }, [weak, cell](bool) {
        // Without this a cell that faded out would stay invisible in its next row.
        cell->setAlpha(1);
        if (auto self = weak.lock()) {
            // The cell may have been handed out again meanwhile; only a cell no row uses goes back.
            for (auto& [p, c] : self->m_visibleCells)
                if (c == cell)
                    return;
            self->enqueue(cell);
        } else {
            cell->removeFromSuperview();
        }
    });
}

// Brings the table from the sections it last read to what the data source reports now, which must
// already include the changes. Sections are matched first, then rows within them, and cells and
// selection follow those maps. Counts that do not add up end in a full reload.
void TableView::applyUpdate(PendingUpdate u)
{
    ensureData();
    const std::vector<SectionInfo> oldSections = m_sections;
    std::vector<SectionInfo> newSections = querySections();
    const int oldCount = int(oldSections.size()), newCount = int(newSections.size());

    // Old section -> new section (-1 when deleted), for sections the update keeps.
    std::vector<int> sectionMap(size_t(oldCount), -1);
    bool consistent = true;
    {
        std::vector<int> survivors;
        for (int s = 0; s < oldCount; ++s)
            if (!u.deleteSections.count(s))
                survivors.push_back(s);
        size_t next = 0;
        // Kept sections hold their order, so the survivors are paired in turn with the new
        // sections that were not inserted. The counts fit when old less deleted equals new less
        // inserted.
        for (int ns = 0; ns < newCount; ++ns) {
            if (u.insertSections.count(ns))
                continue;
            if (next >= survivors.size()) {
                consistent = false;
                break;
            }
            sectionMap[size_t(survivors[next++])] = ns;
        }
        if (next != survivors.size())
            consistent = false;
    }
    // Row maps per kept section: old row -> new row (-1 when deleted or reloaded away).
    std::map<int, std::vector<int>> rowMaps;
    if (consistent) {
        for (int os = 0; os < oldCount && consistent; ++os) {
            const int ns = sectionMap[size_t(os)];
            if (ns < 0)
                continue;
            std::vector<int> map(size_t(oldSections[size_t(os)].rows), -1);
            // The map of a reloaded section stays at -1 throughout, so its row count may change
            // without being listed in the batch.
            if (u.reloadSections.count(os)) {
                rowMaps[os] = map; // every row is replaced
                continue;
            }
            std::vector<int> survivors;
            for (int r = 0; r < oldSections[size_t(os)].rows; ++r)
                if (!u.deleteRows.count(IndexPath(os, r)))
                    survivors.push_back(r);
            // Rows are paired like sections. With three rows, deleting row 0 and inserting row 2
            // maps old row 1 to 0 and old row 2 to 1, and leaves new row 2 to be made.
            size_t next = 0;
            for (int nr = 0; nr < newSections[size_t(ns)].rows; ++nr) {
                if (u.insertRows.count(IndexPath(ns, nr)))
                    continue;
                if (next >= survivors.size()) {
                    consistent = false;
                    break;
                }
                map[size_t(survivors[next++])] = nr;
            }
            // Survivors left over mean that the data source now has fewer rows than the batch
            // accounts for.
            if (next != survivors.size())
                consistent = false;
            rowMaps[os] = map;
        }
    }
    if (!consistent) {
        qWarning("TableView: invalid update (the data source's counts do not match the inserted and deleted "
                 "rows and sections); reloading instead");
        reloadData();
        return;
    }

    TableViewRowAnimation animation = u.animation == TableViewRowAnimation::Automatic ? TableViewRowAnimation::Fade
                                                                                       : u.animation;
    auto d = delegate();
    // Cells in view: moved to their new rows, or animated out.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [path, cell] : m_visibleCells) {
        int ns = path.section < oldCount ? sectionMap[size_t(path.section)] : -1;
        int nr = -1;
        if (ns >= 0) {
            const auto& map = rowMaps[path.section];
            if (path.row < int(map.size()))
                nr = map[size_t(path.row)];
            // Changes the cell's fate and not the map, which is how the selection below still
            // finds the reloaded row.
            if (u.reloadRows.count(path))
                nr = -1;
        }
        if (nr >= 0) {
            // The cell keeps its old frame for now; layoutVisibleContent gives it the new one,
            // inside the animation if there is one, so it slides into place.
            moved[IndexPath(ns, nr)] = cell;
        } else {
            // The delegate gets the old path, the one under which the cell was shown.
            if (d)
                d->didEndDisplayingCell(this, cell.get(), path);
            animateOut(cell, animation);
        }
    }
    std::set<IndexPath> selected;
    // Selected rows move with their data, in view or not. Those whose row was deleted, or whose
    // section was deleted or reloaded, drop out.
    for (const IndexPath& p : m_selected) {
        int ns = p.section < oldCount ? sectionMap[size_t(p.section)] : -1;
        if (ns < 0)
            continue;
        const auto& map = rowMaps[p.section];
        if (p.row < int(map.size()) && map[size_t(p.row)] >= 0)
            selected.insert(IndexPath(ns, map[size_t(p.row)]));
    }
    m_selected = std::move(selected);
    // Cells on their way out are no longer listed here, so the layout below does not touch them.
    m_visibleCells = std::move(moved);
    // Section views are stored by section number, and both numbers and titles may have changed, so
    // the next layout makes them anew.
    for (auto& [s, v] : m_headerViews)
        v->removeFromSuperview();
    for (auto& [s, v] : m_footerViews)
        v->removeFromSuperview();
    m_headerViews.clear();
    m_footerViews.clear();
    m_highlighted.reset();

    m_sections = std::move(newSections);
    // The sections were read just now, so a further query would repeat the work.
    m_needsReload = false;
    computePositions();
    updateContentSize();
    // Rows removed at the end may leave the offset past the content: it comes back within it.
    if (!isDragging() && contentOffset().y > maximumContentOffset().y)
        setContentOffset(Point(contentOffset().x, std::max(minimumContentOffset().y, maximumContentOffset().y)));
    const bool animate = animation != TableViewRowAnimation::None && m_laidOutOnce;
    if (animate) {
        auto self = sharedAs<TableView>();
        // Frames set within this block are animated, and new cells fade in from an alpha of 0.
        View::animate(kUpdateDuration, [self] { self->layoutVisibleContent(true); });
    } else {
        layoutVisibleContent(false);
    }
    // layoutVisibleContent leaves the table's own header, footer and background views alone; the
    // full layout puts them in place for the new content height.
    setNeedsLayout();
}

} // namespace ui
