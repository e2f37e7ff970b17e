#pragma once
// The current password and the new one twice, sent with "acctchange". The form is checked first (the first
// failing rule's message in "Could not change"); the passwords live only in the fields and never reach a log.
// Main thread only.
#include "platform/ui/AlertView.h"
#include "screens/STWTableViewController.h"

#include <optional>

class STWTextFieldTableViewCell;

class STWChangePasswordViewController : public STWTableViewController {
public:
    // The message of the first rule the three texts break, or nothing when they are a valid form.
    static std::optional<QString> invalidFormMessage(const QString& current, const QString& newPassword,
                                                     const QString& confirmation);

    void load() override;
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewDidLoad() override;

    ui::IndexPath currentPasswordFieldIndexPath() const { return ui::IndexPath(0, 0); }
    ui::IndexPath newPasswordFieldIndexPath() const { return ui::IndexPath(1, 0); }
    ui::IndexPath confirmPasswordFieldIndexPath() const { return ui::IndexPath(1, 1); }
    QString textForFieldAtIndexPath(const ui::IndexPath& indexPath) const;
    std::shared_ptr<STWTextFieldTableViewCell> cellAt(const ui::IndexPath& indexPath) const;

    void validateAndSave();
    bool validate();
    void save();
    void displayInvalidFormMessage(const QString& message);
    void closeKeyboardIfNeeded();
    bool isSaving() const { return m_saving; }

    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override { return section == 0 ? 1 : section == 1 ? 2 : 0; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;

private:
    // The three rows, kept for the screen's life: the passwords live in their fields.
    std::shared_ptr<STWTextFieldTableViewCell> m_current, m_new, m_confirm;
    bool m_saving = false;
};
