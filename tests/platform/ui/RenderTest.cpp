// Drawing: a small hierarchy rendered offscreen into the screen's snapshot, checked at known pixels; the
// drawing context's paths, gradients, clips and 9-slice images.
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace ui;
using uitest::describe;
using uitest::near;

namespace {

// Checks drawing by reading single pixels back. The first group builds views in a visible window
// and samples the main screen's snapshot through at(), which turns points into device pixels with
// the screen's scale. ViewSnapshotTest renders a view that is in no window. The ContextTest group
// paints straight onto a 100 by 100 image, where one unit is one pixel, and lets the painter go
// out of scope before it reads the result.
QColor at(const QImage& img, double x, double y)
{
    double s = Screen::main().scale();
    return img.pixelColor(int(x * s), int(y * s));
}

// Fills its bounds with wide bold letters, which leave many dark pixels to count whatever the
// exact glyph shapes are.
class TextDrawer : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& ctx, const Rect&) override
    {
        ctx.drawText(QStringLiteral("WWWW"), bounds(), Font::boldSystemFont(20), Color::black());
    }
};

class ImageDrawer : public View {
public:
    // Read when the view draws, so it has to be set before the snapshot is taken.
    ImagePtr image;
    using View::View;
    void drawRect(GraphicsContext& ctx, const Rect&) override { ctx.drawImage(image, bounds()); }
};

// Gives each test a white 320 by 480 window, so a point nothing has painted reads as white.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    // The snapshot is taken of the shared main screen, so the window is hidden to keep it out of
    // the tests that follow.
    void TearDown() override { window->setHidden(true); }
    std::shared_ptr<Window> window;
};

TEST_F(RenderFixture, HierarchyDrawsBackgroundsRoundedBorderTextAndImage)
{
    auto red = std::make_shared<View>(Rect(10, 10, 50, 50));
    red->setBackgroundColor(Color::red());
    window->addSubview(red);

    auto rounded = std::make_shared<View>(Rect(100, 10, 60, 60));
    rounded->setBackgroundColor(Color::green());
    // With radius 15 the corner's circle is centred at (115, 25). The point (101, 11) is about
    // 19.8 from it, so it lies outside the rounded shape and must show the window's white.
    rounded->layer().setCornerRadius(15);
    // The border is drawn inside the view's edge: it covers x 100 to 104 on the left, which is why
    // the sample at 101 is blue.
    rounded->layer().setBorderWidth(4);
    rounded->layer().setBorderColor(Color::blue());
    window->addSubview(rounded);

    auto text = std::make_shared<TextDrawer>(Rect(10, 100, 200, 40));
    window->addSubview(text);

    auto drawer = std::make_shared<ImageDrawer>(Rect(10, 200, 40, 40));
    drawer->image = Image::filled(Size(4, 4), Color(1, 1, 0));
    window->addSubview(drawer);

    // A half-transparent parent dims its child; a hidden view draws nothing.
    auto dim = std::make_shared<View>(Rect(200, 200, 40, 40));
    // The child is opaque black, but the parent's alpha applies to it as well: half black over
    // white gives 127.5 per channel, hence the grey of 127 with a tolerance of 3.
    dim->setAlpha(0.5);
    auto dimChild = std::make_shared<View>(Rect(0, 0, 40, 40));
    dimChild->setBackgroundColor(Color::black());
    dim->addSubview(dimChild);
    window->addSubview(dim);
    auto hidden = std::make_shared<View>(Rect(250, 10, 40, 40));
    hidden->setBackgroundColor(Color::black());
    hidden->setHidden(true);
    window->addSubview(hidden);

    QImage shot = Screen::main().snapshot();
    ASSERT_EQ(shot.width(), int(320 * Screen::main().scale()));
    EXPECT_TRUE(near(at(shot, 30, 30), Qt::red)) << describe(at(shot, 30, 30));
    EXPECT_TRUE(near(at(shot, 5, 5), Qt::white)) << describe(at(shot, 5, 5));
    EXPECT_TRUE(near(at(shot, 130, 40), Qt::green)) << describe(at(shot, 130, 40));
    EXPECT_TRUE(near(at(shot, 101, 40), Qt::blue)) << describe(at(shot, 101, 40));   // border, left edge
    EXPECT_TRUE(near(at(shot, 101, 11), Qt::white)) << describe(at(shot, 101, 11));  // cut-off corner
    EXPECT_TRUE(near(at(shot, 30, 220), QColor(255, 255, 0))) << describe(at(shot, 30, 220));
    EXPECT_TRUE(near(at(shot, 220, 220), QColor(127, 127, 127), 3)) << describe(at(shot, 220, 220));
    EXPECT_TRUE(near(at(shot, 270, 30), Qt::white)) << describe(at(shot, 270, 30));

    // Antialiased text has no pixel whose colour is known beforehand, so dark samples are counted
    // instead. The loops take 160 by 50 half-point steps, 8000 samples, and more than 100 must be
    // dark.
    int dark = 0;
    for (double x = 10; x < 90; x += 0.5)
        for (double y = 100; y < 125; y += 0.5)
            dark += at(shot, x, y).lightness() < 80;
    EXPECT_GT(dark, 100) << "the text left no dark pixels";
    // The text view ends at y = 140; a row 20 points below it must be free of text.
    int darkBelow = 0;
    for (double x = 10; x < 200; x += 1)
        darkBelow += at(shot, x, 160).lightness() < 80;
    EXPECT_EQ(darkBelow, 0);
}

