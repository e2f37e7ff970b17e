/*
 * Loads the tag names through a queued operation and shows them as a table below two fixed rows.
 * Until `tagsLoaded` stores a non-empty list, the table has one section without rows, and an empty
 * result adds a footer view that explains how to tag. `labelTextForIndexPath` and
 * `tagNameForIndexPath` map the same positions to the shown text and the sent value, so they must
 * change together. Choosing a row posts its value to the list page and then closes the screen.
 */
#include "webapp/STWTagsViewController.h"

#include "webapp/ClosePage.h"

#include "data/DataOperationQueue.h"
#include "data/extras/WebHelpers.h"
#include "data/list/GetTagsOperation.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Screen.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/MGNToolbar.h"
#include "screens/STWEmptyCollectionFooterView.h"
#include "screens/STWTableViewCell.h"

namespace {

constexpr unsigned kTagsAccessibilityTraitButton = 1;
const QString kUntaggedValue = QStringLiteral("_untagged_");

} // namespace

STWTagsViewController::STWTagsViewController() = default;
STWTagsViewController::~STWTagsViewController() = default;

void STWTagsViewController::viewDidLoad()
{
    STWTableViewController::viewDidLoad();

    // Made before the operation is queued, because `tagsLoaded` installs this view when the result
    // is empty.
    m_emptyView = STWEmptyCollectionFooterView::emptyFooterViewWithTitle(
        localizedString(QStringLiteral("You Have No Tags")),
        QStringLiteral("To tag items, swipe any\nitem in your list and\ntap the tags icon."));
    m_emptyView->setFrame(ui::Rect(0, 0, 320, 278));
    m_emptyView->setAutoresizingMask(ui::FlexibleWidth);

    // The operation can outlive the screen, so its callback holds only a weak reference and drops
    // the result once the screen is gone.
    std::weak_ptr<STWTagsViewController> self = std::static_pointer_cast<STWTagsViewController>(shared_from_this());
    auto operation = std::make_shared<GetTagsOperation>();
    operation->setCallback([self](const DataOperationPtr& done) {
        auto screen = self.lock();
        if (!screen)
            return;
        QStringList tags;
        for (const QVariant& tag : done->response().value(QStringLiteral("tags")).toList()) {
            const QString name = stringValue(tag);
            // Empty names get no row: a response of "a", "", "b" yields two tags.
            if (!name.isEmpty())
                tags << name;
        }
        screen->tagsLoaded(tags);
    });
    DataOperationQueue::mainQueue()->addOperation(operation);

    if (auto toolbar = topToolbar()) {
        const bool phone = !ui::Device::current().isTablet();
        toolbar->setHasRainbowBar(phone);
        // Stays empty on tablets, where the toolbar shows only its title; phones get the Close
        // item.
        std::vector<ui::BarButtonItemPtr> items;
        if (phone) {
            std::weak_ptr<STWTagsViewController> weak = self;
            items.push_back(MGNBarButtonItem::withTitleHandler(localizedString(QStringLiteral("Close")), 1,
                                                               [weak](MGNBarButtonItem&) {
                                                                   if (auto screen = weak.lock())
                                                                       mgn::close(*screen);
                                                               }));
        }
        toolbar->setItems(items);
        toolbar->setTitle(localizedString(QStringLiteral("Tags")));
    }
    if (auto table = tableView())
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

void STWTagsViewController::tagsLoaded(const QStringList& tags)
{
    m_tags = tags;
    auto table = tableView();
    if (!table)
        return;
    // The reload comes before `contentSize` is read below, so that the popover is sized for the
    // new rows and not the old ones.
    table->reloadData();
    // A null view takes the empty-state footer away again when there are tags.
    table->setTableFooterView(tags.isEmpty() ? std::static_pointer_cast<ui::View>(m_emptyView) : ui::ViewPtr());
    if (auto popover = mgnPopover(*this)) {
        const double toolbarHeight = topToolbar() ? topToolbar()->frame().size.height : 0;
        const ui::Size content = table->contentSize();
        // The toolbar takes part of the popover's height, so it is added to the table's. With
        // three tags the rows alone account for (2 + 3) x 44 = 220 points.
        popover->setPopoverContentSize(ui::Size(content.width, content.height + toolbarHeight), true);
    }
}

std::optional<QString> STWTagsViewController::labelTextForIndexPath(const ui::IndexPath& indexPath) const
{
    // `hasTags` is false both before loading and for an empty list, so even the two fixed rows
    // have no text then.
    if (!hasTags() || indexPath.row < 0)
        return std::nullopt;
    if (indexPath.section == 0 && indexPath.row < 2)
        return localizedString(indexPath.row == 0 ? QStringLiteral("All Items") : QStringLiteral("All Untagged Items"));
    // Tags start at row 0 of their own section, so the row is the list index without an offset.
    // With three tags, row 2 is the last and row 3 yields nothing.
    if (indexPath.section == 1 && indexPath.row < m_tags->size())
        return m_tags->at(indexPath.row);
    return std::nullopt;
}

std::optional<QString> STWTagsViewController::tagNameForIndexPath(const ui::IndexPath& indexPath) const
{
    if (!hasTags() || indexPath.row < 0)
        return std::nullopt;
    // Both fixed rows return a present value; `nullopt` is kept for positions that are not rows,
    // which lets the caller tell the two apart.
    if (indexPath.section == 0 && indexPath.row < 2)
        return indexPath.row == 0 ? QString(QLatin1String("")) : kUntaggedValue;
    if (indexPath.section == 1 && indexPath.row < m_tags->size())
        return m_tags->at(indexPath.row);
    return std::nullopt;
}

int STWTagsViewController::numberOfSectionsInTableView(ui::TableView*)
{
    // Must agree with `numberOfRowsInSection`, which returns 0 for the single section shown while
    // there are no tags.
    return hasTags() ? 2 : 1;
}

int STWTagsViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    if (!hasTags())
        return 0;
    return section == 0 ? 2 : int(m_tags->size());
}

