// The short-lived feedback views: the toast, the transient error banner (types 0 to 2) and the transient popup:
// where they sit, how they stack and hide, what a tap does; and their look on a phone and a tablet.
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNToast.h"
#include "screens/TransientErrorView.h"
#include "screens/TransientPopupView.h"
#include "support/Wait.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {

// A shown window on a phone (or tablet) holding a plain content view of the screen's size.
class FeedbackFixture : public ::testing::Test {
protected:
    // Tests may call this again to change device: the window and content made by SetUp are then
    // replaced by new ones. At scale 1 a point is one pixel of a snapshot.
    void open(ui::Device::Kind kind, double scale = 1)
    {
        // Must come first, since the content view takes its size from the screen of the device
        // configured here.
        ui::Device::configure(kind, scale);
        window = std::make_shared<ui::Window>();
        content = std::make_shared<ui::View>(ui::Screen::main().bounds());
        content->setBackgroundColor(MGNColor::gray(244));
        window->addSubview(content);
        window->makeKeyAndVisible();
        ui::Screen::main().widget()->show();
    }
    void SetUp() override { open(ui::Device::Kind::Phone); }
    void TearDown() override
    {
        // The flag is global, and several tests turn it on; resetting it here keeps later tests
        // from running without animations, even when a test stopped at a failed ASSERT.
        ui::Animations::setCompletesImmediately(false);
        if (window)
            window->setHidden(true);
        // Lets events already queued run while the fixture's window and content still exist.
        QCoreApplication::processEvents();
    }
    // The centre of `view` on the screen.
    ui::Point centreOf(const ui::View& view, double dx = 0)
    {
        // A null target converts to the window's coordinates, which are used here as screen
        // coordinates for taps.
        const ui::Rect f = view.convertRectToView(view.bounds(), nullptr);
        return ui::Point(f.origin.x + f.size.width / 2 + dx, f.origin.y + f.size.height / 2);
    }
    bool inContent(const ui::View& view) const { return view.superview().get() == content.get(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> content;
};

TEST_F(FeedbackFixture, ToastSitsAboveTheBottomFadesAfterASecondAndIsDropped)
{
    auto toast = MGNToast::currentToast();
    // An added offset of 100 puts the toast's bottom edge at 480 - 100 = 380; the second message
    // below gives none and goes back to 480 - 55 = 425.
    toast->displayMessage(QStringLiteral("Theme changed"), content.get(), 100.0);
    ui::View::runLayoutPass();
    // Phones: the added offset replaces the default 55 points.
    EXPECT_DOUBLE_EQ(toast->frame().origin.y + toast->frame().size.height, 480 - 100);
    EXPECT_NEAR(toast->frame().origin.x + toast->frame().size.width / 2, 160, 0.5);
    // The widest allowed toast on this screen is 0.65 * 320 + 20 = 228 points.
    EXPECT_LE(toast->frame().size.width, 0.65 * 320 + 20);
    // Waits for the fade-in to finish, so that the second message meets a toast that is fully
    // shown.
    ASSERT_TRUE(test::waitUntil([&] { return toast->presentationAlpha() > 0.99; }, 5000));
    // A second display while shown keeps the same toast.
    MGNToast::currentToast()->displayMessage(QStringLiteral("Font larger"), content.get());
    ui::View::runLayoutPass();
    EXPECT_EQ(MGNToast::currentToast(), toast);
    EXPECT_DOUBLE_EQ(toast->frame().origin.y + toast->frame().size.height, 480 - 55);
    ASSERT_TRUE(test::waitUntil([&] { return !MGNToast::existingToast(); }, 8000));
    EXPECT_FALSE(toast->superview());
    // The test still holds the old toast, so its address cannot be reused and a differing handle
    // does prove that a new toast was made.
    EXPECT_NE(MGNToast::currentToast(), toast);
}

TEST_F(FeedbackFixture, OnATabletTheToastIgnoresTheAddedOffset)
{
    // Replaces the phone opened by SetUp.
    open(ui::Device::Kind::Tablet);
    auto toast = MGNToast::currentToast();
    toast->displayMessage(QStringLiteral("Saved"), content.get(), 300.0);
    ui::View::runLayoutPass();
    // The offset of 300 has no effect: the bottom edge stays at 1024 - 100 = 924.
    EXPECT_DOUBLE_EQ(toast->frame().origin.y + toast->frame().size.height, 1024 - 100);
    EXPECT_EQ(toast->messageLabel()->font().pointSize(), 16);
}

TEST_F(FeedbackFixture, BannerSizeFollowsTheParentAndTheMessage)
{
    ui::Animations::setCompletesImmediately(true);
    auto two = TransientErrorView::showInView(*content, QStringLiteral("The list could not be updated. Please check "
                                                                       "your connection and try again."));
    EXPECT_DOUBLE_EQ(two->frame().size.width, 320);
    EXPECT_GE(two->frame().size.height, 60);
    // Sixty repeats are far more than a banner can hold, so the height limit decides the result
    // and not the message.
    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral("A very long message about the server. ");
    auto tall = TransientErrorView::showInView(*content, longText, 1, QString(), 20.0);
    // Cut to the whole lines that fit in 125 points.
    EXPECT_LE(tall->textHeight(), 125);
    // The lower bound shows the text was cut near the limit rather than reduced to a line or two.
    EXPECT_GT(tall->textHeight(), 100);
    // The banner adds 31 points round its text: a text 120 points high would make it 151.
    EXPECT_DOUBLE_EQ(tall->frame().size.height, tall->textHeight() + 31);
    ASSERT_TRUE(test::waitUntil([&] { return tall->frame().origin.y == 20; }, 3000));
}

TEST_F(FeedbackFixture, BannersStackAndTheClassHidesOnlyTheLastOne)
{
    ui::Animations::setCompletesImmediately(true);
    auto first = TransientErrorView::showInView(*content, QStringLiteral("First"));
    auto second = TransientErrorView::showInView(*content, QStringLiteral("Second"), 2, QString());
    EXPECT_TRUE(inContent(*first));
    EXPECT_TRUE(inContent(*second));
    EXPECT_EQ(TransientErrorView::visibleView(), second);
    // Only the latest banner is tracked. Hiding it clears visibleView rather than handing over to
    // the first one, which stays in the content view though the class no longer reports it.
    TransientErrorView::hideVisibleTransientView();
    ASSERT_TRUE(test::waitUntil([&] { return !second->superview(); }, 3000));
    EXPECT_TRUE(inContent(*first));
    EXPECT_FALSE(TransientErrorView::visibleView());
}

struct BannerCase {
    int type;
    QRgb top;    // the gradient's top colour as it shows
    QRgb bottom; // its bottom colour
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class BannerTypes : public FeedbackFixture, public ::testing::WithParamInterface<BannerCase> {};

// Each type shows in its colours, slides in at the top offset, and a tap slides it out and removes it.
TEST_P(BannerTypes, ShowsInItsColoursAndATapHidesIt)
{
    const BannerCase c = GetParam();
    auto banner = TransientErrorView::showInView(*content, QStringLiteral("No connection"), c.type, QString(), 30.0);
    // In place, and no longer animating (a moving view takes no touches).
    ASSERT_TRUE(test::waitUntil([&] { return banner->presentationFrame().origin.y == 30 && !banner->hasAnimations(); }, 3000));
    const QImage shot = ui::Screen::main().snapshot();
    // Allows 10 steps per channel, since the samples lie slightly inside the gradient and not
    // exactly at its end colours.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 10 && std::abs(qGreen(a) - qGreen(b)) <= 10 &&
               std::abs(qBlue(a) - qBlue(b)) <= 10;
    };
    // With the banner at y 30, the first sample lies one point below its top edge and the second
    // three points above its bottom edge. Both are at x 300, near the right end of the 320-point
    // width.
    const QRgb top = shot.pixel(300, 31), bottom = shot.pixel(300, 30 + int(banner->frame().size.height) - 3);
    EXPECT_TRUE(near(top, c.top)) << std::hex << top;
    EXPECT_TRUE(near(bottom, c.bottom)) << std::hex << bottom;
    // The hide 4 seconds later, or a tap, whichever comes first: tap now.
    ui::Screen::main().tap(centreOf(*banner));
    ASSERT_TRUE(test::waitUntil([&] { return !banner->superview(); }, 3000));
    EXPECT_FALSE(TransientErrorView::visibleView());
}

// The colours at the type's alpha over the grey 244 content.
QRgb over244(int r, int g, int b, double a)
{
    // Blends one channel with the background and rounds it: 80 at 0.9 gives 72 + 24.4 = 96.4, so
    // 96.
    auto mix = [a](int v) { return int(std::lround(v * a + 244 * (1 - a))); };
    return qRgb(mix(r), mix(g), mix(b));
}

INSTANTIATE_TEST_SUITE_P(Types, BannerTypes,
                         ::testing::Values(BannerCase{0, over244(80, 186, 181, 0.9), over244(67, 155, 151, 0.9)},
                                           BannerCase{1, over244(246, 215, 73, 0.9), over244(246, 179, 73, 0.9)},
                                           BannerCase{2, over244(131, 236, 184, 0.95), over244(90, 178, 134, 0.95)},
                                           // an unknown type draws as type 0
                                           BannerCase{7, over244(80, 186, 181, 0.9), over244(67, 155, 151, 0.9)}),
                         [](const auto& info) { return "type" + std::to_string(info.param.type); });

TEST_F(FeedbackFixture, PopupButtonRunsTheCallbackThenHidesAndATapBesideItOnlyHides)
{
    int calls = 0;
    // The delay of 60 seconds is far longer than the waits below, so a popup that disappears was
    // hidden by the tap and not by its timer.
    auto popup = TransientPopupView::showInView(*content, QStringLiteral("Save the copied link?"),
                                                QStringLiteral("https://example.com/a-long-article"),
                                                QStringLiteral("Save"), 60,
                                                [&](TransientPopupView&) { ++calls; });
    // The tap must wait until the popup has stopped moving, or it would not be received.
    ASSERT_TRUE(test::waitUntil([&] { return !popup->hasAnimations(); }, 3000));
    EXPECT_DOUBLE_EQ(popup->frame().origin.y, 480 - popup->frame().size.height);
    EXPECT_DOUBLE_EQ(popup->frame().size.width, 320);
    // The button is 59 points wide and 11 from the right edge, so it starts at x 250.
    EXPECT_DOUBLE_EQ(popup->button()->frame().origin.x, 320 - 59 - 11);
    // Its title and description are drawn, not labels: it and its button carry them for assistive technology.
    EXPECT_EQ(popup->accessibilityLabel(), "Save the copied link?");
    EXPECT_EQ(popup->accessibilityValue(), "https://example.com/a-long-article");
    EXPECT_EQ(popup->button()->accessibilityLabel(), "Save");
    ui::Screen::main().tap(centreOf(*popup->button()));
    ASSERT_TRUE(test::waitUntil([&] { return !popup->superview(); }, 3000));
    EXPECT_EQ(calls, 1);

    auto other = TransientPopupView::showInView(*content, QStringLiteral("Save the copied link?"), QString(),
                                                QStringLiteral("Save"), 60, [&](TransientPopupView&) { ++calls; });
    ASSERT_TRUE(test::waitUntil([&] { return !other->hasAnimations(); }, 3000));
    // x 60 is well left of the button's start at 250 but still on the popup, at the height of its
    // centre.
    ui::Screen::main().tap(ui::Point(60, centreOf(*other).y));
    ASSERT_TRUE(test::waitUntil([&] { return !other->superview(); }, 3000));
    // Still 1 from the first popup: hiding by a tap beside the button must not run the callback.
    EXPECT_EQ(calls, 1);
}

TEST_F(FeedbackFixture, PopupWithoutACallbackHidesOnItsButtonAndAfterItsDelay)
{
    ui::Animations::setCompletesImmediately(true);
    auto popup = TransientPopupView::showInView(*content, QStringLiteral("Copied"), QString(), QStringLiteral("OK"),
                                                60, nullptr);
    // Runs the button's action directly. With no callback to call it must still hide the popup,
    // long before the 60 seconds are up.
    popup->performCallback();
    ASSERT_TRUE(test::waitUntil([&] { return !popup->superview(); }, 3000));
    // Nobody touches this popup; its 0.3 second delay alone has to remove it, and the longer wait
    // only leaves room for a slow machine.
    auto timed = TransientPopupView::showInView(*content, QStringLiteral("Copied"), QString(), QStringLiteral("OK"),
                                                0.3, nullptr);
    EXPECT_TRUE(inContent(*timed));
    ASSERT_TRUE(test::waitUntil([&] { return !timed->superview(); }, 5000));
}

// The look: three banners, a popup and a toast over a plain screen.
class FeedbackReference : public FeedbackFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FeedbackReference, MatchesTheStoredImage)
{
    const bool tablet = GetParam();
    // The phone is drawn at scale 2 and the tablet at 1, so each stored image has its own pixel
    // size.
    open(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, tablet ? 1 : 2);
    ui::Animations::setCompletesImmediately(true);
    // The three banners use types 0, 1 and 2 at top offsets 20, 110 and 200, so all the known
    // looks appear one below another in a single image.
    TransientErrorView::showInView(*content, QStringLiteral("You appear to be offline. Your list will update when "
                                                            "you are back online."), 0, QString(), 20.0);
    TransientErrorView::showInView(*content, QStringLiteral("Some articles could not be downloaded."), 1, QString(),
                                   110.0);
    TransientErrorView::showInView(*content, QStringLiteral("Saved to your list"), 2, QString(), 200.0);
    TransientPopupView::showInView(*content, QStringLiteral("Save the link you copied?"),
                                   QStringLiteral("https://example.com/2026/12/a-long-read-about-bridges"),
                                   QStringLiteral("Save"), 60, nullptr);
    // On the phone the offset of 130 raises the toast from its default place near the bottom,
    // where the popup sits; the tablet ignores it.
    MGNToast::currentToast()->displayMessage(QStringLiteral("Dark theme"), content.get(), 130.0);
    // Gives the event loop time to apply the finished animations; the layout pass then settles the
    // frames before the snapshot is taken.
    test::runEventsFor(100);
    ui::View::runLayoutPass();
    uitest::expectMatchesReference(ui::Screen::main().snapshot(), QStringLiteral("screens/reference"),
                                   tablet ? QStringLiteral("feedback-tablet") : QStringLiteral("feedback-phone"));
}

INSTANTIATE_TEST_SUITE_P(Devices, FeedbackReference, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "tablet" : "phone"); });

} // namespace