TEST_F(RenderFixture, ClipsToBoundsCutsSubviewsAndTransformsMoveThem)
{
    auto clip = std::make_shared<View>(Rect(10, 10, 50, 50));
    // Subview frames are relative to the parent, so in the window this view covers 40 to 100 on
    // both axes while its parent ends at 60. The point (80, 80) is in the overhang and (50, 50) is
    // in both.
    auto overhang = std::make_shared<View>(Rect(30, 30, 60, 60));
    overhang->setBackgroundColor(Color::red());
    clip->addSubview(overhang);
    window->addSubview(clip);
    QImage shot = Screen::main().snapshot();
    EXPECT_TRUE(near(at(shot, 80, 80), Qt::red)); // clipping is off by default
    clip->setClipsToBounds(true);
    shot = Screen::main().snapshot();
    EXPECT_TRUE(near(at(shot, 80, 80), Qt::white));
    EXPECT_TRUE(near(at(shot, 50, 50), Qt::red));

    auto moved = std::make_shared<View>(Rect(200, 300, 20, 20));
    moved->setBackgroundColor(Color::blue());
    // The translation shifts what is drawn from x 200-220 to x 250-270, so 260 is blue and the old
    // place at 210 is empty.
    moved->setTransform(AffineTransform::translation(50, 0));
    window->addSubview(moved);
    shot = Screen::main().snapshot();
    EXPECT_TRUE(near(at(shot, 260, 310), Qt::blue));
    EXPECT_TRUE(near(at(shot, 210, 310), Qt::white));
}

TEST_F(RenderFixture, ShadowPathDrawsOutsideTheView)
{
    auto card = std::make_shared<View>(Rect(100, 100, 50, 50));
    card->setBackgroundColor(Color::whiteColor());
    card->layer().setShadowOpacity(1);
    card->layer().setShadowRadius(0);
    card->layer().setShadowOffset(Size(0, 10));
    QPainterPath p;
    p.addRect(0, 0, 50, 50);
    // The path is in the view's own coordinates. Moved by the offset of 10 it covers y 110 to 160
    // in the window, so a sharp black strip shows from 150 to 160 under the card. The sample at
    // 155 hits it, 165 is past its end, and at 125 the card covers the shadow.
    card->layer().setShadowPath(p);
    window->addSubview(card);
    QImage shot = Screen::main().snapshot();
    EXPECT_TRUE(near(at(shot, 125, 155), Qt::black)) << describe(at(shot, 125, 155));
    EXPECT_TRUE(near(at(shot, 125, 125), Qt::white));
    EXPECT_TRUE(near(at(shot, 125, 165), Qt::white));
}

