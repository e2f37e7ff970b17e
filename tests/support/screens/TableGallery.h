#pragma once
// Table screens for the screens' tests, the screens demo and its references: a plain table of base cells in
// titled sections, a grouped variable-height table of label cells, and a plain table with the pull-to-refresh
// header; the device and theme set-up, and rendering a screen offscreen. (TableScreenTest.h adds the tests'
// fixture.)
#include "data/services/DeviceServices.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "screens/ColorAdditions.h"
#include "screens/PullToRefreshView.h"
#include "screens/STWLabelTableViewCell.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWTableViewController.h"
#include "screens/STWVariableHeightTableViewController.h"
#include "screens/Styles.h"
#include "support/screens/ToolbarGallery.h"

#include <QImage>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <set>

namespace tables {

// The themes and their names are the toolbar gallery's.
using gallery::Theme;
using gallery::themeName;

// Phone 320 x 480 at scale 2, or tablet 768 x 1024 at scale 1, with the theme set (no notification).
inline void useDevice(bool tablet, Theme theme)
{
    ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, tablet ? 1 : 2);
    auto device = std::make_shared<HeadlessDevice>();
    device->setPad(tablet);
    device->setScreenScale(tablet ? 1 : 2);
    DeviceServices::setShared(device);
    UserDefaults::standardUserDefaults().setObject(int(theme), QStringLiteral("textStyle"));
    STWStyles::evictSharedStyles();
}

inline QStringList sampleTexts()
{
    return {QStringLiteral("Saved on the train"),
            QStringLiteral("A long read about small screens and the people who design for them, kept for a "
                           "quiet evening."),
            QStringLiteral("Recipes"),
            QStringLiteral("Notes from a conference on typography: measure, rhythm, and why line length matters "
                           "more than the typeface itself when text is read on a phone held at arm's length."),
            QStringLiteral("Weekend walks"),
            QStringLiteral("How tides work, explained with two buckets and a rope."),
            QStringLiteral("Travel checklist"),
            QStringLiteral("The history of the paperback")};
}

// A plain table of base cells in two titled sections.
class PlainTable : public STWTableViewController {
public:
    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override { return section == 0 ? 3 : 5; }
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override
    {
        return section == 0 ? QStringLiteral("Recently saved") : QStringLiteral("Older");
    }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return kHeaderHeight; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        auto cell = STWTableViewCell::create<STWTableViewCell>(QStringLiteral("plain"));
        const QStringList texts = sampleTexts();
        cell->textLabel()->setText(texts[(path.section * 3 + path.row) % texts.size()]);
        return cell;
    }
};

// A grouped variable-height table of label cells (with grouped backgrounds) in titled sections.
class GroupedLabelTable : public STWVariableHeightTableViewController {
public:
    explicit GroupedLabelTable(QStringList texts = sampleTexts(), int sections = 2)
        : m_texts(std::move(texts)), m_sections(sections)
    {
    }
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewDidLoad() override
    {
        registerClass<STWLabelTableViewCell>(QStringLiteral("label"));
        STWVariableHeightTableViewController::viewDidLoad();
    }
    int numberOfSectionsInTableView(ui::TableView*) override { return m_sections; }
    int numberOfRowsInSection(ui::TableView*, int section) override
    {
        const int per = int(m_texts.size()) / m_sections;
        return section + 1 == m_sections ? int(m_texts.size()) - per * section : per;
    }
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override
    {
        if (m_sections > 2)
            return std::nullopt;
        return section == 0 ? QStringLiteral("Reading list") : QStringLiteral("Archive");
    }
    std::optional<double> heightForHeaderInSection(ui::TableView* table, int section) override
    {
        return titleForHeaderInSection(table, section) ? kHeaderHeight : 10.0;
    }
    QString cellIdentifierForRowAtIndexPath(const ui::IndexPath&) override { return QStringLiteral("label"); }
    void didCreateCell(ui::TableViewCell& cell) override
    {
        ++created;
        auto* label = dynamic_cast<STWLabelTableViewCell*>(&cell);
        if (!label)
            return;
        label->setBackgroundView(STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(cell.bounds()));
        label->setShowsBackground(true);
        label->updateStyle(); // the grouped background takes the cell's colour
        label->setTextInsets(ui::EdgeInsets(11, 12, 11, 12));
    }
    void configureCell(ui::TableViewCell& cell, const ui::IndexPath& path) override
    {
        ++configured;
        if (auto* label = dynamic_cast<STWLabelTableViewCell*>(&cell))
            label->setText(textAt(path));
    }
    QString textAt(const ui::IndexPath& path) const
    {
        int index = path.row;
        for (int s = 0; s < path.section; ++s)
            index += int(m_texts.size()) / m_sections;
        return m_texts.value(index);
    }
    QStringList& texts() { return m_texts; }
    int created = 0, configured = 0;

private:
    QStringList m_texts;
    int m_sections;
};

// A plain table with the pull-to-refresh header above its content (the base makes it and passes the table's
// scrolling on to it); the screen counts the begin and cancel hooks.
class RefreshTable : public PlainTable {
public:
    void viewDidLoad() override
    {
        PlainTable::viewDidLoad();
        header = addPullToRefreshView();
    }
    QString pullToRefreshLabelForScrollState(int state) override
    {
        return state == 0 ? QStringLiteral("Pull down to sync") : state == 1 ? QStringLiteral("Release to sync")
                                                                              : QStringLiteral("Syncing...");
    }
    bool pullToRefreshDidBeginRefreshing(PullToRefreshView&) override
    {
        ++begun;
        return agrees;
    }
    void pullToRefreshDidCancelRefreshing(PullToRefreshView&) override { ++cancelled; }
    std::shared_ptr<PullToRefreshView> header;
    int begun = 0, cancelled = 0;
    bool agrees = true;
};

// A window covering the screen with the controller as its root.
inline std::shared_ptr<ui::Window> show(const std::shared_ptr<ui::ViewController>& controller)
{
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    ui::View::runLayoutPass();
    return window;
}

inline QImage snapshot()
{
    ui::View::runLayoutPass();
    return ui::Screen::main().snapshot();
}

} // namespace tables
