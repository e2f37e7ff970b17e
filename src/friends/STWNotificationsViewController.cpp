/*
 * Drives the inbox table from one optional list, m_notifications, which stays unset until the
 * first query is answered. refetchData queries the pending shares and loadPendingEntries merges
 * them with the device-made notices, replacing the list only when something differs. The answers
 * given through cells and notice handlers reach deleteRows, which swaps the list and counts a new
 * answer generation, and then afterRowsRemoved, which may close the screen. That generation is how
 * refetchData spots a query that began before an answer. Entries are found by pointer when a
 * single row is removed, so list and handlers must share the same objects.
 */
#include "friends/STWNotificationsViewController.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DeviceHelpers.h"
#include "platform/ui/Screen.h"
#include "data/extras/ThemeHelpers.h"
#include "data/extras/WebHelpers.h"
#include "data/list/Action.h"
#include "data/list/GetPendingItemNotificationsOperation.h"
#include "data/list/Item.h"
#include "data/list/STWNotification.h"
#include "data/list/STWShare.h"
#include "data/services/AppDelegateServices.h"
#include "data/social/STWFriend.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "friends/STWNotificationCell.h"
#include "friends/STWNotificationLayout.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Popover.h"
#include "reader/Reader.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToolbar.h"
#include "screens/STWEmptyCollectionFooterView.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "webapp/ClosePage.h"
#include "webapp/WebAppRouting.h"

#include <algorithm>

namespace {

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// With no app delegate this counts as offline, so neither the confirm-email notices nor a first
// push notice is offered.
bool connected()
{
    const auto delegate = AppDelegateServices::shared();
    return delegate && delegate->connected();
}

} // namespace

STWNotificationsViewController::STWNotificationsViewController() = default;
STWNotificationsViewController::~STWNotificationsViewController() = default;

void STWNotificationsViewController::viewDidLoad()
{
    m_emptyView = STWEmptyCollectionFooterView::emptyFooterViewWithTitle(QStringLiteral("Your Inbox is Empty"),
                                                                        QStringLiteral("Newly shared items will appear here."));
    STWItemCollectionViewController::viewDidLoad();
    const bool tablet = ui::Device::current().isTablet();
    if (auto toolbar = topToolbar()) {
        std::vector<ui::BarButtonItemPtr> items;
        // Only phones get the Home button; on a tablet the toolbar receives an empty item list.
        // The handler holds the screen weakly, so the button does not keep it alive.
        if (!tablet) {
            std::weak_ptr<STWNotificationsViewController> weak = sharedAs<STWNotificationsViewController>();
            auto home = MGNBarButtonItem::buttonFromDictionary({{QStringLiteral("title"), QStringLiteral("Home")},
                                                                {QStringLiteral("type"), QStringLiteral("back")}});
            home->setTarget(this, QStringLiteral("MGN_close"), [weak](MGNBarButtonItem&) {
                if (auto self = weak.lock())
                    mgn::close(*self);
            });
            items.push_back(home);
        }
        toolbar->setItems(items);
        toolbar->setTitle(QStringLiteral("Inbox"));
    }
    if (auto table = tableView()) {
        ui::EdgeInsets insets = table->contentInset();
        insets.bottom += 4;
        table->setContentInset(insets);
    }
    // Runs last because it colours the toolbar and the table set up above.
    updateStyle();
}

