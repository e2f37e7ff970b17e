/*
 * Shows the form for sending an item to friends, with one field per table section, and turns it
 * into a "shared_to" action. While a row has a cell its contents are read from there; otherwise
 * the values kept in m_fields stand in. Text typed for a recipient drives a contact search whose
 * results fill a list laid over the form. Sending checks the recipients, asks for a missing
 * profile if need be, commits, reports the outcome, may offer the avatar page and then closes.
 * m_committed marks the point of no return: once it is set, neither Send nor Cancel does anything
 * more.
 */
#include "friends/STWMailComposeViewController.h"

#include "data/extras/StringAdditions.h"
#include "data/list/Action.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/RLYItem.h"
#include "data/social/RecentPeople.h"
#include "data/social/STWContact.h"
#include "data/social/STWFriend.h"
#include "data/sync/STWUser.h"
#include "friends/STWContactAutocompleteViewController.h"
#include "friends/STWContactSearch.h"
#include "friends/STWFormFieldCell.h"
#include "friends/STWMailComposeProfileInfoViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "screens/MGNBarButtonItem.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/sharers/RLYSendToFriend.h"

namespace {

const QString kToCell = QStringLiteral("ToFormCell");
const QString kCommentCell = QStringLiteral("CommentQuote");
const QString kFormCell = QStringLiteral("FormCell");
const QString kAskedToSetAvatar = QStringLiteral("hasBeenAskedToSetAvatar");
const QChar kZeroWidthSpace(0x200B);
const QChar kZeroWidthJoiner(0x200D);

// One factory shared by all composers, created on first use. It is empty until set, and commit()
// then skips the avatar page.
STWMailComposeViewController::AvatarPageFactory& avatarPageFactory()
{
    static STWMailComposeViewController::AvatarPageFactory factory;
    return factory;
}

// The recipients field can hold these invisible characters. They have to go before text is checked
// as an address or sent.
QString withoutMarkers(QString text)
{
    text.remove(kZeroWidthSpace);
    text.remove(kZeroWidthJoiner);
    return text;
}

STWPeople peopleFrom(const QVariant& value)
{
    // People arrive either as a ready list or as a list of archives to decode. An archive that
    // does not decode is dropped, and an invalid value gives an empty list.
    if (value.canConvert<STWPeople>())
        return value.value<STWPeople>();
    STWPeople people;
    for (const QVariant& archive : value.toList())
        if (auto person = STWPerson::decode(archive))
            people.append(person);
    return people;
}

// A recipient as the action writes it: a known friend's server id, else the address.
QString recipientText(const STWPersonPtr& person)
{
    // A friend without an id, or with one below 1, is written by address like any other contact.
    // The person must not be null; actionData() checks that first.
    if (auto buddy = std::dynamic_pointer_cast<STWFriend>(person)) {
        if (buddy->friendId() && *buddy->friendId() >= 1)
            return QString::number(*buddy->friendId());
    }
    return person->email();
}

} // namespace

STWMailComposeViewController::STWMailComposeViewController() = default;

// The avatar page's observer is held by a token and the list's observer is registered under this
// object, so the two are removed in different ways. The search is stopped as well, since its work
// has no screen left to serve.
STWMailComposeViewController::~STWMailComposeViewController()
{
    stopObservingAvatarPage();
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_contactSearch)
        m_contactSearch->stopSearching();
}

void STWMailComposeViewController::setAvatarPageFactory(AvatarPageFactory factory)
{
    avatarPageFactory() = std::move(factory);
}

void STWMailComposeViewController::setItem(const ItemPtr& item)
{
    m_item = item;
    // A share that already has an item with a valid URL keeps it, so an item prepared elsewhere is
    // not replaced. A null item clears only the screen's own one.
    if (m_sharer && item && (!m_sharer->item() || !m_sharer->item()->URL().isValid()))
        m_sharer->setItem(item->shareItem());
}

void STWMailComposeViewController::setFields(const QList<STWFieldPtr>& fields)
{
    // Sections follow the positions in this list, so the table has to be reloaded before the new
    // fields can show. The check after it does nothing while the Send button does not exist yet.
    m_fields = fields;
    if (auto table = tableView())
        table->reloadData();
    validate();
}

