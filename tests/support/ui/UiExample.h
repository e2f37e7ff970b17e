/*
 * Builds one sample list screen from fixed data and turns it into an image. renderExample switches
 * the device and the animation setting, calls buildExampleScreen, takes a snapshot and then puts
 * the old settings back. The device must be configured before the build, because the bar and table
 * frames and the phone or tablet table style are worked out at that moment. The table gets its
 * rows from SavedPages, while ExampleScreen holds the window, the data and the alert and takes the
 * visible parts off the screen when it is destroyed.
 */
#pragma once
// The UI kit's example screens: a list screen with a top and a bottom toolbar, a table of saved pages
// (plain on phones, grouped on tablets; default, subtitle and value-1 cells with disclosure, checkmark and a
// switch as accessories) and an alert over it, rendered offscreen into an image. The example program writes
// them to PNG files; the reference-image test compares them with the stored references.
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QImage>

namespace uiexample {

// Answers the table from the fixed `sections` list: the section of an index path picks the outer
// entry and its row the inner one, so (1, 1) is "Recipes". Indices are used as they come and must
// lie within the counts returned here.
class SavedPages : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    struct Row {
        QString title, detail;
        ui::TableViewCellStyle style;
        ui::TableViewCellAccessoryType accessory;
        bool withSwitch;
    };
    std::vector<std::pair<QString, std::vector<Row>>> sections{
        {QStringLiteral("Today"),
         {{QStringLiteral("Reading offline"), {}, ui::TableViewCellStyle::Default, ui::TableViewCellAccessoryType::DisclosureIndicator, false},
          {QStringLiteral("A long article"), QStringLiteral("example.com - 12 min"), ui::TableViewCellStyle::Subtitle,
           ui::TableViewCellAccessoryType::Checkmark, false},
          {QStringLiteral("Downloads"), QStringLiteral("42"), ui::TableViewCellStyle::Value1, ui::TableViewCellAccessoryType::None, false}}},
        {QStringLiteral("Earlier"),
         {{QStringLiteral("Keep offline"), {}, ui::TableViewCellStyle::Default, ui::TableViewCellAccessoryType::None, true},
          {QStringLiteral("Recipes"), QStringLiteral("cooking.example - 4 min"), ui::TableViewCellStyle::Subtitle,
           ui::TableViewCellAccessoryType::DisclosureIndicator, false},
          {QStringLiteral("Travel notes"), QStringLiteral("3"), ui::TableViewCellStyle::Value1,
           ui::TableViewCellAccessoryType::DisclosureIndicator, false}}}};

    int numberOfSectionsInTableView(ui::TableView*) override { return int(sections.size()); }
    int numberOfRowsInSection(ui::TableView*, int s) override { return int(sections[size_t(s)].second.size()); }
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int s) override { return sections[size_t(s)].first; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& p) override
    {
        const Row& row = sections[size_t(p.section)].second[size_t(p.row)];
        // A cell gets its style when it is made, so the style's number serves as the reuse
        // identifier: a Subtitle row gets back a cell that was built as Subtitle.
        const QString id = QString::number(int(row.style));
        auto cell = table->dequeueReusableCellWithIdentifier(id);
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(row.style, id);
        cell->textLabel()->setText(row.title);
        // A cell may have no detail label, so the pointer is tested before the text is set.
        if (cell->detailTextLabel())
            cell->detailTextLabel()->setText(row.detail);
        cell->setAccessoryType(row.accessory);
        if (row.withSwitch) {
            auto sw = std::make_shared<ui::Switch>();
            sw->setOn(true);
            cell->setAccessoryView(sw);
        } else {
            // A reused cell keeps what its last row set, so the accessory view is cleared here;
            // otherwise the switch of "Keep offline" could turn up on "Reading offline", which
            // shares its Default style.
            cell->setAccessoryView(nullptr);
        }
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& p) override
    {
        // Subtitle rows are taller to fit their second line: "A long article" gets 56, "Downloads"
        // 44.
        return sections[size_t(p.section)].second[size_t(p.row)].style == ui::TableViewCellStyle::Subtitle ? 56.0 : 44.0;
    }
};