TEST_F(RenderFixture, ShadowWithoutAPathFollowsTheContent)
{
    // A clear view whose only content is a small square: the shadow has the square's shape.
    auto holder = std::make_shared<View>(Rect(100, 100, 60, 60));
    auto square = std::make_shared<View>(Rect(0, 0, 20, 20));
    square->setBackgroundColor(Color::red());
    holder->addSubview(square);
    holder->layer().setShadowOpacity(1);
    holder->layer().setShadowRadius(0);
    // The square's shadow falls on x 130-150, y 100-120. A shadow of the holder's whole box would
    // also reach (140, 140), so white there shows that the content gave the shape.
    holder->layer().setShadowOffset(Size(30, 0));
    window->addSubview(holder);
    QImage shot = Screen::main().snapshot();
    EXPECT_TRUE(near(at(shot, 140, 110), Qt::black)) << describe(at(shot, 140, 110));
    EXPECT_TRUE(near(at(shot, 140, 140), Qt::white)) << describe(at(shot, 140, 140)); // no box shadow
    EXPECT_TRUE(near(at(shot, 110, 110), Qt::red));
}

TEST(ViewSnapshotTest, SnapshotOfAViewOffScreenAtAScale)
{
    auto v = std::make_shared<View>(Rect(50, 50, 40, 20));
    v->setBackgroundColor(Color::red());
    auto right = std::make_shared<View>(Rect(20, 0, 20, 20));
    right->setBackgroundColor(Color::blue());
    v->addSubview(right);
    // Scale 2 turns 40 by 20 points into 80 by 40 pixels while size() stays in points. The view's
    // own origin of (50, 50) must not shift the picture: the blue half starts at pixel 40.
    ImagePtr img = v->snapshotImage(2);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelSize(), QSize(80, 40));
    EXPECT_EQ(img->size(), Size(40, 20));
    EXPECT_TRUE(near(img->qimage().pixelColor(10, 20), Qt::red));
    EXPECT_TRUE(near(img->qimage().pixelColor(70, 20), Qt::blue));
    // With a clear background the left half has no content, so its pixels must stay fully
    // transparent and not be filled with a backing colour.
    v->setBackgroundColor(Color::clear());
    EXPECT_EQ(v->snapshotImage(1)->qimage().pixelColor(5, 5).alpha(), 0);
}

// ---- the drawing context on its own -----------------------------------------------------------------------

class ContextTest : public ::testing::Test {
protected:
    QImage image{100, 100, QImage::Format_ARGB32_Premultiplied};
    // A new QImage of a given size holds uninitialised pixels, so it has to be filled before the
    // tests can rely on white.
    void SetUp() override { image.fill(Qt::white); }
};

TEST_F(ContextTest, EvenOddFillLeavesTheHole)
{
    {
        // The inner scope ends the painting before the pixels are read; the context is declared
        // after the painter it uses and so is destroyed first.
        QPainter p(&image);
        GraphicsContext ctx(p);
        Path path = Path::rect(Rect(10, 10, 80, 80));
        path.addRect(Rect(30, 30, 40, 40));
        ctx.setFillColor(Color::black());
        // The second argument picks the even-odd rule. The point (50, 50) lies in both rectangles,
        // an even count, and stays white; (20, 20) lies in one and is filled.
        ctx.fillPath(path, true);
    }
    EXPECT_TRUE(near(image.pixelColor(20, 20), Qt::black));
    EXPECT_TRUE(near(image.pixelColor(50, 50), Qt::white));
}

TEST_F(ContextTest, PerCornerRoundedRectRoundsOnlyThoseCorners)
{
    {
        QPainter p(&image);
        GraphicsContext ctx(p);
        ctx.setFillColor(Color::black());
        // The pixel (1, 1) is about 40 from the corner circle's centre at (30, 30), beyond the
        // radius of 30, so it is left out of the fill.
        ctx.fillPath(Path::roundedRect(Rect(0, 0, 100, 100), CornerTopLeft, Size(30, 30)));
    }
    EXPECT_TRUE(near(image.pixelColor(1, 1), Qt::white));  // rounded
    EXPECT_TRUE(near(image.pixelColor(98, 1), Qt::black)); // square
    EXPECT_TRUE(near(image.pixelColor(1, 98), Qt::black));
}

