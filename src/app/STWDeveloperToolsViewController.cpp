/*
 * Shows a table built from one list, m_saved: the first m_loaded entries come from the server, the
 * rest mirror the schemes stored in the user defaults in the same order, and one further row adds
 * a scheme. Each appearance fetches the server's part and rebuilds the whole list. Adding and
 * deleting change both the stored list and m_saved, since a row is matched to its stored entry by
 * position alone, as row minus m_loaded. Results that arrive later hold the page weakly and are
 * dropped when it is gone.
 */
#include "app/STWDeveloperToolsViewController.h"

#include "app/STW3rdPartyApp.h"
#include "data/extras/AppSettings.h"
#include "data/extras/DeviceHelpers.h"
#include "data/sync/APIRequest.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "screens/LoadingOverlay.h"
#include "screens/STWTableViewCell.h"

namespace {

QVariantList storedSchemes()
{
    return UserDefaults::standardUserDefaults().arrayForKey(QLatin1String(STWDeveloperToolsViewController::kSchemesKey));
}

// Replaces the whole stored list, so callers read it first, change their copy and pass it back.
void storeSchemes(const QVariantList& schemes)
{
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(schemes, QLatin1String(STWDeveloperToolsViewController::kSchemesKey));
    defaults.synchronize();
}

} // namespace

void STWDeveloperToolsViewController::load()
{
    STWTableViewController::load();
    // Set before the view is built, because viewDidLoad() copies title() into the toolbar.
    setTitle(localizedString(QStringLiteral("Developers")));
}

void STWDeveloperToolsViewController::viewDidLoad()
{
    STWTableViewController::viewDidLoad();
    tableView()->setSeparatorColor(ui::Color::white(0.73046875));
    if (auto bar = topToolbar()) {
        // The bar is hidden while its items and title change, and shown again when they are
        // complete.
        setTopToolbarHidden(true, false);
        bar->setHasRainbowBar(!isPadDevice());
        bar->setItems({backButtonItem()});
        bar->setTitle(title());
        setTopToolbarHidden(false, false);
    }
}

void STWDeveloperToolsViewController::viewWillAppear(bool animated)
{
    STWTableViewController::viewWillAppear(animated);
    // Fetched at each appearance, so changes to the account's apps show up when the user comes
    // back to the page.
    fetchSchemes();
    deselect();
}

void STWDeveloperToolsViewController::fetchSchemes()
{
    showLoadingOverlay(localizedString(QStringLiteral("Loading\u2026")));
    std::weak_ptr<STWDeveloperToolsViewController> weak = sharedAs<STWDeveloperToolsViewController>();
    const QString params = formEncode({{QStringLiteral("hash"), AppSettings::string(QStringLiteral("GetUserHash"))}});
    Sync::mainDelegate()->request(QStringLiteral("getapps"), true, params, QStringLiteral("Get Email"), 0,
                                  [weak](const APIRequestPtr& r) {
                                      // A null or failed answer counts as an empty server list, so
                                      // the developer's own schemes are still shown.
                                      const bool ok = r && r->success();
                                      const QVariantList apps = ok ? r->JSONResponse().value(QStringLiteral("apps")).toList() : QVariantList();
                                      // The list and the table are touched only on the main queue.
                                      // Rebuilding and reloading happen in one block, so the table
                                      // does not see a half-built list.
                                      dispatchMain([weak, apps] {
                                          auto self = weak.lock();
                                          if (!self)
                                              return;
                                          self->m_saved.clear();
                                          // Entries that are not maps are left out before the
                                          // count is taken. If the server sends three entries and
                                          // one is a string, m_loaded is 2 and the first stored
                                          // scheme is row 2.
                                          for (const QVariant& app : apps)
                                              if (app.metaType() == QMetaType::fromType<QVariantMap>())
                                                  self->m_saved << app;
                                          // Must be taken before the stored schemes are appended:
                                          // it is the border between rows that stay and rows that
                                          // can be deleted.
                                          self->m_loaded = int(self->m_saved.size());
                                          // Appends the stored entries one by one, not as a single
                                          // nested list.
                                          self->m_saved << storedSchemes();
                                          self->reloadData();
                                          hideLoadingOverlay();
                                      });
                                  });
}

QString STWDeveloperToolsViewController::rowText(const QVariantMap& entry)
{
    // An entry with scheme "myapp" gives "myapp:"; one without a scheme and with id 42 gives
    // "stowlyapp42:".
    const QString scheme = stringValue(entry.value(QStringLiteral("scheme")));
    if (!scheme.isEmpty())
        return scheme + QLatin1Char(':');
    return QStringLiteral("stowlyapp%1:").arg(entry.value(QStringLiteral("id")).toString());
}

