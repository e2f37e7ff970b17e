/*
 * Turns toolbar taps, sheet choices and long presses into changes to the reader, its item and its
 * buttons, with an `Action` committed for list changes and message events. Sharing passes from a
 * selection to a quote to an item, then to a presenter held in one process-wide set. An add
 * commits first and queues a look-up behind it, whose callback hands the stored row to the reader
 * and to a follow-up such as the favourite. Delayed steps hold the reader weakly when they may be
 * dropped, strongly when they must still run.
 */
#include "reader/ReaderActions.h"

#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderHistory.h"
#include "reader/ReaderLoading.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderVideoOverlay.h"
#include "reader/ReaderWebView.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/list/Action.h"
#include "data/list/GetItemOperation.h"
#include "data/list/STWShare.h"
#include "data/services/RLYItem.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "reader/ModalVideoPlayerController.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/STWActionSheetViewController.h"

namespace {

// What the application registered for sharing from the reader.
struct SharingHandlers {
    // Returns the sheet it opened, which may be null; share() keeps it as the open picker only
    // when there is one and the device is a tablet.
    Reader::SharePresenter share;
    // Its result tells whether it took the selection; on false shareSelection() falls back to the
    // ordinary share.
    Reader::SelectionSharePresenter selectionShare;
    // Called with a controller to present from, or with null when the sharing screens give it
    // back.
    Reader::SharingRootHandler sharingRoot;
};

// One set serves all readers, built on the first call. The handlers start out empty, so each use
// tests its handler before calling it.
SharingHandlers& sharingHandlers()
{
    static SharingHandlers handlers;
    return handlers;
}

// A toolbar without this item, or an item that has no button, is left alone.
void setButtonSelected(const MGNBarButtonItemPtr& item, bool selected)
{
    if (item && item->button())
        item->button()->setSelected(selected);
}

// A missing button reads as not selected, so archive() and toggleFavorite() then choose the "on"
// side: archive and favourite.
bool buttonSelected(const MGNBarButtonItemPtr& item)
{
    return item && item->button() && item->button()->isSelected();
}

} // namespace

struct ReaderActions::Private {
    // Number of the latest add. Each look-up keeps the number it was started with and touches the
    // reader's item only if no newer add has begun since.
    int addGeneration = 0;
    // The publisher's message of the shown article, the page it is on and the item.
    QString messageAttributes;
    QUrl messageURLloaded;
    // Held by shared pointer, so the item stays available for reporting after the reader has moved
    // on to another page.
    ItemPtr messageItemloaded;
};