TEST_F(ContextTest, ArcClockwiseAndSaveRestoreOfClip)
{
    {
        QPainter p(&image);
        GraphicsContext ctx(p);
        ctx.save();
        // The fill that follows asks for the full width, but the clip keeps it to x below 50, so
        // (75, 10) stays white.
        ctx.clipToRect(Rect(0, 0, 50, 100));
        ctx.fillRect(Rect(0, 0, 100, 100), Color::red());
        ctx.restore();
        // Half a disc: from 0 to pi clockwise on screen sweeps through the bottom.
        Path half;
        half.moveTo(Point(50, 50));
        // With y pointing down, growing angles run downwards, so the arc passes (50, 90). The
        // point (70, 20) is about 36 from the centre, inside the radius of 40, and would turn blue
        // if the arc swept the top instead.
        half.addArc(Point(50, 50), 40, 0, M_PI, true);
        half.close();
        ctx.setFillColor(Color::blue());
        ctx.fillPath(half);
    }
    EXPECT_TRUE(near(image.pixelColor(25, 10), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(75, 10), Qt::white)); // clip was restored before: not painted
    // Pixel column 50 lies just outside the earlier clip, so blue here also shows that restore()
    // lifted it.
    EXPECT_TRUE(near(image.pixelColor(50, 80), Qt::blue));
    EXPECT_FALSE(near(image.pixelColor(70, 20), Qt::blue));
}

TEST_F(ContextTest, LinearGradientStopsAndEllipseClip)
{
    {
        QPainter p(&image);
        GraphicsContext ctx(p);
        ctx.save();
        ctx.clipToEllipse(Rect(0, 0, 100, 100));
        // Black at x = 0 to white at x = 100 makes lightness grow with x: about 26 at 10, 128 at
        // 50 and 230 at 90. At (2, 2) the gradient would be nearly black, so white there proves
        // the ellipse clip.
        ctx.drawLinearGradient({{0, Color::black()}, {1, Color::whiteColor()}}, Point(0, 0), Point(100, 0));
        ctx.restore();
    }
    EXPECT_LT(image.pixelColor(10, 50).lightness(), 60);
    EXPECT_GT(image.pixelColor(90, 50).lightness(), 200);
    EXPECT_NEAR(image.pixelColor(50, 50).lightness(), 128, 20);
    EXPECT_TRUE(near(image.pixelColor(2, 2), Qt::white)); // outside the ellipse
}

TEST_F(ContextTest, NineSliceKeepsCapsAndTintUsesTheAlphaMask)
{
    // A 10x10 image: red 3-point caps, green middle.
    QImage src(10, 10, QImage::Format_ARGB32_Premultiplied);
    src.fill(Qt::red);
    for (int x = 3; x < 7; ++x)
        for (int y = 0; y < 10; ++y)
            src.setPixelColor(x, y, Qt::green);
    // Only the middle stretches: drawn 100 wide, the caps stay at 0-3 and 97-100 and the green
    // takes the 94 between them. Plain scaling would make the red 30 wide and cover x = 4.
    auto img = std::make_shared<Image>(src)->resizableWithCapInsets(EdgeInsets(0, 3, 0, 3));
    QImage mask(10, 10, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 10; ++y)
            mask.setPixelColor(x, y, QColor(0, 0, 0, 255));
    auto icon = std::make_shared<Image>(mask);
    {
        QPainter p(&image);
        GraphicsContext ctx(p);
        ctx.drawImage(img, Rect(0, 0, 100, 10));
        // Tinting takes the alpha from the image and the colour from the argument: the opaque
        // black left half comes out blue, and the transparent right half leaves the white below
        // it.
        ctx.drawImageTinted(icon, Rect(0, 50, 10, 10), Color::blue());
    }
    EXPECT_TRUE(near(image.pixelColor(1, 5), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(4, 5), Qt::green)); // the middle starts right after the 3-point cap
    EXPECT_TRUE(near(image.pixelColor(50, 5), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(98, 5), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(2, 55), Qt::blue));
    EXPECT_TRUE(near(image.pixelColor(8, 55), Qt::white));
}

} // namespace