// Can be called again whenever the text style changes: it reads the dark setting and the device
// afresh and repaints what is already on screen. The toolbar and the table are each optional, and
// without a table the method stops after the toolbar.
void STWNotificationsViewController::updateStyle()
{
    STWItemCollectionViewController::updateStyle();
    const bool tablet = ui::Device::current().isTablet();
    const bool dark = isDarkTextStyle();
    if (auto toolbar = topToolbar()) {
        if (tablet) {
            toolbar->setStyle(8);
            toolbar->setShadowStyle(2);
            toolbar->setHasRainbowBar(false);
        } else {
            toolbar->setStyle(dark ? 7 : 0);
            toolbar->setHasRainbowBar(true);
        }
    }
    auto table = tableView();
    if (!table)
        return;
    // Dark style gives gray 67 on a tablet and black on a phone; light style uses one near-white
    // on both. The same colour goes to the table, its background view, the separators and the
    // container, so no separator line stands out.
    const ui::Color background = dark ? (tablet ? MGNColor::gray(67) : ui::Color::black()) : ui::Color::white(0.92578125);
    table->setIndicatorStyle(dark ? ui::ScrollIndicatorStyle::White : ui::ScrollIndicatorStyle::Black);
    table->setBackgroundColor(background);
    if (auto view = table->backgroundView())
        view->setBackgroundColor(background);
    table->setSeparatorColor(background);
    if (auto container = scrollViewContainer())
        container->setBackgroundColor(background);
    // Visible cells were drawn with the earlier colours, so they are restyled and redrawn here. A
    // cell that is not a STWItemCell is passed over.
    for (const auto& cell : table->visibleCells())
        if (auto own = std::dynamic_pointer_cast<STWItemCell>(cell)) {
            own->configureStyles();
            own->setNeedsDisplay();
        }
}

// Shows a spinner in place of the table until the first answer arrives. If the list is already
// loaded, or a spinner is already up from an earlier appearance, nothing is added, so coming back
// to the screen never stacks a second one. loadPendingEntries takes the spinner down and unhides
// the table.
void STWNotificationsViewController::viewWillAppear(bool animated)
{
    STWItemCollectionViewController::viewWillAppear(animated);
    if (m_notifications || m_loadingIndicator)
        return;
    if (auto table = tableView())
        table->setHidden(true);
    m_loadingIndicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    m_loadingIndicator->setColor(isDarkTextStyle() ? MGNColor::gray(120) : MGNColor::gray(160));
    const ui::Rect bounds = view()->bounds();
    const ui::Rect frame = m_loadingIndicator->frame();
    // Centres the spinner and rounds its origin to whole points: in a view 320 wide starting at 0,
    // a spinner 37 wide gets x = round(160 - 18.5) = 142.
    m_loadingIndicator->setFrame(ui::Rect(std::round(bounds.midX() - frame.width() / 2),
                                          std::round(bounds.midY() - frame.height() / 2), frame.width(), frame.height()));
    view()->addSubview(m_loadingIndicator);
    m_loadingIndicator->startAnimating();
}

// Starts a pending-shares query and remembers the answer generation it started under. The callback
// holds the screen weakly, so an answer that arrives after the screen is gone is dropped.
void STWNotificationsViewController::refetchData()
{
    auto operation = std::make_shared<GetPendingItemNotificationsOperation>();
    std::weak_ptr<STWNotificationsViewController> weak = sharedAs<STWNotificationsViewController>();
    const int generation = m_answerGeneration;
    ++m_loadsInFlight;
    operation->setCallback([weak, generation](const DataOperationPtr& done) {
        auto self = weak.lock();
        if (!self)
            return;
        // Lowered before the staleness check, because a repeated refetchData raises it again and
        // the count has to match the queries really on their way.
        --self->m_loadsInFlight;
        // A query that started before a row was answered here may still list that row: the next one will not.
        if (generation != self->m_answerGeneration && self->m_hasLoadedOnce) {
            self->refetchData();
            return;
        }
        self->loadPendingEntries(done->response().value(QStringLiteral("notifications")).value<STWNotificationList>());
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
}

// Builds the rows in a fixed order: confirm-email notices, then shares from newest to oldest, then
// the push notice. Once the screen is closing, a late answer is ignored, so it cannot refill the
// list.
void STWNotificationsViewController::loadPendingEntries(QList<std::shared_ptr<STWNotification>> pending)
{
    if (m_closing)
        return;
    m_hasLoadedOnce = true;
    // Null entries must go before the sort, whose comparison reads time() from both sides. The
    // sort is stable, so shares with the same time keep the order in which the query gave them.
    pending.removeAll(nullptr);
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a->time() > b->time(); });
    Entries entries;
    if (shouldShowConfirmEmailNotice())
        for (const auto& notice : confirmEmailNotices())
            entries.push_back(notice);
    for (const auto& entry : pending)
        entries.push_back(entry);
    // The push notice first appears only alongside at least one pending share; confirm-email
    // notices alone do not bring it up. Once shown, it survives later loads even if the shares run
    // out, until one of its handlers clears the flag.
    if ((!pending.isEmpty() || m_isShowingPushNotifications) && shouldShowEnablePushNotificationsNotice()) {
        m_isShowingPushNotifications = true;
        entries.push_back(enablePushNotificationsNotice());
    }
    // Compares size first, then entry by entry, which also keeps the index into the old list in
    // range. When all are equal the old objects stay, so cells and delayed handlers still hold
    // entries that removeNotificationRow can find by pointer, and the table is not reloaded.
    bool same = m_notifications && m_notifications->size() == entries.size();
    for (size_t i = 0; same && i < entries.size(); ++i)
        same = entries[i]->isEqual(*(*m_notifications)[i]);
    if (!same) {
        m_notifications = entries;
        reloadData();
    }
    if (auto table = tableView())
        table->setHidden(false);
    if (m_loadingIndicator) {
        m_loadingIndicator->stopAnimating();
        m_loadingIndicator->removeFromSuperview();
        m_loadingIndicator.reset();
    }
    updatePopoverSize();
}