struct ExampleScreen {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<SavedPages> pages;
    std::shared_ptr<ui::AlertView> alert;
    // Clears the shared screen, so that a later snapshot, such as the tablet picture taken after
    // the phone one, does not show this alert or window. The alert is null when none was asked
    // for.
    ~ExampleScreen()
    {
        if (alert)
            alert->dismissWithClickedButtonIndex(0, false);
        if (window)
            window->setHidden(true);
    }
};

// Builds the example on the current device, with an alert when asked.
inline std::unique_ptr<ExampleScreen> buildExampleScreen(bool withAlert)
{
    using namespace ui;
    auto screen = std::make_unique<ExampleScreen>();
    const bool tablet = Device::current().isTablet();
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::whiteColor());
    const Rect app = Screen::main().applicationFrame();
    const Rect b = window->bounds();

    auto top = std::make_shared<Toolbar>(Rect(0, app.minY(), b.width(), 44));
    auto title = std::make_shared<Label>(Rect(0, 0, 160, 30));
    title->setText(QStringLiteral("Saved pages"));
    title->setFont(Font::boldSystemFont(17));
    title->setTextAlignment(TextAlignment::Center);
    top->setItems({std::make_shared<BarButtonItem>(QStringLiteral("Edit"), BarButtonItemStyle::Bordered),
                   BarButtonItem::flexibleSpace(), std::make_shared<BarButtonItem>(title), BarButtonItem::flexibleSpace(),
                   std::make_shared<BarButtonItem>(BarButtonSystemItem::Done)});
    auto bottom = std::make_shared<Toolbar>(Rect(0, b.height() - 44, b.width(), 44));
    bottom->setBarStyle(BarStyle::Black);
    bottom->setItems({std::make_shared<BarButtonItem>(QStringLiteral("Archive"), BarButtonItemStyle::Plain),
                      BarButtonItem::fixedSpace(-10), std::make_shared<BarButtonItem>(QStringLiteral("Tags"), BarButtonItemStyle::Plain),
                      BarButtonItem::flexibleSpace(),
                      std::make_shared<BarButtonItem>(QStringLiteral("Share"), BarButtonItemStyle::Bordered)});

    // The table fills the gap between the two bars. With a window 480 high and an application
    // frame starting at 20, the top bar ends at 64, the bottom one starts at 436 and the table is
    // 372 high.
    auto table = std::make_shared<TableView>(Rect(0, top->frame().maxY(), b.width(), bottom->frame().minY() - top->frame().maxY()),
                                             tablet ? TableViewStyle::Grouped : TableViewStyle::Plain);
    screen->pages = std::make_shared<SavedPages>();
    table->setDataSource(screen->pages);
    table->setDelegate(screen->pages);
    // Selects "Recipes", so the picture also covers a selected row. The data source is set first,
    // since the row comes from it.
    table->selectRowAtIndexPath(IndexPath(1, 1), false, TableViewScrollPosition::None);
    window->addSubview(table);
    // The bars are added after the table and so lie above it.
    window->addSubview(top);
    window->addSubview(bottom);
    window->makeKeyAndVisible();
    screen->window = window;
    if (withAlert) {
        screen->alert = std::make_shared<AlertView>(QStringLiteral("Saved"), QStringLiteral("The page is available offline."),
                                                    nullptr, QStringLiteral("OK"), QStringList{QStringLiteral("Open")});
        screen->alert->show();
    }
    return screen;
}

// The example as it shows on `kind` at scale 1, after its animations have ended.
inline QImage renderExample(ui::Device::Kind kind)
{
    using namespace ui;
    // Device and animation settings are shared by the whole process, so the old values are kept
    // here and restored at the end.
    const Device::Kind oldKind = Device::current().kind();
    const double oldScale = Device::current().scale();
    Device::configure(kind, 1);
    const bool immediate = Animations::completesImmediately();
    Animations::setCompletesImmediately(true);
    QImage image;
    {
        // The inner block ends the screen's life before the settings are restored, so the teardown
        // still runs on the device the screen was built for.
        auto screen = buildExampleScreen(true);
        QCoreApplication::processEvents(); // animation completions
        image = Screen::main().snapshot();
    }
    // Runs what the teardown may have queued while animations still complete immediately.
    QCoreApplication::processEvents();
    Animations::setCompletesImmediately(immediate);
    Device::configure(oldKind, oldScale);
    return image;
}

} // namespace uiexample
