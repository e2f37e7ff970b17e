// The avatar crop editor with synthesised touches: the circle's square and its cover in both themes, the square
// under the circle rendered by Done (on the main queue), moving and zooming within 0.2 to 10 times, a turning
// gesture that turns nothing, Cancel; the pictures on their way in (capped at 1280, upright by EXIF, a front
// camera's mirrored) and out (650 square JPEG); its look on phones and tablets in both themes.
#include "account/STWAvatarEditorFrameView.h"
#include "account/STWAvatarEditorViewController.h"
#include "account/STWAvatarPictures.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/STWStyles.h"
#include "platform/ui/UiTestSupport.h"
#include "support/PictureFiles.h"
#include "support/Wait.h"
#include "support/screens/NavigationWindow.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Hosts the avatar crop editor in a phone or tablet window, feeds it marked test pictures and
// synthesised touches, and reads colours back from the screen or from the cropped result. The
// marked picture is red on the left, blue on the right and has a green band along the top, so a
// few sampled pixels reveal any shift, turn or mirroring; the colour checks are loose enough for
// JPEG losses. The fixture opens the editor, converts its coordinates to the screen's and restores
// the shared theme afterwards. Separate tests cover picture import and upload without a window,
// and the last ones compare screenshots.
bool isRed(const QColor& c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool isBlue(const QColor& c)
{
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}
bool isGreen(const QColor& c)
{
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

class AvatarEditorFixture : public ::testing::Test {
protected:
    // The editor goes before the window that hosts it. The theme lives in the shared defaults and
    // in cached styles, so both are reset; otherwise a dark test would colour the ones after it.
    void TearDown() override
    {
        editor.reset();
        shown.reset();
        UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("textStyle"));
        STWStyles::evictSharedStyles();
    }
    // The editor hosted at the top of a screen, as the avatar preview hosts it: the preview's 320 x 355 on a
    // phone, a square around the circle on a tablet.
    void open(const ui::ImagePtr& picture, bool tablet = false, int textStyle = 0)
    {
        // The theme has to be stored and the cached styles dropped before any view is built,
        // because views take their colours from the shared styles.
        UserDefaults::standardUserDefaults().setObject(textStyle, QStringLiteral("textStyle"));
        STWStyles::evictSharedStyles();
        shown = std::make_unique<screenstest::NavigationWindow>(tablet);
        auto host = shown->nav->topViewController();
        host->view()->setBackgroundColor(textStyle == 1 ? ui::Color::rgb255(37, 37, 37) : ui::Color::white(0.91015625));
        editor = std::make_shared<STWAvatarEditorViewController>();
        // The picture is set before the editor's view is first asked for in this method.
        editor->setSourceImage(picture);
        host->addChildViewController(editor);
        const double width = host->view()->bounds().width();
        // On a tablet the 325-point square is centred and its left edge rounded to a whole point:
        // in a host 768 wide, 221.5 becomes 222. On a phone the editor takes the full width.
        editor->view()->setFrame(tablet ? ui::Rect(std::round((width - 325) / 2), 15, 325, 325) : ui::Rect(0, 0, width, 355));
        host->view()->addSubview(editor->view());
        ui::View::runLayoutPass();
    }
    static ui::ImagePtr markedPicture(QSize size = QSize(1280, 960))
    {
        return ui::Image::fromData(test::markedJpeg(size, 95));
    }
    // Touches and snapshots use screen coordinates while the tests think in the editor's, so every
    // position passes through this conversion.
    ui::Point onScreen(ui::Point p) const { return editor->view()->convertPointToView(p, nullptr); }
    // The snapshot is in device pixels, so the point is multiplied by the screen's scale: at scale
    // 2, screen point (10, 10) reads pixel (20, 20).
    QColor screenPixel(ui::Point inEditor)
    {
        const QImage shot = ui::Screen::main().snapshot();
        const double s = ui::Screen::main().scale();
        const ui::Point p = onScreen(inEditor);
        return shot.pixelColor(int(p.x * s), int(p.y * s));
    }
    // Two fingers from a and b to a2 and b2 in steps (editor coordinates), released after a pause.
    void twoFingers(ui::Point a, ui::Point b, ui::Point a2, ui::Point b2, double t = 10)
    {
        auto& screen = ui::Screen::main();
        const int fa = screen.touchDown(onScreen(a), t);
        const int fb = screen.touchDown(onScreen(b), t);
        // Six equal steps, 0.03 seconds apart in the touches' own time. Both fingers get the same
        // time in each step, so the gesture sees them move together.
        for (int i = 1; i <= 6; ++i) {
            const double f = i / 6.0;
            t += 0.03;
            screen.touchMove(fa, onScreen(ui::Point(a.x + (a2.x - a.x) * f, a.y + (a2.y - a.y) * f)), t);
            screen.touchMove(fb, onScreen(ui::Point(b.x + (b2.x - b.x) * f, b.y + (b2.y - b.y) * f)), t);
        }
        // The fingers lift 0.3 seconds after their last move, so the gesture ends at rest and
        // leaves no speed to carry the picture on.
        screen.touchUp(fa, onScreen(a2), t + 0.3);
        screen.touchUp(fb, onScreen(b2), t + 0.3);
        test::runEventsFor(50);
    }

    std::unique_ptr<screenstest::NavigationWindow> shown;
    std::shared_ptr<STWAvatarEditorViewController> editor;
};

TEST_F(AvatarEditorFixture, TheCircleIsTheCropSquareOfAPhone)
{
    open(markedPicture());
    // The circle leaves 27 points on either side of a 320-point phone: 320 - 2 * 27 = 266. Across
    // the height it sits in the middle of the editor's 355 points.
    const ui::Rect circle = editor->frameView()->imageRect();
    EXPECT_EQ(circle.origin.x, 27);
    EXPECT_EQ(circle.width(), 266);
    EXPECT_NEAR(circle.midY(), 355 / 2.0, 1);
    EXPECT_EQ(editor->frameView()->cropRect(), circle);
}

struct CoverCase {
    const char* name;
    int textStyle;
    QColor cover;
};

class AvatarEditorCoverTest : public AvatarEditorFixture, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(AvatarEditorCoverTest, CoversOutsideTheCircleAndShowsThePictureInside)
{
    open(markedPicture(), false, GetParam().textStyle);
    const ui::Rect circle = editor->frameView()->imageRect();
    // A corner of the square lies outside the circle; its middle's left and right inside.
    const QColor corner = screenPixel(ui::Point(circle.minX() + 6, circle.minY() + 6));
    EXPECT_TRUE(uitest::near(corner, GetParam().cover, 6)) << uitest::describe(corner);
    const QColor outside = screenPixel(ui::Point(10, 10));
    EXPECT_TRUE(uitest::near(outside, GetParam().cover, 6)) << uitest::describe(outside);
    EXPECT_TRUE(isRed(screenPixel(ui::Point(circle.midX() - 60, circle.midY()))));
    EXPECT_TRUE(isBlue(screenPixel(ui::Point(circle.midX() + 60, circle.midY()))));
}

INSTANTIATE_TEST_SUITE_P(Themes, AvatarEditorCoverTest,
                         ::testing::Values(CoverCase{"light", 0, QColor(233, 233, 233)},
                                           CoverCase{"dark", 1, QColor(37, 37, 37)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AvatarEditorFixture, DoneRendersTheSquareUnderTheCircleOnTheMainQueue)
{
    open(markedPicture());
    // At the opening zoom the square takes the picture's full height of 960 pixels, which leaves
    // (1280 - 960) / 2 = 160 pixels cut off on each side.
    const ui::Rect area = editor->cropRectInImage();
    EXPECT_NEAR(area.minX(), 160, 1);
    EXPECT_NEAR(area.minY(), 0, 1);
    EXPECT_NEAR(area.width(), 960, 1);
    int calls = 0;
    ui::ImagePtr cropped;
    editor->setDoneCallback([&](ui::ImagePtr picture) {
        ++calls;
        cropped = picture;
    });
    editor->doneAction();
    // The callback must not run inside doneAction itself; it comes with a later turn of the main
    // queue. That is also why the captured locals have to live until the wait is over.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }, 2000));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(cropped);
    ASSERT_EQ(cropped->pixelSize(), QSize(1280, 1280));
    const QImage& px = cropped->qimage();
    // The 960-pixel square is enlarged to 1280, so result column 320 comes from picture column 160
    // + 240 = 400, in the red half, and column 960 from 880, in the blue half. Row 60 comes from
    // row 45, inside the green band, and row 260 from row 195, below it.
    EXPECT_TRUE(isRed(px.pixelColor(320, 640)));
    EXPECT_TRUE(isBlue(px.pixelColor(960, 640)));
    EXPECT_TRUE(isGreen(px.pixelColor(640, 60)));
    EXPECT_FALSE(isGreen(px.pixelColor(640, 260)));
}

TEST_F(AvatarEditorFixture, AOneFingerDragMovesThePictureUnderTheCircle)
{
    open(markedPicture());
    const double before = editor->cropRectInImage().minX();
    auto& screen = ui::Screen::main();
    double t = 10;
    const int f = screen.touchDown(onScreen(ui::Point(160, 180)), t);
    for (int i = 1; i <= 10; ++i)
        screen.touchMove(f, onScreen(ui::Point(160 + 3 * i, 180)), t += 0.03);
    // Holding the finger still for 0.3 seconds before lifting keeps the drag from ending in a
    // fling, which would add distance of its own.
    screen.touchMove(f, onScreen(ui::Point(190, 180)), t += 0.3);
    screen.touchUp(f, onScreen(ui::Point(190, 180)), t += 0.01);
    ASSERT_TRUE(test::waitUntil([&] { return !editor->scrollView()->isDecelerating(); }, 3000));
    test::runEventsFor(50);
    // Moving the picture right by about 30 points brings its left part under the circle: 30 points are 108
    // of its pixels at this zoom.
    const double moved = before - editor->cropRectInImage().minX();
    EXPECT_GT(moved, 60);
    EXPECT_LT(moved, 120);
    // The picture is exactly as high as the square at this zoom, so there is no room for it to
    // move up or down.
    EXPECT_NEAR(editor->cropRectInImage().minY(), 0, 1);
}

TEST_F(AvatarEditorFixture, DoneNeverCropsBesideThePicture)
{
    open(markedPicture());
    ui::ImagePtr cropped;
    int calls = 0;
    editor->setDoneCallback([&](ui::ImagePtr picture) {
        cropped = picture;
        ++calls;
    });
    // Done while the picture is pulled past its edges (a bounce not yet over) crops at the edges.
    editor->scrollView()->setContentOffset(ui::Point(-5000, -5000));
    editor->doneAction();
    // Checked straight after doneAction, before the callback has run: the picture is brought back
    // to its edges at once and not when the result is delivered.
    EXPECT_NEAR(editor->cropRectInImage().minX(), 0, 0.5);
    EXPECT_NEAR(editor->cropRectInImage().minY(), 0, 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return cropped != nullptr; }, 2000));
    EXPECT_TRUE(isRed(cropped->qimage().pixelColor(40, 640)));
    editor->scrollView()->setContentOffset(ui::Point(5000, 5000));
    editor->doneAction();
    EXPECT_NEAR(editor->cropRectInImage().maxX(), 1280, 0.5);
    EXPECT_NEAR(editor->cropRectInImage().maxY(), 960, 0.5);
    // The first result is still in cropped, so only the call count shows that the second one has
    // arrived.
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }, 2000));
    // The crop now spans picture columns 320 to 1280, so result column 1240 comes from 320 + 930 =
    // 1250, near the right edge.
    EXPECT_TRUE(isBlue(cropped->qimage().pixelColor(1240, 640)));
}

