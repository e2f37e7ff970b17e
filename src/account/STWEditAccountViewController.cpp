/*
 * Shows the account form with the list of extra email addresses and sends what the user changes.
 * The first appearance requests "getuser"; the reply fills m_startingFormData, typing fills
 * m_changedFormFields, and the second laid over the first gives the row texts, the state of Save
 * and the confirmation row. Saving passes through a password alert to "acctchange". Added and
 * deleted addresses arrive as notifications, moved to the main queue before they touch the list.
 * The list or flag behind a row count changes before the matching rows are inserted or deleted.
 */
#include "account/STWEditAccountViewController.h"

#include "account/AccountValues.h"
#include "account/STWAccountNotifications.h"
#include "account/STWAddEmailAliasCell.h"
#include "account/STWChangePasswordViewController.h"
#include "account/STWEmailAliasCell.h"
#include "account/STWProfileInfoCell.h"
#include "account/STWTextFieldTableViewCell.h"
#include "account/STWUnconfirmedEmailAliasViewController.h"
#include "data/extras/AppSettings.h"
#include "data/extras/ThemeHelpers.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "screens/ColorAdditions.h"
#include "screens/LoadingOverlay.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNToolbar.h"
#include "screens/ProximaNova.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWLabelTableViewCell.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "webapp/ClosePage.h"

#include <cmath>
#include <algorithm>

// These strings are the keys of both form maps, and the first four are also the parameter names
// sent with "acctchange", so changing one changes the request.
const QString STWEditAccountViewController::kFirstName = QStringLiteral("newfirst_name");
const QString STWEditAccountViewController::kLastName = QStringLiteral("newlast_name");
const QString STWEditAccountViewController::kUsername = QStringLiteral("newusername");
const QString STWEditAccountViewController::kEmail = QStringLiteral("newemail");
const QString STWEditAccountViewController::kEmailConfirm = QStringLiteral("newemail_confirm");

namespace {

// One factory shared by all screens of this class, made on first use. It is empty until
// setAvatarPickerFactory() is called, and showPhotoPicker() does nothing while it is.
STWEditAccountViewController::AvatarPickerFactory& pickerFactory()
{
    static STWEditAccountViewController::AvatarPickerFactory factory;
    return factory;
}

// A number, a null or a missing value becomes a null string instead of being converted to text.
QString stringOf(const QVariant& v) { return v.typeId() == QMetaType::QString ? v.toString() : QString(); }

} // namespace

QStringList STWEditAccountViewController::allDataKeys() { return {kFirstName, kLastName, kUsername, kEmail, kEmailConfirm}; }
QStringList STWEditAccountViewController::submittableDataKeys() { return {kFirstName, kLastName, kUsername, kEmail}; }

void STWEditAccountViewController::setAvatarPickerFactory(AvatarPickerFactory factory) { pickerFactory() = std::move(factory); }