void STWMailComposeViewController::loadView()
{
    // Default fields are made only when the caller gave none. Their order is their order on
    // screen, and people() relies on the recipients being first. Recipients already chosen for the
    // share come from its "STWPeople" value.
    if (m_fields.isEmpty()) {
        QVariant people;
        if (m_sharer && m_sharer->item())
            people = QVariant::fromValue(peopleFrom(m_sharer->item()->customValueForKey(QStringLiteral("STWPeople"))));
        m_fields = {STWField::fieldWithType(STWField::Recipients, QString(), QStringLiteral("to"), people),
                    STWField::fieldWithType(STWField::MultiLine, QStringLiteral("Comment"), QStringLiteral("comment"),
                                            QVariant()),
                    STWField::fieldWithType(STWField::ItemRow, QStringLiteral("Item"), QStringLiteral("item"), m_item)};
    }
    // The rows' classes are known before the table first asks for rows.
    registerClass<STWToFormFieldCell>(kToCell);
    registerClass<STWCommentQuoteFormFieldCell>(kCommentCell);
    registerClass<STWFormFieldCell>(kFormCell);
    // The share and its quote exist before the table first asks for rows: the item row shows the quote.
    if (!m_sharer) {
        m_sharer = std::make_shared<RLYSendToFriend>();
        m_sharer->setClassName(QStringLiteral("RLYSendToFriend"));
        if (m_item)
            m_sharer->setItem(m_item->shareItem());
    }
    // From here on the share hears about the outcome, through mailComposeControllerDidSend() in
    // commit() or close().
    m_delegate = m_sharer;
    // A quote given to the screen (the share sheet's selection) is the share's quote unless it has one.
    if (!m_quotedText.isEmpty() && m_sharer->item()
        && m_sharer->item()->customValueForKey(QStringLiteral("quotedText")).toString().isEmpty())
        m_sharer->item()->setCustomValue(m_quotedText, QStringLiteral("quotedText"));
    STWVariableHeightTableViewController::loadView();
    // Made with the view, so the people to offer start loading at once.
    m_contactSearch = STWContactSearch::create();
    if (auto table = tableView()) {
        auto background = std::make_shared<ui::View>(table->bounds());
        background->setBackgroundColor(ui::Color::white(0.91015625));
        table->setBackgroundView(background);
        table->setSeparatorColor(ui::Color::white(0.73046875));
    }
}

void STWMailComposeViewController::loadToolbars()
{
    STWVariableHeightTableViewController::loadToolbars();
    // The controller keeps the buttons and the buttons keep their handlers, so the handlers hold
    // the controller only weakly.
    std::weak_ptr<STWMailComposeViewController> weak = sharedAs<STWMailComposeViewController>();
    m_cancelItem = MGNBarButtonItem::withTitleHandler(QStringLiteral("Cancel"), 1, [weak](MGNBarButtonItem&) {
        if (auto self = weak.lock())
            self->close();
    });
    m_sendItem = MGNBarButtonItem::withTitleHandler(QStringLiteral("Send"), 2, [weak](MGNBarButtonItem&) {
        if (auto self = weak.lock())
            self->send();
    });
    if (auto toolbar = topToolbar()) {
        toolbar->setItems({m_cancelItem, MGNBarButtonItem::spacerItem(), m_sendItem});
        toolbar->setTitle(QStringLiteral("Send to Friend"));
    }
    // Send starts disabled and is switched on by validate() once there is a recipient.
    m_sendItem->setEnabled(false);
}

QString STWMailComposeViewController::cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath)
{
    if (indexPath.section == toFieldIndexPath().section)
        return kToCell;
    if (indexPath.section == commentQuoteFieldIndexPath().section)
        return kCommentCell;
    return kFormCell;
}