// ---- notices ---------------------------------------------------------------------------------------------------

bool STWNotificationsViewController::shouldShowConfirmEmailNotice() const
{
    STWUser* user = STWUser::loggedInUser();
    return user && !user->unconfirmedShares().isEmpty() && connected();
}

bool STWNotificationsViewController::shouldShowEnablePushNotificationsNotice() const
{
    // A notice already on screen is kept without looking at the stored answer or the connection.
    // The handlers must therefore clear this flag as well as store the answer, or the next load
    // would list the notice again.
    if (m_isShowingPushNotifications)
        return true;
    if (defaults().boolForKey(QStringLiteral("hasBeenAskedForPushNotifications")))
        return false;
    return connected();
}

// Walks the account's unconfirmed shares, skipping values that are not maps, blank addresses and
// addresses already dismissed here. With A from sender 1, B from sender 2 and A from sender 3, the
// result is A naming sender 3, then B naming sender 2. Trimming makes addresses that differ only
// in outer spaces count as one.
std::vector<STWNoticeNotificationPtr> STWNotificationsViewController::confirmEmailNotices()
{
    STWUser* user = STWUser::loggedInUser();
    if (!user)
        return {};
    // One notice per address, in the order the account first lists them, naming the latest sender.
    QStringList order;
    QHash<QString, QString> senders;
    for (const QVariant& value : user->unconfirmedShares()) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = value.toMap();
        const QString email = stringValue(entry.value(QStringLiteral("email"))).trimmed();
        if (email.isEmpty() || m_dismissedAddresses.contains(email))
            continue;
        // The order list takes an address only the first time, while the insert below overwrites
        // the sender each time; that is how the first position and the last name are combined.
        if (!senders.contains(email))
            order << email;
        senders.insert(email, stringValue(entry.value(QStringLiteral("from"))));
    }
    std::vector<STWNoticeNotificationPtr> notices;
    for (const QString& email : order)
        if (auto notice = confirmEmailNoticeForEmail(email, senders.value(email)))
            notices.push_back(notice);
    return notices;
}