struct PinchCase {
    const char* name;
    // Distances between the two fingers in points. From 20 to 300 spreads them fifteenfold, more
    // than the zoom limit allows, and the reverse shrinks as far.
    double fromGap, toGap;
    double expected;
};

class AvatarEditorPinchTest : public AvatarEditorFixture, public ::testing::WithParamInterface<PinchCase> {};

TEST_P(AvatarEditorPinchTest, ZoomStaysWithinItsLimits)
{
    open(markedPicture());
    const PinchCase c = GetParam();
    // Several pinches in a row, each as wide as the screen allows.
    for (int i = 0; i < 4; ++i)
        twoFingers(ui::Point(160 - c.fromGap / 2, 180), ui::Point(160 + c.fromGap / 2, 180),
                   ui::Point(160 - c.toGap / 2, 180), ui::Point(160 + c.toGap / 2, 180), 10 + i);
    // The narrow tolerance means the zoom must have come to rest on the limit itself, with no
    // overshoot left.
    EXPECT_NEAR(editor->scrollView()->zoomScale(), c.expected, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Limits, AvatarEditorPinchTest,
                         ::testing::Values(PinchCase{"outwards_to_ten", 20, 300, 10},
                                           PinchCase{"inwards_to_a_fifth", 300, 20, 0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AvatarEditorFixture, ZoomFromCodeIsClampedAndASmallPictureStaysCentred)
{
    open(markedPicture());
    editor->scrollView()->setZoomScale(50);
    EXPECT_DOUBLE_EQ(editor->scrollView()->zoomScale(), 10);
    editor->scrollView()->setZoomScale(0.01);
    EXPECT_DOUBLE_EQ(editor->scrollView()->zoomScale(), 0.2);
    // At a fifth of the opening zoom the square spans about 960 / 0.2 = 4800 picture pixels, far
    // more than the picture has. Its centre must still be the picture's centre, (640, 480).
    const ui::Rect area = editor->cropRectInImage();
    EXPECT_NEAR(area.midX(), 640, 2);
    EXPECT_NEAR(area.midY(), 480, 2);
    ui::ImagePtr cropped = editor->croppedImage();
    ASSERT_TRUE(cropped);
    // This corner of the square lies outside the shrunken picture, and such parts are rendered
    // black.
    const QColor corner = cropped->qimage().pixelColor(5, 5);
    EXPECT_TRUE(uitest::near(corner, Qt::black, 4)) << uitest::describe(corner);
}

TEST_F(AvatarEditorFixture, ATurningGestureTurnsNothing)
{
    open(markedPicture());
    EXPECT_FALSE(editor->rotationEnabled());
    // A quarter turn of two fingers about the circle's middle, their distance unchanged.
    auto& screen = ui::Screen::main();
    const ui::Point middle(160, 178);
    // The sign picks one of two fingers on opposite sides of the middle, 60 points from it, so
    // they stay 120 points apart at every angle.
    auto on = [&](double angle, double sign) {
        return onScreen(ui::Point(middle.x + sign * 60 * std::cos(angle), middle.y + sign * 60 * std::sin(angle)));
    };
    double t = 10;
    const int fa = screen.touchDown(on(0, -1), t);
    const int fb = screen.touchDown(on(0, 1), t);
    // Twelve steps of 7.5 degrees make the quarter turn. The first move advances the time and the
    // second reuses it, so both fingers move at the same moment.
    for (int i = 1; i <= 12; ++i) {
        const double angle = M_PI / 2 * i / 12;
        screen.touchMove(fa, on(angle, -1), t += 0.03);
        screen.touchMove(fb, on(angle, 1), t);
    }
    screen.touchUp(fa, on(M_PI / 2, -1), t += 0.3);
    screen.touchUp(fb, on(M_PI / 2, 1), t);
    test::runEventsFor(50);
    // The distance between the fingers did not change, so the zoom may differ from 1 only by
    // rounding to a small extent.
    EXPECT_NEAR(editor->scrollView()->zoomScale(), 1, 0.02);
    ui::ImagePtr cropped = editor->croppedImage();
    ASSERT_TRUE(cropped);
    const QImage& px = cropped->qimage();
    // Had the picture followed the fingers, red and blue would lie above and below each other and
    // the green band at a side. Finding all three in their usual places rules that out.
    EXPECT_TRUE(isRed(px.pixelColor(px.width() / 4, px.height() / 2)));
    EXPECT_TRUE(isBlue(px.pixelColor(px.width() * 3 / 4, px.height() / 2)));
    EXPECT_TRUE(isGreen(px.pixelColor(px.width() / 2, 20)));
}

TEST_F(AvatarEditorFixture, CancelHandsNoPictureOver)
{
    open(markedPicture());
    int done = 0;
    int cancelled = 0;
    editor->setDoneCallback([&](ui::ImagePtr) { ++done; });
    editor->setCancelCallback([&] { ++cancelled; });
    editor->cancelAction();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled > 0; }, 2000));
    // Events run a little longer after the cancel, so that a done callback queued by mistake, or a
    // second cancel, would still be counted.
    test::runEventsFor(20);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(done, 0);
}

