/*
 * Lists the sharers that can take one item, starts the one tapped, and lets the user hide or bring
 * back sharers in an edit mode. Rows are built from the sharer lists and the saved exclusions, so
 * a change of mode sets the table's editing state first and rebuilds after it. A menu that is not
 * embedded ends either with a started sharer or with one cancel notification. showForItem() turns
 * both endings into a yes-or-no answer, by watching the sharers' notifications and a registry that
 * leads from a choice screen's address to its item.
 */
#include "sharing/ui/RLYShareMenu.h"

#include "data/services/RLY.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "screens/ImageAdditions.h"
#include "screens/MGNToolbar.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWSwitch.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"

#include <QLoggingCategory>

#include <map>

Q_LOGGING_CATEGORY(lcShareMenu, "stw.sharing.menu")

namespace {

// Holds a map from class name to "1"; only the presence of a name counts, the value is never read
// here.
const QString kExcludedKey = QStringLiteral("RLYExcluded");
// The position of a key is its section number, so this list and kSectionTitles must keep the same
// order and length.
const QStringList kSectionKeys{QStringLiteral("popular"), QStringLiteral("actions"), QStringLiteral("services"),
                               QStringLiteral("apps")};
const char* const kSectionTitles[] = {"Popular", "Actions", "Services", "Apps"};
constexpr unsigned kAccessibilityTraitButton = 1;
const QString kRowIdentifier = QStringLiteral("RLYCustomShareMenuCell");

QString classNameOf(const QVariantMap& row)
{
    return row.value(QStringLiteral("className")).toString();
}

// Maps a screen's address to a function that gives its item. A screen is found only by the very
// pointer it was registered with.
std::map<const void*, std::function<std::shared_ptr<RLYItem>()>>& choiceScreens()
{
    static std::map<const void*, std::function<std::shared_ptr<RLYItem>()>> screens;
    return screens;
}

} // namespace

// ---- the menu ----

RLYShareMenu::RLYShareMenu(ui::TableViewStyle style)
    : m_style(style)
    , m_item(std::make_shared<RLYItem>())
{
}

RLYShareMenu::~RLYShareMenu()
{
    // Without this, a later object at the same address could be taken for this menu. The cast
    // matches the one in load(), so both use the same pointer value.
    unregisterChoiceScreen(static_cast<const RLYShareMenu*>(this));
}

void RLYShareMenu::load()
{
    STWTableViewController::load();
    setTitle(localizedString(QStringLiteral("Share")));
    // The registry outlives the menu, so it holds a weak pointer; a strong one would keep the menu
    // alive and its destructor, which removes the entry, would never run.
    std::weak_ptr<RLYShareMenu> weak = sharedAs<RLYShareMenu>();
    registerChoiceScreen(static_cast<const RLYShareMenu*>(this), [weak]() -> std::shared_ptr<RLYItem> {
        auto menu = weak.lock();
        // The item is read when asked for, so one given by setItem() after load() is the one
        // found.
        return menu ? menu->item() : nullptr;
    });
}

void RLYShareMenu::setItem(const std::shared_ptr<RLYItem>& item)
{
    // A null item becomes an empty one, so shareItem() is never handed a null item from here.
    m_item = item ? item : std::make_shared<RLYItem>();
    rebuildTableDataAnimated(false);
}

bool RLYShareMenu::isEditingSharers() const
{
    auto table = tableView();
    return table && table->isEditing();
}

QVariantList RLYShareMenu::section(const QString& key) const
{
    QVariantList rows;
    const int type = m_item ? m_item->shareType() : 0;
    for (const QString& name : RLY::sharerList(key)) {
        if (!RLYSharer::isRegistered(name))
            continue; // the list names a sharer this build does not have
        // An instance is made just to ask whether it can share this type and what its title is; it
        // is dropped at the end of the loop step.
        auto sharer = RLYSharer::make(name);
        if (!sharer || !sharer->canShare() || !sharer->canShareType(type))
            continue;
        rows.append(QVariantMap{{QStringLiteral("className"), name}, {QStringLiteral("name"), sharer->sharerTitle()}});
    }
    return rows;
}

