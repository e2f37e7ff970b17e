// The launch overlay (image, spinner, orientation) and the loading bar (strip width, passes, on and off).
#include "data/extras/NameHelpers.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNLoadingIndicator.h"
#include "support/Wait.h"
#include "support/ui/PaintCounter.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

namespace {

// The device is configured before the window is made, because the window is given no frame and its
// size must come from the configured screen: the tablet test below reads 1024 x 768 from it after
// a turn. Callers keep the returned pointer for the whole test, as the overlay and the bar live in
// this window.
std::shared_ptr<ui::Window> shownWindow(ui::Device::Kind kind, double scale = 1)
{
    ui::Device::configure(kind, scale);
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(ui::Color::black());
    window->makeKeyAndVisible();
    return window;
}

// Covers both ways to get a spinner: at once through the helper, or later through show(true,
// false). The later one is only polled for, so the length of the delay is not checked here.
TEST(LaunchOverlay, ShowsItsSpinnerAtOnceOrOneSecondLaterAndHidingDropsIt)
{
    auto window = shownWindow(ui::Device::Kind::Phone);
    showDefaultViewWithSpinner();
    auto overlay = MGNDefaultView::defaultView();
    ASSERT_TRUE(MGNDefaultView::isShown());
    // The helper is given no window, so the overlay has to find the key window by itself.
    EXPECT_EQ(overlay->superview().get(), window.get());
    EXPECT_EQ(overlay->imageName(), QStringLiteral("Default"));
    ASSERT_TRUE(overlay->spinner());
    EXPECT_TRUE(overlay->spinner()->isAnimating());
    // Its top at 69 % of the image's height, centred.
    EXPECT_DOUBLE_EQ(overlay->spinner()->frame().origin.y, 480 * 0.69);
    // Half of the 320-point width is 160; a centred view starts half its own width before that, so
    // 13 means a spinner 26 points wide.
    EXPECT_DOUBLE_EQ(overlay->spinner()->frame().origin.x, 160 - 13);
    hideDefaultView();
    EXPECT_FALSE(MGNDefaultView::isShown());
    EXPECT_FALSE(overlay->superview());
    // The old overlay is still held by the local pointer, so its address cannot be reused and a
    // different pointer really means a new object.
    EXPECT_NE(MGNDefaultView::defaultView(), overlay);

    auto late = MGNDefaultView::defaultView();
    late->show(true, false);
    // No events have run since show, so a delayed spinner cannot have arrived yet.
    EXPECT_FALSE(late->spinner());
    // The spinner is tested for null first because it does not exist until the delay is over.
    ASSERT_TRUE(test::waitUntil([&] { return late->spinner() && late->spinner()->isAnimating(); }, 5000));
    late->show(false);
}

// The overlay is shown in portrait first and then only the status bar orientation changes: image
// name, image size and cover must follow without another call to show it.
TEST(LaunchOverlay, OnATabletItFollowsTheInterfaceToLandscape)
{
    auto window = shownWindow(ui::Device::Kind::Tablet);
    showDefaultView();
    auto overlay = MGNDefaultView::defaultView();
    EXPECT_EQ(overlay->imageName(), QStringLiteral("Default-Portrait"));
    EXPECT_EQ(overlay->image()->frame().size, ui::Size(768, 1024));
    ui::Screen::main().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(overlay->imageName(), QStringLiteral("Default-Landscape"));
    EXPECT_EQ(overlay->image()->frame().size, ui::Size(1024, 768));
    // The overlay covers the turned window.
    const ui::Rect inWindow = overlay->convertRectToView(overlay->bounds(), window.get());
    // The rectangle is compared in the window's coordinates, so the check holds whether the
    // overlay was resized or turned by a transform.
    EXPECT_EQ(inWindow, ui::Rect(0, 0, 1024, 768));
    EXPECT_EQ(inWindow, window->bounds());
    // Turning back checks the return path and also resets the orientation, which belongs to the
    // shared main screen and would outlast this test.
    ui::Screen::main().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(overlay->imageName(), QStringLiteral("Default-Portrait"));
    hideDefaultView();
}

// The name serves twice: "phone-portrait" gives the reference image "launch-phone-portrait" and,
// with its hyphen replaced, the test's name.
struct LaunchOverlayCase {
    const char* name;
    ui::Device::Kind kind;
    ui::InterfaceOrientation orientation;
};

class LaunchOverlayReference : public ::testing::TestWithParam<LaunchOverlayCase> {};

TEST_P(LaunchOverlayReference, MatchesTheStoredImage)
{
    const LaunchOverlayCase c = GetParam();
    auto window = shownWindow(c.kind);
    // Set before the orientation changes, so that neither the turn nor the showing is caught
    // halfway in the picture.
    ui::Animations::setCompletesImmediately(true);
    ui::Screen::main().setStatusBarOrientation(c.orientation);
    QCoreApplication::processEvents();
    showDefaultViewWithSpinner();
    // Layout is run by hand because the snapshot is taken without going back to the event loop,
    // which would otherwise do it.
    ui::View::runLayoutPass();
    // The spinner held at its first spoke, so the picture does not depend on the moment it is taken.
    MGNDefaultView::defaultView()->spinner()->layer().removeAllAnimations();
    // The picture is taken first, the shared state put back next and the comparison made last, so
    // a mismatch leaves no overlay or turned screen behind.
    const QImage shot = ui::Screen::main().snapshot();
    hideDefaultView();
    ui::Screen::main().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    uitest::expectMatchesReference(shot, QStringLiteral("screens/reference"),
                                   QStringLiteral("launch-") + QLatin1String(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, LaunchOverlayReference,
    ::testing::Values(LaunchOverlayCase{"phone-portrait", ui::Device::Kind::Phone, ui::InterfaceOrientation::Portrait},
                      LaunchOverlayCase{"phone-landscape", ui::Device::Kind::Phone, ui::InterfaceOrientation::LandscapeRight},
                      LaunchOverlayCase{"tallphone-portrait", ui::Device::Kind::TallPhone, ui::InterfaceOrientation::Portrait},
                      LaunchOverlayCase{"tallphone-landscape", ui::Device::Kind::TallPhone,
                                  ui::InterfaceOrientation::LandscapeLeft},
                      LaunchOverlayCase{"tablet-portrait", ui::Device::Kind::Tablet, ui::InterfaceOrientation::Portrait},
                      LaunchOverlayCase{"tablet-landscape", ui::Device::Kind::Tablet,
                                  ui::InterfaceOrientation::LandscapeRight}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "tablet-landscape" becomes "tablet_landscape". Only this copy changes; the image file
        // keeps its hyphen.
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// The strip must be a multiple of both the pattern width and 29, and at least 640, twice the bar's
// 320. For a pattern of 20 the common multiples are 580 and 1160, and 580 is too short, so 1160 is
// expected.
TEST(LoadingBar, StripIsAMultipleOfThePatternAnd29AtLeastTwiceTheWidthAndSlidesAcross)
{
    auto window = shownWindow(ui::Device::Kind::Phone);
    auto bar = std::make_shared<MGNLoadingIndicator>(ui::Rect(0, 0, 320, 4));
    window->addSubview(bar);
    ASSERT_GT(MGNLoadingIndicator::patternWidth(), 0);
    const int expected = roundUpToMultiple(MGNLoadingIndicator::patternWidth(), 29, 640);
    EXPECT_DOUBLE_EQ(bar->bar()->frame().size.width, expected);
    // The fixed figure checks the rounding helper itself, which the line above trusts, but it
    // holds only for a pattern 20 wide.
    if (MGNLoadingIndicator::patternWidth() == 20) {
        EXPECT_EQ(expected, 1160);
    }
    EXPECT_DOUBLE_EQ(bar->alpha(), 0);

    bar->setOn(true);
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
    // Moving left, towards -(strip width - bar width).
    EXPECT_DOUBLE_EQ(bar->bar()->frame().origin.x, -(expected - 320));
    // The plain frame already holds the end position, -840 for a strip of 1160, so only the
    // presentation frame can show that the strip is moving.
    ASSERT_TRUE(test::waitUntil([&] { return bar->bar()->presentationFrame().origin.x < -5; }, 5000));

    bar->setOn(false);
    // Turning off fades the bar, so the test waits until it is invisible on screen before turning
    // it on again.
    ASSERT_TRUE(test::waitUntil([&] { return bar->presentationAlpha() == 0; }, 5000));
    // Off then on again: the strip starts from x 0 at full opacity.
    bar->setOn(true);
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
    // Two points are allowed because the new pass may already have moved the strip a little when
    // it is read.
    EXPECT_NEAR(bar->bar()->presentationFrame().origin.x, 0, 2);
    EXPECT_TRUE(bar->isOn());
}

// Where animations complete at once (tests, benchmarks), a bar that is on shows its strip at rest: a pass that
// took no time is not started again on every turn of the main loop, which would draw the screen without end.
TEST(LoadingBar, OnWithAnimationsCompletingAtOnceLeavesTheScreenAtRest)
{
    ui::Animations::setCompletesImmediately(true);
    auto window = shownWindow(ui::Device::Kind::Phone);
    auto bar = std::make_shared<MGNLoadingIndicator>(ui::Rect(0, 0, 320, 4));
    window->addSubview(bar);
    QWidget* screen = ui::Screen::main().widget();
    // The widget has to be visible, or it would receive no paint events and the count would prove
    // nothing.
    screen->show();
    bar->setOn(true);
    test::runEventsFor(100); // what turning it on drew
    test::PaintCounter counter(screen);
    test::runEventsFor(300);
    counter.stop();
    // This setting is shared by the whole process, and tests that wait for visible motion, like
    // the one above, need it off.
    ui::Animations::setCompletesImmediately(false);
    EXPECT_TRUE(bar->isOn());
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
    // One late repaint is tolerated; a pass restarted on every turn of the loop would paint many
    // times during the counted wait.
    EXPECT_LE(counter.paints, 1);
    bar->setOn(false);
}

} // namespace
