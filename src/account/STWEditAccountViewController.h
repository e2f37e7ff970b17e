#pragma once
// The signed-in user's account: first and last name with the avatar (one profile row), user name, e-mail (with a
// confirmation row while the address changes), the way to the change-password screen, and the additional
// addresses with a row to add one. Loaded once per screen with "getuser" under the loading overlay; Save is
// enabled only when the form differs from what was loaded (a new address only once confirmed), and asks for the
// password before "acctchange". The rows of the form are kept for the screen's life, so a field being edited is
// never replaced by an update of the rows around it. Main thread only.
#include "platform/ui/Label.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "screens/STWTableViewController.h"

#include <QMap>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <map>

class MGNBarButtonItem;
class STWLabelTableViewCell;
class STWProfileInfoCell;
class STWTextFieldTableViewCell;
class STWTableViewCell;

class STWEditAccountViewController : public STWTableViewController,
                                     public ui::TextFieldDelegate,
                                     public ui::AlertViewDelegate {
public:
    // The form keys; the first four are also the parameters of "acctchange".
    static const QString kFirstName, kLastName, kUsername, kEmail, kEmailConfirm;
    static QStringList allDataKeys();
    static QStringList submittableDataKeys();

    // The screen that edits the picture, made with the user's picture as its preview; while none is set the
    // avatar does nothing. The program sets it when its router has such a screen.
    using AvatarPickerFactory = std::function<std::shared_ptr<ui::ViewController>(const QUrl& preview)>;
    static void setAvatarPickerFactory(AvatarPickerFactory factory);

    STWEditAccountViewController() = default;
    ~STWEditAccountViewController() override;

    void load() override;
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Loading (once per screen).
    void fetchEmail();
    bool hasStartedLoading() const { return m_fetchStarted; }
    bool isLoaded() const { return m_loaded; }
    QString existingEmail() const { return m_existingEmail; }
    const QVariantList& emailAliases() const { return m_emailAliases; }
    // The addresses of a "getuser" user (its "aliases": a dictionary or a list), without the user's confirmed own
    // address `ownEmail`, sorted by address; entries that are not addresses are dropped.
    static QVariantList aliasesFromUser(const QVariantMap& user, const QString& ownEmail);

    // The form.
    bool isConfirmingEmail() const { return m_confirmingEmail; }
    QString userDataForKey(const QString& key) const;
    bool hasUserDataForKey(const QString& key) const;
    QMap<QString, QString> uniqueUserData() const;
    QMap<QString, QString> allUserData() const;
    bool canSave() const;
    void validate();
    std::shared_ptr<MGNBarButtonItem> saveButton() const { return m_saveButton; }

    // Saving.
    void save();
    std::shared_ptr<ui::AlertView> passwordAlert() const { return m_passwordAlert; }
    void attemptSaveWithPassword(const QString& password);
    bool isSaving() const { return m_saving; }

    // Rows.
    ui::IndexPath emailFieldIndexPath() const { return ui::IndexPath(1, 1); }
    ui::IndexPath confirmEmailFieldIndexPath() const { return ui::IndexPath(1, 2); }
    ui::IndexPath changePasswordIndexPath() const { return ui::IndexPath(1, m_confirmingEmail ? 3 : 2); }
    std::shared_ptr<STWProfileInfoCell> profileInfoCell() const { return m_profileCell; }
    std::shared_ptr<ui::TextField> usernameField() const;
    std::shared_ptr<ui::TextField> emailField() const;
    std::shared_ptr<ui::TextField> confirmEmailField() const; // null while not confirming
    QString dataKeyForTextField(const ui::TextField* field) const;
    void showPhotoPicker();

    // Addresses.
    void didAddEmailAlias(const QString& address);
    void didDeleteEmailAlias(const QVariantMap& alias);
    void deleteAlias(const QVariantMap& alias);

    // Table.
    int numberOfSectionsInTableView(ui::TableView*) override { return 3; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView*, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView*, int section) override;
    bool willSelectRowAtIndexPath(ui::TableView*, ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;

    // The keyboard: the row being edited stays in view (a row the table stops showing loses its focus).
    void keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification) override;

    // Fields.
    bool shouldChangeCharactersInRange(ui::TextField* field, ui::TextRange range, const QString& replacement) override;
    bool textFieldShouldReturn(ui::TextField* field) override;

    // The password alert.
    bool alertViewShouldEnableFirstOtherButton(ui::AlertView* alert) override;
    void didDismissWithButtonIndex(ui::AlertView* alert, int index) override;

private:
    void didLoadUser(const QVariantMap& user);
    void loadStartingFormData();
    void userDataSaved(const QMap<QString, QString>& data);
    void buildRows();
    void configureFieldRow(STWTextFieldTableViewCell& cell, const QString& label, const QString& key, bool first, bool last);
    // The address section's footer: a centred label on the table's own background.
    std::shared_ptr<ui::Label> footer();

    bool m_fetchStarted = false;
    bool m_loaded = false;
    bool m_confirmingEmail = false;
    bool m_saving = false;
    QString m_existingEmail;
    QMap<QString, QString> m_startingFormData;
    QMap<QString, QString> m_changedFormFields;
    QVariantList m_emailAliases;
    std::shared_ptr<MGNBarButtonItem> m_saveButton;
    std::shared_ptr<ui::AlertView> m_passwordAlert;
    std::shared_ptr<ui::ActionSheet> m_deleteSheet;
    std::shared_ptr<ui::Label> m_footer;
    std::shared_ptr<STWProfileInfoCell> m_profileCell;
    std::shared_ptr<STWTextFieldTableViewCell> m_usernameCell, m_emailCell, m_confirmCell;
    std::shared_ptr<STWTableViewCell> m_changePasswordCell;
    std::shared_ptr<ui::TableViewCell> m_addCell;
    std::map<const ui::TextField*, QString> m_fieldKeys;
};
