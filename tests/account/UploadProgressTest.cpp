// The upload overlay: the bar heads for 95 % of the fraction sent and for 100 % once the request finished; a
// replaced request no longer moves it; a real upload to the loopback server ends at 100 %; hiding takes the
// overlay off the screen it covered; its look over a screen on phones and tablets in both themes.
#include "AccountTestSupport.h"

#include "account/STWUploadProgressViewController.h"
#include "data/sync/STWMultipartFormData.h"
#include "support/Pictures.h"
#include "support/ui/ReferenceImage.h"

using namespace accounttest;

namespace {

// Tests the upload overlay from the bare calculation up to the finished picture. The bar's value
// is first checked as a plain function; then a fixture builds avatar requests, and the tests
// either feed progress reports to the overlay by hand or really send the request. In both cases
// the request has to be given to the overlay with setRequest first, because reports count only for
// the request it currently holds. The picture tests skip requests and set the bar directly.
struct BarCase {
    // Share of the bytes sent; the cases also go outside 0 to 1 to pin down the limits.
    double fraction;
    bool finished;
    double expected;
};

class UploadBarValueTest : public ::testing::TestWithParam<BarCase> {};

// Unfinished cases expect 0.95 times the fraction after limiting it to 0 to 1: 0.5 gives 0.475,
// 1.4 counts as 1 and gives 0.95, and -1 gives 0. Only a finished request reaches 1.0.
TEST_P(UploadBarValueTest, NeverShowsDoneBeforeTheServerAnswered)
{
    const BarCase c = GetParam();
    EXPECT_NEAR(STWUploadProgressViewController::barValueFor(c.fraction, c.finished), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Values, UploadBarValueTest,
                         ::testing::Values(BarCase{0.5, false, 0.475}, BarCase{1.0, false, 0.95},
                                           BarCase{0.0, false, 0.0}, BarCase{1.0, true, 1.0},
                                           BarCase{1.4, false, 0.95}, BarCase{-1, false, 0}));

class UploadProgressTest : public AccountFixture {
protected:
    // Only builds the request, with a generated JPEG of the given size as its image; nothing is
    // sent until a caller performs it. The callback is copied into the request's own handler, so
    // the caller's function object need not outlive this call.
    APIRequestPtr avatarRequest(QSize pictureSize, std::function<void(const APIRequestPtr&)> done)
    {
        auto form = APIRequest::loggedInFormData();
        form->addFileNamed(QStringLiteral("photo.jpg"), test::encodedPicture(pictureSize, "JPEG"), QStringLiteral("image"));
        return APIRequest::initWithMethod(QStringLiteral("setAvatar"), form, QStringLiteral("change avatar"), 2,
                                          [done](const APIRequestPtr& r) { done(r); });
    }
};

TEST_F(UploadProgressTest, HalfTheBytesHeadsFor47AndAHalfPercentAndTheEndForAll)
{
    showWindow();
    auto overlay = STWUploadProgressViewController::showInViewController(nav->topViewController(), nullptr);
    bool finished = false;
    APIRequestPtr request = avatarRequest(QSize(64, 64), [&finished](const APIRequestPtr&) { finished = true; });
    overlay->setRequest(request);
    // Reports progress by hand, so no upload runs and the value is exact: 0.5 × 0.95 = 0.475.
    overlay->progressReported(request, 0.5, false);
    EXPECT_NEAR(overlay->progressView()->progress(), 0.475, 1e-6);
    // progress() already holds the target while the drawn bar is still on its way there;
    // displayProgress() below is the drawn value, which needs time to catch up.
    EXPECT_TRUE(overlay->progressView()->isMoving());
    overlay->progressReported(request, 1.0, true);
    EXPECT_DOUBLE_EQ(overlay->progressView()->progress(), 1.0);
    EXPECT_TRUE(test::waitUntil([&] { return overlay->progressView()->displayProgress() == 1.0; }, 3000));
}

TEST_F(UploadProgressTest, AReplacedRequestNoLongerMovesTheBar)
{
    showWindow();
    auto overlay = STWUploadProgressViewController::showInViewController(nav->topViewController(), nullptr);
    APIRequestPtr first = avatarRequest(QSize(8, 8), [](const APIRequestPtr&) {});
    APIRequestPtr second = avatarRequest(QSize(8, 8), [](const APIRequestPtr&) {});
    overlay->setRequest(first);
    overlay->setRequest(second);
    // The strongest report possible, finished with all bytes sent, would fill the bar if the
    // overlay still listened to the first request.
    overlay->progressReported(first, 1.0, true);
    EXPECT_DOUBLE_EQ(overlay->progressView()->progress(), 0.0);
    // Shows that the overlay ignores the old request only, not reports in general: 0.2 × 0.95 =
    // 0.19.
    overlay->progressReported(second, 0.2, false);
    EXPECT_NEAR(overlay->progressView()->progress(), 0.19, 1e-6);
}

TEST_F(UploadProgressTest, ARealUploadEndsAtTheWholeBar)
{
    showWindow();
    auto overlay = STWUploadProgressViewController::showInViewController(nav->topViewController(), nullptr);
    bool answered = false;
    bool ok = false;
    APIRequestPtr request = avatarRequest(QSize(600, 600), [&](const APIRequestPtr& r) {
        const bool success = r->success();
        // The result is read here and passed on by value, while the flags are set on the main
        // thread, where the wait below reads them.
        dispatchMain([&answered, &ok, success] {
            answered = true;
            ok = success;
        });
    });
    // Set before the request is performed, so that the overlay already knows it when the first
    // report comes.
    overlay->setRequest(request);
    Sync::mainDelegate()->performAPIRequest(request);
    // Waits for both the answer and the full bar, as the test assumes no order between them.
    ASSERT_TRUE(test::waitUntil([&] { return answered && overlay->progressView()->progress() == 1.0; }, 15000));
    EXPECT_TRUE(ok);
}

TEST_F(UploadProgressTest, HidingTakesTheOverlayOffTheCoveredScreen)
{
    showWindow();
    auto covered = nav->topViewController();
    auto overlay = STWUploadProgressViewController::showInViewController(covered, nullptr);
    ASSERT_EQ(overlay->parentViewController(), covered.get());
    EXPECT_EQ(overlay->view()->superview(), covered->view());
    EXPECT_EQ(overlay->view()->frame(), covered->view()->bounds());
    const ui::Rect bar = overlay->progressView()->frame();
    EXPECT_DOUBLE_EQ(bar.origin.x, 55);
    // The bar keeps 55 points free on each side, hence 110 less than the screen: a 320-point
    // screen would leave 210.
    EXPECT_DOUBLE_EQ(bar.size.width, covered->view()->bounds().size.width - 110);
    EXPECT_DOUBLE_EQ(bar.size.height, 13);
    overlay->hide();
    // Gives the event loop time to finish the removal before the parents are checked.
    test::runEventsFor(50);
    EXPECT_EQ(overlay->view()->superview(), nullptr);
    EXPECT_EQ(overlay->parentViewController(), nullptr);
}

TEST_F(UploadProgressTest, AnEmptyBarStillShowsARoundDot)
{
    auto bar = std::make_shared<STWUploadProgressView>(ui::Rect(0, 0, 200, 13));
    bar->setProgress(0, false);
    const ui::Rect filled = bar->filledRect();
    EXPECT_GT(filled.size.width, 0);
    // At zero progress the filled part is as wide as it is high, so the bar never starts out
    // invisible.
    EXPECT_DOUBLE_EQ(filled.size.width, filled.size.height);
}

struct OverlayLook {
    // Used both as the test's suffix and in the reference picture's name, so renaming a case also
    // means renaming its picture.
    const char* name;
    bool tablet;
    int textStyle;
};

class UploadOverlayLookTest : public UploadProgressTest, public ::testing::WithParamInterface<OverlayLook> {};

TEST_P(UploadOverlayLookTest, TheOverlayAtHalfway)
{
    showWindow(GetParam().tablet, GetParam().textStyle);
    // The covered screen in its theme's colours, with a round picture at its top (as a preview shows it).
    auto covered = nav->topViewController();
    const bool dark = GetParam().textStyle == 1;
    covered->view()->setBackgroundColor(dark ? ui::Color::rgb255(37, 37, 37) : ui::Color::white(0.91015625));
    // Half of 76 is 38: that offset centres the picture, and the same number as corner radius
    // makes it a circle.
    auto picture = std::make_shared<ui::View>(ui::Rect(covered->view()->bounds().midX() - 38, 12, 76, 76));
    picture->setBackgroundColor(ui::Color::rgb255(90, 140, 200));
    picture->layer().setCornerRadius(38);
    picture->layer().setBorderWidth(1);
    picture->layer().setBorderColor(ui::Color::whiteColor());
    covered->view()->addSubview(picture);
    auto overlay = STWUploadProgressViewController::showInViewController(covered, nullptr);
    // Set without animation, so the screenshot cannot catch the bar midway; 0.475 is the value for
    // half the bytes.
    overlay->progressView()->setProgress(0.475, false);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference",
                                   QStringLiteral("upload_progress_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Devices, UploadOverlayLookTest,
                         ::testing::Values(OverlayLook{"phone_light", false, 0}, OverlayLook{"phone_dark", false, 1},
                                           OverlayLook{"tablet_light", true, 0}, OverlayLook{"tablet_dark", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
