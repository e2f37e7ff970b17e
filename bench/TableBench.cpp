// Scrolling a table of 1,000 rows from top to bottom, one frame per 24-point step (layout and a full screen
// drawing per frame), in frames per second: a grouped variable-height table of label cells (a fresh cell for
// every row that comes into view, heights measured per row) against the floor, the kit's plain table of the
// same rows with reused cells of the default height. Compare the two rates.
#include "BenchMain.h"

#include "data/services/DeviceServices.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "screens/STWLabelTableViewCell.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWVariableHeightTableViewController.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 1000;

// Numbers shown start at 1 and the texts repeat every five rows: row 7 gives 7 % 5 = 2, so "8.
// Recipes". The mix of short and long texts gives the variable-height table differing heights to
// measure.
QString rowText(int row)
{
    static const char* texts[] = {"Saved on the train",
                                  "A long read about small screens and the people who design for them, kept for a "
                                  "quiet evening.",
                                  "Recipes",
                                  "Notes from a conference on typography: measure, rhythm, and why line length "
                                  "matters more than the typeface itself.",
                                  "How tides work, explained with two buckets and a rope."};
    return QStringLiteral("%1. %2").arg(row + 1).arg(QLatin1String(texts[row % 5]));
}

class VariableTable : public STWVariableHeightTableViewController {
public:
    ui::TableViewStyle tableViewStyle() const override { return ui::TableViewStyle::Grouped; }
    void viewDidLoad() override
    {
        // The static_casts below are unchecked and rely on "label" standing for this class, so
        // this string and the one in cellIdentifierForRowAtIndexPath must change together.
        registerClass<STWLabelTableViewCell>(QStringLiteral("label"));
        STWVariableHeightTableViewController::viewDidLoad();
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return kRows; }
    QString cellIdentifierForRowAtIndexPath(const ui::IndexPath&) override { return QStringLiteral("label"); }
    // Holds the styling that is the same for each row; the text that differs by row is set in
    // configureCell.
    void didCreateCell(ui::TableViewCell& cell) override
    {
        auto& label = static_cast<STWLabelTableViewCell&>(cell);
        label.setBackgroundView(STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>(cell.bounds()));
        label.setShowsBackground(true);
        label.updateStyle(); // the grouped background takes the cell's colour
        label.setTextInsets(ui::EdgeInsets(11, 12, 11, 12));
    }
    void configureCell(ui::TableViewCell& cell, const ui::IndexPath& path) override
    {
        static_cast<STWLabelTableViewCell&>(cell).setText(rowText(path.row));
    }
};

class PlainKitTable : public ui::TableViewController {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return kRows; }
    // The dequeue gives null while no cell is free, and a new one is then made under the same
    // identifier so that later rows can reuse it. The text is set on both paths, because a reused
    // cell still carries its former row's text.
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        auto cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, QStringLiteral("row"));
        cell->textLabel()->setText(rowText(path.row));
        return cell;
    }
};

// Scrolls the controller's table top to bottom once per iteration, drawing every frame; reports frames/s.
void scroll(benchmark::State& state, const std::shared_ptr<ui::ViewController>& controller,
            const std::function<std::shared_ptr<ui::TableView>()>& table)
{
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    ui::View::runLayoutPass();
    // The table is asked for only now, through a function, once the controller has been put in a
    // visible window and laid out.
    auto tableView = table();
    tableView->setShowsVerticalScrollIndicator(false);
    const double scale = ui::Screen::main().scale();
    const ui::Rect screen = ui::Screen::main().bounds();
    // The screen is measured in points and the image in pixels, so at scale 2 a width of 320
    // points needs 640 pixels. One image serves all frames, which keeps its allocation out of the
    // timing.
    QImage image(int(screen.width() * scale), int(screen.height() * scale), QImage::Format_ARGB32_Premultiplied);
    int64_t frames = 0;
    for (auto _ : state) {
        const double bottom = tableView->maximumContentOffset().y;
        // The last frame lands on the bottom only if that is a multiple of 24: a bottom of 100
        // gives offsets 0, 24, 48, 72 and 96, five frames.
        for (double y = 0; y <= bottom; y += 24) {
            tableView->setContentOffset(ui::Point(0, y));
            ui::View::runLayoutPass();
            // The painter lives for one frame, since an image takes only one active painter at a
            // time.
            QPainter painter(&image);
            painter.scale(scale, scale);
            ui::Screen::main().render(painter);
            ++frames;
        }
        // The return to the top is timed but not counted as a frame.
        tableView->setContentOffset(ui::Point(0, 0));
        ui::View::runLayoutPass();
    }
    // kIsRate divides the total by the measured time, while "frames" is the average for one pass:
    // 15 frames over 3 iterations report 5.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames"] = double(frames) / double(state.iterations());
    // The screen is shared by the whole process, so this window must not stay visible for the next
    // benchmark.
    window->setHidden(true);
}

void BM_ScrollGroupedVariableHeightLabelTable(benchmark::State& state)
{
    auto screen = MGNViewController::make<VariableTable>();
    scroll(state, screen, [screen] { return screen->tableView(); });
}
BENCHMARK(BM_ScrollGroupedVariableHeightLabelTable)->Unit(benchmark::kMillisecond);

void BM_ScrollPlainKitTable(benchmark::State& state)
{
    auto screen = std::make_shared<PlainKitTable>();
    scroll(state, screen, [screen] { return screen->tableView(); });
}
BENCHMARK(BM_ScrollPlainKitTable)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, [] {
        // The scale is given twice, here and to the headless device; keep the two equal.
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        auto device = std::make_shared<HeadlessDevice>();
        device->setScreenScale(2);
        DeviceServices::setShared(device);
        return true;
    });
}