STWEditAccountViewController::~STWEditAccountViewController()
{
    // The observers are registered under the raw pointer, so they have to go before the object
    // does.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void STWEditAccountViewController::load()
{
    STWTableViewController::load();
    // The back item's action: popped from the stack, or dismissed when presented alone.
    std::weak_ptr<STWEditAccountViewController> weakSelf = sharedAs<STWEditAccountViewController>();
    setAction(QStringLiteral("MGN_close"), [weakSelf](const QVariant&) {
        if (auto self = weakSelf.lock())
            mgn::close(*self);
    });
    setTitle(localizedString(QStringLiteral("Edit Account")));
}

void STWEditAccountViewController::viewDidLoad()
{
    buildRows(); // before the table first asks for them
    STWTableViewController::viewDidLoad();
    std::weak_ptr<STWEditAccountViewController> weak = sharedAs<STWEditAccountViewController>();
    m_saveButton = MGNBarButtonItem::withTitleHandler(localizedString(QStringLiteral("Save")), 2, [weak](MGNBarButtonItem&) {
        if (auto self = weak.lock())
            self->save();
    });
    if (auto bar = topToolbar()) {
        setTopToolbarHidden(true, false);
        bar->setItems({backButtonItem(), MGNBarButtonItem::buttonFromDictionary({{QStringLiteral("type"), QStringLiteral("spacer")}}),
                       m_saveButton});
        bar->setTitle(title());
        bar->setHasRainbowBar(!isPadDevice());
        setTopToolbarHidden(false, false);
    }
    tableView()->setSeparatorColor(ui::Color::white(0.73046875));
    // The fields have just been built and nothing is typed, so canSave() finds no change and Save
    // starts disabled.
    validate();

    auto& center = NotificationCenter::defaultCenter();
    // The address is taken from the notification at once and the rest runs on the main queue,
    // whichever thread posted it. The weak reference is locked there, since the screen may close
    // in between.
    center.addObserver(this, kSTWDidAddEmailAliasNotification, nullptr, [weak](const Notification& n) {
        const QString address = stringOf(n.userInfo.value(QStringLiteral("email")));
        dispatchMain([weak, address] {
            if (auto self = weak.lock())
                self->didAddEmailAlias(address);
        });
    });
    center.addObserver(this, kSTWDidDeleteEmailAliasNotification, nullptr, [weak](const Notification& n) {
        const QVariantMap alias = n.userInfo.value(QStringLiteral("alias")).toMap();
        dispatchMain([weak, alias] {
            if (auto self = weak.lock())
                self->didDeleteEmailAlias(alias);
        });
    });
    // The avatar is set here because cellForRowAtIndexPath() refreshes just the two names of the
    // profile row, so a reload alone would leave the old picture.
    center.addObserver(this, kSTWUserMetadataChangedNotification, nullptr, [weak](const Notification&) {
        dispatchMain([weak] {
            if (auto self = weak.lock()) {
                if (self->m_profileCell)
                    self->m_profileCell->avatarButton()->setAvatarURL(STWUser::loggedInUser()->avatarURL());
                self->reloadData();
            }
        });
    });
}

// Creates the rows that are kept for the screen's life. Each form field is entered in m_fieldKeys
// under its raw pointer, which is how an edit finds its form key later; the row members keep those
// pointers valid. Address rows aren't made here, as their number changes.
void STWEditAccountViewController::buildRows()
{
    std::weak_ptr<STWEditAccountViewController> weak = sharedAs<STWEditAccountViewController>();
    auto delegate = std::dynamic_pointer_cast<ui::TextFieldDelegate>(sharedAs<STWEditAccountViewController>());
    m_profileCell = STWTableViewCell::create<STWProfileInfoCell>(QStringLiteral("ProfileInfoCell"));
    m_profileCell->firstNameField()->setDelegate(delegate);
    m_profileCell->lastNameField()->setDelegate(delegate);
    m_profileCell->avatarButton()->addTarget(this, QStringLiteral("showPhotoPicker"), ui::ControlEventTouchUpInside,
                                             [weak](ui::Control&, const ui::Event*) {
                                                 if (auto self = weak.lock())
                                                     self->showPhotoPicker();
                                             });
    m_fieldKeys[m_profileCell->firstNameField().get()] = kFirstName;
    m_fieldKeys[m_profileCell->lastNameField().get()] = kLastName;
    // Makes a plain text row and ties its field to a form key. Capitalization and correction are
    // off because a username or an address has to stay exactly as typed.
    auto fieldRow = [&](const QString& key) {
        auto cell = STWTableViewCell::create<STWTextFieldTableViewCell>(QStringLiteral("TextFieldCell"));
        cell->textField()->setDelegate(delegate);
        cell->textField()->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
        cell->textField()->setAutocorrectionType(ui::TextAutocorrectionType::No);
        m_fieldKeys[cell->textField().get()] = key;
        return cell;
    };
    m_usernameCell = fieldRow(kUsername);
    m_emailCell = fieldRow(kEmail);
    m_emailCell->textField()->setKeyboardType(ui::KeyboardType::EmailAddress);
    m_confirmCell = fieldRow(kEmailConfirm);
    m_confirmCell->textField()->setKeyboardType(ui::KeyboardType::EmailAddress);
    m_changePasswordCell = STWTableViewCell::create<STWTableViewCell>(QStringLiteral("TableViewCell"));
    m_changePasswordCell->setBackgroundView(STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>());
    m_changePasswordCell->textLabel()->setText(localizedString(QStringLiteral("Change Password")));
    m_changePasswordCell->setAccessibilityLabel(m_changePasswordCell->textLabel()->text());
    auto add = STWTableViewCell::create<STWAddEmailAliasCell>(QStringLiteral("AddEmailAliasCell"));
    add->setEditAccount(sharedAs<STWEditAccountViewController>());
    add->textLabel()->setText(localizedString(QStringLiteral("Add New Email Address")));
    add->setAccessibilityLabel(add->textLabel()->text());
    m_addCell = add;
    for (const auto& cell : std::initializer_list<std::shared_ptr<STWTableViewCell>>{m_profileCell, m_usernameCell, m_emailCell,
                                                                                      m_confirmCell, m_changePasswordCell, add})
        cell->setTableViewController(sharedAs<STWTableViewController>());
}

// Runs again on return from a pushed screen: fetchEmail() then does nothing, and the row that
// opened that screen loses its selection.
void STWEditAccountViewController::viewWillAppear(bool animated)
{
    STWTableViewController::viewWillAppear(animated);
    fetchEmail();
    if (auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, true);
    validate();
}

// ---- loading -----------------------------------------------------------------------------------------------------

void STWEditAccountViewController::fetchEmail()
{
    // Once per screen, whether or not the account has an address: coming back from the screens this one opens
    // never loads again under the blocking overlay.
    if (m_fetchStarted)
        return;
    // Set before the request goes out, so a second appearance during loading doesn't send another.
    // A failure needs no reset, because it closes the screen.
    m_fetchStarted = true;
    showLoadingOverlay(localizedString(QStringLiteral("Loading\u2026")));
    std::weak_ptr<STWEditAccountViewController> weak = sharedAs<STWEditAccountViewController>();
    const QString params = formEncode({{QStringLiteral("hash"), AppSettings::string(QStringLiteral("GetUserHash"))}});
    Sync::mainDelegate()->request(QStringLiteral("getuser"), true, params, QStringLiteral("Get Email"), 1,
                                  [weak](const APIRequestPtr& r) {
                                      // The values are copied out of the reply here, and the main
                                      // queue gets just those.
                                      const bool ok = r && r->success();
                                      const int status = r ? r->statusCode() : 0;
                                      const QVariant user = ok ? r->JSONResponse().value(QStringLiteral("user")) : QVariant();
                                      dispatchMain([weak, ok, status, user] {
                                          auto self = weak.lock();
                                          // A successful reply whose "user" isn't a map counts as
                                          // a failure too. The screen closes then, because without
                                          // the loaded values there is nothing to compare edits
                                          // with.
                                          if (!ok || user.typeId() != QMetaType::QVariantMap) {
                                              qCWarning(lcAccount) << "getuser failed, status" << status;
                                              // Hidden on both paths and outside the check for the
                                              // screen: the overlay would otherwise stay up when
                                              // the screen has gone before the reply.
                                              hideLoadingOverlay();
                                              if (self)
                                                  mgn::close(*self);
                                              return;
                                          }
                                          if (self)
                                              self->didLoadUser(user.toMap());
                                          hideLoadingOverlay();
                                      });
                                  });
}

// Turns the reply's "aliases", either a map or a list, into a sorted list of address entries.
// Entries that aren't maps or have no text under "email" are dropped. The account's own address is
// dropped only when it is confirmed: with own address A, the entries B, A confirmed and A
// unconfirmed give A unconfirmed, then B.
QVariantList STWEditAccountViewController::aliasesFromUser(const QVariantMap& user, const QString& ownEmail)
{
    const QVariant raw = user.value(QStringLiteral("aliases"));
    QVariantList entries;
    if (raw.typeId() == QMetaType::QVariantMap) {
        for (const QVariant& v : raw.toMap())
            entries << v;
    } else if (raw.typeId() == QMetaType::QVariantList) {
        entries = raw.toList();
    }
    QVariantList aliases;
    for (const QVariant& entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap alias = entry.toMap();
        const QString email = stringOf(alias.value(QStringLiteral("email")));
        if (email.isEmpty())
            continue;
        if (email == ownEmail && STWEmailAliasCell::isConfirmedAlias(alias))
            continue;
        aliases << alias;
    }
    // Plain string comparison, so capitals sort before small letters. Entries with the same
    // address keep the order they arrived in.
    std::stable_sort(aliases.begin(), aliases.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(QStringLiteral("email")).toString() < b.toMap().value(QStringLiteral("email")).toString();
    });
    return aliases;
}

