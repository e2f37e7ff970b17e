/*
 * Shows a page of settings described by a JSON file as a table, and carries out what its rows do.
 * setPageOptions loads the file, indexes the rows by page position and by prefKey, and hides rows
 * whose required setting does not have the wanted value. The table reads the filtered copy, so a
 * row's table position can differ from its page position, and tablePositionForPagePosition
 * converts between them. A changed setting passes through optionChangedToValue, which may ask
 * first, and then applyOptionChange, which stores it and refreshes the rows that depend on it.
 */
#include "webapp/STWJSONListViewController.h"

#include "data/extras/BundleHelpers.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/NameHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/extras/WebHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/STWUser.h"
#include "offline/AppAsset.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "offline/TwitterAccountStore.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "screens/AlertCallbacks.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToolbar.h"
#include "screens/STWLabelTableViewCell.h"
#include "screens/STWTableCellBackgroundView.h"
#include "screens/Styles.h"
#include "webapp/ClosePage.h"
#include "webapp/JsonTypes.h"
#include "webapp/MGNAppController.h"
#include "webapp/SettingsConfirmation.h"
#include "webapp/STWJSONListCell.h"
#include "webapp/STWJSONSwitchCell.h"
#include "webapp/WebAppRouting.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Numbers and booleans (text is not a number here).
bool settingsIsNumber(const QVariant& v)
{
    return isNumberValue(v) && !webapp::isString(v);
}

const QString kRowType = QStringLiteral("type");
const QString kRowList = QStringLiteral("list");
const QString kRowPrefKey = QStringLiteral("prefKey");
const QString kRowRequiredKey = QStringLiteral("requiredKey");
const QString kRowRequiredValue = QStringLiteral("requiredValue");

constexpr double kSettingsPickerHeight = 180;

// Values compare as the user defaults' values do: numbers and booleans by value (true is 1), strings by text;
// a number never equals a string.
bool settingsValueEquals(const QVariant& stored, const QVariant& wanted)
{
    // A missing or null value on either side never matches, not even another null, so a row that
    // depends on a setting without a value stays hidden.
    if (!stored.isValid() || isNullValue(stored) || !wanted.isValid() || isNullValue(wanted))
        return false;
    const bool storedText = webapp::isString(stored), wantedText = webapp::isString(wanted);
    if (storedText || wantedText)
        return storedText && wantedText && stored.toString() == wanted.toString();
    // Lists and maps are neither text nor numbers, so they never match, even when both sides are
    // the same.
    if (!settingsIsNumber(stored) || !settingsIsNumber(wanted))
        return false;
    return doubleValue(stored) == doubleValue(wanted);
}

// The row kinds the screen has cells for.
const QStringList& settingsListCellTypes()
{
    // These names double as reuse identifiers: load registers a cell for each, and
    // cellIdentifierForRowAtIndexPath returns the type unchanged. A type added here also needs a
    // branch in didSelectRowAtIndexPath, or tapping it does nothing. The switch type is left out
    // because it has its own cell class.
    static const QStringList types{QStringLiteral("page"), QStringLiteral("jsonpage"), QStringLiteral("action"),
                                   QStringLiteral("select"), QStringLiteral("walkthrough"), QStringLiteral("url"),
                                   QStringLiteral("externalurl"), QStringLiteral("accounturl"), QStringLiteral("email")};
    return types;
}

// How rows of a type the screen does not know are drawn: as plain rows that do nothing.
const QString kSettingsUnknownRowIdentifier = QStringLiteral("unknown");

// A section footer: the label cell over the table's own background, whatever the theme.
class SettingsFooterCell : public STWLabelTableViewCell {
public:
    using STWLabelTableViewCell::STWLabelTableViewCell;
    void updateStyle() override
    {
        // The base styling comes first so that the clear background, hidden labels and missing
        // separator set below have the last word.
        STWLabelTableViewCell::updateStyle();
        setBackgroundColor(ui::Color::clear());
        // The text is drawn by the cell; its own labels stay out of sight.
        textLabel()->setHidden(true);
        if (auto detail = detailTextLabel())
            detail->setHidden(true);
        setSeparator(ui::TableViewCellSeparatorStyle::None, ui::Color::clear(), ui::EdgeInsets());
    }
};

std::function<void()>& settingsShareServicesLogout()
{
    // One function shared by all settings screens. It is returned by reference so that
    // setLogoutOfShareServices can assign it, and it is empty until then.
    static std::function<void()> logout;
    return logout;
}

} // namespace

void STWJSONListViewController::setLogoutOfShareServices(std::function<void()> logout)
{
    // Replaces the function set before; an empty one puts tryLogoutOfShareServices back to only
    // logging a warning.
    settingsShareServicesLogout() = std::move(logout);
}

// The page is already read and filtered when the screen is returned. A page that cannot be loaded
// still gives a screen, whose first footer shows the error.
std::shared_ptr<STWJSONListViewController> STWJSONListViewController::screenWithPageOptions(const QVariantMap& pageOptions)
{
    auto screen = MGNViewController::make<STWJSONListViewController>();
    screen->setPageOptions(pageOptions);
    return screen;
}

