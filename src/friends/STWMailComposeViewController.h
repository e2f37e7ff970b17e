#pragma once
// The screen on which the user sends a saved item to other people: a grouped form with the recipients row, the
// comment row and the read-only item row. "Send" records the share as one user action, "shared_to", committed
// through `Action`; the server delivers it when the action queue is sent. Before sending it may ask for the
// sender's name and address (the profile prompt); after the first share it may show the avatar page, and goes
// away when that page closes. One composer commits at most one share. Main thread only.
#include "data/list/Item.h"
#include "friends/STWField.h"
#include "friends/STWToFormFieldCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/STWVariableHeightTableViewController.h"
#include "sharing/sharers/STWMailComposeDelegate.h"

#include <functional>
#include <memory>
#include <optional>

class RLYSendToFriend;
class STWContactAutocompleteViewController;
class STWContactSearch;
class STWFormFieldCell;
class STWMailComposeProfileInfoViewController;

class STWMailComposeViewController : public STWVariableHeightTableViewController, public STWToFormFieldHost {
public:
    STWMailComposeViewController();
    ~STWMailComposeViewController() override;

    // ---- set-up, before the view loads ----
    ItemPtr item() const { return m_item; }
    // Keeps the item; a sharer without a share item gets the item's.
    void setItem(const ItemPtr& item);
    std::shared_ptr<RLYSendToFriend> sharer() const { return m_sharer; }
    void setSharer(const std::shared_ptr<RLYSendToFriend>& sharer) { m_sharer = sharer; }
    void setDelegate(const std::shared_ptr<STWMailComposeDelegate>& delegate) { m_delegate = delegate; }
    std::shared_ptr<STWMailComposeDelegate> delegate() const { return m_delegate.lock(); }
    // Also told of the outcome, after the delegate (which is the composer's own sharer once the view loaded): the
    // screen that holds the composer (the share sheet) hears whether it sent.
    void setOutcomeObserver(std::function<void(bool sent)> observer) { m_outcomeObserver = std::move(observer); }
    QString quotedText() const { return m_quotedText; }
    void setQuotedText(const QString& text) { m_quotedText = text; }
    const QList<STWFieldPtr>& fields() const { return m_fields; }
    void setFields(const QList<STWFieldPtr>& fields);
    void setStartFocusOn(std::optional<ui::IndexPath> path) { m_startFocusOn = path; }

    static ui::IndexPath toFieldIndexPath() { return {0, 0}; }
    static ui::IndexPath commentQuoteFieldIndexPath() { return {1, 0}; }
    static ui::IndexPath itemFieldIndexPath() { return {2, 0}; }

    // ---- the form ----
    // Under each field's key: its row's value when the row is on screen, else the field's own value.
    QVariantMap formValues();
    // The people of the recipients row: its chosen people, and the typed text when it is an address.
    STWPeople people();
    // The text still typed in the recipients row.
    QString typedRecipientText();
    // At least one recipient, and the typed text empty, a marker alone or an address.
    bool isSendingPossible();
    // Send is enabled exactly when sending is possible.
    void validate() override;
    // The recipients row's host.
    void searchForAutocompleteResultsFor(const QString& text) override;
    void didFocusEmailField() override;
    void didUnfocusEmailField() override;
    void reloadHeightOfRow(STWToFormFieldCell& row) override;
    void reloadHeightForRowAtIndexPath(const std::optional<ui::IndexPath>& indexPath) override;
    std::shared_ptr<STWToFormFieldCell> recipientsRow() const;
    // The data of the "shared_to" action for the current form.
    QVariantMap actionData();
    bool hasCommitted() const { return m_committed; }

    // ---- recipient autocomplete ----
    std::shared_ptr<STWContactSearch> contactSearch() const { return m_contactSearch; }
    // The list under the recipients row, made on first use.
    std::shared_ptr<STWContactAutocompleteViewController> autocompleteViewController();
    // True while the recipients row's token field is being edited.
    bool isShowingAutocompleteView() const;
    bool isFocusingToField() const { return m_isFocusingToField; }
    bool didSearchContacts() const { return m_didSearchContacts; }
    // The list fills the container below the recipients row, above the keyboard.
    void updateAutocompleteViewFrame();
    void hideAutocompleteResults();
    void contactSelected(const STWPersonPtr& person);
    // Scrolls the recipients row's last line into view 0.3 s later (once per burst).
    void setNeedsScrollToLastRowOfToField();
    void scrollToLastRowOfToField();
    void keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification) override;
    void scrollViewWillBeginDragging(ui::ScrollView* scrollView) override;

    // ---- actions ----
    void send();
    void close();
    std::shared_ptr<MGNBarButtonItem> sendItem() const { return m_sendItem; }
    std::shared_ptr<MGNBarButtonItem> cancelItem() const { return m_cancelItem; }
    std::shared_ptr<STWMailComposeProfileInfoViewController> profilePrompt() const { return m_prompt.lock(); }
    // Whether the composer waits for the avatar page to close.
    bool isObservingAvatarPage() const { return bool(m_webObserver); }

    // The avatar page, made by the program's page router; without one the composer goes at once.
    using AvatarPageFactory = std::function<std::shared_ptr<ui::ViewController>()>;
    static void setAvatarPageFactory(AvatarPageFactory factory);

    // ---- the screen ----
    void loadView() override;
    void loadToolbars() override;
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    QString cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath) override;
    void configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;
    void didEndDisplayingCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    int numberOfSectionsInTableView(ui::TableView*) override { return int(m_fields.size()); }
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView*, int) override { return 7; }
    ui::ViewPtr viewForHeaderInSection(ui::TableView*, int) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView*, int) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

private:
    std::shared_ptr<STWFormFieldCell> rowAt(const ui::IndexPath& path) const;
    void endEditing();
    void showProfilePrompt();
    void commit();
    void showAvatarPage();
    void stopObservingAvatarPage();
    void dismissComposer();

    QList<STWFieldPtr> m_fields;
    ItemPtr m_item;
    std::shared_ptr<RLYSendToFriend> m_sharer;
    std::weak_ptr<STWMailComposeDelegate> m_delegate;
    std::function<void(bool)> m_outcomeObserver;
    QString m_quotedText;
    std::optional<ui::IndexPath> m_startFocusOn;
    std::shared_ptr<MGNBarButtonItem> m_sendItem, m_cancelItem;
    std::weak_ptr<STWMailComposeProfileInfoViewController> m_prompt;
    NotificationToken m_webObserver;
    bool m_committed = false;
    std::shared_ptr<STWContactSearch> m_contactSearch;
    std::shared_ptr<STWContactAutocompleteViewController> m_autocomplete;
    bool m_isFocusingToField = false;
    bool m_didSearchContacts = false;
    bool m_needsScrollToLastRowOfToField = false;
};
