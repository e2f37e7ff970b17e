#pragma once
// The developers page: the apps the server knows for the account, then the developer's own test URL schemes
// (user default "dev_rev_auth_schemes"), each row running reverse authorization against that scheme; a last
// row adds a test scheme in two steps (scheme, app id); the developer's own rows can be deleted.
#include "screens/STWTableViewController.h"

#include <QVariantList>

namespace ui {
class AlertView;
}

class STWDeveloperToolsViewController : public STWTableViewController {
public:
    static constexpr char kSchemesKey[] = "dev_rev_auth_schemes";

    void load() override;
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void fetchSchemes();
    // The text of an entry's row: "<scheme>:" or "stowlyapp<id>:".
    static QString rowText(const QVariantMap& entry);
    // Adds a test scheme; false (and the alert) when the scheme is empty or the app id is not a positive number.
    bool addScheme(const QString& scheme, const QString& appId);
    void deleteRow(int row);
    void runReverseAuthForRow(int row);

    const QVariantList& savedSchemes() const { return m_saved; }
    int totalLoadedSchemes() const { return m_loaded; }
    // The last alert shown (tests).
    std::shared_ptr<ui::AlertView> lastAlert() const { return m_alert; }

    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::optional<bool> canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    bool commitsEditing() const override { return true; }
    void commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath) override;

private:
    void showAlert(const QString& title, const QString& message);
    void askForScheme();
    void askForAppId(const QString& scheme);
    void deselect();

    QVariantList m_saved;
    int m_loaded = 0;
    std::shared_ptr<ui::AlertView> m_alert;
};