// Refills the rows from the sharer lists and rereads the exclusions, which drops switch changes
// not yet saved. Outside edit mode the excluded rows are left out; in edit mode all are kept, so
// they can be switched on again.
void RLYShareMenu::rebuildTableDataAnimated(bool animated)
{
    auto table = tableView();
    if (table)
        table->setAllowsSelectionDuringEditing(true);
    m_tableData.clear();
    for (const QString& key : kSectionKeys)
        m_tableData.append(section(key));
    m_exclusions = UserDefaults::standardUserDefaults().dictionaryForKey(kExcludedKey);

    const bool editing = isEditingSharers();
    // Editing without animation needs neither filtering nor positions: every row stays and the
    // table is reloaded below.
    if (!(editing && !animated)) {
        // Positions count in the full list, which suits both directions. With rows A, B, C and B
        // excluded, the position is row 1: entering edit mode inserts it into A, C to give A, B,
        // C, and leaving deletes it from A, B, C to give A, C.
        std::vector<ui::IndexPath> positions;
        for (int s = 0; s < m_tableData.size(); ++s) {
            QVariantList kept;
            const QVariantList& rows = m_tableData[s];
            for (int r = 0; r < rows.size(); ++r) {
                if (m_exclusions.contains(classNameOf(rows[r].toMap())))
                    positions.push_back(ui::IndexPath(s, r));
                else
                    kept.append(rows[r]);
            }
            // In edit mode the full list stays in place, as the excluded rows are about to be
            // inserted.
            if (!editing)
                m_tableData[s] = kept;
        }
        if (animated && table && isViewLoaded()) {
            // m_tableData already has its new rows here, so the row counts the table asks for
            // agree with the inserts or deletes.
            table->beginUpdates();
            if (editing)
                table->insertRowsAtIndexPaths(positions, ui::TableViewRowAnimation::Fade);
            else
                table->deleteRowsAtIndexPaths(positions, ui::TableViewRowAnimation::Fade);
            table->endUpdates();
            // The rows that stayed may have become, or stopped being, the first or last of their section.
            for (const auto& cell : table->visibleCells())
                if (auto path = table->indexPathForCell(cell.get()))
                    willDisplayCell(table.get(), cell.get(), *path);
            // The inserts or deletes have already brought the table up to date, so the full reload
            // is skipped.
            return;
        }
    }
    if (table && isViewLoaded())
        table->reloadData();
}

QVariantMap RLYShareMenu::rowDataAtIndexPath(const ui::IndexPath& indexPath) const
{
    // A position outside the data gives an empty map, whose class name is empty;
    // didSelectRowAtIndexPath() ignores such a row.
    if (indexPath.section < 0 || indexPath.section >= m_tableData.size())
        return {};
    const QVariantList& rows = m_tableData[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= rows.size())
        return {};
    return rows[indexPath.row].toMap();
}

// ---- edit mode ----

void RLYShareMenu::edit()
{
    auto table = tableView();
    if (!table || table->isEditing())
        return;
    // Must come before the two calls below: both read the mode from the table, to choose inserting
    // over deleting and Done over Edit.
    table->setEditing(true, true);
    rebuildTableDataAnimated(true);
    installToolbarItems();
}

void RLYShareMenu::save()
{
    auto table = tableView();
    if (!table || !table->isEditing())
        return;
    // Must be written before the rebuild, which rereads the exclusions from the defaults and would
    // otherwise bring back the old ones. With nothing excluded a null value is stored instead of
    // an empty map.
    UserDefaults::standardUserDefaults().setObject(m_exclusions.isEmpty() ? QVariant() : QVariant(m_exclusions),
                                                   kExcludedKey);
    // With editing off, the rebuild deletes the excluded rows instead of inserting them.
    table->setEditing(false, true);
    rebuildTableDataAnimated(true);
    installToolbarItems();
}

