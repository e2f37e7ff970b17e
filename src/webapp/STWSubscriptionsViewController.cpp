#include "webapp/STWSubscriptionsViewController.h"

#include "data/sync/Subscriptions.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/NavigationController.h"
#include "screens/STWTableViewCell.h"
#include "webapp/MGNAppController.h"
#include "webapp/WebAppRouting.h"

namespace {
const QString kHeader = QStringLiteral("header");
const QString kList = QStringLiteral("list");
const QString kCallback = QStringLiteral("callback");
} // namespace

void STWSubscriptionsViewController::load()
{
    STWTableViewController::load();
    setTitle(localizedString(QStringLiteral("Subscriptions")));
}

void STWSubscriptionsViewController::setPageOptions(const QVariantMap&)
{
    loadSectionData();
}

QVariantMap STWSubscriptionsViewController::templatesSection()
{
    QVariantList rows;
    for (const QVariant& t : Subscriptions::currentSubscriptions()->templatesOrderedByName()) {
        // The template itself, every key kept, with the row's keys set over it.
        QVariantMap row = t.toMap();
        row.insert(QStringLiteral("type"), QStringLiteral("action"));
        row.insert(QStringLiteral("label"), row.value(QStringLiteral("name")));
        row.insert(kCallback, QStringLiteral("loginToHost"));
        rows << row;
    }
    return {{kHeader, localizedString(QStringLiteral("Select a Site:"))}, {kList, rows}};
}

QVariantMap STWSubscriptionsViewController::customSiteSection()
{
    const QVariantMap row{{QStringLiteral("type"), QStringLiteral("action")},
                          {QStringLiteral("label"), localizedString(QStringLiteral("Log in to a specific site"))},
                          {kCallback, QStringLiteral("customLogin")}};
    return {{kHeader, localizedString(QStringLiteral("Other Sites"))}, {kList, QVariantList{row}}};
}

void STWSubscriptionsViewController::loadSectionData()
{
    m_sections = {templatesSection(), customSiteSection()};
    if (isViewLoaded())
        reloadData();
}

void STWSubscriptionsViewController::viewWillAppear(bool animated)
{
    STWTableViewController::viewWillAppear(animated);
    if (m_sections.isEmpty())
        loadSectionData();
    if (auto bar = topToolbar())
        bar->setTitle(title());
}

QVariantMap STWSubscriptionsViewController::rowAt(const ui::IndexPath& indexPath) const
{
    return m_sections.value(indexPath.section).toMap().value(kList).toList().value(indexPath.row).toMap();
}

int STWSubscriptionsViewController::numberOfSectionsInTableView(ui::TableView*)
{
    return int(m_sections.size());
}

int STWSubscriptionsViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    return int(m_sections.value(section).toMap().value(kList).toList().size());
}

std::optional<QString> STWSubscriptionsViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return m_sections.value(section).toMap().value(kHeader).toString();
}

std::shared_ptr<ui::TableViewCell> STWSubscriptionsViewController::cellForRowAtIndexPath(ui::TableView* table,
                                                                                         const ui::IndexPath& indexPath)
{
    static const QString identifier = QStringLiteral("action");
    auto cell = table->dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        auto made = STWTableViewCell::create<STWTableViewCell>(identifier);
        made->setAccessoryView(STWTableViewCell::caretAccessoryView());
        cell = made;
    }
    cell->textLabel()->setText(rowAt(indexPath).value(QStringLiteral("label")).toString());
    return cell;
}

void STWSubscriptionsViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    const QVariantMap row = rowAt(indexPath);
    const QString callback = row.value(kCallback).toString();
    if (callback == QLatin1String("loginToHost"))
        loginToHost(row);
    else if (callback == QLatin1String("customLogin"))
        customLogin(row);
}

void STWSubscriptionsViewController::loginToHost(const QVariantMap& row)
{
    QVariantMap options{{QStringLiteral("host"), row.value(QStringLiteral("host"))},
                        {QStringLiteral("hostName"), row.value(QStringLiteral("label"))}};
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
    auto page = webapp::viewControllerNamed(QStringLiteral("subscriptions-login-mobile.html"), options,
                                            {{QStringLiteral("type"), QStringLiteral("navigation")}});
    m_opening = page;
    auto host = std::dynamic_pointer_cast<MGNAppController>(page);
    if (!host)
        return;
    // Pushed once its page is ready; this screen's title is its back title.
    host->setParentTitle(title());
    std::weak_ptr<STWSubscriptionsViewController> weak = sharedAs<STWSubscriptionsViewController>();
    auto keep = std::make_shared<std::shared_ptr<MGNAppController>>(host);
    host->setPostReadyFunction(WebAppHostServices::PageCallback([weak, keep](const QVariantList&) {
        auto page = *keep;
        keep->reset();
        auto self = weak.lock();
        if (!self || !page)
            return;
        if (auto* nav = self->navigationController())
            nav->pushViewController(page, true);
    }));
}