void STWJSONListViewController::load()
{
    STWVariableHeightTableViewController::load();
    // Each type has its own identifier although the class is the same, so a cell is reused only
    // for rows of the same type.
    for (const QString& type : settingsListCellTypes())
        registerClass<STWJSONListCell>(type);
    registerClass<STWJSONListCell>(kSettingsUnknownRowIdentifier);
    registerClass<STWJSONSwitchCell>(QStringLiteral("switch"));
    registerActions();
}

void STWJSONListViewController::registerActions()
{
    // Page files pick an operation by name through a row's callback, so these names have to stay
    // in step with those files.
    bindRowAction(QStringLiteral("tryLogout"), &STWJSONListViewController::tryLogout);
    bindRowAction(QStringLiteral("tryClearOffline"), &STWJSONListViewController::tryClearOffline);
    bindRowAction(QStringLiteral("tryLogoutOfShareServices"), &STWJSONListViewController::tryLogoutOfShareServices);
    bindRowAction(QStringLiteral("sortChanged"), &STWJSONListViewController::sortChanged);
    bindRowAction(QStringLiteral("downloadSettingChanged"), &STWJSONListViewController::downloadSettingChanged);
    // The action is kept by the screen itself. A strong pointer in it would make the screen own
    // itself, and it would never be freed.
    std::weak_ptr<STWJSONListViewController> weak = sharedAs<STWJSONListViewController>();
    setAction(QStringLiteral("MGN_close"), [weak](const QVariant&) {
        if (auto self = weak.lock())
            mgn::close(*self);
    });
}

// Loading the page.

void STWJSONListViewController::setPageOptions(const QVariantMap& options)
{
    m_pageOptions = options;
    setTitle(title());
    // The order matters: processData fills the row index and the dependencies that
    // rebuildSectionsWithDependencies works from.
    m_pageSections = processData(loadSectionData());
    rebuildSectionsWithDependencies();
}

