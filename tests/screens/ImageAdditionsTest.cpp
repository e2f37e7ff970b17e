// Shipped images and image views through the images' cache: stretchable images cached under the plain name, the
// centre crop cached by name (a second size gives the first crop), shared image views (one per name) and
// lazily loaded ones (empty at once, then sized, centred and cached), all dropped by clearing the cache; and an
// image drawn in a rounded rectangle.
#include "platform/ui/GraphicsContext.h"
#include "screens/ImageAdditions.h"
#include "screens/ImageViewAdditions.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

class ImageCache : public ::testing::Test {
protected:
    void SetUp() override { MGNImage::clearCache(); }
    void TearDown() override { MGNImage::clearCache(); }
};

TEST_F(ImageCache, StretchableImagesAreCachedUnderThePlainName)
{
    const auto stretched = MGNImage::cachedResource(QStringLiteral("bar_left"), 5, 6);
    ASSERT_TRUE(stretched);
    EXPECT_DOUBLE_EQ(stretched->capInsets().left, 5);
    EXPECT_DOUBLE_EQ(stretched->capInsets().top, 6);
    EXPECT_TRUE(stretched->isResizable());
    EXPECT_EQ(MGNImage::cachedResource(QStringLiteral("bar_left")), stretched);
    EXPECT_EQ(MGNImage::cachedResource(QStringLiteral("bar_left"), 1, 1), stretched);
    EXPECT_FALSE(MGNImage::resource(QStringLiteral("no_such_image"), 5, 6));
}

TEST_F(ImageCache, TheCentreCropIsCachedByNameAndTheFirstSizeWins)
{
    const auto whole = MGNImage::resource(QStringLiteral("Default"));
    ASSERT_TRUE(whole);
    const ui::Size size(100, 60);
    const auto crop = MGNImage::cachedResourceCropCenter(QStringLiteral("Default"), size);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), size);
    EXPECT_EQ(crop->scale(), whole->scale());
    // Its first pixel is the whole image's pixel at the crop's top-left corner.
    const double s = whole->scale();
    const QPoint corner(int((whole->size().width - size.width) / 2 * s), int((whole->size().height - size.height) / 2 * s));
    EXPECT_EQ(crop->qimage().pixel(0, 0), whole->qimage().pixel(corner));
    EXPECT_EQ(MGNImage::cachedResourceCropCenter(QStringLiteral("Default"), ui::Size(10, 10)), crop);
    EXPECT_FALSE(MGNImage::resourceCropCenter(QStringLiteral("Default"), ui::Size(100000, 10)));
}

TEST_F(ImageCache, ASharedImageViewIsOnePerNameUntilTheCacheIsCleared)
{
    const auto first = MGNImageView::cachedResource(QStringLiteral("bar_left"));
    ASSERT_TRUE(first->image());
    EXPECT_EQ(MGNImageView::cachedResource(QStringLiteral("bar_left")), first);
    EXPECT_NE(MGNImageView::resource(QStringLiteral("bar_left")), first);
    // A missing image makes an empty view each time.
    EXPECT_NE(MGNImageView::cachedResource(QStringLiteral("no_such_image")),
              MGNImageView::cachedResource(QStringLiteral("no_such_image")));
    MGNImage::clearCache();
    EXPECT_NE(MGNImageView::cachedResource(QStringLiteral("bar_left")), first);
}

TEST_F(ImageCache, ALazyViewShowsItsImageWhenReadThenIsCentredAndCached)
{
    auto parent = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 100));
    const auto lazy = MGNImageView::lazyLoadResource(QStringLiteral("bar_left"));
    parent->addSubview(lazy);
    EXPECT_FALSE(lazy->image()); // returned at once, before the worker has read the file
    ASSERT_TRUE(test::waitUntil([&] { return lazy->image() != nullptr; }, 5000));
    const ui::Size size = lazy->image()->size();
    EXPECT_EQ(lazy->frame().size, size);
    EXPECT_DOUBLE_EQ(lazy->frame().minX(), std::round(150 - size.width / 2));
    EXPECT_EQ(MGNImageView::lazyLoadResource(QStringLiteral("bar_left")), lazy);

    const auto missing = MGNImageView::lazyLoadResource(QStringLiteral("no_such_image"));
    test::runEventsFor(200);
    EXPECT_FALSE(missing->image());
    EXPECT_NE(MGNImageView::lazyLoadResource(QStringLiteral("no_such_image")), missing);
}

// The screens' shortcuts and the platform's named images read shipped images through one loader: a name gives
// the same pixels both ways, and a name that would leave the images folder is refused both ways.
struct LoaderCase {
    const char* name;
    bool loads;
};

class OneLoader : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(OneLoader, ANameLoadsTheSameImageOrNothingBothWays)
{
    const QString name = QString::fromUtf8(GetParam().name);
    const auto screens = MGNImage::resource(name);
    const auto platform = ui::Image::named(name);
    EXPECT_EQ(screens != nullptr, GetParam().loads);
    EXPECT_EQ(platform != nullptr, GetParam().loads);
    if (screens && platform) {
        EXPECT_EQ(screens->scale(), platform->scale());
        EXPECT_EQ(screens->qimage(), platform->qimage());
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OneLoader,
                         ::testing::Values(LoaderCase{"bar_left", true}, LoaderCase{"bar_left.png", true},
                                           LoaderCase{"bar_left@2x.png", true}, LoaderCase{"no_such_image", false},
                                           LoaderCase{"./bar_left", false}, LoaderCase{"/bar_left", false},
                                           LoaderCase{"images//bar_left", false},
                                           LoaderCase{"images/../bar_left", false}, LoaderCase{"bar_left:x", false},
                                           LoaderCase{"", false}));

TEST(ImageDrawing, ARoundedRectangleClipsTheCornersAndTheOuterPoint)
{
    const auto red = ui::Image::filled(ui::Size(40, 40), ui::Color(1, 0, 0));
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        ui::GraphicsContext context(painter);
        MGNImage::drawInRect(red, context, ui::Rect(0, 0, 40, 40), 10);
    }
    EXPECT_EQ(canvas.pixelColor(20, 20), QColor(255, 0, 0));
    EXPECT_EQ(canvas.pixelColor(2, 2), QColor(255, 255, 255)) << "the corner is outside the arc";
    EXPECT_EQ(canvas.pixelColor(0, 20), QColor(255, 255, 255)) << "the outer point is inset";
    EXPECT_EQ(canvas.pixelColor(2, 20), QColor(255, 0, 0));
}

} // namespace
