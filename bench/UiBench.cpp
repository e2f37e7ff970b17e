// The UI kit's drawing speed: a hierarchy of 1,000 views (backgrounds, rounded borders, labels) laid out and
// drawn offscreen into the screen's snapshot, and a 1,000-row table scrolled from top to bottom; frames per
// second are reported as items per second.
#include "BenchMain.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace ui;

namespace {

// A grid of 100 cells of ten views each: a card with a rounded border, a coloured stripe, a label, and
// small badge views.
class Cell : public View {
public:
    explicit Cell(const Rect& frame) : View(frame)
    {
        setBackgroundColor(Color::whiteColor());
        layer().setCornerRadius(4);
        layer().setBorderWidth(1);
        layer().setBorderColor(Color::lightGray());
        stripe = std::make_shared<View>();
        stripe->setBackgroundColor(Color::rgb255(0, 122, 255));
        addSubview(stripe);
        label = std::make_shared<Label>();
        label->setText(QStringLiteral("Saved article title"));
        label->setFont(Font(QStringLiteral("ProximaNova-Regular"), 9));
        addSubview(label);
        for (int i = 0; i < 7; ++i) {
            auto badge = std::make_shared<View>();
            badge->setBackgroundColor(Color::white(0.2 + 0.1 * i));
            badges.push_back(badge);
            addSubview(badge);
        }
    }
    void layoutSubviews() override
    {
        Rect b = bounds();
        stripe->setFrame(Rect(0, 0, 3, b.height()));
        label->setFrame(Rect(5, 2, b.width() - 7, b.height() / 2));
        double w = (b.width() - 5) / 7;
        for (size_t i = 0; i < badges.size(); ++i)
            badges[i]->setFrame(Rect(5 + w * double(i), b.height() / 2 + 2, w - 1, b.height() / 2 - 4));
    }
    std::shared_ptr<View> stripe;
    std::shared_ptr<Label> label;
    std::vector<std::shared_ptr<View>> badges;
};

std::shared_ptr<Window> buildScreen(std::vector<std::shared_ptr<Cell>>& cells)
{
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white(0.9));
    Rect b = window->bounds();
    double w = b.width() / 10, h = b.height() / 10;
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 10; ++col) {
            auto cell = std::make_shared<Cell>(Rect(col * w + 1, row * h + 1, w - 2, h - 2));
            cells.push_back(cell);
            window->addSubview(cell);
        }
    window->makeKeyAndVisible();
    return window;
}

// Layout and drawing of a whole frame, with every cell laid out again (as after a rotation).
void BM_LayoutAndDraw1000Views(benchmark::State& state)
{
    std::vector<std::shared_ptr<Cell>> cells;
    auto window = buildScreen(cells);
    for (auto _ : state) {
        for (auto& c : cells)
            c->setNeedsLayout();
        QImage frame = Screen::main().snapshot();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations()); // items per second = frames per second
    window->setHidden(true);
}
BENCHMARK(BM_LayoutAndDraw1000Views)->Unit(benchmark::kMillisecond);

// Drawing alone, nothing to lay out.
void BM_Draw1000Views(benchmark::State& state)
{
    std::vector<std::shared_ptr<Cell>> cells;
    auto window = buildScreen(cells);
    Screen::main().snapshot();
    for (auto _ : state) {
        QImage frame = Screen::main().snapshot();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations());
    window->setHidden(true);
}
BENCHMARK(BM_Draw1000Views)->Unit(benchmark::kMillisecond);

// A table of 1,000 subtitle rows with accessories, as the list screens show them.
class ThousandRows : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfRowsInSection(TableView*, int) override { return 1000; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* table, const IndexPath& p) override
    {
        auto cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell)
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, QStringLiteral("row"));
        cell->textLabel()->setText(QStringLiteral("Saved article %1").arg(p.row));
        cell->detailTextLabel()->setText(QStringLiteral("example.com - %1 min").arg(p.row % 17 + 1));
        cell->setAccessoryType(p.row % 3 ? TableViewCellAccessoryType::DisclosureIndicator
                                         : TableViewCellAccessoryType::Checkmark);
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(TableView*, const IndexPath& p) override
    {
        return p.row % 5 ? 56.0 : 72.0;
    }
};

// One frame per iteration: the table moves on by 60 points (a brisk scroll), lays out the rows that came into
// view (cells from the reuse queue) and the screen is drawn; at the bottom it starts again from the top.
void BM_ScrollTable1000Rows(benchmark::State& state)
{
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::whiteColor());
    auto rows = std::make_shared<ThousandRows>();
    auto table = std::make_shared<TableView>(window->bounds());
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    Screen::main().snapshot();
    const double bottom = table->maximumContentOffset().y;
    double y = 0;
    int passes = 0;
    for (auto _ : state) {
        y += 60;
        if (y > bottom) {
            y = 0;
            ++passes;
        }
        table->setContentOffset(Point(0, y));
        QImage frame = Screen::main().snapshot();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations()); // items per second = frames per second
    state.counters["passes"] = passes;
    window->setHidden(true);
}
BENCHMARK(BM_ScrollTable1000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, [] {
        Device::configure(QCoreApplication::arguments());
        return true;
    });
}