// Gives the local path of the page's asset. The result is empty when no page is named, the asset
// is unknown or it has no local path, and loadSectionData reports all three as a page that could
// not be found.
QString STWJSONListViewController::pageURL() const
{
    const QString page = stringValue(m_pageOptions.value(QStringLiteral("page")));
    if (page.isEmpty())
        return {};
    if (auto asset = AppAsset::assetForLiteral(page)) {
        const QString path = asset->localPath();
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QString STWJSONListViewController::title() const
{
    return stringValue(m_pageOptions.value(QStringLiteral("title")));
}

QVariantList STWJSONListViewController::loadSectionData()
{
    // Cleared at the start, since viewForFooterInSection treats any text here as a failed load.
    m_loadError.clear();
    const QString page = stringValue(m_pageOptions.value(QStringLiteral("page")));
    const QString path = pageURL();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_loadError = QStringLiteral("The settings page \"%1\" could not be found.").arg(page);
    } else {
        const JsonParseResult parsed = parseJson(file.readAll());
        if (!parsed.ok())
            m_loadError = QStringLiteral("The settings page \"%1\" is not valid JSON: %2").arg(page, parsed.error);
        else if (!webapp::isList(parsed.value))
            m_loadError = QStringLiteral("The settings page \"%1\" is not a list of sections.").arg(page);
        else
            return parsed.value.toList();
    }
    // Reached only on failure, as a good page has returned above. The single section returned
    // below has no rows, but it gives the table a section 0 whose footer can carry m_loadError.
    qCWarning(lcApp) << m_loadError;
    // An empty page that says why.
    return {QVariantMap{{QStringLiteral("list"), QVariantList()}}};
}

// Returns the sections with only their usable rows and rebuilds the three lookups to match. A
// section without a list, or with one of another type, ends up with an empty list.
QVariantList STWJSONListViewController::processData(const QVariantList& sections)
{
    m_fieldsByID.clear();
    m_fieldsByKey.clear();
    m_dependencies.clear();
    QVariantList processed;
    for (int s = 0; s < sections.size(); ++s) {
        if (!webapp::isMap(sections[s])) {
            processed.append(QVariantMap{{kRowList, QVariantList()}}); // keeps the section numbers of the file
            continue;
        }
        QVariantMap section = sections[s].toMap();
        QVariantList rows;
        for (const QVariant& value : section.value(kRowList).toList()) {
            if (!webapp::isMap(value))
                continue; // not a row
            QVariantMap row = value.toMap();
            const QString prefKey = stringValue(row.value(kRowPrefKey));
            // The choices for this row are the accounts in the store, not something the page file
            // can know. Without accounts there is nothing to choose and the row is dropped.
            if (prefKey == QLatin1String("TwitterAccountIdentifier")) {
                const QVariantMap options = TwitterAccountStore::accountChoices();
                if (options.isEmpty())
                    continue;
                row.insert(QStringLiteral("options"), options);
            }
            // Counts the rows kept so far, not the rows in the file. If the second of three rows
            // is dropped, the third gets row 1, which is also its index in m_pageSections; the
            // filtering relies on the two being equal.
            const PagePosition position(int(processed.size()), int(rows.size()));
            m_fieldsByID[position] = row;
            // When several rows share a prefKey, the last one is the one found by key.
            if (!prefKey.isEmpty())
                m_fieldsByKey[prefKey] = row;
            const QString requiredKey = stringValue(row.value(kRowRequiredKey));
            // A row is conditional only if it names a required key, gives a required value and has
            // a prefKey of its own. Other rows are always shown.
            if (!requiredKey.isEmpty() && row.contains(kRowRequiredValue) && !prefKey.isEmpty())
                m_dependencies[requiredKey].push_back(position);
            rows.append(row);
        }
        // The section and row maps are copies, so the new list has to be put back into the
        // section.
        section.insert(kRowList, rows);
        processed.append(section);
    }
    return processed;
}

// Works out afresh which rows are hidden and tells the table only about the difference. It runs
// once when the page is set and again whenever a setting that other rows depend on has changed.
void STWJSONListViewController::rebuildSectionsWithDependencies()
{
    std::set<PagePosition> hidden;
    for (const auto& [key, positions] : m_dependencies) {
        const QVariant stored = getDefault(key);
        for (const PagePosition& position : positions) {
            const QVariantMap& row = m_fieldsByID[position];
            // One entry per dependent row, each with its own wanted value, so the same key can
            // show one row and hide another.
            if (!settingsValueEquals(stored, row.value(kRowRequiredValue)))
                hidden.insert(position);
        }
    }
    std::vector<ui::IndexPath> deleted, inserted;
    // Rows about to disappear need the index they have in the table now, so they are looked up
    // while m_filteredIndexPaths still holds the old set. With page row 1 already hidden, page row
    // 3 is deleted as table row 2.
    if (m_visibilityComputed) {
        for (const PagePosition& p : hidden)
            if (!m_filteredIndexPaths.count(p))
                if (auto at = tablePositionForPagePosition(p))
                    deleted.push_back(*at); // addressed before the change
    }
    const std::set<PagePosition> before = m_filteredIndexPaths;
    // The visible sections: hidden rows removed from the highest position down.
    QVariantList visible = m_pageSections;
    // Going downwards keeps the remaining indexes valid. With rows 1 and 3 hidden, removing row 1
    // first would move row 3 to index 2 and the wrong row would go.
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) {
        QVariantMap section = visible[it->section].toMap();
        QVariantList rows = section.value(kRowList).toList();
        if (it->row < rows.size())
            rows.removeAt(it->row);
        section.insert(kRowList, rows);
        visible[it->section] = section;
    }
    // Both members change together, before the inserted rows are looked up and before the table is
    // updated. The table counts its rows from m_filteredPageSections during the update, and the
    // count has to fit the deletes and inserts.
    m_filteredIndexPaths = hidden;
    m_filteredPageSections = visible;
    const bool firstTime = !m_visibilityComputed;
    m_visibilityComputed = true;
    if (!firstTime) {
        // Rows that were hidden and no longer are. The lookup now uses the new set, so the result
        // is the row's index after the update.
        for (const PagePosition& p : before)
            if (!hidden.count(p))
                if (auto at = tablePositionForPagePosition(p))
                    inserted.push_back(*at); // addressed after the change
    }
    // Without a loaded view there is nothing to animate; the filtered sections are in place for
    // when the table first asks.
    auto table = tableView();
    if (!table || !isViewLoaded())
        return;
    // There is no earlier set of visible rows to compare with, so the table is loaded as a whole.
    if (firstTime) {
        table->reloadData();
        return;
    }
    if (deleted.empty() && inserted.empty())
        return;
    // Deletes and inserts go in one batch because they use different numbering: deletes the old
    // indexes, inserts the new ones.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths(deleted, ui::TableViewRowAnimation::Automatic);
    table->insertRowsAtIndexPaths(inserted, ui::TableViewRowAnimation::Automatic);
    table->endUpdates();
    reloadAllHeights();
}

std::optional<ui::IndexPath> STWJSONListViewController::tablePositionForPagePosition(const PagePosition& position) const
{
    // A hidden row has no place in the table, so callers have to skip an empty result.
    if (m_filteredIndexPaths.count(position))
        return std::nullopt;
    int row = position.row;
    // Each hidden row above it in the same section moves the row up by one: page row 4 with rows 1
    // and 2 hidden is table row 2. The section number carries over, since sections are not removed
    // even when all their rows are hidden.
    for (const PagePosition& p : m_filteredIndexPaths)
        if (p.section == position.section && p.row < position.row)
            --row;
    return ui::IndexPath(position.section, row);
}

const QVariantList& STWJSONListViewController::pageSections() const
{
    // The unfiltered list serves only until the first pass of rebuildSectionsWithDependencies.
    return m_visibilityComputed ? m_filteredPageSections : m_pageSections;
}