void RLYShareMenu::cancel()
{
    // The notification goes out before the menu is hidden; when viewDidDisappear() later asks for
    // it again, m_cancelled stops a second one.
    cancelledWithoutChoice();
    RLYHelper::currentHelper().hideCurrentViewController(true);
}

void RLYShareMenu::cancelledWithoutChoice()
{
    if (m_cancelled || m_chose)
        return;
    // Set before posting, so an observer that leads back here does not cause another notification.
    m_cancelled = true;
    // The sender is the same pointer that load() registered, which lets observers find the item
    // through itemOfChoiceScreen().
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYDidCancelNotification),
                                             static_cast<const RLYShareMenu*>(this));
}

void RLYShareMenu::toolbarButtonTapped(MGNBarButtonItem& item, const QString& value)
{
    // These names are the ones installToolbarItems() gives its buttons; any other name is left to
    // the base class.
    const QString name = item.name();
    if (name == QLatin1String("close"))
        cancel();
    else if (name == QLatin1String("edit"))
        edit();
    else if (name == QLatin1String("done"))
        save();
    else
        STWTableViewController::toolbarButtonTapped(item, value);
}

void RLYShareMenu::installToolbarItems()
{
    auto toolbar = topToolbar();
    if (!toolbar || isEmbedded())
        return;
    // The mode button follows the table's editing state, so this method has to run again after
    // each change of it, as edit() and save() do.
    const bool editing = isEditingSharers();
    QVariantMap modeItem{{QStringLiteral("type"), QStringLiteral("title")}};
    if (editing) {
        modeItem.insert(QStringLiteral("name"), QStringLiteral("done"));
        modeItem.insert(QStringLiteral("title"), localizedString(QStringLiteral("Done")));
        modeItem.insert(QStringLiteral("style"), QStringLiteral("done"));
    } else {
        modeItem.insert(QStringLiteral("name"), QStringLiteral("edit"));
        modeItem.insert(QStringLiteral("title"), localizedString(QStringLiteral("Edit")));
    }
    modeItem.insert(QStringLiteral("accessibilityLabel"), modeItem.value(QStringLiteral("title")));
    toolbar->setJSONItems({QVariantMap{{QStringLiteral("name"), QStringLiteral("close")},
                                       {QStringLiteral("type"), QStringLiteral("title")},
                                       {QStringLiteral("title"), QStringLiteral("Close")},
                                       {QStringLiteral("accessibilityLabel"), QStringLiteral("Close")}},
                           QVariantMap{{QStringLiteral("type"), QStringLiteral("spacer")}}, modeItem},
                          false);
    toolbar->setTitle(title());
}

// ---- appearance ----

void RLYShareMenu::viewWillAppear(bool animated)
{
    STWTableViewController::viewWillAppear(animated);
    // The toolbar is hidden while it is filled and shown again afterwards; an embedded menu
    // returns in between and keeps it hidden.
    setTopToolbarHidden(true, false);
    if (isEmbedded())
        return;
    if (auto toolbar = topToolbar())
        toolbar->setHasRainbowBar(!ui::Device::current().isTablet());
    installToolbarItems();
    setTopToolbarHidden(false, false);
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(true, false);
}