ReaderActions::ReaderActions(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderActions::~ReaderActions() = default;

void Reader::setSharePresenter(SharePresenter presenter)
{
    sharingHandlers().share = std::move(presenter);
}

void Reader::setSelectionSharePresenter(SelectionSharePresenter presenter)
{
    sharingHandlers().selectionShare = std::move(presenter);
}

void Reader::setSharingRootHandler(SharingRootHandler handler)
{
    sharingHandlers().sharingRoot = std::move(handler);
}

// Tries the registered selection presenter first and falls back to share(). The conditions are
// checked left to right, so the presenter is called only for a stored item and a quote that still
// has text once soft hyphens and outer spaces are gone.
void ReaderActions::shareSelection(const QString& selected)
{
    // A saved item (one the list holds) gets the share sheet with the selection as quote.
    const QString quote = QString(selected).remove(QChar::SoftHyphen).trimmed();
    const ItemPtr item = m_reader.getItem();
    if (item && item->uniqueIdIfSet() && !quote.isEmpty() && sharingHandlers().selectionShare
        && sharingHandlers().selectionShare(m_reader, item, quote)) {
        // The presenter has taken the selection, so the ordinary share must not open a second
        // sheet.
        m_reader.setFullscreen(false, true);
        return;
    }
    // An empty selection is turned into a null string on purpose: null makes share(quotedText) ask
    // the page for its selection, while an empty non-null string would be taken as "no quote".
    share(selected.isEmpty() ? QString() : selected);
}

void ReaderActions::handOverSharingRoot(bool shown)
{
    if (!sharingHandlers().sharingRoot)
        return;
    // Stays null when `shown` is false, and that null is what tells the handler to let go of the
    // controller.
    std::shared_ptr<ui::ViewController> root;
    if (shown) {
        // The navigation controller is preferred; a reader outside one offers itself.
        if (auto* nav = m_reader.navigationController())
            root = nav->sharedAs<ui::ViewController>();
        else
            root = m_reader.sharedAs<ui::ViewController>();
    }
    sharingHandlers().sharingRoot(root);
}

// ---- share ----------------------------------------------------------------------------------------------------

void ReaderActions::share()
{
    if (readersupport::isTablet()) {
        // A second tap on share closes the picker the first one opened (its popover lets the share button's
        // touches through).
        if (const auto picker = m_reader.controls().openSharePicker()) {
            m_reader.controls().closeOpenSheet(true);
            return;
        }
        // On a tablet the text styles are closed before the picker opens, so that the two do not
        // stand open together.
        m_reader.styles().closeTextStyles();
    }
    // The null string makes the next overload read the page's selection.
    share(QString());
}

void ReaderActions::share(const QString& quotedText)
{
    QString quoted = quotedText;
    // Only null triggers the script; an empty string from a caller is passed on as it is.
    if (quoted.isNull())
        quoted = m_reader.js(QStringLiteral("window.getSelection().toString()"));
    share(quoted, QUrl(), QString());
}

// All share paths that do not end in the selection presenter come together here. The item is
// picked in order: one built from `url`, the reader's own item, or one built from the shown page's
// heading and address.
void ReaderActions::share(const QString& quotedText, const QUrl& url, const QString& title)
{
    Reader& r = m_reader;
    ItemPtr item;
    if (!url.isEmpty()) {
        // This item exists only for the share and is never added to the list here.
        item = std::make_shared<Item>(QVariantMap{{QStringLiteral("title"), title.isNull() ? QString() : title},
                                                  {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    } else if (!(item = r.getItem())) {
        // The page's jQuery comes just after the article shows: until then the same text is read without it.
        const QString heading = r.js(QStringLiteral("(window.$ ? $('#MGN_container #MGN_header h1').text()"
                                                    " : ((document.querySelector('#MGN_container #MGN_header h1') || {})"
                                                    ".textContent || ''))"));
        item = std::make_shared<Item>(QVariantMap{{QStringLiteral("title"), heading},
                                                  {QStringLiteral("url"), r.URLloaded().toString(QUrl::FullyEncoded)},
                                                  {QStringLiteral("images"), QVariantMap()}});
    }
    auto sharing = item->shareItem();
    // The article's script puts soft hyphens into long words for justified lines; the quote is the text as it
    // reads, without them.
    const QString quote = QString(quotedText).remove(QChar::SoftHyphen);
    // Without quoted text the value is not set at all, so the share carries no empty quote.
    if (sharing && !quote.isEmpty())
        sharing->setCustomValue(quote, QStringLiteral("quotedText"));
    const auto button = r.controls().buttonShare();
    // The share button's bounds in the coordinates of the reader's view, for the picker to point
    // at; it keeps its default value when there is no button.
    ui::Rect from;
    if (button && button->button())
        from = button->button()->convertRectToView(button->button()->bounds(), r.view().get());
    std::shared_ptr<STWActionSheetViewController> picker;
    if (sharing && sharingHandlers().share)
        picker = sharingHandlers().share(r, sharing, from);
    if (picker && readersupport::isTablet()) {
        // The picker is the reader's open sheet; the share button's next tap reaches the reader, which closes it.
        r.controls().keepSharePicker(picker);
        // Taps on the share button pass through the popover. Without this the second tap would not
        // reach share() and could not close the picker there.
        if (const auto popover = picker->popover(); popover && button && button->button())
            popover->setPassthroughViews({button->button()});
    }
    r.setFullscreen(false, true);
}

// ---- refresh --------------------------------------------------------------------------------------------------

void ReaderActions::refreshTapped()
{
    // Set before the refresh starts, because the load it begins is the one this context belongs
    // to.
    m_reader.loading().setPendingUIContextForOpen(QStringLiteral("toolbar"));
    m_reader.refresh(true);
}

// ---- add ------------------------------------------------------------------------------------------------------

void ReaderActions::addTapped()
{
    add(QStringLiteral("toolbar"));
}

void ReaderActions::add(const QString& uiContext)
{
    add(uiContext, nullptr);
}

// Adds the shown item or page, then runs `then` with the stored item. `then` runs only when the
// look-up finds the item in the list and the reader still exists; it is skipped when there is no
// address to add or the reader has gone.
void ReaderActions::add(const QString& uiContext, std::function<void(const ItemPtr&)> then)
{
    Reader& r = m_reader;
    const ItemPtr item = r.getItem();
    const auto shares = item ? item->sharesOrderedByMostRecent() : std::nullopt;
    // A share without a status counts as pending, the same as status 0.
    auto pending = [](const std::shared_ptr<STWShare>& s) { return s && s->status().value_or(0) == 0; };
    // Accepting shares needs an item whose status is not 0 and at least one pending share. An item
    // of status 0, or one whose shares are all answered, takes the plain add by address below.
    const bool friendsShares = item && item->status() != 0 && shares &&
                               std::any_of(shares->begin(), shares->end(), pending);
    QVariantMap lookup;
    if (friendsShares) {
        // A friend's share of an item not in the list: accepting the shares adds it.
        for (const auto& s : *shares) {
            // Shares already answered are skipped. With statuses 0, 1 and none, the first and
            // third are accepted and the second is left as it was.
            if (!pending(s))
                continue;
            Action::action(QStringLiteral("share_added"), item->uniqueIdIfSet() ? item->uniqueId() : 0,
                           item->itemId().value_or(0), QVariantMap{{QStringLiteral("share_id"), s->shareId()}},
                           r.actionContext(uiContext))
                ->commitAction();
            // Marked at once, so a second add finds this share no longer pending and does not
            // commit it again.
            s->setStatus(1);
        }
        // The item is shown as listed before the database has answered; the look-up then confirms
        // it.
        item->setStatus(0);
        if (r.loaded())
            r.setItemLoaded(item);
        r.controls().updateControls(true);
        // This item is looked up by its unique id, while a page added by address has no known row
        // yet and is looked up by that address.
        lookup.insert(QStringLiteral("unique_id"), item->uniqueId());
    } else {
        const QUrl page = r.addressShown();
        if (page.isEmpty())
            return;
        const QVariantMap data{{QStringLiteral("url"), page.toString(QUrl::FullyEncoded)},
                               {QStringLiteral("title"), r.js(QStringLiteral("document.title"))}};
        Action::action(QStringLiteral("add"), data, r.actionContext(uiContext))->commitAction();
        lookup.insert(QStringLiteral("url"), readersupport::decodedText(page));
    }

    // Behind the add on the database queue: its answer comes once the add is in the list.
    const int generation = ++d->addGeneration;
    auto barrier = std::make_shared<GetItemOperation>();
    barrier->setArguments(lookup);
    // The callback holds the reader weakly: a reader closed in the meantime gets neither the
    // notice nor the follow-up. `then` is copied in, as it must outlive this call.
    barrier->setCallback([weak = r.weakSelf(), generation, then](const DataOperationPtr& op) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        const ItemPtr stored = op->response().value(QStringLiteral("item")).value<ItemPtr>();
        if (!stored || stored->status() != 0) {
            qCWarning(lcUi) << "reader: the added page is not in the list";
            return; // nothing was added: nothing is said
        }
        // With two quick adds the first look-up carries 1 and the second 2. When the first answer
        // arrives the counter is already 2, so it leaves the reader's item alone but still shows
        // the notice and runs its own `then`.
        if (generation == self->actions().d->addGeneration) {
            if (self->loaded()) {
                self->setItemLoaded(stored);
                self->controls().updateControls(true);
            } else if (!self->itemLoading()) {
                // A page that is neither loaded nor loading an item starts loading the stored one;
                // a load of an item already under way is not disturbed.
                self->loadItem(stored);
            }
            self->listWasRefreshed();
        }
        STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Added to List"), QStringLiteral("+"));
        if (then)
            then(stored);
    });
    DataOperationQueue::mainQueue()->addOperation(barrier);
}

// ---- archive, delete, favourite -------------------------------------------------------------------------------

void ReaderActions::archiveTapped()
{
    archive(QStringLiteral("toolbar"));
}

// Toggles between archived and listed. The button's state, not the item's, decides the direction:
// an unselected button archives (status 1), a selected one re-adds (status 0).
void ReaderActions::archive(const QString& uiContext)
{
    Reader& r = m_reader;
    const auto button = r.controls().buttonArchive();
    const bool selected = !buttonSelected(button);
    setButtonSelected(button, selected);
    const ItemPtr item = r.getItem();
    if (!item)
        return;
    item->setStatus(selected ? 1 : 0);
    Action::action(selected ? QStringLiteral("archive") : QStringLiteral("readd"), QVariantMap(), r.actionContext(uiContext))
        ->commitActionOnItem(item.get());
    // With links followed inside the reader it stays open, so the user can go back through them;
    // otherwise it closes after a short delay.
    if (r.linkHistory().isEmpty()) {
        performAfter(0.19, [weak = r.weakSelf()] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->close();
        });
    }
}

// Commits the deletion, then goes back when no links were followed. With link history the reader
// stays open and only its controls are updated.
void ReaderActions::deleteItem(const QString& uiContext)
{
    Reader& r = m_reader;
    const ItemPtr item = r.getItem();
    if (!item)
        return;
    Action::action(QStringLiteral("delete"), QVariantMap(), r.actionContext(uiContext))->commitActionOnItem(item.get());
    if (!r.linkHistory().isEmpty())
        r.controls().updateControls(true);
    else
        r.goBack();
}

// The toggle is one closure used on two paths: at once for an item the reader has, or as the
// follow-up of an add. It reads the button when it runs, so on the second path it sees the state
// after the add.
void ReaderActions::toggleFavorite()
{
    auto favourite = [weak = m_reader.weakSelf()](const ItemPtr& item) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self || !item)
            return;
        const auto button = self->controls().buttonFavorite();
        const bool on = !buttonSelected(button);
        setButtonSelected(button, on);
        // The item is changed along with the button, before the action is committed on it.
        item->setFavorite(on);
        Action::action(on ? QStringLiteral("favorite") : QStringLiteral("unfavorite"), QVariantMap(),
                       self->actionContext(QStringLiteral("toolbar")))
            ->commitActionOnItem(item.get());
    };
    if (const ItemPtr item = m_reader.getItem()) {
        favourite(item);
        return;
    }
    // A bare link is added first; the favourite goes on the stored item.
    add(QStringLiteral("toolbar_favorite"), favourite);
}

