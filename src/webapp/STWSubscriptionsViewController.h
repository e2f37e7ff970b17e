#pragma once
// The subscription sites screen: the settings screen with its rows built here instead of read from a page
// file. One row per login template the server supplies (sorted by name, case ignored) and one row for a site
// without a template; choosing a row opens "subscriptions-login-mobile.html" with the site's page options,
// pushed once its page is ready. No row stores a setting, so nothing depends on anything and nothing is
// confirmed.
#include "webapp/STWJSONListViewController.h"

#include <QVariantList>
#include <QVariantMap>

class STWSubscriptionsViewController : public STWJSONListViewController {
public:
    void load() override;

    // The two sections, built when the page options are set (the options themselves are not read).
    QVariantList loadSectionData() override;
    // The sections unchanged: no row indexing, no account rows, no dependencies.
    QVariantList processData(const QVariantList& sections) override { return sections; }
    // Every row is always shown.
    void rebuildSectionsWithDependencies() override {}
    QString title() const override;

    static QVariantMap templatesSection();
    static QVariantMap customSiteSection();

    // The row operations (a row's "callback" names one).
    void loginToHost(const QVariantMap& row);
    void customLogin(const QVariantMap& row);
    void loginToSiteWithOptions(const QVariantMap& options);
};