// Takes over a loaded user: address list first, then the stored defaults, then the starting form
// values, and last the rows. The starting values read m_existingEmail and the user object, so they
// follow the steps that set the address and the defaults.
void STWEditAccountViewController::didLoadUser(const QVariantMap& user)
{
    m_existingEmail = stringOf(user.value(QStringLiteral("email")));
    // The own address is the one stored before this reply.
    m_emailAliases = aliasesFromUser(user, STWUser::loggedInUser()->emailAddress());
    // A value that isn't a string is passed on as an invalid QVariant, so a number or a null isn't
    // stored as if it were a name or an address.
    auto store = [](const QString& key, const QVariant& value) {
        setDefault(key, value.typeId() == QMetaType::QString ? value : QVariant());
    };
    store(QStringLiteral("emailAddress"), user.value(QStringLiteral("email")));
    store(QStringLiteral("firstName"), user.value(QStringLiteral("first_name")));
    store(QStringLiteral("lastName"), user.value(QStringLiteral("last_name")));
    // A missing "friend" reads as an empty map, which makes the picture's address invalid rather
    // than an error.
    store(QStringLiteral("avatarURL"), user.value(QStringLiteral("friend")).toMap().value(QStringLiteral("avatar_url")));
    m_loaded = true;
    loadStartingFormData();
    if (m_profileCell)
        m_profileCell->setUser(STWUser::loggedInUser());
    reloadData();
}

// Rebuilds the values that edits are compared with. Empty ones are left out, so
// attemptSaveWithPassword() skips a value the account doesn't have unless the user types one.
// Typed changes live in the other map and survive this.
void STWEditAccountViewController::loadStartingFormData()
{
    STWUser* user = STWUser::loggedInUser();
    QMap<QString, QString> data;
    auto put = [&data](const QString& key, const QString& value) {
        if (!value.isEmpty())
            data.insert(key, value);
    };
    put(kFirstName, user->firstName());
    put(kLastName, user->lastName());
    put(kUsername, user->username());
    put(kEmail, m_existingEmail);
    // Present though empty, so a confirmation that was typed and then cleared equals its starting
    // value and counts as no change.
    data.insert(kEmailConfirm, QString());
    m_startingFormData = data;
}

// ---- the form ----------------------------------------------------------------------------------------------------

bool STWEditAccountViewController::hasUserDataForKey(const QString& key) const
{
    return m_changedFormFields.contains(key) || m_startingFormData.contains(key);
}

// A typed value wins even when it is empty: a name the user has cleared stays cleared and doesn't
// fall back to the loaded one.
QString STWEditAccountViewController::userDataForKey(const QString& key) const
{
    if (m_changedFormFields.contains(key))
        return m_changedFormFields.value(key);
    return m_startingFormData.value(key);
}

