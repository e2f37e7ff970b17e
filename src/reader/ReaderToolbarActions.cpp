// The actions behind the reader's toolbar: share, refresh, add to the list, archive and re-add, delete,
// favourite, the long presses of the archive and back buttons, and the publisher-message analytics of
// followed links. Each user action commits its `Action` with the reader's analytics context.
//
// Adding waits for nothing on the main thread: the add is committed, then a look-up of the new row is queued
// behind it on the database queue (a barrier: the queue runs in order), and its answer, on the main thread,
// makes the stored item the reader's and only then says "Added to List".
#include "reader/Reader.h"
#include "reader/ReaderSupport.h"

#include "data/DataOperationQueue.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/list/Action.h"
#include "data/list/GetItemOperation.h"
#include "data/list/STWShare.h"
#include "data/services/RLYItem.h"
#include "data/services/STWSharedDelegate.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/STWActionSheetViewController.h"

#include <QDir>

namespace {

// This and the two holders below are shared by all readers and start empty, so callers test them
// before use.
Reader::SharePresenter& sharePresenter()
{
    static Reader::SharePresenter presenter;
    return presenter;
}

Reader::SelectionSharePresenter& selectionSharePresenter()
{
    static Reader::SelectionSharePresenter presenter;
    return presenter;
}

Reader::SharingRootHandler& sharingRootHandler()
{
    static Reader::SharingRootHandler handler;
    return handler;
}

void setButtonSelected(const MGNBarButtonItemPtr& item, bool selected)
{
    if (item && item->button())
        item->button()->setSelected(selected);
}

// A missing item or button counts as not selected, so the toggles built on this then switch on.
bool buttonSelected(const MGNBarButtonItemPtr& item)
{
    return item && item->button() && item->button()->isSelected();
}

} // namespace

void Reader::setSharePresenter(SharePresenter presenter)
{
    sharePresenter() = std::move(presenter);
}

void Reader::setSelectionSharePresenter(SelectionSharePresenter presenter)
{
    selectionSharePresenter() = std::move(presenter);
}

void Reader::shareSelection(const QString& selected)
{
    // A saved item (one the list holds) gets the share sheet with the selection as quote.
    const QString quote = QString(selected).remove(QChar::SoftHyphen).trimmed();
    // The special sheet needs a saved item, a quote that is not blank and a presenter that
    // accepts. If one of these fails, including a presenter that answers false, the ordinary share
    // below takes over.
    const ItemPtr item = getItem();
    if (item && item->uniqueIdIfSet() && !quote.isEmpty() && selectionSharePresenter()
        && selectionSharePresenter()(*this, item, quote)) {
        setFullscreen(false, true);
        return;
    }
    // An empty selection is passed as a null string, which makes share ask the page for its
    // selection.
    share(selected.isEmpty() ? QString() : selected);
}

void Reader::setSharingRootHandler(SharingRootHandler handler)
{
    sharingRootHandler() = std::move(handler);
}

void Reader::handOverSharingRoot(bool shown)
{
    if (!sharingRootHandler())
        return;
    // The handler gets the navigation controller when the reader sits in one, otherwise the reader
    // itself. It gets null when shown is false, which withdraws the earlier root.
    std::shared_ptr<ui::ViewController> root;
    if (shown) {
        if (auto* nav = navigationController())
            root = nav->sharedAs<ui::ViewController>();
        else
            root = sharedAs<ui::ViewController>();
    }
    sharingRootHandler()(root);
}

// ---- share ----------------------------------------------------------------------------------------------------

std::shared_ptr<STWActionSheetViewController> Reader::openSharePicker() const
{
    // A picker that closed by itself counts as none, even though the member still points to it.
    return m_openSharePicker && m_openSharePicker->isVisible() ? m_openSharePicker : nullptr;
}

// Each member is emptied before its sheet is dismissed, so a call that comes back here during the
// dismissal finds nothing left to close.
void Reader::closeOpenSheet(bool animated)
{
    // The cancel index makes the dismissal choose none of the sheet's actions.
    if (const auto sheet = std::exchange(m_openActionSheet, nullptr); sheet && sheet->isVisible())
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), animated);
    if (const auto picker = std::exchange(m_openSharePicker, nullptr); picker && picker->isVisible())
        picker->hide();
}