QVariantMap STWJSONListViewController::dictionaryForSectionAtIndex(int section) const
{
    const QVariantList& sections = pageSections();
    // An index out of range gives an empty map, which the callers read as a section without
    // header, footer or rows.
    return section >= 0 && section < sections.size() ? sections[section].toMap() : QVariantMap();
}

// Takes a table position, not a page position, because it reads the filtered sections. Out of
// range gives an empty map, which is drawn as an unknown row and does nothing when tapped.
QVariantMap STWJSONListViewController::dictionaryForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const QVariantList rows = dictionaryForSectionAtIndex(indexPath.section).value(kRowList).toList();
    return indexPath.row >= 0 && indexPath.row < rows.size() ? rows[indexPath.row].toMap() : QVariantMap();
}

// The table.

void STWJSONListViewController::viewDidLoad()
{
    STWVariableHeightTableViewController::viewDidLoad();
    std::weak_ptr<STWJSONListViewController> weak = sharedAs<STWJSONListViewController>();
    m_pickerBackgroundTap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock())
            self->hidePicker();
    });
    // Enabled only while the picker is open; otherwise it would compete with the rows for ordinary
    // taps.
    m_pickerBackgroundTap->setEnabled(false);
    // As the delegate, the screen can refuse touches for this recognizer in shouldReceiveTouch.
    m_pickerBackgroundTap->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(sharedAs<STWJSONListViewController>()));
    view()->addGestureRecognizer(m_pickerBackgroundTap);
}

void STWJSONListViewController::viewWillAppear(bool animated)
{
    STWVariableHeightTableViewController::viewWillAppear(animated);
    auto table = tableView();
    if (table) {
        auto background = std::make_shared<ui::View>(table->bounds());
        table->setBackgroundView(background);
    }
    if (auto toolbar = topToolbar()) {
        // Hidden while its items and title are replaced, then shown again, both without animation.
        setTopToolbarHidden(true, false);
        toolbar->setHasRainbowBar(!isPadDevice());
        toolbar->setItems({backButtonItem()}, false);
        toolbar->setTitle(title());
        setTopToolbarHidden(false, false);
    }
    // On the way back from another screen the opened row is still selected. It is marked again
    // without scrolling, and viewDidAppear clears the mark once the screen is in place.
    if (table)
        if (auto selected = table->indexPathForSelectedRow())
            table->selectRowAtIndexPath(*selected, false, ui::TableViewScrollPosition::None);
    updateStyle();
}

void STWJSONListViewController::viewDidAppear(bool animated)
{
    STWVariableHeightTableViewController::viewDidAppear(animated);
    deselectRow();
}

void STWJSONListViewController::deselectRow()
{
    if (auto table = tableView())
        if (auto selected = table->indexPathForSelectedRow())
            table->deselectRowAtIndexPath(*selected, false);
}

QString STWJSONListViewController::cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath)
{
    const QString type = stringValue(dictionaryForItemAtIndexPath(indexPath).value(kRowType));
    if (type == QLatin1String("switch") || settingsListCellTypes().contains(type))
        return type;
    return kSettingsUnknownRowIdentifier;
}

void STWJSONListViewController::configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath)
{
    auto* row = dynamic_cast<STWJSONListCell*>(&cell);
    if (!row)
        return;
    // Set before the row, because setRowDictionary is virtual and an override may need the screen
    // while it fills the cell.
    row->setJSONListView(sharedAs<STWJSONListViewController>());
    row->setRowDictionary(dictionaryForItemAtIndexPath(indexPath));
    if (auto background = row->cellBackgroundView()) {
        // The only row of a section is both first and last. Since hidden rows are not counted,
        // these flags follow what is visible at the time the cell is configured.
        background->setFirst(indexPath.row == 0);
        background->setLast(indexPath.row + 1 == numberOfRowsInSection(nullptr, indexPath.section));
    }
}

int STWJSONListViewController::numberOfSectionsInTableView(ui::TableView*)
{
    return int(pageSections().size());
}

int STWJSONListViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    return int(dictionaryForSectionAtIndex(section).value(kRowList).toList().size());
}

std::optional<QString> STWJSONListViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    const QString header = stringValue(dictionaryForSectionAtIndex(section).value(QStringLiteral("header")));
    if (header.isEmpty())
        return std::nullopt;
    return header;
}

std::optional<double> STWJSONListViewController::heightForHeaderInSection(ui::TableView* table, int section)
{
    return titleForHeaderInSection(table, section) ? kHeaderHeight : 10.0;
}

