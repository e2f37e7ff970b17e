// Animated scroll-view content insets and layer shadow opacity (presentation values through the animation, the
// model value at once, the offset following insets that no longer allow it), and sublayers with their contents
// placed by gravity, checked by pixel.
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <optional>

using namespace ui;

namespace {

// Checks animated layer and scroll-view values at two levels: the model value, which changes as
// soon as it is set, and the presentation value, which moves during the animation and is what gets
// drawn. Each animation test passes a completion block that fills an optional flag; passesBetween
// runs the event loop and samples the presentation value until that flag is set. The gravity and
// sublayer tests need no animation: they build a small layer tree, take a snapshot at scale 1 and
// compare pixels, so points and pixels coincide.
class LayerAnimationFixture : public ::testing::Test {
protected:
    void TearDown() override { Animations::setCompletesImmediately(false); }

    // Waits for the animation's end while recording whether a value strictly between `from` and `to` showed.
    template <typename Read>
    bool passesBetween(Read read, double from, double to, const std::optional<bool>& finished)
    {
        bool between = false;
        const double lo = std::min(from, to), hi = std::max(from, to);
        // Leaves out 5% of the range at each end, so a value resting at either end does not count
        // as movement. For 0 to 60, a reading must lie between 3 and 57.
        const double margin = (hi - lo) * 0.05;
        // The wait condition doubles as the sampler: it reads the value on each poll and ends the
        // wait once the animation has finished. A timeout is not reported here, so callers check
        // finished themselves.
        test::waitUntil([&] {
            const double v = read();
            if (v > lo + margin && v < hi - margin)
                between = true;
            return finished.has_value();
        }, 8000);
        return between;
    }
};

TEST_F(LayerAnimationFixture, ContentInsetMovesThroughIntermediateValuesAndEndsAtTheTarget)
{
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize(Size(320, 1000));
    std::optional<bool> finished;
    const EdgeInsets target(60, 0, 44, 0);
    View::animate(0.6, 0, AnimationCurveLinear, [&] { scroll->setContentInset(target); },
                  [&](bool f) { finished = f; });
    EXPECT_EQ(scroll->contentInset(), target); // the model value at once: it bounds the offset from now on
    // Read straight after the start, when a linear run over 0.6 s should have covered little. Half
    // the way, 30 of 60, is the limit, which leaves about 0.3 s for a slow machine.
    EXPECT_LT(scroll->presentationContentInset().top, 30);
    EXPECT_EQ(scroll->minimumContentOffset(), Point(0, -60));
    EXPECT_TRUE(passesBetween([&] { return scroll->presentationContentInset().top; }, 0, 60, finished));
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(*finished);
    EXPECT_EQ(scroll->presentationContentInset(), target);
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0)); // an offset still allowed stays
}

TEST_F(LayerAnimationFixture, OffsetBeyondTheNewInsetsFollowsThemInTheSameAnimation)
{
    // A pull-to-refresh header leaving: the content was held 60 points down by the top inset.
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize(Size(320, 1000));
    scroll->setContentInset(EdgeInsets(60, 0, 0, 0));
    // With a top inset of 60 the smallest allowed offset is -60, so the content rests exactly at
    // its limit before the inset goes away.
    scroll->setContentOffset(Point(0, -60));
    std::optional<bool> finished;
    View::animate(0.6, 0, AnimationCurveLinear, [&] { scroll->setContentInset(EdgeInsets()); },
                  [&](bool f) { finished = f; });
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    // The animation block sets just the inset, so movement of the bounds origin shows that the
    // offset was carried along in the same animation.
    EXPECT_TRUE(passesBetween([&] { return scroll->presentationBounds().origin.y; }, -60, 0, finished));
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(scroll->presentationBounds().origin, Point(0, 0));
    EXPECT_EQ(scroll->presentationContentInset(), EdgeInsets());
}