// Returns null for an empty address, which confirmEmailNotices leaves out. The handlers capture
// the screen weakly: the screen owns the list, the list owns the notice and the notice owns its
// handlers, so a strong capture would close a cycle and keep the screen alive.
STWNoticeNotificationPtr STWNotificationsViewController::confirmEmailNoticeForEmail(const QString& email,
                                                                                    const QString& fromName)
{
    if (email.isEmpty())
        return nullptr;
    auto notice = std::make_shared<STWNoticeNotification>();
    notice->email = email;
    std::weak_ptr<STWNotificationsViewController> weak = sharedAs<STWNotificationsViewController>();
    // The value "noemail" stands in the address field when the account has no address to confirm.
    // It gets a notice that asks for one, and it is dismissed through the same set as real
    // addresses.
    if (email == QLatin1String("noemail")) {
        notice->title = localizedString(QStringLiteral("Email Address Required"));
        notice->description = localizedString(QStringLiteral(
            "You must add an email address in order to your Stowly account to share and receive items from your friends."));
        notice->canIgnore = true;
        notice->actionButtonTitle = QStringLiteral("Add Email");
        notice->ignoreButtonTitle = QStringLiteral("Not Now");
        notice->actionHandler = [weak](const STWNoticeNotificationPtr& n) {
            if (auto self = weak.lock())
                self->addEmail(n);
        };
        notice->ignoreHandler = [weak](const STWNoticeNotificationPtr& n) {
            defaults().setObject(true, QStringLiteral("didIgnorePromptToAddEmail"));
            if (STWUser* user = STWUser::loggedInUser())
                user->setUnconfirmedShares(user->unconfirmedShares());
            if (auto self = weak.lock()) {
                // Without this entry the next load would build the notice again from the account's
                // list, since removing the row only changes what is shown now.
                self->m_dismissedAddresses.insert(n->email);
                self->removeNotificationRow(n);
            }
        };
        return notice;
    }
    notice->title = localizedString(QStringLiteral("Confirm Your Email Address"));
    // The two-argument arg() fills both places in one pass, so a sender name that happens to
    // contain "%2" is left as it is. An empty sender name becomes "A friend".
    notice->description = localizedString(QStringLiteral(
                                              "%1 has shared something with you in Stowly. To view it, please confirm your email:\n%2"))
                              .arg(fromName.isEmpty() ? QStringLiteral("A friend") : fromName, email);
    // No ignoreHandler is set on this notice, which goes with canIgnore being false. Making it
    // ignorable means giving it a handler too.
    notice->canIgnore = false;
    notice->actionButtonTitle = QStringLiteral("Resend Confirmation");
    notice->ignoreButtonTitle = QStringLiteral("Ignore");
    notice->actionHandler = [weak](const STWNoticeNotificationPtr& n) {
        if (auto self = weak.lock())
            self->resendConfirmation(n);
    };
    return notice;
}

// Builds a fresh notice on each call. Both of its answers store that the user has been asked, so
// shouldShowEnablePushNotificationsNotice stays false on later visits; only the Enable answer also
// stores the wish and tries to register.
STWNoticeNotificationPtr STWNotificationsViewController::enablePushNotificationsNotice()
{
    auto notice = std::make_shared<STWNoticeNotification>();
    notice->title = localizedString(QStringLiteral("Enable Push Notifications in Stowly"));
    notice->description = localizedString(QStringLiteral(
        "When your friends share with you using Send to Friend, Stowly can send you a push notification."));
    notice->canIgnore = true;
    notice->actionButtonTitle = QStringLiteral("Enable");
    notice->ignoreButtonTitle = QStringLiteral("Not Now");
    std::weak_ptr<STWNotificationsViewController> weak = sharedAs<STWNotificationsViewController>();
    notice->actionHandler = [weak](const STWNoticeNotificationPtr& n) {
        // The answer is stored before the screen is looked up, so it counts even if the screen has
        // gone by then.
        defaults().setObject(true, QStringLiteral("hasBeenAskedForPushNotifications"));
        defaults().setObject(true, QStringLiteral("wantsPushNotifications"));
        if (const auto delegate = AppDelegateServices::shared())
            delegate->attemptToRegisterForPushNotifications(false);
        if (auto self = weak.lock()) {
            // Cleared before the row is removed, because a set flag overrides the stored answer
            // and would bring the notice back on the next load.
            self->m_isShowingPushNotifications = false;
            self->removeNotificationRow(n);
        }
    };
    notice->ignoreHandler = [weak](const STWNoticeNotificationPtr& n) {
        defaults().setObject(true, QStringLiteral("hasBeenAskedForPushNotifications"));
        if (auto self = weak.lock()) {
            self->m_isShowingPushNotifications = false;
            self->removeNotificationRow(n);
        }
    };
    return notice;
}

