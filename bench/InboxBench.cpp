// The inbox with 500 pending shares: from opening to its first drawn frame, and scrolling top to bottom one frame
// per 24-point step (layout and a full screen drawing per frame). Beside each, the floor measured in the same run:
// the same rows' texts measured and drawn as plain label rows in the kit's table. Compare each pair.
#include "BenchMain.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/services/DeviceServices.h"
#include "friends/STWItemLayout.h"
#include "friends/STWNotificationsViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sqlite/Database.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// The helpers below build a row's texts from its index alone. SeedInbox writes them to the
// database once, before any benchmark runs, and LabelRows calls them directly, so both screens
// show the same words. Opening and scrolling also go through the same open() and scroll() for
// both, which leaves the screens themselves as the difference within each pair.
constexpr int kShares = 500;

// The steps of 3 here and 4 in quote() mix four row shapes: row 0 has a quote only, row 1 a
// comment only, row 3 neither and row 4 both. Row heights therefore vary down the list.
QString comment(int i) { return i % 3 == 0 ? QString() : QStringLiteral("Worth your evening, number %1.").arg(i); }
QString quote(int i)
{
    return i % 4 == 0 ? QStringLiteral("The harbour master keeps two clocks: one for the town and one for the water. "
                                       "Only the second one matters to the boats, and it runs a little differently "
                                       "every day of the year, pulled along by the moon.")
                      : QString();
}
QString articleTitle(int i) { return QStringLiteral("Shared article %1 about tides, ferries and bells").arg(i); }
QString sender(int i) { return QStringLiteral("Friend %1").arg(i % 17); }

// The pending shares in the list database.
class SeedInbox : public DataOperation {
public:
    bool operation() override
    {
        auto db = this->db();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < kShares; ++i) {
            // Share 0 gets unique_id 1000, item_id 6000 and share_id 1. Each later share is dated
            // a minute earlier, so the lowest index is the newest.
            const qint64 id = 1000 + i;
            const QString url = QStringLiteral("https://demo.example.com/articles/%1").arg(i);
            // Only 17 friends stand behind the 500 shares, so the friend row is written again with
            // the same values: shares 3 and 20 both give local id 4, friend id 1004 and "Friend
            // 3". The ids and sender() must keep the same modulus, or a later share would rename
            // the friend of an earlier one. The first statement that fails ends the operation as
            // unsuccessful, which stops the setup in main.
            if (!db->executeUpdate("INSERT INTO items (unique_id, item_id, url, given_url, title, time_added, status, "
                                   "has_pending_share) VALUES (?,?,?,?,?,?,3,1)",
                                   {id, id + 5000, url, url, articleTitle(i), now - i * 60})
                || !db->executeUpdate("INSERT OR REPLACE INTO friends (local_friend_id, friend_id, name) VALUES (?,?,?)",
                                      {i % 17 + 1, i % 17 + 1001, sender(i)})
                || !db->executeUpdate("INSERT INTO shared_items (share_id, unique_id, from_local_friend_id, time_shared, "
                                      "comment, quote, status) VALUES (?,?,?,?,?,?,0)",
                                      {i + 1, id, i % 17 + 1, now - i * 60, comment(i), quote(i)}))
                return false;
        }
        return true;
    }
};

// The floor: the same texts as label rows of the kit's plain table, each row's height measured from its text.
class LabelRows : public ui::TableViewController {
public:
    static QString text(int i)
    {
        // Empty comments and quotes are left out before the join, so they add no blank line to the
        // label or to the measured height.
        QStringList parts{sender(i), articleTitle(i), QStringLiteral("demo.example.com")};
        if (!comment(i).isEmpty())
            parts << comment(i);
        if (!quote(i).isEmpty())
            parts << quote(i);
        return parts.join(QLatin1Char('\n'));
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return kShares; }
    std::optional<double> heightForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        // The font must stay the one set on the cell's label below, or the row height no longer
        // fits the text drawn in it. The text is built and measured again on each call, as nothing
        // is kept here.
        return ui::Font::systemFont(14).sizeOfText(text(path.row), table->bounds().width() - 30, 0).height + 20;
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override
    {
        auto cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, QStringLiteral("row"));
        // A dequeued cell may still hold another row's text, so the label is set up in full
        // whether the cell is new or reused.
        cell->textLabel()->setNumberOfLines(0);
        cell->textLabel()->setFont(ui::Font::systemFont(14));
        cell->textLabel()->setText(text(path.row));
        return cell;
    }
};

QImage& frameImage()
{
    // One image serves every frame, so its allocation is paid only by the first one. Its size is
    // fixed at that moment in pixels, points times scale, so the device must be configured before
    // anything is drawn.
    static QImage image;
    const double scale = ui::Screen::main().scale();
    const ui::Rect screen = ui::Screen::main().bounds();
    if (image.isNull())
        image = QImage(int(screen.width() * scale), int(screen.height() * scale), QImage::Format_ARGB32_Premultiplied);
    return image;
}