TEST_F(AvatarEditorFixture, ALargePictureIsCappedBeforeEditing)
{
    open(markedPicture(QSize(4000, 3000)));
    ASSERT_TRUE(editor->sourceImage());
    // The longer side sets the factor: 1280 / 4000 = 0.32, and 3000 * 0.32 = 960, so the
    // proportions are kept.
    EXPECT_EQ(editor->sourceImage()->pixelSize(), QSize(1280, 960));
    ui::ImagePtr cropped = editor->croppedImage();
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->pixelSize(), QSize(1280, 1280));
}

// ---- the pictures on their way in and out ---------------------------------------------------------------------

struct CaptureCase {
    const char* name;
    bool front;
    // The EXIF orientation number written into the JPEG; the pixels themselves are stored as
    // landscape in each case.
    int orientation;
    QSize expected;
    bool greenOnLeft; // where the stored top band ends up
};

class CapturedPictureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CapturedPictureTest, IsUprightCappedAndMirroredForTheFrontCamera)
{
    const CaptureCase c = GetParam();
    // The stored picture is 3264 x 2448. Turned upright it is 2448 x 3264, and capping the height
    // at 1280 gives a width of 960.
    const QByteArray jpeg = test::withExifOrientation(test::markedJpeg(QSize(3264, 2448)), c.orientation);
    QString error;
    ui::ImagePtr picture = STWAvatarPictures::capturedPicture(jpeg, c.front, &error);
    ASSERT_TRUE(picture) << error.toStdString();
    EXPECT_EQ(picture->pixelSize(), c.expected);
    const QImage& px = picture->qimage();
    // The samples lie 20 pixels in from either side and low in the picture, where green can only
    // appear if the stored top band has become a side. It must be on exactly one of them.
    const QColor left = px.pixelColor(20, px.height() * 3 / 4);
    const QColor right = px.pixelColor(px.width() - 20, px.height() * 3 / 4);
    EXPECT_EQ(isGreen(left), c.greenOnLeft) << uitest::describe(left);
    EXPECT_EQ(isGreen(right), !c.greenOnLeft) << uitest::describe(right);
}