void STWNotificationsViewController::addEmail(const STWNoticeNotificationPtr& notice)
{
    auto screen = webapp::viewControllerNamed(QStringLiteral("login-edit-mobile.html"), {}, {});
    if (!screen)
        return; // no account screen to add an address on: the notice stays
    auto navigation = std::make_shared<MGNNavigationController>(screen);
    presentViewController(navigation, true);
    std::weak_ptr<STWNotificationsViewController> weak = sharedAs<STWNotificationsViewController>();
    std::weak_ptr<STWNoticeNotification> weakNotice = notice;
    // Removing the last row closes this screen, so the removal waits 0.4 seconds rather than
    // running in the same step as the presentation. Both captures are weak, so neither the screen
    // nor the notice is kept alive by the wait.
    performAfter(0.4, [weak, weakNotice] {
        auto self = weak.lock();
        auto n = weakNotice.lock();
        // The list may have been reloaded meanwhile: only a notice still listed is removed.
        if (self && n)
            self->removeNotificationRow(n);
    });
}

// Shows progress, sends the request and takes the notice away only when the request succeeds. On
// failure the progress display is hidden and the row stays, so the user can try again.
void STWNotificationsViewController::resendConfirmation(const STWNoticeNotificationPtr& notice)
{
    RLYActivityIndicator::currentIndicator()->displayActivity(QStringLiteral("Resending\u2026"));
    std::weak_ptr<STWNotificationsViewController> weak = sharedAs<STWNotificationsViewController>();
    const QString email = notice->email;
    const auto request = APIRequest::initWithMethod(
        QStringLiteral("resendEmailConfirmation"), true, QStringLiteral("email=") + percentEscape(email),
        QStringLiteral("resend email confirmation"), 1, [weak, notice, email](const APIRequestPtr& done) {
            const bool ok = done && done->success();
            // The result is reduced to a flag and carried to the main queue, because the
            // indicator, the dismissed set and the table belong to the main thread. The notice is
            // held strongly here, so its pointer is still valid for the search in
            // removeNotificationRow.
            dispatchMain([weak, notice, email, ok] {
                if (!ok) {
                    if (auto indicator = RLYActivityIndicator::existingIndicator())
                        indicator->hide();
                    return;
                }
                RLYActivityIndicator::currentIndicator()->displayCompleted(QStringLiteral("Resent!"));
                if (auto self = weak.lock()) {
                    // The account may still list the address as unconfirmed, so it is remembered
                    // here to keep later loads from showing the notice again.
                    self->m_dismissedAddresses.insert(email);
                    self->removeNotificationRow(notice);
                }
            });
        });
    if (Sync* sync = Sync::mainDelegate())
        sync->performAPIRequest(request);
}

// ---- rows ------------------------------------------------------------------------------------------------------

std::shared_ptr<STWNotification> STWNotificationsViewController::notificationForRowAtIndexPath(const ui::IndexPath& indexPath) const
{
    if (!m_notifications || indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= int(m_notifications->size()))
        return nullptr;
    return (*m_notifications)[indexPath.row];
}

// Gives -1 when there is no entry, a value the switches below send to their default branch.
int STWNotificationsViewController::notificationTypeForRowAtIndexPath(const ui::IndexPath& indexPath) const
{
    const auto entry = notificationForRowAtIndexPath(indexPath);
    return entry ? entry->notificationType() : -1;
}

std::shared_ptr<Item> STWNotificationsViewController::itemForIndexPath(const ui::IndexPath& indexPath)
{
    const auto entry = notificationForRowAtIndexPath(indexPath);
    return entry ? entry->item() : nullptr;
}

QString STWNotificationsViewController::cellClassForRowAtIndexPath(const ui::IndexPath& indexPath)
{
    switch (notificationTypeForRowAtIndexPath(indexPath)) {
    case 0:
        return QStringLiteral("STWNotificationIncomingShareCell");
    case 2:
        return QStringLiteral("STWNotificationBlockCell");
    case 3:
        return QStringLiteral("STWNotificationNoticeCell");
    default:
        return QString();
    }
}