void RLYShareMenu::viewDidDisappear(bool animated)
{
    STWTableViewController::viewDidDisappear(animated);
    // An embedded menu reports neither a cancel nor a dismissal when it disappears.
    if (isEmbedded())
        return;
    // Gone without a choice (closed some other way than Cancel or Close): the choice was abandoned all the same.
    cancelledWithoutChoice();
    RLYHelper::currentHelper().viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

// ---- the table ----

int RLYShareMenu::numberOfSectionsInTableView(ui::TableView*)
{
    return int(m_tableData.size());
}

int RLYShareMenu::numberOfRowsInSection(ui::TableView*, int section)
{
    return section >= 0 && section < m_tableData.size() ? int(m_tableData[section].size()) : 0;
}

std::optional<QString> RLYShareMenu::titleForHeaderInSection(ui::TableView* tableView, int section)
{
    // The 4 is the length of kSectionTitles. A section without rows has no title, and so no header
    // height either.
    if (section < 0 || section >= 4 || numberOfRowsInSection(tableView, section) == 0)
        return std::nullopt;
    return localizedString(QString::fromLatin1(kSectionTitles[section]));
}

std::optional<double> RLYShareMenu::heightForHeaderInSection(ui::TableView* tableView, int section)
{
    // Height follows from the title, so the two cannot disagree about whether a header exists.
    return titleForHeaderInSection(tableView, section) ? kHeaderHeight : 0.0;
}

std::optional<double> RLYShareMenu::heightForFooterInSection(ui::TableView* tableView, int section)
{
    return numberOfRowsInSection(tableView, section) == 0 ? 0.0 : 10.0;
}

std::shared_ptr<ui::TableViewCell> RLYShareMenu::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                     const ui::IndexPath& indexPath)
{
    std::shared_ptr<RLYCustomShareMenuCell> cell;
    if (tableView)
        cell = std::dynamic_pointer_cast<RLYCustomShareMenuCell>(tableView->dequeueReusableCellWithIdentifier(kRowIdentifier));
    if (!cell) {
        cell = STWTableViewCell::create<RLYCustomShareMenuCell>(kRowIdentifier);
        // The background is set only when a cell is made; a reused cell still has it.
        if (m_style == ui::TableViewStyle::Grouped) {
            cell->setBackgroundView(STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(cell->bounds()));
            cell->updateStyle();
        }
    }
    const QVariantMap row = rowDataAtIndexPath(indexPath);
    const QString className = classNameOf(row);
    cell->textLabel()->setText(row.value(QStringLiteral("name")).toString());
    // Read out (and found by the test driver) by the sharer's title, as a platform cell reads its text.
    cell->setAccessibilityLabel(cell->textLabel()->text());
    QString iconName;
    // If no sharer can be made, the icon name stays empty and the generic icon serves as fallback.
    if (auto sharer = RLYSharer::make(className))
        iconName = sharer->sharerServicesListIconName();
    cell->setIconMask(sharerIconMask(iconName, QString::fromLatin1(kGenericIconName)));
    // A reused cell may still show another row's state, so the switch is set each time, without
    // animation. On means not excluded.
    cell->toggle()->setOn(!m_exclusions.contains(className), false);
    return cell;
}

void RLYShareMenu::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    const QString className = classNameOf(rowDataAtIndexPath(indexPath));
    if (className.isEmpty())
        return;
    if (isEditingSharers()) {
        if (tableView) {
            // A row may have no cell at the moment. The switch is only the display; m_exclusions
            // below holds the state, and the row's next cell is set from it.
            if (auto cell = std::dynamic_pointer_cast<RLYCustomShareMenuCell>(tableView->cellForRowAtIndexPath(indexPath))) {
                const bool on = !cell->toggle()->isOn();
                cell->toggle()->setOn(on, true);
            }
            tableView->deselectRowAtIndexPath(indexPath, false);
        }
        // A tap flips membership: a sharer that was shown gets an entry, a second tap removes it.
        // Nothing is stored until save().
        if (m_exclusions.contains(className))
            m_exclusions.remove(className);
        else
            m_exclusions.insert(className, QStringLiteral("1"));
        return;
    }
    // Ignores further taps while the menu is on its way out, so one menu starts at most one
    // sharer.
    if (m_chose || m_cancelled)
        return;
    // The choice is made once the sharer runs; a name with no class leaves the menu as abandoned.
    m_chose = RLYSharer::shareItem(className, m_item) != nullptr;
    if (!m_chose)
        qCWarning(lcShareMenu) << "share menu: no sharer could be made for" << className;
    // The menu is hidden in both cases. If no sharer ran, m_chose is still false and
    // viewDidDisappear() posts the cancel, unless the menu is embedded.
    RLYHelper::currentHelper().hideCurrentViewController(true);
}

