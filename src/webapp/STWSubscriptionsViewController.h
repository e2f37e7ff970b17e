#pragma once
// The subscription sites screen: one row per login template the server supplies (sorted by name, case
// ignored) and one row for a site without a template. Choosing a row opens "subscriptions-login-mobile.html"
// with the site's page options, pushed once its page is ready.
//
// The rows are section dictionaries in the settings pages' format ({"header", "list"} with action rows
// {"type": "action", "label", "callback"}); the screen draws them as a table of its own.
#include "screens/STWTableViewController.h"

#include <QVariantList>
#include <QVariantMap>

class STWSubscriptionsViewController : public STWTableViewController {
public:
    void load() override;
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewWillAppear(bool animated) override;

    // Loads the rows (the page options themselves are not read).
    void setPageOptions(const QVariantMap& options);
    void loadSectionData();
    const QVariantList& sections() const { return m_sections; }
    static QVariantMap templatesSection();
    static QVariantMap customSiteSection();

    // The row operations (a row's "callback" names one).
    void loginToHost(const QVariantMap& row);
    void customLogin(const QVariantMap& row);
    void loginToSiteWithOptions(const QVariantMap& options);
    // The login page opened last (for tests), until it is shown.
    std::shared_ptr<ui::ViewController> openingPage() const { return m_opening.lock(); }

    // ui::TableViewDataSource / ui::TableViewDelegate.
    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;

private:
    QVariantMap rowAt(const ui::IndexPath& indexPath) const;

    QVariantList m_sections;
    std::weak_ptr<ui::ViewController> m_opening;
};