void Reader::share()
{
    if (readersupport::isTablet()) {
        // A second tap on share closes the picker the first one opened (its popover lets the share button's
        // touches through).
        if (openSharePicker()) {
            // Returns without sharing again, so on tablets the button works as a switch for the
            // picker.
            closeOpenSheet(true);
            return;
        }
        // The styles panel has its own popover on tablets and must go before the picker appears.
        closeTextStyles();
    }
    share(QString());
}

void Reader::shareText()
{
    share(QString());
}

void Reader::share(const QString& quotedText)
{
    // Null and empty differ here: null means the caller has no text and the page's selection is
    // read, while an empty string means sharing without a quote.
    QString quoted = quotedText;
    if (quoted.isNull())
        quoted = js(QStringLiteral("window.getSelection().toString()"));
    share(quoted, QUrl(), QString());
}

// Picks what is shared in this order: the given address, the reader's item, then the loaded page
// itself. The first and last make a temporary item that is not added to the list.
void Reader::share(const QString& quotedText, const QUrl& url, const QString& title)
{
    ItemPtr item;
    if (!url.isEmpty()) {
        item = std::make_shared<Item>(QVariantMap{{QStringLiteral("title"), title.isNull() ? QString() : title},
                                                  {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    } else if (!(item = getItem())) {
        // The page's jQuery comes just after the article shows: until then the same text is read without it.
        const QString heading = js(QStringLiteral("(window.$ ? $('#MGN_container #MGN_header h1').text()"
                                                  " : ((document.querySelector('#MGN_container #MGN_header h1') || {})"
                                                  ".textContent || ''))"));
        item = std::make_shared<Item>(QVariantMap{{QStringLiteral("title"), heading},
                                                  {QStringLiteral("url"), m_URLloaded.toString(QUrl::FullyEncoded)},
                                                  {QStringLiteral("images"), QVariantMap()}});
    }
    auto sharing = item->shareItem();
    // The article's script puts soft hyphens into long words for justified lines; the quote is the text as it
    // reads, without them.
    const QString quote = QString(quotedText).remove(QChar::SoftHyphen);
    if (sharing && !quote.isEmpty())
        sharing->setCustomValue(quote, QStringLiteral("quotedText"));
    // The share button's place in the coordinates of the reader's view. It stays an empty
    // rectangle when there is no button.
    ui::Rect from;
    if (m_buttonShare && m_buttonShare->button())
        from = m_buttonShare->button()->convertRectToView(m_buttonShare->button()->bounds(), view().get());
    std::shared_ptr<STWActionSheetViewController> picker;
    if (sharing && sharePresenter())
        picker = sharePresenter()(*this, sharing, from);
    // Only tablets keep the picker, since only there does share() look for it to close it on a
    // second tap.
    if (picker && readersupport::isTablet()) {
        // The picker is the reader's open sheet; the share button's next tap reaches the reader, which closes it.
        m_openActionSheet.reset();
        m_openSharePicker = picker;
        if (const auto popover = picker->popover(); popover && m_buttonShare && m_buttonShare->button())
            popover->setPassthroughViews({m_buttonShare->button()});
    }
    // Leaves fullscreen even when no picker was presented.
    setFullscreen(false, true);
}

// ---- refresh --------------------------------------------------------------------------------------------------

void Reader::refreshTapped()
{
    // Set before the refresh so that it is in place while the refresh runs.
    m_pendingUIContextForOpen = QStringLiteral("toolbar");
    refresh(true);
}

// ---- add ------------------------------------------------------------------------------------------------------

void Reader::addTapped()
{
    add(QStringLiteral("toolbar"));
}

void Reader::add(const QString& uiContext)
{
    add(uiContext, nullptr);
}

// Adds the page, or accepts friends' shares of it, and later calls then with the stored item. When
// there is no page, the add fails or the reader has gone, then is not called.
void Reader::add(const QString& uiContext, std::function<void(const ItemPtr&)> then)
{
    const ItemPtr item = getItem();
    const auto shares = item ? item->sharesOrderedByMostRecent() : std::nullopt;
    // A share without a status counts as pending, just like one with status 0.
    auto pending = [](const std::shared_ptr<STWShare>& s) { return s && s->status().value_or(0) == 0; };
    // Status 0 means the item is already in the list. Shares are accepted only for an item with
    // another status and at least one share still pending.
    const bool friendsShares = item && item->status() != 0 && shares &&
                               std::any_of(shares->begin(), shares->end(), pending);
    QVariantMap lookup;
    if (friendsShares) {
        // A friend's share of an item not in the list: accepting the shares adds it.
        for (const auto& s : *shares) {
            if (!pending(s))
                continue;
            // Each pending share gets its own action, and ids the item does not have are sent as
            // 0.
            Action::action(QStringLiteral("share_added"), item->uniqueIdIfSet() ? item->uniqueId() : 0,
                           item->itemId().value_or(0), QVariantMap{{QStringLiteral("share_id"), s->shareId()}},
                           actionContext(uiContext))
                ->commitAction();
            // No longer pending, so another add does not accept the same share twice.
            s->setStatus(1);
        }
        // The item counts as listed at once, so the controls can change before the database
        // answers.
        item->setStatus(0);
        if (m_loaded)
            m_itemLoaded = item;
        updateControls(true);
        lookup.insert(QStringLiteral("unique_id"), item->uniqueId());
    } else {
        // A page still loading wins over the one shown before it.
        const QUrl page = !m_URLloading.isEmpty() ? m_URLloading : m_URLloaded;
        if (page.isEmpty())
            return;
        const QVariantMap data{{QStringLiteral("url"), page.toString(QUrl::FullyEncoded)},
                               {QStringLiteral("title"), js(QStringLiteral("document.title"))}};
        Action::action(QStringLiteral("add"), data, actionContext(uiContext))->commitAction();
        lookup.insert(QStringLiteral("url"), readersupport::decodedText(page));
    }

    // Behind the add on the database queue: its answer comes once the add is in the list.
    const int generation = ++m_addGeneration;
    auto barrier = std::make_shared<GetItemOperation>();
    barrier->setArguments(lookup);
    // Weak, because the reader can be closed while the look-up waits in the queue.
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    barrier->setCallback([weak, generation, then](const DataOperationPtr& op) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        const ItemPtr stored = op->response().value(QStringLiteral("item")).value<ItemPtr>();
        // The look-up can find a row that is not in the list, for instance an archived one with
        // status 1, so finding it is not enough.
        if (!stored || stored->status() != 0) {
            qCWarning(lcUi) << "reader: the added page is not in the list";
            return; // nothing was added: nothing is said
        }
        if (generation == self->m_addGeneration) {
            // With the page shown, the stored item simply becomes the reader's. With a page still
            // loading and no item attached, it is loaded as that item. A load that already has an
            // item is not disturbed.
            if (self->m_loaded) {
                self->m_itemLoaded = stored;
                self->updateControls(true);
            } else if (!self->m_itemLoading) {
                self->loadItem(stored);
            }
            self->listWasRefreshed();
        }
        STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Added to List"), QStringLiteral("+"));
        if (then)
            then(stored);
    });
    // Queued after the commits above. Queued before them, it would look for the row too early.
    DataOperationQueue::mainQueue()->addOperation(barrier);
}

// ---- archive, delete, favourite -------------------------------------------------------------------------------

void Reader::archiveTapped()
{
    archive(QStringLiteral("toolbar"));
}

void Reader::archive(const QString& uiContext)
{
    // The button's state decides the direction, not the item's status: an unselected button
    // archives with status 1, a selected one adds the item back with status 0.
    const bool selected = !buttonSelected(m_buttonArchive);
    setButtonSelected(m_buttonArchive, selected);
    const ItemPtr item = getItem();
    if (!item)
        return;
    item->setStatus(selected ? 1 : 0);
    Action::action(selected ? QStringLiteral("archive") : QStringLiteral("readd"), QVariantMap(), actionContext(uiContext))
        ->commitActionOnItem(item.get());
    // Without history the reader closes, after 0.19 seconds in which the button shows its new
    // state. With history it stays open for the earlier pages.
    if (m_history.isEmpty()) {
        std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
        performAfter(0.19, [weak] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->close();
        });
    }
}

void Reader::deleteItem(const QString& uiContext)
{
    const ItemPtr item = getItem();
    if (!item)
        return;
    // Committed while the item is still the reader's, before goBack can change what is shown.
    Action::action(QStringLiteral("delete"), QVariantMap(), actionContext(uiContext))->commitActionOnItem(item.get());
    // With pages left in the history the reader stays and only refreshes its controls.
    if (!m_history.isEmpty())
        updateControls(true);
    else
        goBack();
}

// Used directly for an item the reader has, or handed to add for a bare link. If that add fails
// the callback does not run, so the button is not switched.
void Reader::toggleFavorite()
{
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto favourite = [weak](const ItemPtr& item) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self || !item)
            return;
        // Read when the callback runs, not at the tap, because an add may have updated the
        // controls in between.
        const bool on = !buttonSelected(self->m_buttonFavorite);
        setButtonSelected(self->m_buttonFavorite, on);
        item->setFavorite(on);
        Action::action(on ? QStringLiteral("favorite") : QStringLiteral("unfavorite"), QVariantMap(),
                       self->actionContext(QStringLiteral("toolbar")))
            ->commitActionOnItem(item.get());
    };
    if (const ItemPtr item = getItem()) {
        favourite(item);
        return;
    }
    // A bare link is added first; the favourite goes on the stored item.
    add(QStringLiteral("toolbar_favorite"), favourite);
}

