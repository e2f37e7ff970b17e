#pragma once
// The composer's profile prompt: "Complete Your Profile", asking for the first and last name and/or the e-mail
// address before a share goes out, so its recipients can tell who sent it. The prompt is an action sheet (a
// sheet on phones, a popover on tablets) whose content is the form; the form saves with "acctchange" (no
// password: the server allows names, and a first address, without one), stores what it sent and tells the
// composer through `didSaveHandler`. Main thread only.
#include "platform/ui/TextField.h"
#include "screens/STWActionSheetViewController.h"
#include "screens/STWTwoButtonTableViewCell.h"
#include "screens/STWVariableHeightTableViewController.h"

#include <QVariantMap>

#include <functional>
#include <memory>

class MGNBarButtonItem;
class STWMailComposeProfileInfoTableViewController;

class STWMailComposeProfileInfoViewController : public STWActionSheetViewController {
public:
    // Whether the prompt is needed: the form's rules.
    static bool shouldShowForm();

    void loadContentView() override;
    void didSave();
    void cancel() override;

    std::shared_ptr<STWMailComposeProfileInfoTableViewController> tableView() const { return m_form; }
    void setDidSaveHandler(std::function<void(bool saved)> handler) { m_didSaveHandler = std::move(handler); }

private:
    std::shared_ptr<STWMailComposeProfileInfoTableViewController> m_form;
    std::function<void(bool)> m_didSaveHandler;
};

class STWMailComposeProfileInfoTableViewController : public STWVariableHeightTableViewController,
                                                     public ui::TextFieldDelegate {
public:
    // No stored address.
    static bool shouldShowEmailSection();
    // The address section, or (online) neither name stored.
    static bool shouldShowNameSection();
    static bool shouldShowForm() { return shouldShowNameSection() || shouldShowEmailSection(); }

    void viewDidLoad() override;
    // The sheet around the form moves above the keyboard as a whole; the form keeps its height (cut short, its
    // fields would go out of sight and lose the focus).
    void keyboardWillChangeAnimation(const ui::Rect&, const Notification&) override {}
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    int numberOfSectionsInTableView(ui::TableView*) override { return 5; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    QString cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath) override;
    void configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView*, int) override { return 1; }
    ui::ViewPtr viewForHeaderInSection(ui::TableView*, int) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView*, int) override;

    bool shouldChangeCharactersInRange(ui::TextField*, ui::TextRange, const QString&) override;
    bool textFieldShouldReturn(ui::TextField* field) override;

    // The values to send: "newfirst_name", "newlast_name" (each when typed) while the name section shows, and
    // "newemail" when it shows and holds an address.
    QVariantMap formData();
    bool isFormValid();
    void validateForm();
    void save();

    static ui::IndexPath cancelOrSaveRowIndexPath() { return {4, 0}; }
    // The text field of a row of the name (2) or address (3) section; null when not on screen.
    std::shared_ptr<ui::TextField> fieldAt(const ui::IndexPath& path) const;
    // The explanation's text.
    static QString explanation();

private:
    STWMailComposeProfileInfoViewController* dialog() const;
    bool m_saving = false;
};

// The Cancel and Save buttons of the prompt.
class STWProfileInfoCancelSaveButtonCell : public STWTwoButtonTableViewCell {
public:
    using STWTwoButtonTableViewCell::STWTwoButtonTableViewCell;
    void setup() override;
    double rowHeight() override { return 53; }
    std::shared_ptr<MGNBarButtonItem> cancelButton() const { return m_cancelButton; }
    std::shared_ptr<MGNBarButtonItem> saveButton() const { return m_saveButton; }
    bool canSave() const { return m_canSave; }
    void setCanSave(bool canSave);
    QString className() const override { return QStringLiteral("STWProfileInfoCancelSaveButtonCell"); }

private:
    std::shared_ptr<MGNBarButtonItem> m_cancelButton, m_saveButton;
    bool m_canSave = false;
};