// Gives the typed values that differ from the starting ones. With a starting username "sam",
// typing "samy" makes it a change, and deleting the "y" again takes it out, though the key stays
// in m_changedFormFields. A key without a starting value counts as changed once it has been
// edited.
QMap<QString, QString> STWEditAccountViewController::uniqueUserData() const
{
    QMap<QString, QString> unique;
    for (auto it = m_changedFormFields.cbegin(); it != m_changedFormFields.cend(); ++it) {
        // A confirmation counts only while its row is shown: one left behind when the address went back to
        // its starting value is no change.
        if (it.key() == kEmailConfirm && !m_confirmingEmail)
            continue;
        if (m_startingFormData.contains(it.key()) && m_startingFormData.value(it.key()) == it.value())
            continue;
        unique.insert(it.key(), it.value());
    }
    return unique;
}

// The starting values with the typed ones laid over them. The confirmation is in here as well;
// attemptSaveWithPassword() leaves it out by going through submittableDataKeys().
QMap<QString, QString> STWEditAccountViewController::allUserData() const
{
    QMap<QString, QString> all = m_startingFormData;
    for (auto it = m_changedFormFields.cbegin(); it != m_changedFormFields.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

// Saving needs at least one change, and a changed address also needs a confirmation that matches
// it exactly, capitals included. Once the user is loaded, an emptied address can't be saved: an
// empty confirmation equals its starting value, so it is missing from the changes.
bool STWEditAccountViewController::canSave() const
{
    const QMap<QString, QString> unique = uniqueUserData();
    if (unique.isEmpty())
        return false;
    if (!unique.contains(kEmail))
        return true;
    return unique.contains(kEmailConfirm) && unique.value(kEmail) == unique.value(kEmailConfirm);
}

// Has to run after anything that alters the form maps or m_confirmingEmail, since canSave()
// depends on them. The button doesn't exist before viewDidLoad().
void STWEditAccountViewController::validate()
{
    if (m_saveButton)
        m_saveButton->setEnabled(canSave());
}

// A field that buildRows() didn't enter gives an empty key, which shouldChangeCharactersInRange()
// takes as not part of the form.
QString STWEditAccountViewController::dataKeyForTextField(const ui::TextField* field) const
{
    const auto it = m_fieldKeys.find(field);
    return it == m_fieldKeys.end() ? QString() : it->second;
}

std::shared_ptr<ui::TextField> STWEditAccountViewController::usernameField() const
{
    return m_usernameCell ? m_usernameCell->textField() : nullptr;
}

std::shared_ptr<ui::TextField> STWEditAccountViewController::emailField() const
{
    return m_emailCell ? m_emailCell->textField() : nullptr;
}

// Null while the confirmation row is hidden, although its cell exists the whole time.
std::shared_ptr<ui::TextField> STWEditAccountViewController::confirmEmailField() const
{
    return m_confirmingEmail && m_confirmCell ? m_confirmCell->textField() : nullptr;
}

// Records an edit before the field itself takes it, so the coming text is worked out here: in
// "abc", location 1 and length 1 replaced by "X" gives "aXc". It also shows or hides the
// confirmation row as the address starts or stops differing from its starting value. The edit is
// always allowed.
bool STWEditAccountViewController::shouldChangeCharactersInRange(ui::TextField* field, ui::TextRange range,
                                                                  const QString& replacement)
{
    const QString key = dataKeyForTextField(field);
    if (key.isEmpty())
        return true;
    QString text = field->text();
    // Both ends are held inside the text. For a text of 3 characters, location 9 becomes 3 and the
    // length becomes 0, so the replacement is appended.
    const int start = std::clamp(range.location, 0, int(text.size()));
    text.replace(start, std::clamp(range.length, 0, int(text.size()) - start), replacement);
    m_changedFormFields.insert(key, text);
    const QMap<QString, QString> unique = uniqueUserData();
    // The flag changes before the table is told, because numberOfRowsInSection() reads it: the
    // section must already count 4 rows when the fourth is inserted, and 3 when it is deleted.
    if (!m_confirmingEmail && unique.contains(kEmail)) {
        m_confirmingEmail = true;
        // A confirmation typed earlier is still in the changed fields and comes back with the row.
        m_confirmCell->textField()->setText(userDataForKey(kEmailConfirm));
        tableView()->insertRowsAtIndexPaths({confirmEmailFieldIndexPath()}, ui::TableViewRowAnimation::Top);
    } else if (m_confirmingEmail && !unique.contains(kEmail)) {
        m_confirmingEmail = false;
        tableView()->deleteRowsAtIndexPaths({confirmEmailFieldIndexPath()}, ui::TableViewRowAnimation::Top);
    }
    // Works the changes out afresh, as m_confirmingEmail decides whether the confirmation counts
    // and may have just changed.
    validate();
    return true;
}

void STWEditAccountViewController::keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification)
{
    STWTableViewController::keyboardWillChangeAnimation(nonOverlapped, notification);
    auto table = tableView();
    if (!table)
        return;
    // buildRows() puts an STWAddEmailAliasCell in this member, so the static cast holds; before
    // that the pointer is null and the check below skips it.
    const auto add = std::static_pointer_cast<STWAddEmailAliasCell>(m_addCell);
    if (add && add->textField()->isFirstResponder())
        table->scrollToRowAtIndexPath(ui::IndexPath(2, int(m_emailAliases.size())), ui::TableViewScrollPosition::Bottom, false);
    else if (m_emailCell && m_emailCell->textField()->isFirstResponder())
        table->scrollToRowAtIndexPath(emailFieldIndexPath(), ui::TableViewScrollPosition::None, false);
    else if (confirmEmailField() && confirmEmailField()->isFirstResponder())
        table->scrollToRowAtIndexPath(confirmEmailFieldIndexPath(), ui::TableViewScrollPosition::None, false);
}

// Return just closes the keyboard. It doesn't save, as that needs the password first.
bool STWEditAccountViewController::textFieldShouldReturn(ui::TextField* field)
{
    if (field)
        field->resignFirstResponder();
    return false;
}

// ---- saving ------------------------------------------------------------------------------------------------------

void STWEditAccountViewController::save()
{
    // The alert below asks for the password; the request goes out from attemptSaveWithPassword()
    // after the alert is dismissed. The check is repeated here for callers other than the button.
    if (!canSave())
        return;
    m_passwordAlert = std::make_shared<ui::AlertView>(
        localizedString(QStringLiteral("Enter your password")),
        localizedString(QStringLiteral("Please enter your password to save these changes.")),
        std::dynamic_pointer_cast<ui::AlertViewDelegate>(sharedAs<STWEditAccountViewController>()),
        localizedString(QStringLiteral("Cancel")), QStringList{localizedString(QStringLiteral("Save"))});
    m_passwordAlert->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
    m_passwordAlert->show();
}

// Keeps the alert's Save button off until a password is typed. Alerts without the secure field
// aren't restricted.
bool STWEditAccountViewController::alertViewShouldEnableFirstOtherButton(ui::AlertView* alert)
{
    if (!alert || alert->alertViewStyle() != ui::AlertViewStyle::SecureTextInput)
        return true;
    const auto field = alert->textFieldAtIndex(0);
    return field && !field->text().isEmpty();
}

// Goes on only from the password alert and only when the button wasn't Cancel. An empty password
// ends here without a request, whatever the state of the button was.
void STWEditAccountViewController::didDismissWithButtonIndex(ui::AlertView* alert, int index)
{
    if (!alert || alert->alertViewStyle() != ui::AlertViewStyle::SecureTextInput || index == alert->cancelButtonIndex())
        return;
    const auto field = alert->textFieldAtIndex(0);
    if (field && !field->text().isEmpty())
        attemptSaveWithPassword(field->text());
}

// Sends the complete form, not just the changes: with only the last name edited, the first name,
// username and address go along too, as far as they have values. The confirmation isn't among the
// submittable keys, so it stays behind.
void STWEditAccountViewController::attemptSaveWithPassword(const QString& password)
{
    const QMap<QString, QString> all = allUserData();
    QMap<QString, QString> data;
    QList<QPair<QString, QString>> params;
    for (const QString& key : submittableDataKeys()) {
        if (!all.contains(key))
            continue; // a value the user never had is left out
        // This copy is what the reply handler keeps for userDataSaved(). The password goes into
        // params alone, so it doesn't travel with the reply.
        data.insert(key, all.value(key));
        params << qMakePair(key, all.value(key));
    }
    params << qMakePair(QStringLiteral("password"), password);
    m_saving = true;
    auto indicator = RLYActivityIndicator::currentIndicator();
    indicator->displayActivity(localizedString(QStringLiteral("Saving\u2026")));
    indicator->show();
    std::weak_ptr<STWEditAccountViewController> weak = sharedAs<STWEditAccountViewController>();
    Sync::mainDelegate()->request(QStringLiteral("acctchange"), true, formEncode(params), QStringLiteral("Save Account"), 1,
                                  [weak, data](const APIRequestPtr& r) {
                                      // A reply counts as success when its "status" is one; no
                                      // reply object at all is a failure.
                                      const bool ok = r && account::isNumberOne(r->JSONResponse().value(QStringLiteral("status")));
                                      const int status = r ? r->statusCode() : 0;
                                      dispatchMain([weak, data, ok, status] {
                                          auto indicator = RLYActivityIndicator::currentIndicator();
                                          auto self = weak.lock();
                                          if (self)
                                              self->m_saving = false;
                                          // With the screen closed, userDataSaved() is skipped,
                                          // but the indicator still reports the result and the
                                          // sync still runs.
                                          if (ok) {
                                              if (self)
                                                  self->userDataSaved(data);
                                              indicator->displayCompleted(localizedString(QStringLiteral("Saved!")));
                                              indicator->hideAfterDelay();
                                              Sync::mainDelegate()->sync();
                                          } else {
                                              // The method and the status only: the request holds the password.
                                              qCWarning(lcAccount) << "Error: acctchange failed, status" << status;
                                              // The typed changes are left as they are, so the
                                              // user can press Save again.
                                              indicator->hide();
                                          }
                                      });
                                  });
}

// Takes over the values the server accepted: the username through the user object, the others
// through the stored defaults. They also become the starting values, so a field that still holds
// what was sent is no longer a change, while one edited during the request still is.
void STWEditAccountViewController::userDataSaved(const QMap<QString, QString>& data)
{
    STWUser* user = STWUser::loggedInUser();
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (it.key() == kUsername)
            user->setUsername(it.value());
        else if (it.key() == kEmail)
            setDefault(QStringLiteral("emailAddress"), it.value());
        else if (it.key() == kFirstName)
            setDefault(QStringLiteral("firstName"), it.value());
        else if (it.key() == kLastName)
            setDefault(QStringLiteral("lastName"), it.value());
        m_startingFormData.insert(it.key(), it.value());
    }
    if (data.contains(kEmail))
        m_existingEmail = data.value(kEmail);
    reloadData();
}