// Orientation 6 is shown with a quarter turn clockwise, which takes the stored top to the right;
// that is the back camera's result. Mirroring for the front camera moves it to the left.
// Orientation 8 turns the other way, so the top goes left and mirroring brings it to the right.
INSTANTIATE_TEST_SUITE_P(Captures, CapturedPictureTest,
                         ::testing::Values(CaptureCase{"front_turned", true, 6, QSize(960, 1280), true},
                                           CaptureCase{"back_turned", false, 6, QSize(960, 1280), false},
                                           CaptureCase{"front_turned_other_way", true, 8, QSize(960, 1280), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AvatarPictures, UprightCaptureStaysLandscapeAtTheCap)
{
    // No orientation is added here, so the sides are not swapped, and the front camera's mirroring
    // leaves the size as it is.
    ui::ImagePtr picture = STWAvatarPictures::capturedPicture(test::markedJpeg(QSize(3264, 2448)), true);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelSize(), QSize(1280, 960));
}

TEST(AvatarPictures, LibraryPicksAreCappedAndBadOnesRefused)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("big.jpg"));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::markedJpeg(QSize(4000, 3000)));
    // Closing writes out what the file object still buffers; the picture is then read back by its
    // path.
    file.close();
    ui::ImagePtr picture = STWAvatarPictures::libraryPicture(good);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelSize(), QSize(1280, 960));

    const QString bad = dir.filePath(QStringLiteral("cut.jpg"));
    QFile cut(bad);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // A JPEG cut short must be refused as a whole, with no picture and a reason in the error text,
    // and not accepted as a partly decoded image.
    cut.write(test::truncatedJpeg(test::markedJpeg(QSize(1600, 1200))));
    cut.close();
    QString error;
    EXPECT_FALSE(STWAvatarPictures::libraryPicture(bad, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AvatarPictures, TheUploadIsAJpegFittedInto650)
{
    struct Case {
        QSize in, out;
    };
    // The longer side is brought down to 650 and the other follows: 1300 x 650 is halved to 650 x
    // 325. A picture that already fits, such as 300 x 300, is not enlarged.
    for (const Case& c : {Case{QSize(1280, 1280), QSize(650, 650)}, Case{QSize(300, 300), QSize(300, 300)},
                          Case{QSize(1300, 650), QSize(650, 325)}}) {
        const QByteArray data = STWAvatarPictures::uploadData(ui::Image::filled(ui::Size(c.in.width(), c.in.height()), ui::Color::red()));
        // FF D8 are the two bytes every JPEG starts with. The size is then read from the encoded
        // data, so it is the upload that is measured and not the picture it came from.
        ASSERT_TRUE(data.startsWith("\xFF\xD8"));
        QSize size;
        ASSERT_TRUE(ui::Image::isImageData(data, &size));
        EXPECT_EQ(size, c.out);
    }
    // A missing picture gives empty data instead of a failure, so a caller can test the result for
    // emptiness.
    EXPECT_TRUE(STWAvatarPictures::uploadData(nullptr).isEmpty());
}

// ---- looks ------------------------------------------------------------------------------------------------------

struct EditorLook {
    const char* name;
    bool tablet;
    int textStyle;
};

class AvatarEditorLookTest : public AvatarEditorFixture, public ::testing::WithParamInterface<EditorLook> {};

TEST_P(AvatarEditorLookTest, TheEditorOverAPhoto)
{
    QImage photo(QSize(1200, 900), QImage::Format_RGB32);
    {
        // The painter lives in its own block so that it has finished with the photo before the
        // image is handed to the editor.
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 900);
        sky.setColorAt(0, QColor(120, 170, 230));
        sky.setColorAt(1, QColor(240, 220, 190));
        p.fillRect(photo.rect(), sky);
        p.setBrush(QColor(250, 210, 170));
        p.setPen(Qt::NoPen);
        // The figure is centred on column 600 and reaches from 330 to 870. The opening square of a
        // 1200 x 900 picture spans columns 150 to 1050, so all of its width falls inside the
        // square.
        p.drawEllipse(QPointF(600, 430), 210, 260);
        p.setBrush(QColor(90, 60, 40));
        p.drawEllipse(QPointF(600, 260), 220, 120);
        p.setBrush(QColor(60, 90, 140));
        p.drawRect(QRectF(330, 700, 540, 200));
    }
    // The drawn image goes in directly, with no JPEG step, so the screenshots do not depend on an
    // encoder's losses.
    open(std::make_shared<ui::Image>(photo), GetParam().tablet, GetParam().textStyle);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference",
                                   QStringLiteral("avatar_editor_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Devices, AvatarEditorLookTest,
                         ::testing::Values(EditorLook{"phone_light", false, 0}, EditorLook{"phone_dark", false, 1},
                                           EditorLook{"tablet_light", true, 0}, EditorLook{"tablet_dark", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
