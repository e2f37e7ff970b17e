#pragma once
// The last row of the edit-account screen's address section: its prompt until the user taps it, then a field
// in which Return adds the typed address ("addAlias"). A text that is not an address is refused at once
// ("Invalid Address", nothing sent); a refused address stays in the field; Return does nothing while an add is
// on its way. Main thread only.
#include "account/STWTextFieldTableViewCell.h"
#include "platform/ui/TableView.h"

class STWEditAccountViewController;

class STWAddEmailAliasCell : public STWTextFieldTableViewCell, public ui::TextFieldDelegate {
public:
    explicit STWAddEmailAliasCell(const QString& reuseIdentifier);

    void setup() override;
    void layoutSubviews() override;

    std::shared_ptr<STWEditAccountViewController> editAccount() const { return m_editAccount.lock(); }
    void setEditAccount(const std::shared_ptr<STWEditAccountViewController>& screen) { m_editAccount = screen; }
    bool saving() const { return m_saving; }

    void textFieldDidBeginEditing(ui::TextField* field) override;
    bool textFieldShouldReturn(ui::TextField* field) override;
    QString className() const override { return QStringLiteral("STWAddEmailAliasCell"); }

private:
    void scrollToMe(ui::TableViewScrollPosition position);
    void addressAdded(const QString& address, bool success);

    std::weak_ptr<STWEditAccountViewController> m_editAccount;
    bool m_saving = false;
};