// ---- the table ---------------------------------------------------------------------------------------------------

int STWEditAccountViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // Section 0 is the profile row. Section 1 holds the username, the address, the confirmation
    // while it is needed, and Change Password. Section 2 holds the addresses and the row that adds
    // one, so it isn't empty even without addresses.
    switch (section) {
    case 0:
        return 1;
    case 1:
        return m_confirmingEmail ? 4 : 3;
    case 2:
        return int(m_emailAliases.size()) + 1;
    default:
        return 0;
    }
}

// Fills a form row from the form maps. Callers skip it for the field being edited, since setting
// the text would interfere with the typing.
void STWEditAccountViewController::configureFieldRow(STWTextFieldTableViewCell& cell, const QString& label,
                                                     const QString& key, bool first, bool last)
{
    cell.textLabel()->setText(label);
    cell.setAccessibilityLabel(label);
    cell.textField()->setAccessibilityLabel(label);
    cell.textField()->setText(userDataForKey(key));
    cell.textField()->setSecureTextEntry(false);
    cell.setRoundedTop(first);
    cell.setRoundedBottom(last);
    cell.setNeedsLayout();
}

std::shared_ptr<ui::TableViewCell> STWEditAccountViewController::cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    // Counted by the same method the table uses, so the rounded corners follow the confirmation
    // row: Change Password is the last row at index 3 while that row is shown and at index 2
    // otherwise.
    const int rows = numberOfRowsInSection(nullptr, path.section);
    const bool first = path.row == 0;
    const bool last = path.row + 1 == rows;
    if (path.section == 0) {
        // The names shown are the form's (typed or loaded), not what the user object holds.
        if (!m_profileCell->firstNameField()->isFirstResponder())
            m_profileCell->firstNameField()->setText(userDataForKey(kFirstName));
        if (!m_profileCell->lastNameField()->isFirstResponder())
            m_profileCell->lastNameField()->setText(userDataForKey(kLastName));
        return m_profileCell;
    }
    if (path.section == 1) {
        if (path.row == 0) {
            if (!m_usernameCell->textField()->isFirstResponder())
                configureFieldRow(*m_usernameCell, localizedString(QStringLiteral("Username")), kUsername, first, last);
            return m_usernameCell;
        }
        if (path.row == 1) {
            if (!m_emailCell->textField()->isFirstResponder())
                configureFieldRow(*m_emailCell, localizedString(QStringLiteral("Email")), kEmail, first, last);
            return m_emailCell;
        }
        // Row 2 is the confirmation only while it is shown; otherwise it falls through to Change
        // Password.
        if (path.row == 2 && m_confirmingEmail) {
            if (!m_confirmCell->textField()->isFirstResponder())
                configureFieldRow(*m_confirmCell, localizedString(QStringLiteral("Confirm Email")), kEmailConfirm, first, last);
            return m_confirmCell;
        }
        if (auto background = std::dynamic_pointer_cast<STWTableCellBackgroundView>(m_changePasswordCell->backgroundView())) {
            background->setFirst(first);
            background->setLast(last);
        }
        return m_changePasswordCell;
    }
    // The row after the last address adds a new one. Without addresses it is row 0, so it gets
    // rounded at the top as well as the bottom.
    if (path.row >= int(m_emailAliases.size())) {
        if (auto background = std::dynamic_pointer_cast<STWTableCellBackgroundView>(m_addCell->backgroundView())) {
            background->setFirst(first);
            background->setLast(true);
        }
        return m_addCell;
    }
    // Address rows hold no typed text, so a new one is built from the list on each request. It is
    // not the last row, as the adding row follows it.
    auto cell = STWTableViewCell::create<STWEmailAliasCell>(QStringLiteral("EmailAliasCell"));
    auto background = STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>();
    background->setFirst(first);
    background->setLast(false);
    cell->setBackgroundView(background);
    cell->setTableViewController(sharedAs<STWTableViewController>());
    cell->setEmailAlias(m_emailAliases.value(path.row).toMap());
    return cell;
}

