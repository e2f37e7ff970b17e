// A tap on a share button until the first frame with the share picker is painted (six tiles for six favourite
// sharers, More and Cancel), against the same tap opening the action-sheet base with an empty content of the
// picker's height (the floor): the picker's own cost is the difference. Phone at scale 2, animations completed
// at once so the first frame holds the whole sheet. Goal: the picker within 1.5 times the floor. Compare the
// times.
#include "BenchMain.h"

#include "data/extras/DeviceHelpers.h"
#include "data/services/RLY.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/ui/STWSharingPickerViewController.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Six sharers standing for the favourites, with the picker's art where it exists.
const std::map<QString, std::pair<QString, QString>>& benchSharers()
{
    static const std::map<QString, std::pair<QString, QString>> sharers{
        {QStringLiteral("RLYBenchCopy"), {QStringLiteral("Copy Link"), QStringLiteral("CopyLink")}},
        {QStringLiteral("RLYBenchMail"), {QStringLiteral("Email"), QStringLiteral("OpenInEmail")}},
        {QStringLiteral("RLYBenchBrowser"), {QStringLiteral("Open in Browser"), QStringLiteral("Safari")}},
        {QStringLiteral("RLYBenchReport"), {QStringLiteral("Report Article"), QStringLiteral("ReportArticle")}},
        {QStringLiteral("RLYBenchNotes"), {QStringLiteral("Notes"), QStringLiteral("Notes")}},
        {QStringLiteral("RLYBenchBookmarks"), {QStringLiteral("Bookmarks"), QStringLiteral("Bookmarks")}},
    };
    return sharers;
}

class BenchSharer : public RLYSharer {
public:
    QString sharerTitle() const override { return benchSharers().at(sharerId()).first; }
    QString sharerIconName() const override { return benchSharers().at(sharerId()).second; }
    bool canShareURL() const override { return true; }
};

// The floor: the base with nothing in it, as tall as the picker.
class EmptySheet : public STWActionSheetViewController {
public:
    explicit EmptySheet(double height) : m_height(height) {}
    void loadContentView() override
    {
        auto content = std::make_shared<ui::View>(ui::Rect(0, 0, kSheetWidth, m_height));
        content->setBackgroundColor(ui::Color::clear());
        setContentView(content);
    }

private:
    double m_height;
};

void tapToFirstFrame(benchmark::State& state, bool picker)
{
    auto presenting = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(presenting);
    window->makeKeyAndVisible();
    const ui::Rect from(262, 20, 44, 44);
    auto button = std::make_shared<ui::Button>(from);
    presenting->view()->addSubview(button);
    ui::View::runLayoutPass();

    auto item = RLYItem::URL(Url(QStringLiteral("https://example.com/bridges")), QStringLiteral("How bridges are built"));
    const double height = STWSharingPickerViewController::sharingPicker()->popupHeight();
    std::shared_ptr<STWActionSheetViewController> shown;
    button->addTarget(nullptr, QStringLiteral("share"), ui::ControlEventTouchUpInside,
                      [&](ui::Control&, const ui::Event*) {
                          if (picker) {
                              shown = STWSharingPickerViewController::showForItem(item, from, presenting, nullptr);
                          } else {
                              shown = MGNViewController::make<EmptySheet>(height);
                              shown->showFromRect(from, presenting, true);
                          }
                      });
    const ui::Point tapAt(from.midX(), from.midY());

    QImage frame;
    for (auto _ : state) {
        ui::Screen::main().tap(tapAt);
        frame = ui::Screen::main().snapshot();
        benchmark::DoNotOptimize(frame.constBits());

        state.PauseTiming();
        if (!shown || !shown->isVisible()) {
            state.SkipWithError("the tap showed no sheet");
            break;
        }
        if (picker && std::static_pointer_cast<STWSharingPickerViewController>(shown)->cells().size() != 6) {
            state.SkipWithError("the picker does not hold six tiles");
            break;
        }
        shown->hide();
        shown.reset();
        bench::spinUntil([] { return false; }, 1); // the hide's delayed work
        state.ResumeTiming();
    }
    window->setHidden(true);
}

void BM_TapToFirstFrameOfEmptySheet(benchmark::State& state)
{
    tapToFirstFrame(state, false);
}
BENCHMARK(BM_TapToFirstFrameOfEmptySheet)->Unit(benchmark::kMillisecond);

void BM_TapToFirstFrameOfSharePicker(benchmark::State& state)
{
    tapToFirstFrame(state, true);
}
BENCHMARK(BM_TapToFirstFrameOfSharePicker)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, [] {
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        ui::Animations::setCompletesImmediately(true);
        QVariantMap favourites;
        int recency = 1;
        for (const auto& [name, titles] : benchSharers()) {
            RLYSharer::registerClass<BenchSharer>(name);
            favourites.insert(name, recency++);
        }
        RLY::setFavorites(favourites, RLYItem::ShareTypeURL);
        return true;
    });
}