// Must stay in step with cellClassForRowAtIndexPath: each type that names a cell there names the
// matching layout here, and other types give an empty name in both.
QString STWNotificationsViewController::itemLayoutNameInListViewAtIndexPath(const ui::IndexPath& indexPath)
{
    switch (notificationTypeForRowAtIndexPath(indexPath)) {
    case 0:
        return QStringLiteral("STWNotificationIncomingShareLayout");
    case 2:
        return QStringLiteral("STWNotificationBlockLayout");
    case 3:
        return QStringLiteral("STWNotificationNoticeLayout");
    default:
        return QString();
    }
}

// The base class supplies the layout, and the entry is attached afterwards on every call, so a
// layout that is handed out again shows the entry now at this row.
std::shared_ptr<STWItemLayout> STWNotificationsViewController::itemLayoutInListViewAtIndexPath(const ui::IndexPath& indexPath)
{
    auto layout = STWItemCollectionViewController::itemLayoutInListViewAtIndexPath(indexPath);
    if (auto notificationLayout = std::dynamic_pointer_cast<STWNotificationLayout>(layout))
        notificationLayout->setNotification(notificationForRowAtIndexPath(indexPath));
    return layout;
}

int STWNotificationsViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    return section == 0 && m_notifications ? int(m_notifications->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> STWNotificationsViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                                      const ui::IndexPath& indexPath)
{
    // The base class supplies the cell, which then receives its entry. The accept, ignore and
    // block methods read that entry back from the cell, so a cell without it could not be
    // answered.
    auto cell = STWItemCollectionViewController::cellForRowAtIndexPath(tableView, indexPath);
    if (auto row = std::dynamic_pointer_cast<STWNotificationCell>(cell))
        row->setNotification(notificationForRowAtIndexPath(indexPath));
    return cell;
}

// Notices, type 3, do not highlight, as tapping the row itself does nothing for them; they are
// answered through their buttons.
bool STWNotificationsViewController::shouldHighlightRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    return notificationTypeForRowAtIndexPath(indexPath) != 3;
}

void STWNotificationsViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // Deselects before the checks, so the selection also fades on rows that open nothing. Only an
    // incoming share, type 0, with an item goes on to the reader.
    if (tableView)
        tableView->deselectRowAtIndexPath(indexPath, true);
    const auto entry = notificationForRowAtIndexPath(indexPath);
    if (!entry || entry->notificationType() != 0 || !entry->item())
        return;
    // The reported position counts from 1, so the top row, row 0, is sent as 1.
    const QVariantMap context{{QStringLiteral("cxt_view"), QStringLiteral("inbox")},
                              {QStringLiteral("cxt_index"), indexPath.row + 1}};
    Reader::mainReader()->showWithItem(entry->item(), true, context, 2);
}

ui::ViewPtr STWNotificationsViewController::viewForFooterInSection(ui::TableView*, int)
{
    return showsEmptyView() ? m_emptyView : nullptr;
}

std::optional<double> STWNotificationsViewController::heightForFooterInSection(ui::TableView*, int)
{
    return showsEmptyView() && m_emptyView ? m_emptyView->desiredHeight() : 0.0;
}

// ---- answers ---------------------------------------------------------------------------------------------------

void STWNotificationsViewController::commitShareAction(const QString& name, const std::shared_ptr<STWNotification>& entry)
{
    const auto item = entry->item();
    const auto share = entry->share();
    const qint64 uniqueId = share && share->uniqueId() ? *share->uniqueId() : (item ? item->uniqueId() : 0);
    const qint64 itemId = share && share->itemId() ? *share->itemId() : (item ? item->itemId().value_or(0) : 0);
    Action::action(name, uniqueId, itemId, {{QStringLiteral("share_id"), share ? share->shareId() : 0}}, actionContext())
        ->commitAction();
}