// ---- the view switch --------------------------------------------------------------------------------------------

void ReaderActions::switchToArticleView()
{
    switchView(1);
}

void ReaderActions::switchToWebView()
{
    switchView(2);
}

// Types are 1 for the article and 2 for the web view. The choice is also stored as a default, and
// the reload runs a moment later, outside the tap's own call.
void ReaderActions::switchView(int viewType)
{
    Reader& r = m_reader;
    // Choosing the view already shown neither reloads nor marks the view as switched by the user.
    if (r.selectedViewType() == viewType)
        return;
    Reader::setUserSwitchedView(true);
    r.setSelectedViewType(viewType);
    setDefault(QStringLiteral("selectedViewType"), viewType);
    performAfter(0.01, [self = r.sharedSelf()] { // kept until the reload
        self->loading().setPendingUIContextForOpen(QStringLiteral("view_toggle"));
        self->refresh(false);
    });
}

// ---- long presses ---------------------------------------------------------------------------------------------

void ReaderActions::handleArchiveLongPress(ui::GestureRecognizer& recognizer)
{
    Reader& r = m_reader;
    const auto button = r.controls().buttonArchive();
    // Checks the recognizer's state with the button, so that the sheet opens only when the press
    // begins.
    if (!ReaderControls::longPressBegins(button, recognizer))
        return;
    const ItemPtr item = r.getItem();
    // Read once and captured by the handler, so the choice carried out matches the title shown
    // even if the item's status changes while the sheet is open.
    const bool archived = item && item->status() == 1;
    auto sheet = std::make_shared<ui::ActionSheet>(QString(), nullptr, QStringLiteral("Cancel"), QStringLiteral("Delete"),
                                                   QStringList{archived ? QStringLiteral("Re-Add") : QStringLiteral("Archive")});
    // The indexes are taken from the sheet itself, as the handler is told only an index. Any other
    // index, such as Cancel's, does nothing.
    const int destructive = sheet->destructiveButtonIndex();
    const int other = sheet->firstOtherButtonIndex();
    sheet->handler = [weak = r.weakSelf(), destructive, other, archived](int index) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        const QString context = QStringLiteral("toolbar_long_press");
        if (index == destructive)
            self->actions().deleteItem(context);
        else if (index == other && archived)
            self->actions().add(context);
        else if (index == other)
            self->actions().archive(context);
    };
    ui::Rect from;
    if (button && button->button())
        from = button->button()->convertRectToView(button->button()->bounds(), r.view().get());
    sheet->showFromRect(from, r.view().get(), true);
    // The controls keep the sheet, which is otherwise held only by a local pointer here.
    r.controls().keepSheet(sheet);
}