void STWMailComposeViewController::configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath)
{
    if (auto* to = dynamic_cast<STWToFormFieldCell*>(&cell)) {
        // A cell can be configured for a section that a newly set, shorter list of fields no
        // longer has, so the position is checked before it is used.
        if (indexPath.section < 0 || indexPath.section >= m_fields.size())
            return;
        to->setHost(std::dynamic_pointer_cast<STWToFormFieldHost>(sharedAs<ui::ViewController>()));
        to->setTableViewController(sharedAs<STWTableViewController>());
        to->setPeople(peopleFrom(m_fields.at(indexPath.section)->value));
        return;
    }
    auto* row = dynamic_cast<STWFormFieldCell*>(&cell);
    if (!row || indexPath.section < 0 || indexPath.section >= m_fields.size())
        return;
    const STWFieldPtr field = m_fields.at(indexPath.section);
    row->setMailComposer(sharedAs<STWMailComposeViewController>());
    row->setTableViewController(sharedAs<STWTableViewController>());
    row->setFieldInfo(field);
    row->textLabel()->setText(field->label.isEmpty() ? QStringLiteral("To:") : field->label + QStringLiteral(":"));
    // A plain value of the field goes first. A field that carries an item, or has no value yet,
    // gets the screen's item instead.
    if (field->value.isValid() && !field->item)
        row->setValue(field->value);
    else if (m_item)
        row->setItem(m_item);
    // The quote belongs to the share's item and not to the field, so it is read again each time
    // the item row is configured.
    if (indexPath.section == itemFieldIndexPath().section) {
        const QVariant quote = m_sharer && m_sharer->item() ? m_sharer->item()->customValueForKey(QStringLiteral("quotedText"))
                                                            : QVariant();
        row->setQuotedText(quote.toString());
    }
}

void STWMailComposeViewController::didEndDisplayingCell(ui::TableView* tableView, ui::TableViewCell* cell,
                                                        const ui::IndexPath& indexPath)
{
    // A row that has left the screen may be used again for another section, so its link back to
    // the composer is cut.
    if (auto* row = dynamic_cast<STWFormFieldCell*>(cell))
        row->setMailComposer(nullptr);
    if (auto* to = dynamic_cast<STWToFormFieldCell*>(cell)) {
        // The chosen people outlive the row.
        if (indexPath.section >= 0 && indexPath.section < m_fields.size())
            m_fields[indexPath.section]->value = QVariant::fromValue(to->people());
        to->setHost(nullptr);
    }
    STWVariableHeightTableViewController::didEndDisplayingCell(tableView, cell, indexPath);
}

std::optional<double> STWMailComposeViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    // Only the first section gets real space above it; the others are kept 1 apart so the fields
    // read as one form.
    if (section == 0)
        return ui::Device::current().isTablet() ? 30.0 : 10.0;
    return 1.0;
}

ui::ViewPtr STWMailComposeViewController::viewForHeaderInSection(ui::TableView*, int)
{
    return std::make_shared<ui::View>(ui::Rect());
}

ui::ViewPtr STWMailComposeViewController::viewForFooterInSection(ui::TableView*, int)
{
    return std::make_shared<ui::View>(ui::Rect());
}

void STWMailComposeViewController::viewWillAppear(bool animated)
{
    STWVariableHeightTableViewController::viewWillAppear(animated);
    if (topToolbar()) {
        setTopToolbarHidden(true, false);
        topToolbar()->setHasRainbowBar(!ui::Device::current().isTablet());
        setTopToolbarHidden(false, false);
    }
    // Without a row to start on, the selection is left as it is.
    if (m_startFocusOn && tableView())
        tableView()->selectRowAtIndexPath(*m_startFocusOn, false, ui::TableViewScrollPosition::None);
    validate();
}

void STWMailComposeViewController::viewDidAppear(bool animated)
{
    STWVariableHeightTableViewController::viewDidAppear(animated);
    // Checked again because cells may exist by now, and their contents count before the stored
    // field values.
    validate();
}

bool STWMailComposeViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    if (ui::Device::current().isTablet())
        return true;
    // Phones stay upright, either way up; tablets turn freely.
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}

std::shared_ptr<STWFormFieldCell> STWMailComposeViewController::rowAt(const ui::IndexPath& path) const
{
    auto table = tableView();
    // Null when the table has no cell for the row or the cell is of another class, so callers need
    // a fallback.
    return table ? std::dynamic_pointer_cast<STWFormFieldCell>(table->cellForRowAtIndexPath(path)) : nullptr;
}