std::optional<ui::TableViewCellEditingStyle> RLYShareMenu::editingStyleForRowAtIndexPath(ui::TableView*,
                                                                                      const ui::IndexPath&)
{
    // The None style shows no delete or insert control; the switch in the row does that work.
    return ui::TableViewCellEditingStyle::None;
}

// ---- showing it, and the outcome of its share ----

bool RLYShareMenu::showForItem(const std::shared_ptr<RLYItem>& item, const ui::Rect& from,
                               std::function<void(bool sent)> answer)
{
    (void)from;
    // Without an item nothing is shown and the answer function is not called; the return value
    // alone tells the caller.
    if (!item)
        return false;
    // The watch starts before the menu is shown, so no outcome can come too early for it.
    if (answer)
        answerWithOutcomeOf(item, std::move(answer));
    auto menu = MGNViewController::make<RLYCustomShareMenu>(ui::TableViewStyle::Grouped);
    menu->setItem(item);
    RLYHelper::currentHelper().showViewController(menu);
    return true;
}

void RLYShareMenu::answerWithOutcomeOf(const std::shared_ptr<RLYItem>& item, std::function<void(bool sent)> answer)
{
    // One watch is shared by the four observers below and lives as long as their closures do.
    struct Watch {
        std::shared_ptr<RLYItem> item;
        std::function<void(bool)> answer;
    };
    auto watch = std::make_shared<Watch>(Watch{item, std::move(answer)});
    // The watch's address is the key of all four observers, so one removeObserver() call ends them
    // together.
    const void* key = watch.get();
    auto finish = [key](const std::shared_ptr<Watch>& w, bool sent) {
        NotificationCenter::defaultCenter().removeObserver(key);
        // The answer is moved out and cleared, so a further outcome that still gets here finds
        // none and returns: the caller hears at most once.
        auto answer = std::move(w->answer);
        w->answer = nullptr;
        if (!answer)
            return;
        // The page hears it on the main thread, whatever thread reported the outcome.
        if (isMainThread())
            answer(sent);
        else
            dispatchMain([answer, sent] { answer(sent); });
    };
    // The sharers' outcomes name the sharer: it counts when it is a running share of this very item.
    for (const char* name : {kRLYSendDidFinishNotification, kRLYSendDidFailWithErrorNotification,
                             kRLYSendDidCancelNotification}) {
        // Only the finish notification counts as sent; failure and cancel both answer false.
        const bool sent = QLatin1String(name) == QLatin1String(kRLYSendDidFinishNotification);
        NotificationCenter::defaultCenter().addObserver(
            key, QString::fromLatin1(name), nullptr, [watch, finish, sent](const Notification& n) {
                // finish() removes the observer whose closure owns the watch, so this local copy
                // keeps it alive until the call is over.
                auto w = watch;
                // The sender is only compared by address, so a sharer must still be among the
                // running shares when it posts its outcome.
                for (const auto& sharer : RLYSharer::runningShares())
                    if (static_cast<const RLYSharer*>(sharer.get()) == n.object && sharer->item() == w->item) {
                        finish(w, sent);
                        return;
                    }
            });
    }
    // A choice screen of this item closed without a choice.
    NotificationCenter::defaultCenter().addObserver(
        key, QString::fromLatin1(kRLYDidCancelNotification), nullptr, [watch, finish](const Notification& n) {
            auto w = watch;
            // An unknown or vanished screen gives null, which does not match the non-null item
            // from showForItem(). A menu that started a sharer posts no cancel, so the answer then
            // waits for the sharer.
            if (itemOfChoiceScreen(n.object) == w->item)
                finish(w, false);
        });
}

std::shared_ptr<RLYItem> RLYShareMenu::itemOfChoiceScreen(const void* identity)
{
    auto& screens = choiceScreens();
    auto it = screens.find(identity);
    // The registered function may itself return null, when its menu is already gone.
    return it == screens.end() || !identity ? nullptr : it->second();
}

