#pragma once
// The details of an address waiting for its confirmation: the address, what to do, "Resend Confirmation Email"
// and "Remove Email Address" (absent for the account's own address, which cannot be removed here). A removal
// closes the screen and tells the edit-account screen through the deletion notification. Main thread only.
#include "platform/ui/ActionSheet.h"
#include "screens/STWTableViewController.h"

#include <QVariantMap>

class STWUnconfirmedEmailAliasViewController : public STWTableViewController {
public:
    void load() override;
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewWillAppear(bool animated) override;

    QVariantMap emailAlias() const { return m_emailAlias; }
    void setEmailAlias(const QVariantMap& alias);
    QString email() const { return m_emailAlias.value(QStringLiteral("email")).toString(); }
    bool isOwnAddress() const;

    void resendConfirmation();
    void confirmRemoval(const ui::IndexPath& indexPath);
    void removeAddress();

    int numberOfSectionsInTableView(ui::TableView*) override { return isOwnAddress() ? 3 : 4; }
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;

private:
    QVariantMap m_emailAlias;
    std::shared_ptr<ui::ActionSheet> m_sheet;
};