ui::AttributedString STWJSONListViewController::footerText(const QString& footer)
{
    // Expanded before the tags are looked for, so the offsets below are taken from the final text.
    QString text = expandTemplate(footer, {{QStringLiteral("appVersion"), appShortVersion()}});
    const ui::Font regular = ProximaNova::proximaNovaFontWithSize(14);
    const ui::Font semibold = ProximaNova::proximaNovaSemiboldFontWithSize(14);
    // The content may not contain another "<", so a strong element with a tag inside is not
    // matched and stays in the text as written.
    static const QRegularExpression strong(QStringLiteral("<strong>([^<]*)</strong>"));
    std::vector<ui::TextRun> bold;
    QString plain;
    int last = 0;
    // Copies the text without the strong tags and notes where the bold parts land. For "Version
    // <strong>5</strong> beta", plain is "Version " at the match, the run starts at 8 with length
    // 1, and last becomes 26, just after the closing tag.
    for (auto it = strong.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        plain += text.mid(last, m.capturedStart() - last);
        ui::TextRun run;
        // Measured in plain, not in text, because the removed tags shift everything after them.
        run.start = int(plain.size());
        run.length = int(m.capturedLength(1));
        run.font = semibold;
        bold.push_back(run);
        plain += m.captured(1);
        last = int(m.capturedEnd());
    }
    // The rest after the last match, or the whole text when nothing is bold.
    plain += text.mid(last);
    ui::AttributedString attributed;
    attributed.append(plain, regular, MGNColor::gray(100));
    // Added after the text, since the runs are offsets into it.
    for (const ui::TextRun& run : bold)
        attributed.addRun(run);
    attributed.setAlignment(ui::TextAlignment::Center);
    return attributed;
}

ui::ViewPtr STWJSONListViewController::footerViewForText(const QString& text)
{
    // Created directly rather than taken from the table's reuse queue, because it serves as a
    // section footer and not as a row.
    auto cell = STWTableViewCell::create<SettingsFooterCell>(QStringLiteral("LabelCell"));
    cell->setText(footerText(text));
    cell->setShadowColor(ui::Color::whiteColor());
    ui::EdgeInsets insets = cell->textInsets();
    insets.top = 10;
    // At least 10 at the sides: an inset of 6 becomes 10 and one of 15 stays. The top inset is set
    // to 10 whatever it was.
    insets.left = std::max(insets.left, 10.0);
    insets.right = std::max(insets.right, 10.0);
    cell->setTextInsets(insets);
    return cell;
}

ui::ViewPtr STWJSONListViewController::viewForFooterInSection(ui::TableView* table, int section)
{
    QString footer = stringValue(dictionaryForSectionAtIndex(section).value(QStringLiteral("footer")));
    // A load error takes the place of any footer in the first section.
    if (section == 0 && !m_loadError.isEmpty())
        footer = m_loadError;
    if (footer.isEmpty())
        return nullptr;
    auto view = footerViewForText(footer);
    // The table's width is set before the cell is measured, so that the text wraps as it will on
    // screen. The height of 44 is only a starting value.
    const double width = table ? table->bounds().size.width : view->bounds().size.width;
    view->setFrame(ui::Rect(0, 0, width, 44));
    // Holds the latest view of each section; a later call for the same section replaces it.
    m_footerViews[section] = view;
    return view;
}

std::optional<double> STWJSONListViewController::heightForFooterInSection(ui::TableView* table, int section)
{
    // Builds a footer just as the table would get it and measures that. A label height of 31.2
    // gives 32 + 10 = 42, and a section without a footer gets a gap of 10.
    auto view = viewForFooterInSection(table, section);
    auto* label = dynamic_cast<STWLabelTableViewCell*>(view.get());
    if (!label)
        return 10.0;
    return std::ceil(label->rowHeight()) + 10;
}

bool STWJSONListViewController::shouldHighlightRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    // The touch that closes the picker selects nothing (a touch the row may not highlight does not select it).
    if (m_pickerView) {
        // Clears m_pickerView at once, so the next touch on a row works normally even while the
        // picker is still sliding out.
        hidePicker();
        return false;
    }
    return true;
}