std::shared_ptr<STWToFormFieldCell> STWMailComposeViewController::recipientsRow() const
{
    auto table = tableView();
    return table ? std::dynamic_pointer_cast<STWToFormFieldCell>(table->cellForRowAtIndexPath(toFieldIndexPath()))
                 : nullptr;
}

QString STWMailComposeViewController::typedRecipientText()
{
    auto row = recipientsRow();
    // The text still being edited, as opposed to the people already chosen. A row without a cell
    // gives an empty text, which does not hold up sending.
    return row && row->tokenField() ? row->tokenField()->text() : QString();
}

STWPeople STWMailComposeViewController::people()
{
    // The row is asked first because it has the latest choice. Once it has left the screen, the
    // list saved by didEndDisplayingCell() takes over.
    if (auto row = recipientsRow())
        return row->people();
    return m_fields.isEmpty() ? STWPeople() : peopleFrom(m_fields.first()->value);
}

void STWMailComposeViewController::searchForAutocompleteResultsFor(const QString& text)
{
    // Runs even when no search follows, since each change of the text can allow or block sending.
    validate();
    if (!m_isFocusingToField || text.isEmpty() || !m_contactSearch)
        return;
    auto list = autocompleteViewController();
    list->didSearch();
    // Tells contactSelected() that the list shows search results, so it goes back to the recent
    // people after a choice.
    m_didSearchContacts = true;
    // Results can arrive after the list is gone, so the search holds it only weakly.
    std::weak_ptr<STWContactAutocompleteViewController> weakList = list;
    m_contactSearch->searchForContactWithString(text, [weakList](const QList<STWPersonPtr>& people) {
        if (auto later = weakList.lock())
            later->setContacts(people);
    });
}

void STWMailComposeViewController::didFocusEmailField()
{
    // Set before the list is fetched: the delayed step in autocompleteViewController() shows the
    // list only while this flag is true. The list is then hidden, placed, and only afterwards
    // allowed to decide whether to show, so it does not appear at an old position.
    m_isFocusingToField = true;
    auto list = autocompleteViewController();
    list->view()->setHidden(true);
    updateAutocompleteViewFrame();
    list->updateViewVisibility();
    setNeedsScrollToLastRowOfToField();
}

void STWMailComposeViewController::didUnfocusEmailField()
{
    // Cleared before anything else, so that a delayed step still waiting does not bring the list
    // back over the form.
    m_isFocusingToField = false;
    hideAutocompleteResults();
    validate();
}

bool STWMailComposeViewController::isShowingAutocompleteView() const
{
    auto row = recipientsRow();
    // Answers whether the recipients are being edited, which is when the list may show. It does
    // not look at the list itself.
    return row && row->tokenField() && row->tokenField()->isFirstResponder();
}

std::shared_ptr<STWContactAutocompleteViewController> STWMailComposeViewController::autocompleteViewController()
{
    // The list is made on first use and then kept, so the notification and the child controller
    // are set up once.
    if (m_autocomplete)
        return m_autocomplete;
    if (auto table = tableView())
        table->setSeparatorColor(ui::Color::white(0.556));
    m_autocomplete = MGNViewController::make<STWContactAutocompleteViewController>();
    m_autocomplete->setContactSearch(m_contactSearch);
    updateAutocompleteViewFrame();
    std::weak_ptr<STWMailComposeViewController> weak = sharedAs<STWMailComposeViewController>();
    // Only this list's own notifications are heard, so a choice made in another composer has no
    // effect here. Registering under this object lets the destructor remove it.
    NotificationCenter::defaultCenter().addObserver(this, STWContactAutocompletedNotification, m_autocomplete.get(),
                                                    [weak](const Notification& note) {
        if (auto self = weak.lock())
            self->contactSelected(note.userInfo.value(QStringLiteral("contact")).value<STWPersonPtr>());
    });
    // The list goes beside the scrolling container and not inside it, so it stays in place when
    // the form scrolls. This also makes the container's frame, used in
    // updateAutocompleteViewFrame(), the right coordinates for it. The controller's own view is
    // the fallback.
    ui::ViewPtr holder = scrollViewContainer() ? scrollViewContainer()->superview() : nullptr;
    if (!holder)
        holder = view();
    m_autocomplete->view()->setHidden(true);
    holder->addSubview(m_autocomplete->view());
    addChildViewController(m_autocomplete);
    performAfter(0.3, [weak] {
        if (auto self = weak.lock()) {
            self->updateAutocompleteViewFrame();
            // Only while the recipients are edited: a list showing after the focus left would cover the form.
            if (self->m_isFocusingToField)
                self->m_autocomplete->updateViewVisibility();
        }
    });
    return m_autocomplete;
}

