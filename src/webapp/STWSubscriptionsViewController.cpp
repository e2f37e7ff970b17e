/*
 * Builds the rows of a settings-style table in memory and turns a chosen row into a login page.
 * The sections come from `loadSectionData`, and each row carries a callback name that `load` binds
 * to a method here. Both row operations only assemble page options; they meet in
 * `loginToSiteWithOptions`, which opens the page.
 */
#include "webapp/STWSubscriptionsViewController.h"

#include "data/sync/Subscriptions.h"
#include "platform/foundation/Localized.h"
#include "webapp/WebAppRouting.h"

namespace {
const QString kHeader = QStringLiteral("header");
const QString kList = QStringLiteral("list");
const QString kCallback = QStringLiteral("callback");
} // namespace

void STWSubscriptionsViewController::load()
{
    STWJSONListViewController::load();
    setTitle(title());
    // These names must equal the callback values put into the rows: "loginToHost" is registered as
    // "action_loginToHost", so renaming one side alone leaves the row without its operation.
    bindRowAction(QStringLiteral("loginToHost"), &STWSubscriptionsViewController::loginToHost);
    bindRowAction(QStringLiteral("customLogin"), &STWSubscriptionsViewController::customLogin);
}

QString STWSubscriptionsViewController::title() const
{
    return localizedString(QStringLiteral("Subscriptions"));
}

QVariantMap STWSubscriptionsViewController::templatesSection()
{
    QVariantList rows;
    for (const QVariant& t : Subscriptions::currentSubscriptions()->templatesOrderedByName()) {
        // The template itself, every key kept, with the row's keys set over it.
        QVariantMap row = t.toMap();
        row.insert(QStringLiteral("type"), QStringLiteral("action"));
        // `insert` replaces an existing key, so a label supplied by the template gives way to its
        // name: name "A" with label "B" shows "A". The name key itself stays in the row.
        row.insert(QStringLiteral("label"), row.value(QStringLiteral("name")));
        row.insert(kCallback, QStringLiteral("loginToHost"));
        rows << row;
    }
    // The heading asks the user to choose: over no sites (the server sent no templates) it would ask for nothing.
    if (rows.isEmpty())
        return {{kList, rows}};
    return {{kHeader, localizedString(QStringLiteral("Select a Site:"))}, {kList, rows}};
}

QVariantMap STWSubscriptionsViewController::customSiteSection()
{
    const QVariantMap row{{QStringLiteral("type"), QStringLiteral("action")},
                          {QStringLiteral("label"), localizedString(QStringLiteral("Log in to a specific site"))},
                          {kCallback, QStringLiteral("customLogin")}};
    return {{kHeader, localizedString(QStringLiteral("Other Sites"))}, {kList, QVariantList{row}}};
}

QVariantList STWSubscriptionsViewController::loadSectionData()
{
    return {templatesSection(), customSiteSection()};
}

void STWSubscriptionsViewController::loginToHost(const QVariantMap& row)
{
    // The row still holds its template's keys, so the host is the template's own, while the label
    // is the name that `templatesSection` copied over it.
    QVariantMap options{{QStringLiteral("host"), row.value(QStringLiteral("host"))},
                        {QStringLiteral("hostName"), row.value(QStringLiteral("label"))}};
    // Copied only when the template has it; otherwise the options lack the key altogether instead
    // of carrying an invalid value.
    if (row.contains(QStringLiteral("userLabel")))
        options.insert(QStringLiteral("userLabel"), row.value(QStringLiteral("userLabel")));
    loginToSiteWithOptions(options);
}

void STWSubscriptionsViewController::customLogin(const QVariantMap&)
{
    loginToSiteWithOptions({{QStringLiteral("customDomain"), true}});
}

void STWSubscriptionsViewController::loginToSiteWithOptions(const QVariantMap& options)
{
    const QVariantMap transition{{QStringLiteral("type"), QStringLiteral("navigation")}};
    // This screen's title becomes the page's back title; the page is pushed once it reports ready.
    showViewController(webapp::viewControllerNamed(QStringLiteral("subscriptions-login-mobile.html"), options, transition),
                       transition);
}
