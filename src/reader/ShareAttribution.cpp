/*
 * Lists an item's shares as rows in the reader's header and carries out the accept or ignore
 * chosen on a row. The rows are built through a pair of functions registered beforehand, one
 * making a row and one measuring it; without them no rows appear. Setting an item rebuilds the
 * rows and then updates the header's size, and both choices commit an action before changing the
 * local share and item, refreshing the header and telling the reader.
 */
#include "reader/ShareAttribution.h"

#include "data/extras/WebHelpers.h"
#include "data/list/Action.h"
#include "data/list/STWShare.h"
#include "data/sync/Sync.h"
#include "platform/ui/GraphicsContext.h"

#include "platform/foundation/Log.h"

namespace {

// Created on first use, so registration does not depend on the order in which static objects are
// set up.
STWShareAttributionRow::RowClass& rowClass()
{
    static STWShareAttributionRow::RowClass registered;
    return registered;
}

} // namespace

// ---- the rows, as the program makes them -----------------------------------------------------------------------

void STWShareAttributionRow::registerRowClass(RowClass rowClass_)
{
    rowClass() = std::move(rowClass_);
}

// A registration lacking either function counts as none, so the two can be called after this one
// test.
bool STWShareAttributionRow::hasRowClass()
{
    return bool(rowClass().make) && bool(rowClass().heightForShare);
}

std::shared_ptr<STWShareAttributionRow> STWShareAttributionRow::makeRow()
{
    if (!hasRowClass()) {
        qCWarning(lcUi) << "No share row class is registered: the shares are not shown";
        return nullptr;
    }
    return rowClass().make();
}

double STWShareAttributionRow::heightForShare(const std::shared_ptr<STWShare>& share, double width, bool condensed)
{
    // No share or no registration measures 0, so such a row takes up no room.
    return share && hasRowClass() ? rowClass().heightForShare(share, width, condensed) : 0;
}

// ---- the header ------------------------------------------------------------------------------------------------

STWShareAttribution::STWShareAttribution(const ui::Rect& frame) : STWReaderAttribution(frame) {}

void STWShareAttribution::setItem(const ItemPtr& item)
{
    // Compares the item itself, not its shares: setting the same item again does not rebuild the
    // rows, so a change to its shares needs reloadRows.
    if (item == m_item)
        return;
    m_item = item;
    reloadRows();
    updateAttributionSize();
}

void STWShareAttribution::clear()
{
    STWReaderAttribution::clear();
    setItem(nullptr);
}

void STWShareAttribution::setStyle(int style)
{
    // Style 7 counts as 2 in this test, so asking for 7 while at 2 repaints nothing.
    if ((style == 7 ? 2 : style) == this->style())
        return;
    STWReaderAttribution::setStyle(style);
    for (const auto& row : m_rows)
        row->setNeedsDisplay();
}

// Must measure with the same arguments as layoutSubviews, or the header and its rows would
// disagree: heights of 60 and 80 give 140 here and rows at 0 and 60 there.
double STWShareAttribution::heightForAttribution() const
{
    double height = 0;
    for (const auto& row : m_rows)
        height += STWShareAttributionRow::heightForShare(row->share(), frame().width(), false);
    return height;
}

void STWShareAttribution::reloadRows()
{
    // The view tree holds the rows too; emptying the list alone would leave them on screen.
    for (const auto& row : m_rows)
        row->removeFromSuperview();
    m_rows.clear();
    if (!m_item)
        return;
    for (const std::shared_ptr<STWShare>& share : m_item->sharesOrderedByMostRecent().value_or(QList<std::shared_ptr<STWShare>>{})) {
        auto row = STWShareAttributionRow::makeRow();
        // The cause is a missing registration, which would fail for the next share as well, so one
        // warning is enough.
        if (!row)
            break;
        row->setAttribution(this);
        row->setShare(share);
        addSubview(row);
        m_rows.push_back(row);
    }
    setNeedsLayout();
}

