// The brightness slider of the reader's styles panel as the user sees it: dragging it down dims the whole screen
// (the application's dark window over every window), lower dims more, and dragging it back up brings the screen
// back as it was. Touches synthesised on the slider's thumb; the screen read from its drawn image.
#include "app/AppTestSupport.h"

#include "reader/MGNTextStylesView.h"
#include "reader/ReaderGestures.h"
#include "platform/ui/Slider.h"
#include "support/ui/ReferenceImage.h"

#include <QImage>

using namespace apptest;

namespace {

class ReaderBrightness : public AppTest, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    ReaderBrightness() : AppTest(GetParam()) {}

    // The mean luminance of the drawn screen, 0 (black) to 255 (white).
    static double screenLuminance()
    {
        const QImage shot = uitest::settledScreenshot();
        double sum = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                sum += qGray(shot.pixel(x, y));
        return sum / (double((shot.height() + 3) / 4) * double((shot.width() + 3) / 4));
    }

    // Drags the slider's thumb to `value` with a finger, as the user does.
    static void dragSliderTo(ui::Slider& slider, double value)
    {
        const ui::Rect track = slider.trackRectForBounds(slider.bounds());
        const ui::Rect thumb = slider.thumbRectForBounds(slider.bounds(), track, slider.value());
        const ui::Rect target = slider.thumbRectForBounds(slider.bounds(), track, value);
        const ui::Rect shown = onScreen(slider);
        const ui::Point from(shown.minX() + thumb.midX(), shown.minY() + thumb.midY());
        const ui::Point to(shown.minX() + target.midX(), from.y);
        readertest::drag(from, to, 8);
    }
};

TEST_P(ReaderBrightness, TheSliderDimsTheScreen)
{
    auto host = launchList(true);
    ASSERT_NE(host, nullptr);
    auto reader = openFirstRow(*host);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->controls().buttonTextStyles() && reader->controls().buttonTextStyles()->button());
    readertest::tapView(*reader->controls().buttonTextStyles()->button());
    ASSERT_TRUE(test::waitUntil([&] { return reader->styles().textStylesView() && reader->styles().textStylesView()->open(); }, 5000));
    ui::Slider& slider = *reader->styles().textStylesView()->slider();

    dragSliderTo(slider, 1.0);
    ASSERT_NEAR(slider.value(), 1.0, 0.02);
    ASSERT_NEAR(delegate->getBrightness(), slider.value(), 1e-6);
    const double full = screenLuminance();
    ASSERT_GT(full, 60) << "the article's light page shows";

    // Half way and at the bottom: the screen is darker, the lower the darker.
    dragSliderTo(slider, 0.5);
    ASSERT_NEAR(slider.value(), 0.5, 0.05);
    EXPECT_NEAR(delegate->getBrightness(), slider.value(), 1e-6);
    const double half = screenLuminance();
    EXPECT_LT(half, full * 0.9) << "half brightness shows no darker than full";
    dragSliderTo(slider, 0.0);
    ASSERT_NEAR(slider.value(), 0.0, 0.02);
    const double lowest = screenLuminance();
    EXPECT_LT(lowest, half * 0.9) << "the lowest brightness shows no darker than half";
    EXPECT_GT(lowest, full * 0.3) << "the lowest brightness still shows the page";

    // Back to the top: the screen is as it was.
    dragSliderTo(slider, 1.0);
    EXPECT_NEAR(screenLuminance(), full, full * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Devices, ReaderBrightness,
                         ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) {
                             return std::string(info.param == ui::Device::Kind::Tablet ? "tablet" : "phone");
                         });

} // namespace