TEST_F(LayerAnimationFixture, ContentInsetOutsideAnAnimationChangesAtOnce)
{
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize(Size(320, 1000));
    // 1000 points of content in a 400 point view give 600 as the largest offset without insets.
    scroll->setContentOffset(Point(0, 600)); // the bottom of the content
    scroll->setContentInset(EdgeInsets(0, 0, 0, 0));
    scroll->setContentInset(EdgeInsets(10, 0, 0, 0));
    EXPECT_EQ(scroll->presentationContentInset(), EdgeInsets(10, 0, 0, 0));
    EXPECT_FALSE(scroll->hasAnimations());
    // A smaller content than the bounds with a top inset pins the offset to the inset's edge.
    auto small = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    small->setContentSize(Size(320, 100));
    small->setContentInset(EdgeInsets(60, 0, 0, 0));
    // With 100 points of content in a 400 point view there is nothing to scroll, so the top limit
    // of -60 is the one resting place and the old offset of 0 gives way to it.
    EXPECT_EQ(small->contentOffset(), Point(0, -60));
}

TEST_F(LayerAnimationFixture, ShadowOpacityFadesAndTheRenderingFollowsThePresentation)
{
    auto host = std::make_shared<View>(Rect(0, 0, 100, 100));
    host->setBackgroundColor(Color::whiteColor());
    auto card = std::make_shared<View>(Rect(20, 20, 40, 40));
    card->setBackgroundColor(Color::whiteColor());
    // The card ends at y = 60 and its shadow, moved down by 10, at y = 70. The pixel sampled at
    // (40, 65) therefore lies below the card but inside the shadow, clear of the blurred edge.
    card->layer().setShadowOffset(Size(0, 10));
    card->layer().setShadowRadius(2);
    card->layer().setShadowColor(Color::black());
    host->addSubview(card);
    auto shadowPixel = [&] { return host->snapshotImage(1)->qimage().pixelColor(40, 65); };
    // Offset, radius and colour are set but no opacity yet, and that alone must draw no shadow.
    EXPECT_TRUE(uitest::near(shadowPixel(), Qt::white, 2)) << uitest::describe(shadowPixel());

    std::optional<bool> finished;
    View::animate(0.6, 0, AnimationCurveLinear, [&] { card->layer().setShadowOpacity(0.8); },
                  [&](bool f) { finished = f; });
    EXPECT_DOUBLE_EQ(card->layer().shadowOpacity(), 0.8);
    EXPECT_LT(card->layer().presentationShadowOpacity(), 0.4);
    EXPECT_GT(shadowPixel().lightness(), 200) << "the start shows (almost) no shadow yet";
    EXPECT_TRUE(passesBetween([&] { return card->layer().presentationShadowOpacity(); }, 0, 0.8, finished));
    ASSERT_TRUE(finished.has_value());
    EXPECT_DOUBLE_EQ(card->layer().presentationShadowOpacity(), 0.8);
    // Black at 0.8 over white leaves about 255 x 0.2 = 51, so 110 allows for blur and still tells
    // a full shadow from a half-faded one.
    EXPECT_LT(shadowPixel().lightness(), 110) << uitest::describe(shadowPixel());

    // Fading back out from the current state ends with no shadow drawn.
    finished.reset();
    // The flag has to be emptied before this second animation starts; with the old value still in
    // it, the wait below would return at once.
    View::animate(0.2, 0, AnimationBeginFromCurrentState, [&] { card->layer().setShadowOpacity(0); },
                  [&](bool f) { finished = f; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, 8000));
    EXPECT_TRUE(uitest::near(shadowPixel(), Qt::white, 2)) << uitest::describe(shadowPixel());
    // A finished animation must also leave the layer, not just stop changing the value.
    const auto keys = card->layer().animationKeys();
    EXPECT_TRUE(keys.empty());
}

// ---- sublayers and contents gravity --------------------------------------------------------------------------------

// A 10 x 20 point image: the top 5 rows red, the rest blue (so every placement and scale shows).
std::shared_ptr<const Image> twoToneImage()
{
    QImage pixels(10, 20, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::blue);
    QPainter p(&pixels);
    p.fillRect(QRect(0, 0, 10, 5), Qt::red);
    // Painting has to end before the image is handed on, since the painter is still active on it
    // until then.
    p.end();
    return std::make_shared<Image>(pixels, 1.0);
}