void ReaderActions::handleGoBackLongPress(ui::GestureRecognizer& recognizer)
{
    if (!ReaderControls::longPressBegins(m_reader.controls().buttonBack(), recognizer))
        return;
    // The history is cleared first so that going back does not step through the followed links.
    m_reader.linkHistory().clear();
    m_reader.goBack();
}

void ReaderActions::saveLink(const QUrl& url, const std::optional<QString>& title, const QString& uiContext)
{
    // The sheet has gone by then; the reader stays alive until the link is saved.
    performAfter(0.35, [self = m_reader.sharedSelf(), url, title, uiContext] {
        QVariantMap data{{QStringLiteral("url"), readersupport::decodedText(url)}};
        if (title)
            data.insert(QStringLiteral("title"), *title);
        Action::action(QStringLiteral("add"), data, self->actionContext(uiContext))->commitAction();
        STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Added to List"), QStringLiteral("+"));
        // Type 1 counts the link as saved; a link without the publisher's marker is ignored there.
        self->actions().checkPublisherMessageAction(url, 1);
    });
}

// ---- the publisher's message ------------------------------------------------------------------------------------

void ReaderActions::setMessage(const QString& attributes)
{
    d->messageAttributes = attributes;
    d->messageURLloaded = m_reader.URLloaded();
    d->messageItemloaded = m_reader.getItem();
}