std::optional<double> STWEditAccountViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    return path.section == 0 ? STWProfileInfoCell::kHeight : 44.0;
}

std::optional<QString> STWEditAccountViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    if (section == 2)
        return localizedString(QStringLiteral("Email Addresses"));
    return std::nullopt;
}

// Builds the explanation under the addresses on first use and keeps it. The height and the view of
// the footer are both taken from this one label, so they agree.
std::shared_ptr<ui::Label> STWEditAccountViewController::footer()
{
    if (m_footer)
        return m_footer;
    const QString address = AppSettings::string(QStringLiteral("SaveByEmailAddress"));
    const QString text = localizedString(QStringLiteral("Additional email addresses allow you to save links by emailing them to "))
        + address + localizedString(QStringLiteral(", and receive shared items from other Stowly users."));
    ui::AttributedString attributed;
    // The text is split around the address so that the address alone can be semibold. An empty
    // address would be found at position 0, so it is sent to the single-run branch instead.
    const int at = address.isEmpty() ? -1 : int(text.indexOf(address));
    const ui::Font regular = ProximaNova::proximaNovaFontWithSize(14);
    const ui::Color grey = MGNColor::gray(isDarkTextStyle() ? 150 : 100);
    if (at < 0) {
        attributed.append(text, regular, grey);
    } else {
        attributed.append(text.left(at), regular, grey);
        attributed.append(address, ProximaNova::proximaNovaSemiboldFontWithSize(14), grey);
        attributed.append(text.mid(at + address.size()), regular, grey);
    }
    attributed.setAlignment(ui::TextAlignment::Center);
    // It stands on the table's own background, below the section's rows.
    m_footer = std::make_shared<ui::Label>();
    m_footer->setAttributedText(attributed);
    m_footer->setNumberOfLines(0);
    m_footer->setOpaque(false);
    m_footer->setBackgroundColor(ui::Color::clear());
    return m_footer;
}