struct GravityCase {
    const char* name;
    ContentsGravity gravity;
    Rect expected; // where the image lands in a 100 x 100 layer
};

class ContentsGravityTest : public ::testing::TestWithParam<GravityCase> {};

TEST_P(ContentsGravityTest, PlacesTheImageInTheLayerByPixel)
{
    const GravityCase& c = GetParam();
    auto host = std::make_shared<View>(Rect(0, 0, 120, 120));
    host->setBackgroundColor(Color::whiteColor());
    // The layer starts at (10, 10) in the host, which is why the loop below subtracts 10 to get
    // from host to layer coordinates.
    auto layer = Layer::make(Rect(10, 10, 100, 100));
    layer->setContents(twoToneImage());
    layer->setContentsGravity(c.gravity);
    layer->setMasksToBounds(true);
    host->layer().addSublayer(layer);
    ASSERT_EQ(layer->superlayer(), &host->layer());
    ASSERT_EQ(layer->ownerView(), host.get());
    const QImage shot = host->snapshotImage(1)->qimage();

    const Rect r = c.expected;
    // Center gives 40 + 20 / 4 = 45. ResizeAspectFill gives -50 + 200 / 4 = 0: its red part lies
    // wholly above the layer, so the samples there must be blue.
    const double redBottom = r.minY() + r.height() / 4; // 5 of the image's 20 rows
    // A scaled image blends its pixels over about one source pixel's size.
    const double blend = std::max(1.5, r.height() / 20);
    int checked = 0;
    for (double y = 12.5; y < 110; y += 5)
        for (double x = 12.5; x < 110; x += 5) {
            const double lx = x - 10, ly = y - 10; // in the layer
            auto nearEdge = [&](double v, double edge) { return std::abs(v - edge) < blend; };
            // Samples closer to an edge than the blend width are skipped, as their colour is a
            // mixture. The width is 1.5 for the unscaled image, 5 at a height of 100 and 10 at
            // 200.
            if (nearEdge(lx, r.minX()) || nearEdge(lx, r.maxX()) || nearEdge(ly, r.minY()) ||
                nearEdge(ly, r.maxY()) || nearEdge(ly, redBottom))
                continue;
            QColor want = Qt::white;
            if (lx > r.minX() && lx < r.maxX() && ly > r.minY() && ly < r.maxY())
                want = ly < redBottom ? QColor(Qt::red) : QColor(Qt::blue);
            // Sample positions end in .5, the centre of a pixel, so cutting off the fraction gives
            // that pixel's index.
            const QColor got = shot.pixelColor(int(x), int(y));
            EXPECT_TRUE(uitest::near(got, want, 12))
                << "at (" << x << ", " << y << "): " << uitest::describe(got) << " wanted " << uitest::describe(want);
            ++checked;
        }
    // Guards against a case that passes because nearly everything was skipped. Of 20 x 20 samples,
    // ResizeAspect keeps the fewest, 16 x 16 = 256.
    EXPECT_GT(checked, 250);
}

// The unscaled cases place 10 x 20 in 100 x 100: centred means (100 - 10) / 2 = 45 and (100 - 20)
// / 2 = 40. ResizeAspect uses the smaller factor, 5, for 50 x 100; ResizeAspectFill uses the
// larger, 10, for 100 x 200, which sticks out by 50 above and below.
INSTANTIATE_TEST_SUITE_P(
    Gravities, ContentsGravityTest,
    ::testing::Values(GravityCase{"Center", ContentsGravity::Center, Rect(45, 40, 10, 20)},
                      GravityCase{"Top", ContentsGravity::Top, Rect(45, 0, 10, 20)},
                      GravityCase{"Bottom", ContentsGravity::Bottom, Rect(45, 80, 10, 20)},
                      GravityCase{"Left", ContentsGravity::Left, Rect(0, 40, 10, 20)},
                      GravityCase{"Right", ContentsGravity::Right, Rect(90, 40, 10, 20)},
                      GravityCase{"TopLeft", ContentsGravity::TopLeft, Rect(0, 0, 10, 20)},
                      GravityCase{"BottomRight", ContentsGravity::BottomRight, Rect(90, 80, 10, 20)},
                      GravityCase{"Resize", ContentsGravity::Resize, Rect(0, 0, 100, 100)},
                      GravityCase{"ResizeAspect", ContentsGravity::ResizeAspect, Rect(25, 0, 50, 100)},
                      GravityCase{"ResizeAspectFill", ContentsGravity::ResizeAspectFill, Rect(0, -50, 100, 200)}),
    [](const ::testing::TestParamInfo<GravityCase>& info) { return std::string(info.param.name); });