void STWMailComposeViewController::updateAutocompleteViewFrame()
{
    if (!m_autocomplete || !scrollViewContainer())
        return;
    // The list starts under the recipients row and ends above the keyboard, whose height is in the
    // table's bottom inset. On a phone, a container at 0 with height 460 and an inset of 216 gives
    // a list at 58 with height 460 - 58 - 216 - 44 = 142. Too little room gives 0, never a
    // negative height.
    const double below = ui::Device::current().isTablet() ? 78 : 58;
    const double bottomInset = tableView() ? tableView()->contentInset().bottom : 0;
    ui::Rect frame = scrollViewContainer()->frame();
    frame.origin.y += below;
    frame.size.height = std::max(0.0, frame.height() - below - bottomInset - 44);
    m_autocomplete->view()->setFrame(frame);
}

void STWMailComposeViewController::hideAutocompleteResults()
{
    if (m_contactSearch)
        m_contactSearch->stopSearching();
    if (m_autocomplete) {
        // The list is put back to the recent people while it goes out of sight, so it does not
        // open with old results next time.
        m_autocomplete->setContacts(STWContact::recentPeople());
        m_autocomplete->view()->setHidden(true);
    }
    m_didSearchContacts = false;
}

void STWMailComposeViewController::contactSelected(const STWPersonPtr& person)
{
    // Someone already chosen is not offered a second time. This method adds no one to the
    // recipients.
    if (m_autocomplete && person)
        m_autocomplete->removeContact(person);
    setNeedsScrollToLastRowOfToField();
    // When no search has run, the list of recent people stays up so that several can be picked in
    // a row.
    if (m_didSearchContacts)
        hideAutocompleteResults();
}

void STWMailComposeViewController::setNeedsScrollToLastRowOfToField()
{
    // Several requests within 0.3 seconds become one scroll, so adding people quickly does not
    // start a row of competing animations. The flag is cleared after the scroll, and only then can
    // a new one be planned.
    if (m_needsScrollToLastRowOfToField)
        return;
    m_needsScrollToLastRowOfToField = true;
    std::weak_ptr<STWMailComposeViewController> weak = sharedAs<STWMailComposeViewController>();
    performAfter(0.3, [weak] {
        if (auto self = weak.lock()) {
            self->scrollToLastRowOfToField();
            self->m_needsScrollToLastRowOfToField = false;
        }
    });
}

void STWMailComposeViewController::scrollToLastRowOfToField()
{
    auto table = tableView();
    if (!table || m_fields.isEmpty())
        return;
    const ui::Rect row = table->rectForRowAtIndexPath(toFieldIndexPath());
    // Scrolls so that the bottom of the recipients row, where typing goes on, stays in view. A row
    // ending at 120 gives 120 - 57 + 4 = 67 on a phone and 47 on a tablet; a row ending at 50
    // gives -3, which becomes 0. Differences of up to half a point are ignored to avoid a
    // pointless animation.
    const double target =
        std::max(0.0, row.maxY() - 57 - (ui::Device::current().isTablet() ? 20 : 0) + 4);
    const ui::Point offset = table->contentOffset();
    if (std::abs(offset.y - target) > 0.5)
        table->setContentOffset(ui::Point(offset.x, target), true);
}

