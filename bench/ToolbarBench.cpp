// Drawing a toolbar of ten icon items 1,000 times: with the rendered icons and the blurred soft shadow kept (as
// the items and the view do) against the same bar with every icon rendered again for each draw (the floor), and
// against the bar whose soft shadow is blurred again for each draw (how it was drawn before the shadow was kept).
// Compare the times.
#include "BenchMain.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/MGNToolbar.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

std::shared_ptr<MGNToolbar> tenItemBar()
{
    static const char* icons[] = {"toolbar_list", "toolbar_archive", "toolbar_favorite", "toolbar_share",
                                  "toolbar_tag", "toolbar_add", "toolbar_search", "toolbar_trash",
                                  "toolbar_text", "toolbar_grid"};
    auto bar = MGNToolbar::create(ui::Rect(0, 0, 768, 44));
    bar->setStyle(0);
    QVariantList items;
    for (const char* icon : icons)
        items.append(QVariantMap{{"type", "image"}, {"image", icon}});
    bar->setJSONItems(items);
    ui::View::runLayoutPass();
    return bar;
}

void drawBar(benchmark::State& state, bool renderIconsEachTime, bool blurShadowEachTime = false)
{
    auto bar = tenItemBar();
    QImage image(768 * 2, 44 * 2, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            if (renderIconsEachTime) {
                for (const ui::BarButtonItemPtr& item : bar->items())
                    if (auto mgn = std::dynamic_pointer_cast<MGNBarButtonItem>(item))
                        mgn->invalidateRenderedIcons();
            }
            if (blurShadowEachTime)
                bar->layer().invalidateShadowCache();
            QPainter painter(&image);
            painter.scale(2, 2);
            ui::GraphicsContext context(painter);
            bar->render(context);
        }
        benchmark::ClobberMemory();
    }
}

void BM_DrawToolbarCachedIcons(benchmark::State& state)
{
    drawBar(state, false);
}
BENCHMARK(BM_DrawToolbarCachedIcons)->Unit(benchmark::kMillisecond);

void BM_DrawToolbarIconsRenderedEachTime(benchmark::State& state)
{
    drawBar(state, true);
}
BENCHMARK(BM_DrawToolbarIconsRenderedEachTime)->Unit(benchmark::kMillisecond);

void BM_DrawToolbarShadowBlurredEachTime(benchmark::State& state)
{
    drawBar(state, false, true);
}
BENCHMARK(BM_DrawToolbarShadowBlurredEachTime)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, [] {
        ui::Device::configure(ui::Device::Kind::Tablet, 2);
        return true;
    });
}
