#pragma once
// The native settings screen: a grouped table whose sections and rows come from a JSON page file of the
// web-app folder (page option "page"). Most rows show and edit one user default; others open screens through
// the page router (nested settings pages, web-app pages, web pages, mail, walkthroughs) or run operations of
// this screen ("action_<callback>"). Rows with "requiredKey"/"requiredValue" show only while that setting
// holds that value; visibility is recomputed after every change of such a key.
//
// A changed setting is stored at once, or first confirmed ("confirmBeforeChange": server-side notification
// settings with the server, the push wish with the push service). Storing the theme re-styles every screen and
// page; storing the list order tells the list page.
//
// A page file that is missing or not a JSON array of sections shows an empty page with the reason in its
// footer (`loadError`); nothing from the file reaches an assertion. Main thread only.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PickerView.h"
#include "screens/MGNPickerViewDelegateDataSource.h"
#include "screens/STWVariableHeightTableViewController.h"

#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <optional>
#include <set>

class STWJSONListViewController : public STWVariableHeightTableViewController, public ui::GestureRecognizerDelegate {
public:
    // A row's position in the processed page (every row, hidden or not).
    using PagePosition = ui::IndexPath;

    void load() override;
    // The screen the page router makes for "options-mobile.html": made and given its page options.
    static std::shared_ptr<STWJSONListViewController> screenWithPageOptions(const QVariantMap& pageOptions);

    // Keeps the options, reads and processes the page file, computes the hidden rows.
    virtual void setPageOptions(const QVariantMap& options);
    const QVariantMap& pageOptions() const { return m_pageOptions; }
    // The raw sections: the parsed page file (an empty page, with `loadError` set, when it cannot be read).
    virtual QVariantList loadSectionData();
    // Indexes the rows and fills or drops the Twitter account row; the processed sections.
    virtual QVariantList processData(const QVariantList& sections);
    // Recomputes the hidden rows and updates the table (deleting and inserting rows in one batch).
    virtual void rebuildSectionsWithDependencies();
    // The local path of the page file named by page option "page"; empty when it leads outside the folder.
    QString pageURL() const;
    // Page option "title" (also the screen's title).
    virtual QString title() const;
    // Why the page file could not be shown; empty when it was.
    QString loadError() const { return m_loadError; }

    // The visible sections (the page sections before visibility was computed).
    const QVariantList& pageSections() const;
    QVariantMap dictionaryForSectionAtIndex(int section) const;
    QVariantMap dictionaryForItemAtIndexPath(const ui::IndexPath& indexPath) const;
    // The table position of a page position now; none while the row is hidden.
    std::optional<ui::IndexPath> tablePositionForPagePosition(const PagePosition& position) const;

    // Setting changes (from a switch cell or the picker).
    void optionChangedToValue(const QVariant& value, const QString& key);
    void confirmOptionChangeForKey(const QString& key, const QVariant& value, std::function<void(bool)> handler);
    void applyOptionChange(const QString& key, const QVariant& value);

    // The option picker of a "select" row.
    void showPicker(const QVariantMap& row);
    void hidePicker();
    std::shared_ptr<ui::PickerView> pickerView() const { return m_pickerView; }
    void deselectRow();

    // Presents a screen opened from a row: "modal" presents (wrapped in a navigation controller with its bar
    // hidden unless it is one), anything else pushes; a page screen shows once its page is ready.
    void showViewController(const std::shared_ptr<ui::ViewController>& controller, const QVariantMap& transitionInfo);

    // Row operations named by "callback" (also reachable by name as "action_<callback>").
    void tryLogout(const QVariantMap& row);
    void tryClearOffline(const QVariantMap& row);
    void tryLogoutOfShareServices(const QVariantMap& row);
    void sortChanged(const QVariantMap& row);
    void downloadSettingChanged(const QVariantMap& row);
    // How the sharing services are logged out of (installed by the sharing screens; without one the row
    // operation only logs that there is nothing to log out of).
    static void setLogoutOfShareServices(std::function<void()> logout);

    // Table.
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    QString cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath) override;
    void configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;
    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView*, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView*, int section) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;

    // The picker's background tap takes only touches outside the picker and the top toolbar.
    bool shouldReceiveTouch(ui::GestureRecognizer*, const ui::Touch& touch) override;

    // The footer text of a section: placeholders filled (with "appVersion"), "<strong>" spans in semibold.
    static ui::AttributedString footerText(const QString& footer);


protected:
    // Makes `op` of this screen the row operation "action_<name>" (a row's "callback" names it); the operation
    // does not keep the screen alive.
    template <typename Screen>
    void bindRowAction(const QString& name, void (Screen::*op)(const QVariantMap&))
    {
        std::weak_ptr<Screen> weak = sharedAs<Screen>();
        setAction(QStringLiteral("action_") + name, [weak, op](const QVariant& row) {
            if (auto self = weak.lock())
                ((*self).*op)(row.toMap());
        });
    }

    std::map<PagePosition, QVariantMap> m_fieldsByID;
    std::map<QString, QVariantMap> m_fieldsByKey;

private:
    void registerActions();
    void openRouterPage(const QString& name, const QVariantMap& options, const QVariantMap& routerInfo,
                        const QVariantMap& presentInfo);
    void reloadRowsForKey(const QString& key);
    void askBeforeRunning(const QString& message, const QString& actionTitle, std::function<void()> action);
    ui::ViewPtr footerViewForText(const QString& text);

    QVariantMap m_pageOptions;
    QString m_loadError;
    QVariantList m_pageSections;
    QVariantList m_filteredPageSections;
    bool m_visibilityComputed = false;
    std::set<PagePosition> m_filteredIndexPaths;
    std::map<QString, std::vector<PagePosition>> m_dependencies;
    std::shared_ptr<MGNPickerViewDelegateDataSource> m_pickerDelegate;
    std::shared_ptr<ui::TapGestureRecognizer> m_pickerBackgroundTap;
    std::shared_ptr<ui::PickerView> m_pickerView;
    std::map<int, ui::ViewPtr> m_footerViews;
};