int STWDeveloperToolsViewController::numberOfRowsInSection(ui::TableView*, int)
{
    // The extra row is the add row, so its index equals the size of m_saved: with three entries it
    // is row 3. The cell, selection and editing methods rely on this.
    return int(m_saved.size()) + 1;
}

std::optional<QString> STWDeveloperToolsViewController::titleForHeaderInSection(ui::TableView*, int)
{
    return localizedString(QStringLiteral("Test Reverse Auth Schemes"));
}

std::shared_ptr<ui::TableViewCell> STWDeveloperToolsViewController::cellForRowAtIndexPath(ui::TableView*,
                                                                                          const ui::IndexPath& indexPath)
{
    if (indexPath.row >= int(m_saved.size())) {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, QStringLiteral("add"));
        cell->textLabel()->setText(localizedString(QStringLiteral("Add a custom URL scheme to test")));
        return cell;
    }
    const QVariantMap entry = m_saved.value(indexPath.row).toMap();
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, QStringLiteral("scheme"));
    cell->textLabel()->setText(rowText(entry));
    cell->detailTextLabel()->setText(stringValue(entry.value(QStringLiteral("name"))));
    return cell;
}

void STWDeveloperToolsViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    if (indexPath.row >= int(m_saved.size()))
        askForScheme();
    else
        runReverseAuthForRow(indexPath.row);
}