void STWShareAttribution::layoutSubviews()
{
    STWReaderAttribution::layoutSubviews();
    double y = 0;
    for (const auto& row : m_rows) {
        const double h = STWShareAttributionRow::heightForShare(row->share(), frame().width(), false);
        row->setFrame(ui::Rect(0, y, frame().width(), h));
        row->setNeedsLayout();
        y += h;
    }
    // Rows are added on top of the existing subviews and would otherwise cover it.
    if (carrot())
        bringSubviewToFront(carrot());
}

void STWShareAttribution::setOtherViewsAsHidden(bool hidden)
{
    STWReaderAttribution::setOtherViewsAsHidden(hidden);
    for (const auto& row : m_rows)
        row->setHidden(hidden);
}

// The whole header is laid out again, not just the row, because a new height for one row moves
// those below it.
void STWShareAttribution::reloadCell(STWShareAttributionRow* cell)
{
    if (cell) {
        cell->setNeedsLayout();
        cell->setNeedsDisplay();
    }
    setNeedsLayout();
    updateAttributionSize();
}

// The share's own ids come first, then the item's, then 0. The share and both output pointers must
// not be null.
QVariantMap STWShareAttribution::shareActionData(const std::shared_ptr<STWShare>& share, qint64* uniqueId,
                                                 qint64* itemId) const
{
    *uniqueId = share->uniqueId().value_or(m_item ? m_item->uniqueId() : 0);
    *itemId = share->itemId().value_or(m_item ? m_item->itemId().value_or(0) : 0);
    return {{QStringLiteral("share_id"), share->shareId()}};
}

void STWShareAttribution::didAcceptFromCell(STWShareAttributionRow* cell)
{
    const std::shared_ptr<STWShare> share = cell ? cell->share() : nullptr;
    if (!share)
        return;
    qint64 uniqueId = 0, itemId = 0;
    const QVariantMap data = shareActionData(share, &uniqueId, &itemId);
    const QVariantMap context = reader() ? reader()->attributionActionContext(QStringLiteral("attribution")) : QVariantMap();
    Action::action(QStringLiteral("share_added"), uniqueId, itemId, data, context)->commitAction();
    share->setStatus(1);
    // The reader's loaded item may be a different object from the header's, so both are moved from
    // status 3 to 0; other statuses stay.
    if (reader())
        if (const ItemPtr loaded = reader()->itemLoaded(); loaded && loaded->status() == 3)
            loaded->setStatus(0);
    if (m_item && m_item->status() == 3)
        m_item->setStatus(0);
    // Comes after the status changes, so the row is measured and drawn in its accepted state.
    reloadCell(cell);
    if (reader())
        reader()->updateControls();
    if (Sync* sync = Sync::mainDelegate())
        sync->sync(false);
    postWebNotification(QStringLiteral("notificationsChanged"), QStringLiteral("queue"), QVariantMap());
}

void STWShareAttribution::didIgnoreFromCell(STWShareAttributionRow* cell)
{
    const std::shared_ptr<STWShare> share = cell ? cell->share() : nullptr;
    // An item is required here, unlike when accepting, because the share is removed from it.
    if (!share || !m_item)
        return;
    qint64 uniqueId = 0, itemId = 0;
    const QVariantMap data = shareActionData(share, &uniqueId, &itemId);
    const QVariantMap context = reader() ? reader()->attributionActionContext(QStringLiteral("attribution")) : QVariantMap();
    Action::action(QStringLiteral("share_ignored"), uniqueId, itemId, data, context)->commitAction();
    m_item->removeShare(share);
    // This drops the row that made the call, so `cell` is not used from here on; the local `share`
    // was taken before.
    reloadRows();
    updateAttributionSize();
    if (reader())
        reader()->updateControls();
    postWebNotification(QStringLiteral("notificationsChanged"), QStringLiteral("queue"), QVariantMap());
    // The reader goes back only once no pending share is left: ignoring one of two pending shares
    // stays, ignoring the last goes back even if accepted ones remain.
    bool pendingLeft = false;
    for (const auto& row : m_rows)
        pendingLeft = pendingLeft || (row->share() && row->share()->isPending());
    if (!pendingLeft && reader())
        reader()->goBack();
}