// ---- long presses ---------------------------------------------------------------------------------------------

bool Reader::longPressBegins(const MGNBarButtonItemPtr& button, ui::GestureRecognizer& recognizer)
{
    // A long press reports several states. Only its beginning counts, so one press opens one
    // sheet.
    if (recognizer.state() != ui::GestureState::Began)
        return false;
    // Clears the traces of the touch on the button, including the selected state that archive()
    // reads to choose its direction.
    if (button && button->button()) {
        button->button()->setHighlighted(false);
        button->button()->setSelected(false);
    }
    recognizer.setState(ui::GestureState::Ended);
    return true;
}

void Reader::handleArchiveLongPress(ui::GestureRecognizer& recognizer)
{
    if (!longPressBegins(m_buttonArchive, recognizer))
        return;
    const ItemPtr item = getItem();
    // Taken once for both the label and the handler, so the action matches what the sheet offered
    // even if the status changes while it is open.
    const bool archived = item && item->status() == 1;
    auto sheet = std::make_shared<ui::ActionSheet>(QString(), nullptr, QStringLiteral("Cancel"), QStringLiteral("Delete"),
                                                   QStringList{archived ? QStringLiteral("Re-Add") : QStringLiteral("Archive")});
    const int destructive = sheet->destructiveButtonIndex();
    const int other = sheet->firstOtherButtonIndex();
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    // Re-adding goes through add, not archive: longPressBegins has just cleared the button, so
    // archive would see it unselected and archive the item again. An index that matches neither
    // button, such as Cancel, does nothing.
    sheet->handler = [weak, destructive, other, archived](int index) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        const QString context = QStringLiteral("toolbar_long_press");
        if (index == destructive)
            self->deleteItem(context);
        else if (index == other && archived)
            self->add(context);
        else if (index == other)
            self->archive(context);
    };
    ui::Rect from;
    if (m_buttonArchive && m_buttonArchive->button())
        from = m_buttonArchive->button()->convertRectToView(m_buttonArchive->button()->bounds(), view().get());
    sheet->showFromRect(from, view().get(), true);
    // Remembered so that closeOpenSheet can dismiss it.
    m_openActionSheet = sheet;
}