void RLYShareMenu::registerChoiceScreen(const void* identity, std::function<std::shared_ptr<RLYItem>()> item)
{
    // An empty function is refused because itemOfChoiceScreen() calls what it finds without a
    // check. Registering the same identity again replaces the earlier function.
    if (identity && item)
        choiceScreens()[identity] = std::move(item);
}

void RLYShareMenu::unregisterChoiceScreen(const void* identity)
{
    choiceScreens().erase(identity);
}

// ---- icons ----

ui::ImagePtr RLYShareMenu::sharerIconMask(const QString& imageName, const QString& fallbackName)
{
    // The prefix keeps the mask apart from an image cached under the plain name.
    const QString key = QStringLiteral("MASK-") + imageName;
    if (auto cached = MGNImage::cachedImage(key))
        return cached;
    ui::ImagePtr image = MGNImage::resource(imageName);
    if (!image)
        image = MGNImage::resource(fallbackName);
    // Nothing is cached on this path, so the next call tries both names again.
    if (!image)
        return nullptr;
    ui::ImagePtr mask = MGNImage::newAlphaMask(image);
    // Stored under the requested name even when the fallback was used, so later calls for that
    // name get the generic mask straight away.
    MGNImage::cacheImage(key, mask);
    return mask;
}

// ---- a row ----

void RLYCustomShareMenuCell::setup()
{
    STWTableViewCell::setup();
    setAccessibilityTraits(kAccessibilityTraitButton);
    m_toggle = STWSwitch::create();
    m_toggle->setUserInteractionEnabled(false); // the row's selection flips it
    m_toggle->setHidden(true);
    addSubview(m_toggle);
}

void RLYCustomShareMenuCell::setIconMask(const ui::ImagePtr& mask)
{
    m_iconMask = mask;
    updateIcon();
}

void RLYCustomShareMenuCell::updateIcon()
{
    // The colour is drawn into the image, so the mask is kept and a new icon made from it whenever
    // the style changes. Without a mask, the icon of the row shown before is cleared.
    if (imageView())
        imageView()->setImage(m_iconMask ? MGNImage::createIconWithMask(m_iconMask, detailTextLabelColor(),
                                                                        ui::Color::clear())
                                         : nullptr);
    setNeedsLayout();
}

void RLYCustomShareMenuCell::updateStyle()
{
    STWTableViewCell::updateStyle();
    if (m_toggle)
        m_toggle->updateStyle();
    if (m_iconMask)
        updateIcon();
}

void RLYCustomShareMenuCell::setEditing(bool editing, bool animated)
{
    STWTableViewCell::setEditing(editing, animated);
    if (m_toggle)
        m_toggle->setHidden(!editing);
    setNeedsLayout();
}

void RLYCustomShareMenuCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    // The shift of 10 relies on the base class placing the label afresh in each pass; otherwise it
    // would add up.
    ui::Rect text = textLabel()->frame();
    text.origin.x += 10;
    if (m_toggle && isEditing()) {
        const ui::Rect b = bounds();
        // A cell 320 wide leaves 10 to the right of the switch, one 768 wide leaves 20.
        const double inset = b.width() > 500 ? 20 : 10;
        m_toggle->setFrame(ui::Rect(b.width() - inset - STWSwitch::kWidth, std::round((b.height() - STWSwitch::kHeight) / 2),
                                    STWSwitch::kWidth, STWSwitch::kHeight));
        bringSubviewToFront(m_toggle);
        // The title stops short of the switch.
        const double right = m_toggle->frame().minX() - 10 - contentView()->frame().minX();
        // Subtracting the content view's left edge above puts the limit in the label's
        // coordinates. A label at 60, 250 wide, with the limit at 200 is cut to 140; with the
        // limit at 50 the width is 0, not negative.
        text.size.width = std::max(0.0, std::min(text.width(), right - text.minX()));
    }
    textLabel()->setFrame(text);
}
