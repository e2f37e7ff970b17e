// The share sheet of a saved item from its presentation to its first painted frame (the services tab
// remembered, so the services page shows over the composer's page and the tab bar), against the services page
// presented alone (the floor). Phone at scale 2, animations completed at once. Goal: the sheet within 1.3 times
// the floor. Compare the times.
#include "BenchMain.h"

#include "data/list/Item.h"
#include "data/services/RLY.h"
#include "friends/STWShareViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNViewController.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/ui/STWShareServicesViewController.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// The title is the registered name without its first three letters: "RLYNotes" becomes "Notes" and
// "RLYReadLater" becomes "ReadLater".
class SheetBenchSharer : public RLYSharer {
public:
    QString sharerTitle() const override { return sharerId().mid(3); }
    bool canShareURL() const override { return true; }
};

ItemPtr sheetBenchItem()
{
    return std::make_shared<Item>(QVariantMap{{QStringLiteral("unique_id"), 1},
                                              {QStringLiteral("item_id"), 1},
                                              {QStringLiteral("title"), QStringLiteral("How bridges are built")},
                                              {QStringLiteral("url"), QStringLiteral("https://example.com/bridges")}});
}

// Both benchmarks run through this function, so the window, the item, the layout and the snapshot
// are the same and only the controller built in the branch differs.
void presentToFirstFrame(benchmark::State& state, bool sheet)
{
    auto presenting = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(presenting);
    window->makeKeyAndVisible();
    // Lays out the empty presenting page before the loop, so the first iteration does not pay for
    // it.
    ui::View::runLayoutPass();
    const ItemPtr item = sheetBenchItem();

    QImage frame;
    for (auto _ : state) {
        // A new controller is built in each iteration, inside the timed part, so the cost of
        // creating it belongs to the result.
        std::shared_ptr<ui::ViewController> shown;
        if (sheet) {
            shown = STWShareViewController::initWithItem(item);
        } else {
            auto page = MGNViewController::make<STWShareServicesViewController>();
            page->setShowSendToFriendAtTop(true);
            page->setItem(item->shareItem());
            shown = page;
        }
        presenting->presentViewController(shown, false);
        // Layout is run by hand because the snapshot follows straight away, with no turn of an
        // event loop in between.
        ui::View::runLayoutPass();
        frame = ui::Screen::main().snapshot();
        // Keeps the compiler from treating the painted frame as unused.
        benchmark::DoNotOptimize(frame.constBits());

        state.PauseTiming();
        // Without this check a presentation that did nothing would be timed as a very fast one.
        // The break, unlike a return, still reaches the line that hides the window.
        if (presenting->presentedViewController() != shown) {
            state.SkipWithError("nothing was presented");
            break;
        }
        // The presenting controller must be free again before the next iteration presents on it.
        presenting->dismissViewControllerAnimated(false);
        bench::spinUntil([] { return false; }, 1); // the dismissal's delayed work
        state.ResumeTiming();
    }
    // Takes the window off the screen, so the next benchmark's snapshots do not include it.
    window->setHidden(true);
}

void BM_ServicesPageToFirstFrame(benchmark::State& state)
{
    presentToFirstFrame(state, false);
}
BENCHMARK(BM_ServicesPageToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_ShareSheetToFirstFrame(benchmark::State& state)
{
    presentToFirstFrame(state, true);
}
BENCHMARK(BM_ShareSheetToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, [] {
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        ui::Animations::setCompletesImmediately(true);
        QVariantMap favourites;
        int recency = 1;
        for (const char* name : {"RLYNotes", "RLYBookmarks", "RLYReadLater"}) {
            RLYSharer::registerClass<SheetBenchSharer>(QString::fromLatin1(name));
            // Recency counts up in the order of the names: RLYNotes gets 1, RLYBookmarks 2 and
            // RLYReadLater 3.
            favourites.insert(QString::fromLatin1(name), recency++);
        }
        RLY::setFavorites(favourites, RLYItem::ShareTypeURL);
        // The remembered tab is stored during set-up, before a sheet is created.
        UserDefaults::standardUserDefaults().setObject(1, QString::fromLatin1(kSTWShareViewSelectedTabKey));
        return true;
    });
}