// Chooses what to do by the row's type; a type without a branch does nothing. Rows that open a
// screen on top stay selected until viewDidAppear runs on return.
void STWJSONListViewController::didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& indexPath)
{
    const QVariantMap row = dictionaryForItemAtIndexPath(indexPath);
    const QString type = stringValue(row.value(kRowType));
    const QString label = stringValue(row.value(QStringLiteral("label")));
    if (type == QLatin1String("url") || type == QLatin1String("externalurl") || type == QLatin1String("accounturl")) {
        const QString url = expandTemplateWithDefaults(stringValue(row.value(QStringLiteral("url"))));
        const QVariantMap info{{QStringLiteral("type"), QStringLiteral("navigation")}, {QStringLiteral("urlType"), type}};
        // Deselected right away instead of waiting for viewDidAppear.
        if (type == QLatin1String("externalurl") && table)
            table->deselectRowAtIndexPath(indexPath, false);
        openRouterPage(url, {}, info, info);
    } else if (type == QLatin1String("email")) {
        const QVariantMap options{{QStringLiteral("to"), row.value(QStringLiteral("address"))},
                                  {QStringLiteral("subject"), row.value(QStringLiteral("subject"))},
                                  {QStringLiteral("includeSupportData"), row.value(QStringLiteral("includeSupportData"))}};
        openRouterPage(QStringLiteral("email"), options, {}, {{QStringLiteral("type"), QStringLiteral("modal")}});
    } else if (type == QLatin1String("page") || type == QLatin1String("jsonpage")) {
        // Only text is accepted as a transition; a missing value or one of another type means
        // "navigation". "modal" makes showViewController present the page instead of pushing it.
        const QVariant transition = row.value(QStringLiteral("transition"));
        const QString kind = webapp::isString(transition) ? transition.toString() : QStringLiteral("navigation");
        const QVariantMap info{{QStringLiteral("type"), kind}};
        // A page row opens the page it names. A jsonpage row goes through options-mobile.html and
        // hands over its page and label as "page" and "title", the two options setPageOptions
        // reads.
        if (type == QLatin1String("page"))
            openRouterPage(stringValue(row.value(QStringLiteral("page"))), {}, info, info);
        else
            openRouterPage(QStringLiteral("options-mobile.html"),
                           {{QStringLiteral("page"), row.value(QStringLiteral("page"))}, {QStringLiteral("title"), label}},
                           info, info);
    } else if (type == QLatin1String("walkthrough")) {
        // The walkthrough's title falls back to the row's label when the row gives none.
        const QString pageTitle = stringValue(row.value(QStringLiteral("pageTitle")));
        const QVariantMap options{{QStringLiteral("step"), row.value(QStringLiteral("step"))},
                                  {QStringLiteral("singlePage"), true},
                                  {QStringLiteral("title"), pageTitle.isEmpty() ? label : pageTitle}};
        const QVariantMap info{{QStringLiteral("type"), QStringLiteral("navigation")}};
        openRouterPage(QStringLiteral("walkthrough-%1.html").arg(stringValue(row.value(QStringLiteral("walkthrough")))),
                       options, info, info);
    } else if (type == QLatin1String("action")) {
        // The whole row goes along, so an operation can read further values from it.
        performAction(QStringLiteral("action_") + stringValue(row.value(QStringLiteral("callback"))), row);
    } else if (type == QLatin1String("select")) {
        // The row stays selected while the picker is open; hidePicker deselects it.
        showPicker(row);
    } else if (type == QLatin1String("switch")) {
        // A tap anywhere on the row works the switch. The change goes through the cell on screen,
        // so without one nothing is toggled.
        if (table)
            if (auto cell = std::dynamic_pointer_cast<STWJSONSwitchCell>(table->cellForRowAtIndexPath(indexPath)))
                cell->toggle();
        if (table)
            table->deselectRowAtIndexPath(indexPath, true);
    }
}

void STWJSONListViewController::openRouterPage(const QString& name, const QVariantMap& options,
                                               const QVariantMap& routerInfo, const QVariantMap& presentInfo)
{
    if (name.isEmpty())
        return;
    // A name that leads to no screen is ignored and the settings stay as they are.
    auto screen = webapp::viewControllerNamed(name, options, routerInfo);
    if (screen)
        showViewController(screen, presentInfo);
}

void STWJSONListViewController::showViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                   const QVariantMap& transitionInfo)
{
    if (!controller)
        return;
    if (auto* titled = dynamic_cast<MGNAppController*>(controller.get()))
        titled->setParentTitle(title());
    else if (auto* settingsScreen = dynamic_cast<STWJSONListViewController*>(controller.get()))
        (void)settingsScreen; // its back item is titled from the stack
    auto nav = navigationController();
    if (stringValue(transitionInfo.value(QStringLiteral("type"))) == QLatin1String("modal")) {
        std::shared_ptr<ui::ViewController> presented = controller;
        // A plain screen is wrapped in a navigation controller of its own, so that it can push
        // further screens while it is modal. One that already is a navigation controller is
        // presented as it is.
        if (!std::dynamic_pointer_cast<ui::NavigationController>(controller)) {
            auto wrapper = std::make_shared<MGNNavigationController>();
            wrapper->setNavigationBarHidden(true, false);
            wrapper->pushViewController(controller, false);
            presented = wrapper;
        }
        // Presented from the navigation controller when there is one, otherwise from this screen.
        ui::ViewController& presenter = nav ? static_cast<ui::ViewController&>(*nav) : *this;
        presenter.presentViewController(presented, true);
        return;
    }
    if (nav)
        nav->pushViewController(controller, true);
}

// Setting changes.

void STWJSONListViewController::optionChangedToValue(const QVariant& value, const QString& key)
{
    // A row without a prefKey has no setting to change.
    if (key.isEmpty())
        return;
    const auto field = m_fieldsByKey.find(key);
    // Only the presence of confirmBeforeChange counts; its value is not read.
    const bool confirm = field != m_fieldsByKey.end() && field->second.contains(QStringLiteral("confirmBeforeChange"));
    if (!confirm) {
        applyOptionChange(key, value);
        return;
    }
    std::weak_ptr<STWJSONListViewController> weak = sharedAs<STWJSONListViewController>();
    // The answer can arrive after the user has left, so the screen is held weakly and the key and
    // value are copied. If the screen is gone, nothing is applied here.
    confirmOptionChangeForKey(key, value, [weak, key, value](bool accepted) {
        auto self = weak.lock();
        if (!self)
            return;
        if (accepted)
            self->applyOptionChange(key, value);
        else
            self->reloadRowsForKey(key); // a switch goes back to the stored value
    });
}