// Every removal passes through here. The rows are positions in the old list and kept is what
// remains of it, so the two must come from the same pass over m_notifications.
void STWNotificationsViewController::deleteRows(const std::vector<int>& rows, Entries kept)
{
    // Marks queries already on their way as out of date. One that began at generation 0 finds 1
    // after this removal, and refetchData asks again instead of bringing the removed row back.
    ++m_answerGeneration;
    auto table = tableView();
    if (table)
        table->beginUpdates();
    // The list is swapped inside the update batch and before the deletions are reported, so
    // numberOfRowsInSection already gives the new count when the batch ends: five rows less two
    // must report three. Rows below a removed one move up, so layouts cached for the old positions
    // are dropped.
    m_notifications = std::move(kept);
    invalidateCachedLayouts();
    if (table) {
        std::vector<ui::IndexPath> paths;
        for (int row : rows)
            paths.emplace_back(0, row);
        table->deleteRowsAtIndexPaths(paths, ui::TableViewRowAnimation::Automatic);
        table->endUpdates();
    }
}

// The close comes first but does not end the method: the queue page is still told to refresh. The
// popover step does nothing for an empty list, so a closing screen is not resized.
void STWNotificationsViewController::afterRowsRemoved()
{
    showEmptyViewIfNecessary();
    notifyQueueToUpdate();
    updatePopoverSize();
}

void STWNotificationsViewController::didAcceptFromCell(STWNotificationCell* cell)
{
    const auto entry = cell ? cell->notification() : nullptr;
    const auto table = tableView();
    if (!entry || !entry->share() || !m_notifications || !table)
        return;
    const auto path = table->indexPathForCell(cell);
    // A cell that no longer has a place in the table is ignored, so no action is committed for it.
    if (!path)
        return;
    commitShareAction(QStringLiteral("share_added"), entry);
    const qint64 shareId = entry->share()->shareId();
    Entries kept;
    std::vector<int> rows;
    for (int i = 0; i < int(m_notifications->size()); ++i) {
        const auto& e = (*m_notifications)[i];
        // Accepting removes every row with the same share id, not only the tapped one. Entries
        // without a share, such as notices, are kept.
        if (e->share() && e->share()->shareId() == shareId)
            rows.push_back(i);
        else
            kept.push_back(e);
    }
    deleteRows(rows, std::move(kept));
    afterRowsRemoved();
    if (Sync* sync = Sync::mainDelegate())
        sync->sync(false);
    postWebNotification(QStringLiteral("notificationsChanged"), QStringLiteral("queue"), QVariantMap());
}

void STWNotificationsViewController::didIgnoreFromCell(STWNotificationCell* cell)
{
    const auto entry = cell ? cell->notification() : nullptr;
    const auto table = tableView();
    if (!entry || !entry->share() || !m_notifications || !table)
        return;
    const auto path = table->indexPathForCell(cell);
    if (!path)
        return;
    commitShareAction(QStringLiteral("share_ignored"), entry);
    Entries kept;
    std::vector<int> rows;
    for (int i = 0; i < int(m_notifications->size()); ++i) {
        // Ignoring compares pointers, so only the tapped entry goes, unlike accepting, which
        // matches on the share id.
        if ((*m_notifications)[i] == entry)
            rows.push_back(i);
        else
            kept.push_back((*m_notifications)[i]);
    }
    deleteRows(rows, std::move(kept));
    afterRowsRemoved();
    postWebNotification(QStringLiteral("notificationsChanged"), QStringLiteral("queue"), QVariantMap());
}

// Commits the block and then removes all rows from that person, not just the tapped one. It does
// not need the table: deleteRows updates the list without one.
void STWNotificationsViewController::didBlockFromCell(STWNotificationCell* cell)
{
    const auto entry = cell ? cell->notification() : nullptr;
    const auto person = entry ? entry->friendRecord() : nullptr;
    if (!person || !m_notifications)
        return;
    Action::action(QStringLiteral("friend_blocked"), {{QStringLiteral("friend_id"), person->friendId().value_or(0)}},
                   actionContext())
        ->commitAction();
    Entries kept;
    std::vector<int> rows;
    for (int i = 0; i < int(m_notifications->size()); ++i) {
        const auto& e = (*m_notifications)[i];
        const auto from = e->friendRecord();
        // The first test makes sure a local id is present, so two people who both lack one are not
        // taken for the same person. In that case only rows sharing the very same friend record
        // match, through the branch below.
        if (from && from->localFriendId() && from->localFriendId() == person->localFriendId())
            rows.push_back(i);
        else if (from && from.get() == person.get())
            rows.push_back(i);
        else
            kept.push_back(e);
    }
    deleteRows(rows, std::move(kept));
    afterRowsRemoved();
}