void STWDeveloperToolsViewController::runReverseAuthForRow(int row)
{
    const QVariantMap entry = m_saved.value(row).toMap();
    const QString name = stringValue(entry.value(QStringLiteral("name")));
    // The scheme is derived from the row's text, so the test uses just what the row shows, cut at
    // the colon: "stowlyapp42:" becomes "stowlyapp42". An entry without a name runs as "Test".
    auto app = STW3rdPartyApp::appFromDictionary({{QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Test") : name},
                                                  {QStringLiteral("URLScheme"), rowText(entry).section(QLatin1Char(':'), 0, 0)},
                                                  {QStringLiteral("appID"), entry.value(QStringLiteral("id"))}});
    std::weak_ptr<STWDeveloperToolsViewController> weak = sharedAs<STWDeveloperToolsViewController>();
    app->performReverseAuthWithHandler([weak](bool success, const QString& error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (success)
            self->showAlert(localizedString(QStringLiteral("Reverse Auth Successful")),
                            localizedString(QStringLiteral("Your app should have obtained an access token. Please confirm that "
                                                           "the active user account is logged in, and that your app's UI "
                                                           "includes a way to save to Stowly.")));
        else
            self->showAlert(localizedString(QStringLiteral("Reverse Auth Unsuccessful")), error);
        // The row stays selected while the authorization runs and is released with its result,
        // whether it succeeded or not.
        self->deselect();
    });
}

void STWDeveloperToolsViewController::showAlert(const QString& title, const QString& message)
{
    // Held in m_alert, which replaces the alert shown before.
    m_alert = std::make_shared<ui::AlertView>(title, message, nullptr, localizedString(QStringLiteral("Okay")));
    m_alert->show();
}

void STWDeveloperToolsViewController::askForScheme()
{
    auto alert = std::make_shared<ui::AlertView>(localizedString(QStringLiteral("Add URL Scheme [1/2]")),
                                                 localizedString(QStringLiteral("Add a URL scheme to test:")), nullptr,
                                                 localizedString(QStringLiteral("Cancel")),
                                                 QStringList{localizedString(QStringLiteral("Add"))});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    std::weak_ptr<STWDeveloperToolsViewController> weak = sharedAs<STWDeveloperToolsViewController>();
    // The handler is stored in the alert itself, so a strong capture would make the alert own
    // itself and never be freed.
    std::weak_ptr<ui::AlertView> weakAlert = alert;
    alert->handler = [weak, weakAlert, cancel = alert->cancelButtonIndex()](int index) {
        auto self = weak.lock();
        auto a = weakAlert.lock();
        if (!self || !a)
            return;
        const QString scheme = a->textFieldAtIndex(0) ? a->textFieldAtIndex(0)->text().trimmed() : QString();
        // The text is read while the alert is still there, and the follow-up goes through the main
        // queue, because the next alert replaces this one in m_alert. The block holds the page
        // strongly until it has run.
        dispatchMain([self, index, cancel, scheme] {
            // Tested before the empty text, so cancelling with an empty field raises no error.
            if (index == cancel) {
                self->deselect();
            } else if (scheme.isEmpty()) {
                self->showAlert(localizedString(QStringLiteral("Cannot Add Scheme")),
                                localizedString(QStringLiteral("You did not enter a url scheme.")));
                self->deselect();
            } else {
                // The selection is kept here; the second step clears it when it ends.
                self->askForAppId(scheme);
            }
        });
    };
    m_alert = alert;
    alert->show();
}

void STWDeveloperToolsViewController::askForAppId(const QString& scheme)
{
    auto alert = std::make_shared<ui::AlertView>(
        localizedString(QStringLiteral("Add URL Scheme [2/2]")),
        localizedString(QStringLiteral("Enter your app id (the number before the \"-\" in your API key):")), nullptr,
        localizedString(QStringLiteral("Cancel")), QStringList{localizedString(QStringLiteral("Add"))});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    std::weak_ptr<STWDeveloperToolsViewController> weak = sharedAs<STWDeveloperToolsViewController>();
    std::weak_ptr<ui::AlertView> weakAlert = alert;
    // The scheme from the first step travels in the capture; nothing is stored until both answers
    // are there.
    alert->handler = [weak, weakAlert, scheme, cancel = alert->cancelButtonIndex()](int index) {
        auto self = weak.lock();
        auto a = weakAlert.lock();
        if (!self || !a)
            return;
        const QString appId = a->textFieldAtIndex(0) ? a->textFieldAtIndex(0)->text().trimmed() : QString();
        dispatchMain([self, index, cancel, scheme, appId] {
            // addScheme() checks the input and shows its own alert on failure, so its result is
            // not needed; the row is deselected in each case.
            if (index != cancel)
                self->addScheme(scheme, appId);
            self->deselect();
        });
    };
    m_alert = alert;
    alert->show();
}

bool STWDeveloperToolsViewController::addScheme(const QString& schemeText, const QString& appId)
{
    const QString scheme = schemeText.section(QLatin1Char(':'), 0, 0).trimmed();
    if (scheme.isEmpty()) {
        showAlert(localizedString(QStringLiteral("Cannot Add Scheme")), localizedString(QStringLiteral("You did not enter a url scheme.")));
        return false;
    }
    bool ok = false;
    // The whole text must be a number that fits 64 bits. Empty text or a full key such as
    // "1234-abc" fails the conversion instead of being cut to its leading digits; zero and
    // negative numbers are refused by the range test.
    const qint64 id = appId.toLongLong(&ok);
    if (!ok || id <= 0) {
        showAlert(localizedString(QStringLiteral("Cannot Add Scheme")),
                  localizedString(QStringLiteral("You did not enter a valid app id. The app id is the number at the start of your API key.")));
        return false;
    }
    const QVariantMap entry{{QStringLiteral("scheme"), scheme},
                            {QStringLiteral("id"), appId},
                            {QStringLiteral("name"), QStringLiteral("App Id %1").arg(appId)}};
    // The entry goes to the end of both lists, which keeps their positions in step. It is stored
    // before the page's list changes, so a fetch that finishes later reads it back from the
    // defaults. Duplicates are not looked for: adding the same scheme twice gives two rows.
    QVariantList stored = storedSchemes();
    stored << entry;
    storeSchemes(stored);
    m_saved << entry;
    reloadData();
    return true;
}

std::optional<bool> STWDeveloperToolsViewController::canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    // Only the developer's own entries; the server's rows and the add row stay.
    return indexPath.row >= m_loaded && indexPath.row < int(m_saved.size());
}

void STWDeveloperToolsViewController::commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style,
                                                         const ui::IndexPath& indexPath)
{
    if (style == ui::TableViewCellEditingStyle::Delete)
        deleteRow(indexPath.row);
}

void STWDeveloperToolsViewController::deleteRow(int row)
{
    // Refuses the server's rows, the add row and negative numbers, as this can be called without
    // the table's own editing check.
    if (row < m_loaded || row >= int(m_saved.size()))
        return;
    QVariantList stored = storedSchemes();
    // With m_loaded at 2, row 3 is stored entry 1. If the stored list has become shorter than the
    // page's, nothing is removed from it and only the row goes.
    if (row - m_loaded < stored.size())
        stored.removeAt(row - m_loaded);
    storeSchemes(stored);
    m_saved.removeAt(row);
    reloadData();
}

void STWDeveloperToolsViewController::deselect()
{
    // Results can come back when there is no view, and then there is no selection to clear.
    if (!isViewLoaded())
        return;
    if (auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, true);
}