// Calls the handler with true to accept the change and false to refuse it. Keys that are neither a
// server notification nor wantsPushNotifications are accepted at once, before this method returns.
void STWJSONListViewController::confirmOptionChangeForKey(const QString& key, const QVariant& value,
                                                          std::function<void(bool)> handler)
{
    if (settings::isServerNotificationKey(key))
        settings::saveNotificationSetting(key, value, std::move(handler));
    else if (key == QLatin1String("wantsPushNotifications"))
        settings::confirmPushNotifications(boolValue(value), std::move(handler));
    else
        handler(true);
}

// Stores the value where its key belongs and then updates whatever depends on it. The steps after
// storing run for every key, including those that were not stored.
void STWJSONListViewController::applyOptionChange(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("password")) {
        // never stored
    } else if (key == QLatin1String("username")) {
        if (value.isValid() && !isNullValue(value))
            STWUser::loggedInUser()->setUsername(stringValue(value));
    } else if (key == QLatin1String("accessToken")) {
        // The token is set only by the sign-in screens (into the keychain), never from a settings row.
        qCWarning(lcApp) << "A settings row cannot set the access token";
    } else if (value.isValid() && !isNullValue(value)) {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(value, key);
        // settingsKeys lists the keys that were set through settings rows. The check keeps a key
        // from being added a second time.
        QVariantList keys = defaults.arrayForKey(QStringLiteral("settingsKeys"));
        if (!keys.contains(key)) {
            keys.append(key);
            defaults.setObject(keys, QStringLiteral("settingsKeys"));
        }
        defaults.synchronize();
    }
    // Announced only after the value is stored, so that those who react read the new style. Native
    // screens get the notification, web pages the message with 1 for dark and 0 for light.
    if (key == QLatin1String("textStyle")) {
        NotificationCenter::defaultCenter().post(MGNAppStyleChangedNotification);
        postWebNotification(QStringLiteral("appStyleChanged"), QString(),
                            QVariantMap{{QStringLiteral("style"), isDarkTextStyle() ? 1 : 0}});
    }
    if (key == QLatin1String("queueSort"))
        sortChanged({});
    // A select row shows the title of its stored option and has to be drawn again to show the new
    // one.
    const auto field = m_fieldsByKey.find(key);
    if (field != m_fieldsByKey.end() && stringValue(field->second.value(kRowType)) == QLatin1String("select"))
        reloadRowsForKey(key);
    // Skipped for keys that no row depends on, which saves working out the visible rows again.
    if (m_dependencies.count(key))
        rebuildSectionsWithDependencies();
}

void STWJSONListViewController::reloadRowsForKey(const QString& key)
{
    const auto field = m_fieldsByKey.find(key);
    auto table = tableView();
    if (field == m_fieldsByKey.end() || !table)
        return;
    std::vector<ui::IndexPath> rows;
    // m_fieldsByKey does not keep positions, so they are found by comparing whole rows. Identical
    // rows are all reloaded, and hidden ones are skipped because they have no table position.
    for (const auto& [position, row] : m_fieldsByID)
        if (row == field->second)
            if (auto at = tablePositionForPagePosition(position))
                rows.push_back(*at);
    if (!rows.empty())
        table->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Automatic);
}

// The option picker.

void STWJSONListViewController::showPicker(const QVariantMap& row)
{
    // A picker still open is taken away without animation, so that only one is shown at a time.
    if (m_pickerView) {
        m_pickerView->removeFromSuperview();
        m_pickerView.reset();
    }
    const ui::Rect bounds = view()->bounds();
    // Starts just below the bottom edge and slides up by its own height: in a view 568 high it
    // moves from y 568 to 388.
    auto picker = std::make_shared<ui::PickerView>(ui::Rect(0, bounds.size.height, bounds.size.width, kSettingsPickerHeight));
    picker->setShowsSelectionIndicator(true);
    m_pickerDelegate = std::make_shared<MGNPickerViewDelegateDataSource>();
    const QVariantMap options = row.value(QStringLiteral("options")).toMap();
    // The map is sorted by key, so the options appear in the text order of their keys, with "10"
    // before "2", and not in the order of the page file.
    for (auto it = options.begin(); it != options.end(); ++it)
        m_pickerDelegate->addTitle(stringValue(it.value()), it.key());
    const QString prefKey = stringValue(row.value(kRowPrefKey));
    std::weak_ptr<STWJSONListViewController> weak = sharedAs<STWJSONListViewController>();
    // Every choice goes through optionChangedToValue at once, and the picker stays open until
    // hidePicker is called.
    m_pickerDelegate->setCallback([weak, prefKey](ui::PickerView*, const QVariant& key) {
        if (auto self = weak.lock())
            self->optionChangedToValue(key, prefKey);
    });
    picker->setDataSource(m_pickerDelegate);
    picker->setDelegate(m_pickerDelegate);
    picker->reloadAllComponents();
    const QVariant stored = getDefault(prefKey);
    // Option keys are text, so a stored number is turned into text before the lookup. A value that
    // matches no option leaves the picker's own starting row.
    if (stored.isValid() && (webapp::isString(stored) || settingsIsNumber(stored)))
        if (auto at = m_pickerDelegate->indexPathForKey(stringValue(stored)))
            picker->selectRow(at->row, 0, false);
    view()->addSubview(picker);
    m_pickerView = picker;
    ui::View::animate(0.3, [picker] {
        ui::Rect frame = picker->frame();
        frame.origin.y -= kSettingsPickerHeight;
        picker->setFrame(frame);
    });
    m_pickerBackgroundTap->setEnabled(true);
}