void STWMailComposeViewController::keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification&)
{
    if (auto table = tableView()) {
        ui::EdgeInsets insets = table->contentInset();
        // Whatever the keyboard covers becomes bottom inset: a view 460 high with 244 left free
        // and no top inset gives 216. With nothing covered the result is 0.
        insets.bottom = std::max(0.0, view()->bounds().height() - nonOverlapped.height() - insets.top);
        table->setContentInset(insets);
    }
    // Has to follow the new inset, since the list's height is worked out from it.
    updateAutocompleteViewFrame();
}

void STWMailComposeViewController::scrollViewWillBeginDragging(ui::ScrollView*)
{
    // Dragging the form ends the editing of the recipients.
    if (auto row = recipientsRow())
        row->resignFirstResponder();
}

void STWMailComposeViewController::reloadHeightOfRow(STWToFormFieldCell& row)
{
    reloadHeightForRowAtIndexPath(indexPathForCell(&row));
}

void STWMailComposeViewController::reloadHeightForRowAtIndexPath(const std::optional<ui::IndexPath>& indexPath)
{
    STWVariableHeightTableViewController::reloadHeightForRowAtIndexPath(indexPath);
    // Adding people can make the recipients row taller, which would push its last line out of view
    // during editing.
    if (m_isFocusingToField)
        setNeedsScrollToLastRowOfToField();
}

QVariantMap STWMailComposeViewController::formValues()
{
    QVariantMap values;
    for (int section = 0; section < m_fields.size(); ++section) {
        const STWFieldPtr& field = m_fields.at(section);
        // Recipients come from people(), which has its own fallback for a row that is off screen.
        if (field->type == STWField::Recipients) {
            values.insert(field->key, QVariant::fromValue(people()));
            continue;
        }
        auto row = rowAt(ui::IndexPath{section, 0});
        // The row's value counts only if the row still shows this very field, since a cell may
        // have been given to another one. After it come the field's stored value and, for the item
        // row, the item's title. A field with none of these gets no entry.
        const QVariant rowValue = row && row->fieldInfo() == field ? row->value() : QVariant();
        if (rowValue.isValid())
            values.insert(field->key, rowValue);
        else if (field->value.isValid())
            values.insert(field->key, field->value);
        else if (field->type == STWField::ItemRow && field->item)
            values.insert(field->key, field->item->title());
    }
    return values;
}

bool STWMailComposeViewController::isSendingPossible()
{
    // At least one chosen person is needed, whatever else has been typed.
    if (people().isEmpty())
        return false;
    const QString typed = typedRecipientText();
    // Leftover text must be empty, a lone invisible marker or a complete address. A half-typed
    // address next to a chosen friend therefore blocks sending, so it is not lost without notice.
    return typed.isEmpty() || typed == QString(kZeroWidthSpace) || typed == QString(kZeroWidthJoiner)
           || isEmailAddress(withoutMarkers(typed));
}

void STWMailComposeViewController::validate()
{
    // The button is made in loadToolbars(), while fields can be set before that. After a commit it
    // stays disabled whatever the recipients are.
    if (!m_sendItem)
        return;
    const bool enabled = !m_committed && isSendingPossible();
    m_sendItem->setEnabled(enabled);
    // The bar's buttons draw no disabled look of their own.
    if (auto button = m_sendItem->button())
        button->setAlpha(enabled ? 1.0 : 0.45);
}

QVariantMap STWMailComposeViewController::actionData()
{
    const QVariantMap values = formValues();
    QVariantMap data;
    QStringList recipients;
    // People with neither a usable id nor an address are passed over. A friend with id 42 followed
    // by a plain contact gives "42", a comma and the contact's address.
    for (const STWPersonPtr& person : values.value(QStringLiteral("to")).value<STWPeople>()) {
        const QString text = person ? recipientText(person) : QString();
        if (!text.isEmpty())
            recipients.append(text);
    }
    if (!recipients.isEmpty())
        data.insert(QStringLiteral("to_emails"), withoutMarkers(recipients.join(QLatin1Char(','))));
    if (values.contains(QStringLiteral("item")))
        data.insert(QStringLiteral("title"), values.value(QStringLiteral("item")));
    const QString comment = values.value(QStringLiteral("comment")).toString();
    if (!comment.isEmpty())
        data.insert(QStringLiteral("comment"), comment);
    const QVariant quote = m_sharer && m_sharer->item() ? m_sharer->item()->customValueForKey(QStringLiteral("quotedText"))
                                                        : QVariant();
    if (quote.isValid() && !quote.toString().isEmpty())
        data.insert(QStringLiteral("quote"), quote.toString());
    // An item with a positive id is named by that id alone. Otherwise its URL is sent, or the URL
    // it was given when the first is not valid. The action never carries both.
    if (m_item && m_item->itemId() && *m_item->itemId() > 0)
        data.insert(QStringLiteral("item_id"), *m_item->itemId());
    else if (m_item)
        data.insert(QStringLiteral("url"), (m_item->url().isValid() ? m_item->url() : m_item->givenURL()).absoluteString());
    return data;
}