std::shared_ptr<ui::TableViewCell> STWTagsViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath)
{
    static const QString identifier = QStringLiteral("TagRow");
    auto cell = tableView ? tableView->dequeueReusableCellWithIdentifier(identifier) : nullptr;
    if (!cell) {
        // Indentation and traits are the same for each row, so they are set once here and stay
        // with the cell when it is reused.
        auto made = STWTableViewCell::create<STWTableViewCell>(identifier);
        made->setIndentationLevel(1);
        made->setAccessibilityTraits(kTagsAccessibilityTraitButton);
        cell = made;
    }
    // Set on reused cells as well, since they still show the text of their former row; a position
    // without a label clears it.
    if (cell->textLabel())
        cell->textLabel()->setText(labelTextForIndexPath(indexPath).value_or(QString()));
    return cell;
}

void STWTagsViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    const std::optional<QString> value = tagNameForIndexPath(indexPath);
    // Tests whether a value is present, not whether its text is empty.
    if (!value)
        return;
    // The single value travels inside a list under "tags", and it is posted before the screen
    // starts to close.
    postWebNotification(QStringLiteral("app.childPageWillClose"), QStringLiteral("queue"),
                        QVariantMap{{QStringLiteral("tags"), QVariantList{*value}}});
    mgn::close(*this);
}

std::optional<double> STWTagsViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    return 44.0;
}

std::optional<double> STWTagsViewController::heightForHeaderInSection(ui::TableView*, int)
{
    return 0.0;
}

std::optional<double> STWTagsViewController::heightForFooterInSection(ui::TableView*, int)
{
    return 1.0;
}

ui::ViewPtr STWTagsViewController::viewForFooterInSection(ui::TableView* tableView, int section)
{
    if (section != 0)
        return nullptr;
    // The view's height matches the 1 point given by `heightForFooterInSection`; 320 is only the
    // fallback width when no table is passed.
    auto gap = std::make_shared<ui::View>(ui::Rect(0, 0, tableView ? tableView->bounds().width() : 320, 1));
    gap->setBackgroundColor(ui::Color());
    gap->setOpaque(false);
    return gap;
}