void drawFrame()
{
    // Layout comes first so that the rows brought in by a new scroll offset are in place when the
    // screen is rendered. The painter is then scaled because views draw in points while the image
    // is in pixels: at scale 2, a 24-point step moves 48 pixels.
    ui::View::runLayoutPass();
    QPainter painter(&frameImage());
    painter.scale(ui::Screen::main().scale(), ui::Screen::main().scale());
    ui::Screen::main().render(painter);
}

// Opens the screen in a new window and draws its first frame with rows; the window stays for scrolling.
std::shared_ptr<ui::Window> open(const std::shared_ptr<ui::ViewController>& controller, const std::function<bool()>& ready)
{
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    ui::View::runLayoutPass();
    // A null window tells the caller that no rows came within 30 seconds.
    if (!bench::spinUntil(ready, 30000))
        return nullptr;
    drawFrame();
    return window;
}

std::shared_ptr<ui::Window> openInbox(std::shared_ptr<STWNotificationsViewController>* screen)
{
    *screen = MGNViewController::make<STWNotificationsViewController>();
    // The condition holds its own reference to the screen while waiting. It needs both a finished
    // first load and visible cells, so the frame drawn next is one with rows.
    auto inbox = *screen;
    return open(inbox, [inbox] {
        return inbox->hasLoadedOnce() && inbox->tableView() && !inbox->tableView()->visibleCells().empty();
    });
}

void scroll(benchmark::State& state, const std::shared_ptr<ui::TableView>& table)
{
    table->setShowsVerticalScrollIndicator(false);
    int64_t frames = 0;
    for (auto _ : state) {
        // The bottom as it stands at each step: rows below the view may be measured only as they come into view.
        for (double y = 0; y <= table->maximumContentOffset().y; y += 24) {
            // Steps start at 0 and stop at the last multiple of 24 within the range: with a
            // maximum offset of 100, the final frame is drawn at 96.
            table->setContentOffset(ui::Point(0, y));
            drawFrame();
            ++frames;
        }
        // Each iteration has to start from the top again. This return is laid out but not drawn,
        // so it is not counted as a frame.
        table->setContentOffset(ui::Point(0, 0));
        ui::View::runLayoutPass();
    }
    // kIsRate divides the frames of all iterations by the measured time: 1000 frames in 4 seconds
    // show as 250.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_InboxOpenToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        // A first opening: no text of the rows measured before.
        state.PauseTiming();
        STWItemLayout::forgetMeasures();
        state.ResumeTiming();
        std::shared_ptr<STWNotificationsViewController> screen;
        auto window = openInbox(&screen);
        if (!window) {
            state.SkipWithError("the inbox did not load");
            return;
        }
        // Hiding the window is kept out of the measured time. Frames render the whole screen, so
        // an old window should not stay visible behind the next one.
        state.PauseTiming();
        window->setHidden(true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InboxOpenToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_LabelRowsOpenToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        auto screen = std::make_shared<LabelRows>();
        auto window = open(screen, [screen] { return !screen->tableView()->visibleCells().empty(); });
        state.PauseTiming();
        window->setHidden(true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LabelRowsOpenToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_InboxScroll(benchmark::State& state)
{
    std::shared_ptr<STWNotificationsViewController> screen;
    auto window = openInbox(&screen);
    if (!window) {
        state.SkipWithError("the inbox did not load");
        return;
    }
    // The opening above lies outside the state loop, so only scrolling is timed. Measures are not
    // forgotten here, unlike in the opening benchmark.
    scroll(state, screen->tableView());
    window->setHidden(true);
}
BENCHMARK(BM_InboxScroll)->Unit(benchmark::kMillisecond);

void BM_LabelRowsScroll(benchmark::State& state)
{
    auto screen = std::make_shared<LabelRows>();
    auto window = open(screen, [screen] { return !screen->tableView()->visibleCells().empty(); });
    scroll(state, screen->tableView());
    window->setHidden(true);
}
BENCHMARK(BM_LabelRowsScroll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, [] {
        // The order matters: the scale is set before the first frame fixes the image size, and the
        // database is opened before the seeding operation writes to it.
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        auto device = std::make_shared<HeadlessDevice>();
        device->setScreenScale(2);
        DeviceServices::setShared(device);
        if (!DataOperationQueue::createAndOpenDatabase(true))
            return false;
        STWItemLayoutQueue::registerLayoutClasses();
        UserDefaults::standardUserDefaults().setObject(true, QStringLiteral("hasBeenAskedForPushNotifications"));
        auto seed = std::make_shared<SeedInbox>();
        DataOperationQueue::mainQueue()->addOperation(seed);
        // The shares must be in the database before the first benchmark opens the inbox, so setup
        // waits here and then reports whether every insert succeeded.
        seed->waitUntilFinished();
        return seed->success();
    });
}