namespace {
constexpr double kFooterSide = 30;   // the label's margin left and right, as the rows' inset
constexpr double kFooterTop = 10;
constexpr double kFooterBottom = 14;
} // namespace

// Wraps the label in a clear container as high as heightForFooterInSection() says, then insets the
// label by the margins that method added. A width of 320 stands in while there is no table.
ui::ViewPtr STWEditAccountViewController::viewForFooterInSection(ui::TableView*, int section)
{
    if (section != 2)
        return nullptr;
    const double width = tableView() ? tableView()->bounds().width() : 320;
    auto container = std::make_shared<ui::View>(ui::Rect(0, 0, width, heightForFooterInSection(nullptr, 2).value_or(44)));
    container->setOpaque(false);
    container->setBackgroundColor(ui::Color::clear());
    auto label = footer();
    label->setFrame(ui::Rect(kFooterSide, kFooterTop, std::max(0.0, width - 2 * kFooterSide),
                             container->frame().height() - kFooterTop - kFooterBottom));
    container->addSubview(label);
    return container;
}

// Measures the label at the width it will really get, then adds the margins above and below. With
// a table 320 wide the label gets 260; a text height of 50.2 is rounded up to 51, and 10 and 14
// make it 75.
std::optional<double> STWEditAccountViewController::heightForFooterInSection(ui::TableView*, int section)
{
    if (section != 2)
        return 0.0;
    const double width = std::max(0.0, (tableView() ? tableView()->bounds().width() : 320) - 2 * kFooterSide);
    return std::ceil(footer()->sizeThatFits(ui::Size(width, 1000)).height) + kFooterTop + kFooterBottom;
}

bool STWEditAccountViewController::willSelectRowAtIndexPath(ui::TableView*, ui::IndexPath& path)
{
    if (path.section == 2 && path.row >= int(m_emailAliases.size())) {
        // The keyboard about to come covers the lower rows, and a row the table stops showing loses its field's
        // focus: the row goes to the top first, and is focused once the touch that chose it is over.
        tableView()->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Top, false);
        // Held weakly because the screen may be gone by the next turn; the lock then gives null
        // and nothing is focused.
        std::weak_ptr<ui::TableViewCell> weakCell = m_addCell;
        nextTurn([weakCell] {
            if (auto cell = std::static_pointer_cast<STWAddEmailAliasCell>(weakCell.lock()))
                cell->textField()->becomeFirstResponder();
        });
        // The row isn't selected: choosing it means typing in its field, and no screen opens.
        return false;
    }
    return true;
}

void STWEditAccountViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    auto* nav = navigationController();
    if (path.section == 1 && path == changePasswordIndexPath()) {
        // Ends editing first, so the keyboard is gone before the next screen slides in.
        view()->endEditing(true);
        if (nav)
            nav->pushViewController(MGNViewController::make<STWChangePasswordViewController>(), true);
        return;
    }
    // The adding row lies past the end of the list, so it has no entry to open.
    if (path.section == 2 && path.row < int(m_emailAliases.size())) {
        const QVariantMap alias = m_emailAliases.value(path.row).toMap();
        const QVariant confirmed = alias.value(QStringLiteral("confirmed"));
        // Only an address the server marks "0" waits for its confirmation mail.
        if (confirmed.typeId() == QMetaType::QString && confirmed.toString() == QLatin1String("0")) {
            view()->endEditing(true);
            auto details = MGNViewController::make<STWUnconfirmedEmailAliasViewController>();
            details->setEmailAlias(alias);
            if (nav)
                nav->pushViewController(details, true);
        }
    }
}

// Opens whatever picker the factory makes for the current picture. Nothing happens when no factory
// is set, when it returns null or when the screen isn't in a navigation stack.
void STWEditAccountViewController::showPhotoPicker()
{
    const AvatarPickerFactory& factory = pickerFactory();
    if (!factory)
        return;
    auto picker = factory(STWUser::loggedInUser()->avatarURL());
    if (picker && navigationController())
        navigationController()->pushViewController(picker, true);
}

