/*
 * Keeps for each column a copy of its row count, row height and titles, with a selected row and a
 * scroll offset; new data shows only after a reload. The offset is what layout, drawing and
 * touches share: rectForRow turns it into a place in the view, a drag changes it, and selectRow or
 * userChose puts it back on a whole row. A touch picks its column in touchesBegan, may turn it in
 * touchesMoved and settles it in touchesEnded. Only that last step can lead to didSelectRow.
 */
#include "platform/ui/PickerView.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace ui {

PickerView::PickerView(const Rect& frame)
    : View(frame.isEmpty() ? Rect(frame.origin, Size(320, kDefaultHeight)) : frame)
{
    setBackgroundColor(Color::whiteColor());
    setClipsToBounds(true);
}

void PickerView::setDataSource(const std::shared_ptr<PickerViewDataSource>& d)
{
    m_dataSource = d;
    reloadAllComponents();
}

void PickerView::setDelegate(const std::shared_ptr<PickerViewDelegate>& d)
{
    m_delegate = d;
    reloadAllComponents();
}

void PickerView::setShowsSelectionIndicator(bool s)
{
    m_showsIndicator = s;
    setNeedsDisplay();
}

// The index must be valid, which both callers see to.
void PickerView::loadColumn(int component)
{
    Column& c = m_components[size_t(component)];
    auto ds = dataSource();
    auto d = delegate();
    c.rows = ds ? std::max(0, ds->numberOfRowsInComponent(this, component)) : 0;
    std::optional<double> h = d ? d->rowHeightForComponent(this, component) : std::nullopt;
    // A missing, zero or negative height becomes the default, because the touch code divides by
    // the row height.
    c.rowHeight = h && *h > 0 ? *h : kDefaultRowHeight;
    c.titles.assign(size_t(c.rows), QString());
    for (int r = 0; r < c.rows; ++r)
        if (d)
            if (auto t = d->titleForRow(this, r, component))
                c.titles[size_t(r)] = *t;
    // The selection survives a reload where it can: row 7 becomes row 4 when 5 rows are left, a
    // column that had none starts at row 0, and an empty one gets -1.
    c.selected = c.rows == 0 ? -1 : std::clamp(c.selected < 0 ? 0 : c.selected, 0, c.rows - 1);
    c.offset = std::max(0, c.selected) * c.rowHeight;
}

void PickerView::reloadAllComponents()
{
    auto ds = dataSource();
    const int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(this)) : 0;
    // Resizing keeps the columns that remain, and with them the selected rows that loadColumn
    // starts from.
    m_components.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        loadColumn(i);
    m_loaded = true;
    setNeedsDisplay();
}

void PickerView::reloadComponent(int component)
{
    if (component >= 0 && component < numberOfComponents())
        loadColumn(component);
    setNeedsDisplay();
}

int PickerView::numberOfRowsInComponent(int component) const
{
    return component >= 0 && component < numberOfComponents() ? m_components[size_t(component)].rows : 0;
}

double PickerView::rowHeightForComponent(int component) const
{
    return component >= 0 && component < numberOfComponents() ? m_components[size_t(component)].rowHeight
                                                               : kDefaultRowHeight;
}

void PickerView::selectRow(int row, int component, bool animated)
{
    (void)animated;
    if (component < 0 || component >= numberOfComponents())
        return;
    Column& c = m_components[size_t(component)];
    if (c.rows == 0)
        return;
    c.selected = std::clamp(row, 0, c.rows - 1);
    c.offset = c.selected * c.rowHeight;
    setNeedsDisplay();
}

int PickerView::selectedRowInComponent(int component) const
{
    return component >= 0 && component < numberOfComponents() ? m_components[size_t(component)].selected : -1;
}

Rect PickerView::columnRect(int component) const
{
    const Rect b = bounds();
    // Counting at least one column avoids a division by zero. A width of 320 with 3 columns gives
    // 100 each, starting at 10, 110 and 210.
    const int n = std::max(1, numberOfComponents());
    const double inset = 10, w = (b.width() - 2 * inset) / n;
    return Rect(b.minX() + inset + w * component, b.minY(), w, b.height());
}

int PickerView::columnAt(double x) const
{
    for (int i = 0; i < numberOfComponents(); ++i) {
        Rect r = columnRect(i);
        // The right edge is excluded, so a point on a border belongs to one column only. Points in
        // the side insets give -1.
        if (x >= r.minX() && x < r.maxX())
            return i;
    }
    return -1;
}

Rect PickerView::rectForRow(int row, int component) const
{
    if (component < 0 || component >= numberOfComponents())
        return Rect();
    const Column& c = m_components[size_t(component)];
    const Rect col = columnRect(component);
    // The row whose top equals the offset lands in the middle. With a height of 216, rows of 32
    // and an offset of 64, row 2 starts at 108 - 16 + 64 - 64 = 92.
    const double y = col.midY() - c.rowHeight / 2 + row * c.rowHeight - c.offset;
    return Rect(col.minX(), y, col.width(), c.rowHeight);
}