TEST(SublayerTest, DrawsAboveItsViewAndBelowTheSubviewsAndGoesAwayWhenRemoved)
{
    auto host = std::make_shared<View>(Rect(0, 0, 100, 100));
    host->setBackgroundColor(Color::whiteColor());
    auto sub = std::make_shared<View>(Rect(50, 0, 50, 100));
    sub->setBackgroundColor(Color::green());
    host->addSubview(sub);
    auto band = Layer::make(Rect(0, 40, 100, 20));
    band->setBackgroundColor(Color::red());
    auto inner = Layer::make(Rect(0, 0, 10, 10));
    inner->setBackgroundColor(Color::blue());
    band->addSublayer(inner);
    // Added after the subview on purpose for the check at (75, 50): the order of the calls must
    // not lift a sublayer above a subview.
    host->layer().addSublayer(band);
    QImage shot = host->snapshotImage(1)->qimage();
    EXPECT_TRUE(uitest::near(shot.pixelColor(25, 50), Qt::red)) << uitest::describe(shot.pixelColor(25, 50));
    EXPECT_TRUE(uitest::near(shot.pixelColor(75, 50), Qt::green)); // the subview covers the sublayer
    EXPECT_TRUE(uitest::near(shot.pixelColor(5, 45), Qt::blue));   // the inner layer in the band's coordinates
    EXPECT_TRUE(uitest::near(shot.pixelColor(25, 20), Qt::white));

    // Half-transparent red over the white host mixes to about (255, 128, 128).
    band->setOpacity(0.5);
    shot = host->snapshotImage(1)->qimage();
    EXPECT_TRUE(uitest::near(shot.pixelColor(25, 50), QColor(255, 128, 128), 10))
        << uitest::describe(shot.pixelColor(25, 50));

    band->removeFromSuperlayer();
    EXPECT_EQ(band->superlayer(), nullptr);
    EXPECT_TRUE(host->layer().sublayers().empty());
    shot = host->snapshotImage(1)->qimage();
    EXPECT_TRUE(uitest::near(shot.pixelColor(25, 50), Qt::white));

    // A view's own layer cannot become a sublayer, and a layer cannot go inside itself.
    host->layer().addSublayer(band);
    band->addSublayer(band);
    // This would close a loop, since inner already sits inside band. Both refused calls must leave
    // the tree as it was: band under the host's layer and inner without sublayers.
    inner->addSublayer(band);
    EXPECT_EQ(band->superlayer(), &host->layer());
    EXPECT_EQ(inner->sublayers().size(), 0u);
}

TEST(SublayerTest, AViewsOwnContentsFollowTheGravity)
{
    auto host = std::make_shared<View>(Rect(0, 0, 100, 100));
    host->setBackgroundColor(Color::whiteColor());
    host->layer().setContents(twoToneImage());
    host->layer().setContentsGravity(ContentsGravity::BottomLeft);
    const QImage shot = host->snapshotImage(1)->qimage();
    // BottomLeft puts the 10 x 20 image at (0, 80), so rows 80 to 84 are red and 85 to 99 blue.
    // The two white samples, above it and to its right, show that it is not stretched.
    EXPECT_TRUE(uitest::near(shot.pixelColor(5, 82), Qt::red)) << uitest::describe(shot.pixelColor(5, 82));
    EXPECT_TRUE(uitest::near(shot.pixelColor(5, 95), Qt::blue));
    EXPECT_TRUE(uitest::near(shot.pixelColor(5, 50), Qt::white));
    EXPECT_TRUE(uitest::near(shot.pixelColor(50, 95), Qt::white));
}

} // namespace