// ---- addresses ---------------------------------------------------------------------------------------------------

void STWEditAccountViewController::accessoryButtonTappedForRowWithIndexPath(ui::TableView* table, const ui::IndexPath& path)
{
    // Only address rows can be deleted; the adding row has no entry behind it.
    if (path.section != 2 || path.row >= int(m_emailAliases.size()) || !table)
        return;
    const QVariantMap alias = m_emailAliases.value(path.row).toMap();
    // The cell can be null, for instance when its row is scrolled away. The sheet then has no
    // button to point at and is shown in the whole view.
    auto cell = table->cellForRowAtIndexPath(path);
    ui::ViewPtr accessory = cell ? cell->accessoryView() : nullptr;
    m_deleteSheet = std::make_shared<ui::ActionSheet>(
        localizedString(QStringLiteral("Are you sure you want to delete %1?")).arg(alias.value(QStringLiteral("email")).toString()),
        nullptr, localizedString(QStringLiteral("Cancel")), localizedString(QStringLiteral("Delete")));
    std::weak_ptr<STWEditAccountViewController> weak = sharedAs<STWEditAccountViewController>();
    // The handler is stored in the sheet itself, so a strong reference to the sheet would form a
    // cycle and neither would be freed.
    std::weak_ptr<ui::ActionSheet> weakSheet = m_deleteSheet;
    m_deleteSheet->handler = [weak, weakSheet, alias](int index) {
        auto self = weak.lock();
        auto sheet = weakSheet.lock();
        if (self && sheet && index == sheet->destructiveButtonIndex())
            self->deleteAlias(alias);
    };
    if (accessory)
        m_deleteSheet->showFromRect(accessory->bounds(), accessory.get(), true);
    else
        m_deleteSheet->showInView(view().get());
}

// Asks the server to delete the address without touching the list. The row goes when the
// notification posted on success reaches the observer set in viewDidLoad(), so a failed request
// leaves the list as it was. The reply doesn't need this screen to be alive.
void STWEditAccountViewController::deleteAlias(const QVariantMap& alias)
{
    auto indicator = RLYActivityIndicator::currentIndicator();
    indicator->displayActivity(localizedString(QStringLiteral("Deleting address\u2026")));
    indicator->show();
    const QString email = alias.value(QStringLiteral("email")).toString();
    Sync::mainDelegate()->request(QStringLiteral("deleteAlias"), true, formEncode({{QStringLiteral("email"), email}}),
                                  QStringLiteral("delete email address"), 1, [alias](const APIRequestPtr& r) {
                                      const bool ok = r && r->success();
                                      const int status = r ? r->statusCode() : 0;
                                      dispatchMain([alias, ok, status] {
                                          auto indicator = RLYActivityIndicator::currentIndicator();
                                          if (!ok) {
                                              qCWarning(lcAccount) << "deleteAlias failed, status" << status;
                                              indicator->hide();
                                              return;
                                          }
                                          indicator->displayCompleted(localizedString(QStringLiteral("Deleted!")));
                                          indicator->hideAfterDelay();
                                          // The whole entry is sent along, not just the address,
                                          // because didDeleteEmailAlias() looks for an equal
                                          // entry.
                                          NotificationCenter::defaultCenter().post(kSTWDidDeleteEmailAliasNotification, nullptr,
                                                                                   {{QStringLiteral("alias"), alias}});
                                      });
                                  });
}

// Appends the new address as unconfirmed, so choosing its row opens the confirmation screen. The
// list isn't sorted again, which keeps the place of the inserted row simple: with 2 addresses the
// new one becomes row 2 and the adding row moves to 3.
void STWEditAccountViewController::didAddEmailAlias(const QString& address)
{
    if (address.isEmpty())
        return;
    m_emailAliases << QVariantMap{{QStringLiteral("email"), address}, {QStringLiteral("confirmed"), QStringLiteral("0")}};
    // Without a table the list alone is changed; the rows are read from it when the table asks.
    if (!isViewLoaded() || !tableView())
        return;
    tableView()->beginUpdates();
    tableView()->insertRowsAtIndexPaths({ui::IndexPath(2, int(m_emailAliases.size()) - 1)}, ui::TableViewRowAnimation::Bottom);
    tableView()->endUpdates();
}

void STWEditAccountViewController::didDeleteEmailAlias(const QVariantMap& alias)
{
    // Compares complete entries, so one with the same address but another "confirmed" value isn't
    // a match. Without a match, as when the entry has already gone, nothing changes.
    const qsizetype at = m_emailAliases.indexOf(QVariant(alias));
    if (at < 0)
        return;
    // The position found before the removal is also the table row to delete. The entry goes first,
    // because the row count the table asks for comes from this list.
    m_emailAliases.removeAt(at);
    if (!isViewLoaded() || !tableView())
        return;
    tableView()->beginUpdates();
    tableView()->deleteRowsAtIndexPaths({ui::IndexPath(2, int(at))}, ui::TableViewRowAnimation::Automatic);
    tableView()->endUpdates();
}
