// The screens' app-wide helpers: the loading overlay, the frame above the keyboard, scaled image contexts and
// snapshots, and the state questions.
#include "data/services/AppDelegateServices.h"
#include "data/services/DeviceServices.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/DrawingHelpers.h"
#include "screens/LoadingOverlay.h"

#include <gtest/gtest.h>

namespace {

// Sets the device the helpers read (kind and scale) for one test.
class DeviceFixture {
public:
    DeviceFixture(bool pad, double scale)
    {
        ui::Device::configure(pad ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, scale);
        auto device = std::make_shared<HeadlessDevice>();
        device->setPad(pad);
        device->setScreenScale(scale);
        DeviceServices::setShared(device);
    }
    ~DeviceFixture() { DeviceServices::setShared(nullptr); }
};

QStringList captions(const ui::View& overlay)
{
    QStringList texts;
    for (const ui::ViewPtr& v : overlay.subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(v))
            texts << label->text();
    return texts;
}

struct OverlayCase {
    bool pad;
    bool overWindow;
    ui::Size expected;
};

class LoadingOverlay : public testing::TestWithParam<OverlayCase> {};

struct KeyboardCase {
    const char* name;
    QString notification;
    ui::Rect keyboard; // screen points
    double height;
};

class FrameAboveKeyboard : public testing::TestWithParam<KeyboardCase> {};


// The overlay covers its view (a tablet's window as a square of its longer side), takes the touches meant for
// what lies beneath, keeps its first caption when shown again in the same view, and moves to another view.
TEST_P(LoadingOverlay, CoversTheViewTakesTouchesAndKeepsItsFirstCaption)
{
    const OverlayCase c = GetParam();
    DeviceFixture device(c.pad, 2);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 768, 1024));
    window->setHidden(false); // windows start hidden, and a hidden one takes no touches
    auto plain = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 200));
    auto button = std::make_shared<ui::View>(ui::Rect(10, 10, 50, 50));
    ui::View& host = c.overWindow ? static_cast<ui::View&>(*window) : *plain;
    host.addSubview(button);

    showLoadingOverlayInView(host, "Saving");
    ui::ViewPtr overlay = loadingOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview().get(), &host);
    EXPECT_EQ(overlay->frame().size, c.expected);
    EXPECT_EQ(host.subviews().back(), overlay) << "on top of what was there";
    const ui::ViewPtr hit = host.hitTest(ui::Point(20, 20), nullptr);
    EXPECT_TRUE(hit && hit != button) << "the overlay takes the touch";

    showLoadingOverlayInView(host, "Another caption");
    EXPECT_EQ(loadingOverlay(), overlay);
    EXPECT_EQ(captions(*overlay), QStringList{"Saving"});

    auto other = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
    showLoadingOverlayInView(*other);
    ASSERT_TRUE(loadingOverlay());
    EXPECT_NE(loadingOverlay(), overlay);
    EXPECT_FALSE(overlay->superview()) << "the first overlay left its view";
    EXPECT_TRUE(captions(*loadingOverlay()).isEmpty());

    hideLoadingOverlay();
    EXPECT_FALSE(loadingOverlay());
    EXPECT_TRUE(other->subviews().empty());
    hideLoadingOverlay(); // nothing to hide: no change
    EXPECT_FALSE(loadingOverlay());
}

INSTANTIATE_TEST_SUITE_P(Views, LoadingOverlay,
                         testing::Values(OverlayCase{false, false, ui::Size(300, 200)},
                                         OverlayCase{false, true, ui::Size(768, 1024)},
                                         OverlayCase{true, false, ui::Size(300, 200)},
                                         OverlayCase{true, true, ui::Size(1024, 1024)}));

// The superview sits 20 points down its window, so the keyboard's screen frame must be converted.
TEST_P(FrameAboveKeyboard, HeightEndsAtTheKeyboardOrTheSuperviewsBottom)
{
    const KeyboardCase c = GetParam();
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    auto superview = std::make_shared<ui::View>(ui::Rect(0, 20, 320, 460));
    auto view = std::make_shared<ui::View>(ui::Rect(5, 40, 300, 100));
    window->addSubview(superview);
    superview->addSubview(view);
    const Notification n{c.notification, nullptr, {{UIKeyboardFrameEndUserInfoKey, c.keyboard.toQt()}}};
    const ui::Rect frame = frameAboveKeyboard(*view, n);
    EXPECT_EQ(frame.origin, view->frame().origin);
    EXPECT_EQ(frame.width(), 300);
    EXPECT_DOUBLE_EQ(frame.height(), c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboards, FrameAboveKeyboard,
    testing::Values(KeyboardCase{"shown", UIKeyboardWillShowNotification, ui::Rect(0, 264, 320, 216), 204},
                    KeyboardCase{"withAccessory", UIKeyboardWillShowNotification, ui::Rect(0, 220, 320, 260), 160},
                    KeyboardCase{"endsOutside", UIKeyboardWillShowNotification, ui::Rect(0, 480, 320, 216), 420},
                    KeyboardCase{"hides", UIKeyboardWillHideNotification, ui::Rect(0, 264, 320, 216), 420}),
    [](const testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

TEST(ScaledImageContext, TakesTheScreensScaleOnlyOnADoubleDensityScreen)
{
    for (double scale : {1.0, 2.0}) {
        DeviceFixture device(false, scale);
        auto context = beginScaledImageContext(ui::Size(10, 5), true);
        context->context().fillRect(ui::Rect(0, 0, 5, 5), ui::Color::whiteColor());
        const ui::ImagePtr image = context->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), scale);
        EXPECT_EQ(image->qimage().size(), QSize(int(10 * scale), int(5 * scale)));
        EXPECT_EQ(qAlpha(image->qimage().pixel(int(2 * scale), 0)), 255) << "drawn in points";
        // An opaque context starts black on a double-density screen; the plain one is see-through.
        EXPECT_EQ(qAlpha(image->qimage().pixel(int(9 * scale), 0)), scale > 1 ? 255 : 0);
    }
}

TEST(ScaledImageContext, SnapshotShowsTheViewAtItsBoundsOrigin)
{
    DeviceFixture device(false, 2);
    auto view = std::make_shared<ui::View>(ui::Rect(50, 50, 20, 10));
    view->setBounds(ui::Rect(100, 0, 20, 10)); // scrolled: the content at x 100 is what shows
    auto red = std::make_shared<ui::View>(ui::Rect(100, 0, 10, 10));
    red->setBackgroundColor(ui::Color(1, 0, 0));
    view->addSubview(red);
    const ui::ImagePtr image = snapshotOfView(*view, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->qimage().size(), QSize(40, 20));
    EXPECT_EQ(QColor(image->qimage().pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image->qimage().pixel(30, 2)), 0);
}

TEST(StateHelpers, DownloadingFollowsTheCustomStatusBar)
{
    EXPECT_FALSE(isDownloading());
    EXPECT_FALSE(isSyncingOrDownloading());
    appDelegate()->setCustomStatusBarOn(true);
    EXPECT_TRUE(isDownloading());
    EXPECT_TRUE(isSyncingOrDownloading());
    EXPECT_FALSE(isSyncing());
    appDelegate()->setCustomStatusBarOn(false);
    EXPECT_FALSE(isDownloading());
}

} // namespace