void STWMailComposeViewController::endEditing()
{
    if (auto to = recipientsRow())
        to->resignFirstResponder();
    // Rows without a cell cannot have the focus and are passed over.
    for (const auto& path : {commentQuoteFieldIndexPath(), itemFieldIndexPath()})
        if (auto row = rowAt(path))
            row->resignFirstResponder();
}

void STWMailComposeViewController::send()
{
    // One composer commits one share: a second tap, or Send again after the avatar page, does nothing.
    if (m_committed || !isSendingPossible())
        return;
    // Editing ends before the values are read in commit(), and before the prompt takes over the
    // screen.
    endEditing();
    // After a successful save the prompt's handler calls send() again. The new values are stored
    // by then, so this check passes on the second run and the share goes out.
    if (STWMailComposeProfileInfoViewController::shouldShowForm()) {
        showProfilePrompt();
        return;
    }
    commit();
}

void STWMailComposeViewController::showProfilePrompt()
{
    // Held weakly, so this is empty again once the prompt is gone. While it lives, another tap on
    // Send does not put up a second one.
    if (m_prompt.lock())
        return;
    auto prompt = MGNViewController::make<STWMailComposeProfileInfoViewController>();
    prompt->setHidesWhenTappedOutsideView(false);
    std::weak_ptr<STWMailComposeViewController> weak = sharedAs<STWMailComposeViewController>();
    // The prompt owns this handler, so a strong pointer to the prompt inside it would keep it
    // alive for good.
    std::weak_ptr<STWMailComposeProfileInfoViewController> weakPrompt = prompt;
    prompt->setDidSaveHandler([weak, weakPrompt](bool saved) {
        // After a cancel nothing has been committed; the composer stays as it was and Send can be
        // used again.
        if (!saved)
            return;
        // The prompt goes first, because send() may close the composer or push the avatar page.
        if (auto shown = weakPrompt.lock())
            shown->hide();
        if (auto self = weak.lock())
            self->send();
    });
    m_prompt = prompt;
    std::shared_ptr<ui::ViewController> host = sharedAs<ui::ViewController>();
    if (auto* nav = navigationController())
        host = nav->sharedAs<ui::ViewController>();
    // The prompt is anchored at the Send button, in the host's coordinates. If the button is not
    // in a window, the top right corner stands in: x = 260 for a host 320 wide, with a size of 60
    // by 44.
    ui::Rect from(host->view()->bounds().width() - 60, 0, 60, 44);
    if (m_sendItem && m_sendItem->button() && m_sendItem->button()->window())
        from = m_sendItem->button()->convertRectToView(m_sendItem->button()->bounds(), host->view().get());
    prompt->showFromRect(from, host, true);
}