void STWNotificationsViewController::reloadCell(STWNotificationCell* cell)
{
    const auto table = tableView();
    if (!table || !cell)
        return;
    if (const auto path = table->indexPathForCell(cell))
        table->reloadRowsAtIndexPaths({*path}, ui::TableViewRowAnimation::Automatic);
}

// Finds the entry by pointer, not by content. A second call for the same notice, or one after a
// reload replaced it, finds nothing and leaves the table and the answer generation untouched.
void STWNotificationsViewController::removeNotificationRow(const std::shared_ptr<STWNotification>& entry)
{
    if (!m_notifications || !entry)
        return;
    const auto it = std::find(m_notifications->begin(), m_notifications->end(), entry);
    if (it == m_notifications->end())
        return; // no longer listed: nothing to delete
    const int row = int(it - m_notifications->begin());
    Entries kept = *m_notifications;
    kept.erase(kept.begin() + row);
    deleteRows({row}, std::move(kept));
    afterRowsRemoved();
}

// False until the first load, so the empty message does not appear while the spinner is up. An
// unset or empty list after that counts as empty.
bool STWNotificationsViewController::showsEmptyView() const
{
    return m_hasLoadedOnce && (!m_notifications || m_notifications->empty());
}

// Called only after rows are removed, so an inbox that is empty on its first load shows the footer
// message, while one emptied by the user's answers closes.
void STWNotificationsViewController::showEmptyViewIfNecessary()
{
    if (!showsEmptyView() || m_closing)
        return;
    // Set before closing, so another removal cannot close the screen twice and loadPendingEntries
    // drops answers that come in afterwards.
    m_closing = true;
    mgn::close(*this);
}

void STWNotificationsViewController::notifyQueueToUpdate()
{
    postWebNotification(QStringLiteral("listNeedsRefresh"), QStringLiteral("queue"), QVariantMap());
}

// Fits the popover to the rows now and again half a second later, to catch a content size that
// changed in between. An empty list leaves the size alone.
void STWNotificationsViewController::updatePopoverSize()
{
    if (!m_notifications || m_notifications->empty())
        return;
    // The list page shows this screen in the platform's popover; the screens' own popover names it otherwise.
    auto resize = [](const std::shared_ptr<STWNotificationsViewController>& self) {
        const auto table = self->tableView();
        if (!table)
            return;
        const double toolbar = self->topToolbar() ? self->topToolbar()->frame().height() : 0;
        const ui::Size content = table->contentSize();
        // The height is content plus toolbar plus 8, but at least 480: 300 + 44 + 8 = 352 becomes
        // 480, while 600 + 44 + 8 gives 652. A content width of 0 falls back to the table's own
        // width.
        const ui::Size size(content.width > 0 ? content.width : table->bounds().width(),
                            std::max(480.0, content.height + toolbar + 8));
        if (const auto* held = self->associatedValue<std::weak_ptr<ui::Popover>>(QStringLiteral("mgnPopover")))
            if (const auto popover = held->lock())
                popover->setPopoverContentSize(size, true);
        if (const auto popover = mgnPopover(*self))
            popover->setPopoverContentSize(size, true);
    };
    if (!isInPopover())
        return;
    auto self = sharedAs<STWNotificationsViewController>();
    resize(self);
    std::weak_ptr<STWNotificationsViewController> weak = self;
    performAfter(0.5, [weak, resize] {
        if (auto s = weak.lock())
            resize(s);
    });
}

bool STWNotificationsViewController::isInPopover() const
{
    if (mgnPopover(*this))
        return true;
    // The platform popover is held weakly under this key, so once it is gone the lock fails and
    // the screen no longer counts as shown in it.
    const auto* held = associatedValue<std::weak_ptr<ui::Popover>>(QStringLiteral("mgnPopover"));
    return held && held->lock();
}