void PickerView::userChose(int component, int row)
{
    Column& c = m_components[size_t(component)];
    if (c.rows == 0)
        return;
    row = std::clamp(row, 0, c.rows - 1);
    const bool changed = row != c.selected;
    c.selected = row;
    // Set even when the row is unchanged, so that a short drag snaps back to its row.
    c.offset = row * c.rowHeight;
    setNeedsDisplay();
    // The delegate is told last, when selection and offset are stored; it may reload the columns,
    // and `c` is not used after the call.
    if (changed)
        if (auto d = delegate())
            d->didSelectRow(this, row, component);
}

void PickerView::touchesBegan(const TouchSet& touches, const Event* event)
{
    (void)event;
    if (touches.size() != 1)
        return;
    Point p = touches.front()->locationInView(this);
    m_touchColumn = columnAt(p.x);
    m_touchStartY = p.y;
    m_moved = false;
    if (m_touchColumn >= 0)
        m_startOffset = m_components[size_t(m_touchColumn)].offset;
}

void PickerView::touchesMoved(const TouchSet& touches, const Event* event)
{
    (void)event;
    if (m_touchColumn < 0 || touches.empty())
        return;
    const double dy = touches.front()->locationInView(this).y - m_touchStartY;
    // Once the finger has gone more than 5 points the touch stays a drag, even if it comes back to
    // where it began.
    if (std::abs(dy) > 5)
        m_moved = true;
    if (!m_moved)
        return;
    Column& c = m_components[size_t(m_touchColumn)];
    const double maxOffset = std::max(0, c.rows - 1) * c.rowHeight;
    // Moving the finger down lowers the offset, towards earlier rows. Half a row of slack is left
    // at both ends: 5 rows of 32 allow -16 to 144.
    c.offset = std::clamp(m_startOffset - dy, -c.rowHeight / 2, maxOffset + c.rowHeight / 2);
    setNeedsDisplay();
}

void PickerView::touchesEnded(const TouchSet& touches, const Event* event)
{
    (void)event;
    const int column = m_touchColumn;
    m_touchColumn = -1;
    // Checked again because a reload during the touch can have removed the column.
    if (column < 0 || column >= numberOfComponents() || touches.empty())
        return;
    Column& c = m_components[size_t(column)];
    if (m_moved) {
        // Rounds to the nearest row, so an offset of 70 with rows of 32 settles on row 2. A drag
        // into the slack can round to one row too far, which userChose clamps.
        userChose(column, int(std::lround(c.offset / c.rowHeight)));
        return;
    }
    // A tap: the row under the finger.
    const double y = touches.front()->locationInView(this).y;
    const Rect col = columnRect(column);
    // The reverse of rectForRow: with a middle of 108, rows of 32 and an offset of 64, a tap at
    // 130 gives (130 - 92 + 64) / 32 = 3.19, row 3. Rounding down, not towards zero, makes a tap
    // just above row 0 give -1, which is ignored.
    const int row = int(std::floor((y - (col.midY() - c.rowHeight / 2) + c.offset) / c.rowHeight));
    if (row >= 0 && row < c.rows)
        userChose(column, row);
}

void PickerView::touchesCancelled(const TouchSet& touches, const Event* event)
{
    (void)touches;
    (void)event;
    if (m_touchColumn >= 0 && m_touchColumn < numberOfComponents()) {
        Column& c = m_components[size_t(m_touchColumn)];
        // A cancelled drag is undone: the column returns to its selected row and the delegate
        // hears nothing.
        c.offset = std::max(0, c.selected) * c.rowHeight;
        setNeedsDisplay();
    }
    m_touchColumn = -1;
}

Size PickerView::sizeThatFits(Size size) const
{
    return Size(size.width > 0 ? size.width : 320, kDefaultHeight);
}

void PickerView::drawRect(GraphicsContext& ctx, const Rect& rect)
{
    (void)rect;
    const Rect b = bounds();
    const Font font = Font::systemFont(20);
    for (int i = 0; i < numberOfComponents(); ++i) {
        const Column& c = m_components[size_t(i)];
        const Rect col = columnRect(i);
        for (int r = 0; r < c.rows; ++r) {
            const Rect row = rectForRow(r, i);
            if (row.maxY() < b.minY() || row.minY() > b.maxY())
                continue;
            // Rows fade towards the wheel's edges.
            const double distance = std::abs(row.midY() - col.midY()) / std::max(1.0, b.height() / 2);
            // Opacity falls with the distance from the middle, down to 0.2: in a height of 216, a
            // row 32 points away gets 1 - 32 / 108, about 0.7.
            const Color color = (r == c.selected ? Color::black() : Color::white(0.25)).withAlpha(std::max(0.2, 1 - distance));
            const double lh = font.lineHeight();
            ctx.drawText(c.titles[size_t(r)], Rect(row.minX(), row.midY() - lh / 2, row.width(), lh), font, color,
                         TextAlignment::Center, LineBreakMode::TruncateTail, 1);
        }
    }
    if (m_showsIndicator && numberOfComponents() > 0) {
        const double h = m_components.front().rowHeight;
        ctx.setFillColor(Color::white(0.8));
        ctx.fillRect(Rect(b.minX(), b.midY() - h / 2, b.width(), 0.5));
        ctx.fillRect(Rect(b.minX(), b.midY() + h / 2, b.width(), 0.5));
    }
}

} // namespace ui