void STWMailComposeViewController::commit()
{
    // Set before anything is sent or reported, so a call to send() or close() from the delegate or
    // the observer comes back without effect.
    m_committed = true;
    validate();
    // Recipients and action data are taken while the rows are still there, before the screen
    // starts to close.
    const STWPeople recipients = people();
    auto action = Action::action(QStringLiteral("shared_to"), actionData());
    action->commitAction();
    // The first recipient ends up the most recent: one update of the store for them all.
    RecentPeople::addAll(QList<STWPersonPtr>(recipients.crbegin(), recipients.crend()));
    // The delegate or the observer may let go of the composer, and the lines after them still use
    // its members.
    auto keep = sharedAs<STWMailComposeViewController>();
    if (auto told = delegate())
        told->mailComposeControllerDidSend(true);
    if (m_outcomeObserver)
        m_outcomeObserver(true);
    auto& defaults = UserDefaults::standardUserDefaults();
    STWUser* user = STWUser::loggedInUser();
    // The avatar page needs all of these: not asked before, a signed-in user without an avatar, a
    // connection, a factory, and a navigation controller to push it on. If one is missing the
    // composer closes at once.
    if (!defaults.boolForKey(kAskedToSetAvatar) && user && !user->hasSetAvatar() && appDelegate()->connected()
        && avatarPageFactory() && navigationController()) {
        showAvatarPage();
        return;
    }
    dismissComposer();
}

void STWMailComposeViewController::showAvatarPage()
{
    auto page = avatarPageFactory()();
    // Without a page the composer just closes. The user is not marked as asked, so a later share
    // can still offer it.
    if (!page) {
        dismissComposer();
        return;
    }
    // Asked once: the page does not follow every later share.
    UserDefaults::standardUserDefaults().setObject(1, kAskedToSetAvatar);
    std::weak_ptr<STWMailComposeViewController> weak = sharedAs<STWMailComposeViewController>();
    // Drops an earlier observer, so that one closing page does not dismiss the composer twice.
    stopObservingAvatarPage();
    m_webObserver = NotificationCenter::defaultCenter().addObserverForName(
        QStringLiteral("webNotification"), nullptr, [weak](const Notification& note) {
            // Other web events share this notification, so only the one for the closed avatar page
            // counts. Until it arrives the composer stays open beneath the page.
            if (note.userInfo.value(QStringLiteral("name")).toString() != QLatin1String("avatarScreenClosed"))
                return;
            auto self = weak.lock();
            if (!self)
                return;
            self->stopObservingAvatarPage();
            self->dismissComposer();
        });
    navigationController()->pushViewController(page, true);
}

void STWMailComposeViewController::stopObservingAvatarPage()
{
    if (m_webObserver)
        NotificationCenter::defaultCenter().removeObserver(m_webObserver);
    // The empty token makes a repeated call harmless: the event handler, dismissComposer() and the
    // destructor may each come through here.
    m_webObserver = NotificationToken{};
}

void STWMailComposeViewController::dismissComposer()
{
    stopObservingAvatarPage();
    // The recipients' look-ups still waiting are of no use any more.
    if (const auto row = recipientsRow())
        row->cancelLookUps();
    // When the sharing helper is showing this share's screen, the closing is left to it, and the
    // steps below are not also run on the same screen.
    if (m_sharer && RLYHelper::currentHelper().hasScreenOf(m_sharer.get())) {
        RLYHelper::currentHelper().hideCurrentViewController(true);
        return;
    }
    // Otherwise whoever presented the navigation controller, or this screen when there is none,
    // dismisses it. If nobody did, the parent's presenter is tried; failing that too, nothing is
    // closed.
    ui::ViewController* shown = navigationController() ? static_cast<ui::ViewController*>(navigationController()) : this;
    if (auto* presenting = shown->presentingViewController())
        presenting->dismissViewControllerAnimated(true);
    else if (auto* parent = parentViewController(); parent && parent->presentingViewController())
        parent->presentingViewController()->dismissViewControllerAnimated(true);
}

void STWMailComposeViewController::close()
{
    // After a commit the outcome has been reported as sent, so Cancel must not report the
    // opposite. The avatar page's event then closes the screen.
    if (m_committed)
        return;
    // Closing can release the composer, and the notification at the end still needs its share.
    auto keep = sharedAs<STWMailComposeViewController>();
    if (auto told = delegate())
        told->mailComposeControllerDidSend(false);
    if (m_outcomeObserver)
        m_outcomeObserver(false);
    dismissComposer();
    // The share's item is the notification's sender.
    NotificationCenter::defaultCenter().post(QStringLiteral("RLYDidCancel"),
                                             m_sharer ? static_cast<const void*>(m_sharer->item().get()) : nullptr);
}