void STWJSONListViewController::hidePicker()
{
    // The member is cleared before the animation starts, so the touch checks already count the
    // picker as closed. Without an open picker the call only deselects the row and disables the
    // background tap.
    auto picker = m_pickerView;
    m_pickerView.reset();
    if (picker) {
        ui::View::animate(0.3, [picker] {
            ui::Rect frame = picker->frame();
            frame.origin.y += kSettingsPickerHeight;
            picker->setFrame(frame);
        });
        std::weak_ptr<ui::PickerView> weakPicker = picker;
        // Keeps the delegate alive until the picker is removed, even if showPicker puts a new one
        // into m_pickerDelegate in the meantime.
        auto keepRows = m_pickerDelegate;
        // Waits slightly longer than the 0.3 seconds of the animation, so the picker is out of
        // sight before it is removed.
        performAfter(0.35, [weakPicker, keepRows] {
            if (auto p = weakPicker.lock())
                p->removeFromSuperview();
        });
    }
    deselectRow();
    m_pickerBackgroundTap->setEnabled(false);
}

bool STWJSONListViewController::shouldReceiveTouch(ui::GestureRecognizer*, const ui::Touch& touch)
{
    // Touches on the picker are left to it; otherwise using the picker would close it. Its frame
    // is in the coordinates of the screen's view, so the touch is read in those.
    if (m_pickerView && m_pickerView->frame().contains(touch.locationInView(view().get())))
        return false;
    // Leaves the toolbar's buttons working while the picker is open. Here the bounds are compared,
    // so the touch is read in the toolbar's own coordinates.
    if (auto toolbar = topToolbar())
        if (!toolbar->isHidden() && toolbar->bounds().contains(touch.locationInView(toolbar.get())))
            return false;
    return true;
}

// Row operations.

void STWJSONListViewController::askBeforeRunning(const QString& message, const QString& actionTitle,
                                                 std::function<void()> action)
{
    auto alert = std::make_shared<ui::AlertView>(QStringLiteral("Are you sure?"), message, nullptr,
                                                 QStringLiteral("Cancel"), QStringList{actionTitle});
    std::weak_ptr<STWJSONListViewController> weak = sharedAs<STWJSONListViewController>();
    // The row is deselected whichever button was pressed. The action does not need the screen and
    // still runs if the screen has gone by then.
    mgn::setCallback(*alert, [weak, action](ui::AlertView& shown, int index) {
        if (auto self = weak.lock())
            self->deselectRow();
        if (index != shown.cancelButtonIndex())
            action();
    });
    alert->show();
}

void STWJSONListViewController::tryLogout(const QVariantMap&)
{
    // Nothing is logged out or deleted until the alert's second button is pressed.
    askBeforeRunning(QStringLiteral("You will be logged out of your account and any files that have been saved for "
                                    "offline viewing will be deleted."),
                     QStringLiteral("Log Out"), [] { appDelegate()->logout(); });
}

void STWJSONListViewController::tryClearOffline(const QVariantMap&)
{
    askBeforeRunning(QStringLiteral("This will delete any files that have been saved for offline viewing."),
                     QStringLiteral("Delete"), [] { AssetManager::clearOfflineFiles(); });
}

void STWJSONListViewController::tryLogoutOfShareServices(const QVariantMap&)
{
    askBeforeRunning(QStringLiteral("This will log out of all sharing services."), QStringLiteral("Log Out"), [] {
        // Looked up when the button is pressed, not when the alert opens, so a function set in
        // between is used.
        if (settingsShareServicesLogout())
            settingsShareServicesLogout()();
        else
            qCWarning(lcApp) << "No sharing services are installed to log out of";
    });
}

void STWJSONListViewController::sortChanged(const QVariantMap&)
{
    // Runs both as a row operation and from applyOptionChange when queueSort changes; the row
    // argument is not used.
    postWebNotification(QStringLiteral("sortChanged"), QStringLiteral("queue"));
}

void STWJSONListViewController::downloadSettingChanged(const QVariantMap&)
{
    // Cancels everything in the queue, whichever download setting was changed, and does not start
    // it again. There may be no main queue, and then nothing happens.
    if (OfflineQueue* queue = OfflineQueue::mainQueue())
        queue->cancelAllOperations();
}