void ReaderActions::clearMessage()
{
    d->messageAttributes.clear();
    d->messageItemloaded.reset();
    d->messageURLloaded.clear();
}

QString ReaderActions::messageAttributes() const
{
    return d->messageAttributes;
}

// Reports against the item and address shown now, unlike checkPublisherMessageAction(), which uses
// the snapshot. Without a message nothing is sent.
void ReaderActions::messageViewed()
{
    if (d->messageAttributes.isEmpty())
        return;
    const ItemPtr item = m_reader.getItem();
    const QVariantMap data{{QStringLiteral("stwa"), d->messageAttributes},
                           {QStringLiteral("url"), m_reader.addressShown().toString(QUrl::FullyEncoded)}};
    // An item without a unique id, or no item at all, is reported as 0.
    const qint64 unique = item && item->uniqueIdIfSet() ? item->uniqueId() : 0;
    const qint64 itemId = item ? item->itemId().value_or(0) : 0;
    Action::action(QStringLiteral("pmv"), unique, itemId, data, m_reader.actionContext())->commitDelayedAction();
}

void ReaderActions::checkPublisherMessageAction(const QUrl& url, int type)
{
    const Url link(url.toString(QUrl::FullyEncoded));
    // Both tests must pass: the link carries the marker and the type is 0 (followed) or 1 (saved).
    // Anything else is dropped without a report.
    if (!hasPublisherMessageMarker(link) || (type != 0 && type != 1))
        return;
    const QVariantMap data{{QStringLiteral("click_url"), link.absoluteString()},
                           {QStringLiteral("url"), d->messageURLloaded.isEmpty() ? QString()
                                                                                 : d->messageURLloaded.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("stwa"), d->messageAttributes}};
    const ItemPtr item = d->messageItemloaded;
    const qint64 unique = item && item->uniqueIdIfSet() ? item->uniqueId() : 0;
    const qint64 itemId = item ? item->itemId().value_or(0) : 0;
    Action::action(type == 0 ? QStringLiteral("pmc") : QStringLiteral("pmp"), unique, itemId, data, m_reader.actionContext())
        ->commitDelayedAction();
}