void Reader::handleGoBackLongPress(ui::GestureRecognizer& recognizer)
{
    if (!longPressBegins(m_buttonBack, recognizer))
        return;
    // Emptied first, so goBack finds no earlier page to step to and the press leaves all of them
    // at once.
    m_history.clear();
    goBack();
}

// ---- publisher messages ---------------------------------------------------------------------------------------

void Reader::checkPublisherMessageAction(const QUrl& url, int type)
{
    const Url link(url.toString(QUrl::FullyEncoded));
    // Ordinary links and other types are ignored, so this may be called for each followed link.
    if (!hasPublisherMessageMarker(link) || (type != 0 && type != 1))
        return;
    const QVariantMap data{{QStringLiteral("click_url"), link.absoluteString()},
                           {QStringLiteral("url"), m_messageURLloaded.isEmpty() ? QString()
                                                                                : m_messageURLloaded.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("stwa"), m_messageAttributes}};
    // The ids come from the item kept with the message, not from getItem(), as the reader may hold
    // another item by now. Missing ids are sent as 0.
    const ItemPtr item = m_messageItemloaded;
    const qint64 unique = item && item->uniqueIdIfSet() ? item->uniqueId() : 0;
    const qint64 itemId = item ? item->itemId().value_or(0) : 0;
    // Type 0 is recorded as "pmc" and type 1 as "pmp"; the check above lets no other value
    // through.
    Action::action(type == 0 ? QStringLiteral("pmc") : QStringLiteral("pmp"), unique, itemId, data, actionContext())
        ->commitDelayedAction();
}
