// Pictures from outside read at a capped size: upright by their EXIF orientation, the longer side at most the
// cap, the ratio kept; and refused with a readable reason (never a crash, never a huge allocation) when they
// are no picture, claim a huge size, or are cut short.
#include "platform/ui/Image.h"

#include "support/PictureFiles.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <png.h>

#include <csetjmp>
#include <vector>

using namespace ui;

namespace {

struct FitCase {
    const char* name;
    QSize stored;
    int orientation; // 0: no EXIF block
    int cap;
    QSize expected;
};

class PictureFittingTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFittingTest, DecodesUprightAtMostTheCap)
{
    const FitCase c = GetParam();
    QByteArray bytes = test::markedJpeg(c.stored);
    if (c.orientation)
        bytes = test::withExifOrientation(bytes, c.orientation);
    QString error;
    ImagePtr picture = Image::fromDataFitting(bytes, c.cap, &error);
    ASSERT_TRUE(picture) << error.toStdString();
    EXPECT_EQ(picture->pixelSize(), c.expected);
    EXPECT_TRUE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureFittingTest,
    ::testing::Values(FitCase{"library_4000x3000", QSize(4000, 3000), 0, 1280, QSize(1280, 960)},
                      FitCase{"capture_turned_by_exif", QSize(3264, 2448), 6, 1280, QSize(960, 1280)},
                      FitCase{"capture_upright", QSize(3264, 2448), 1, 1280, QSize(1280, 960)},
                      FitCase{"capture_turned_other_way", QSize(3264, 2448), 8, 1280, QSize(960, 1280)},
                      FitCase{"small_kept", QSize(640, 480), 0, 1280, QSize(640, 480)},
                      FitCase{"small_turned", QSize(640, 480), 6, 1280, QSize(480, 640)},
                      FitCase{"thumbnail", QSize(4000, 3000), 6, 160, QSize(120, 160)}),
    [](const auto& info) { return std::string(info.param.name); });

// Orientation 6 turns the stored picture a quarter clockwise: its left half (red) becomes the top half.
TEST(PictureFitting, ExifTurnMovesTheStoredLeftToTheTop)
{
    ImagePtr picture = Image::fromDataFitting(test::withExifOrientation(test::markedJpeg(QSize(800, 600)), 6), 1280);
    ASSERT_TRUE(picture);
    const QImage& px = picture->qimage();
    const QColor top = px.pixelColor(px.width() / 2 - 40, px.height() / 4);
    const QColor bottom = px.pixelColor(px.width() / 2 - 40, px.height() * 3 / 4);
    EXPECT_GT(top.red(), 200) << top.name().toStdString();
    EXPECT_GT(bottom.blue(), 200) << bottom.name().toStdString();
}

TEST(PictureFitting, APhotoOverTheDefaultDecodingLimitStillFits)
{
    QString error;
    ImagePtr picture = Image::fromDataFitting(test::largePhoto(), 1280, &error);
    ASSERT_TRUE(picture) << error.toStdString();
    EXPECT_EQ(picture->pixelSize(), QSize(1280, 1280));
}

struct BadCase {
    const char* name;
    QByteArray (*bytes)();
    const char* reason;
};

class BadPictureTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadPictureTest, IsRefusedWithAReason)
{
    const BadCase c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes());
    file.close();
    for (bool fromFile : {true, false}) {
        QString error;
        ImagePtr picture = fromFile ? Image::fromFileFitting(path, 1280, &error)
                                    : Image::fromDataFitting(c.bytes(), 1280, &error);
        EXPECT_FALSE(picture);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadPictureTest,
    ::testing::Values(
        BadCase{"truncated_jpeg", [] { return test::truncatedJpeg(test::markedJpeg(QSize(1600, 1200))); }, "cut short"},
        BadCase{"png_claiming_30000_square", [] { return test::pngClaiming(30000, 30000); }, "30000 x 30000"},
        BadCase{"text", [] { return QByteArray("these are notes, not a picture\n"); }, "not a picture"},
        BadCase{"empty", [] { return QByteArray(); }, "not a picture"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureFitting, AMissingFileIsAnError)
{
    QString error;
    EXPECT_FALSE(Image::fromFileFitting(QStringLiteral("/nonexistent/picture.jpg"), 1280, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be read"))) << error.toStdString();
}

// PNGs written row by row with libpng (a 16-bit or an interlaced one is never held whole here either), RGBA,
// `depth` 8 or 16 bits a channel: the left half red, the right half blue, the top quarter half transparent.
QByteArray pngOf(int width, int height, int depth, bool interlaced)
{
    // The two kinds of row, made once.
    std::vector<png_byte> rows[2];
    for (int top = 0; top < 2; ++top) {
        rows[top].resize(size_t(width) * 4 * size_t(depth / 8));
        for (int x = 0; x < width; ++x) {
            const int channels[4] = {x < width / 2 ? 220 : 30, 30, x < width / 2 ? 30 : 220, top ? 128 : 255};
            for (int k = 0; k < 4; ++k) {
                if (depth == 16) {
                    rows[top][size_t(x) * 8 + size_t(k) * 2] = png_byte(channels[k]);
                    rows[top][size_t(x) * 8 + size_t(k) * 2 + 1] = png_byte(channels[k]);
                } else {
                    rows[top][size_t(x) * 4 + size_t(k)] = png_byte(channels[k]);
                }
            }
        }
    }
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, size_t length) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(length));
    }, nullptr);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, rows[y < height / 4 ? 1 : 0].data()); // libpng takes each pass's pixels of the row
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct PngCase {
    const char* name;
    int width, height, depth;
    bool interlaced;
};

class PngRowByRowTest : public ::testing::TestWithParam<PngCase> {};

// Decoded whole, the first two would need 576 MB each (16-bit RGBA), more than the reader may take for one
// picture: read row by row into the thumbnail, they fit in a few megabytes.
TEST_P(PngRowByRowTest, ReadsIntoTheShownSize)
{
    const PngCase c = GetParam();
    const QByteArray bytes = pngOf(c.width, c.height, c.depth, c.interlaced);
    ASSERT_FALSE(bytes.isEmpty());
    QString error;
    ImagePtr picture = Image::fromDataFitting(bytes, 600, &error);
    ASSERT_TRUE(picture) << error.toStdString();
    const QSize shown = picture->pixelSize();
    EXPECT_EQ(std::max(shown.width(), shown.height()), 600);
    EXPECT_NEAR(double(shown.width()) / shown.height(), double(c.width) / c.height, 0.01);
    // Every pass's pixels landed where they belong: the halves and the see-through top, in place.
    const QImage& px = picture->qimage();
    const QColor left = px.pixelColor(shown.width() / 4, shown.height() * 3 / 4);
    const QColor right = px.pixelColor(shown.width() * 3 / 4, shown.height() * 3 / 4);
    const QColor top = px.pixelColor(shown.width() / 4, shown.height() / 8);
    EXPECT_NEAR(left.red(), 220, 3);
    EXPECT_NEAR(left.blue(), 30, 3);
    EXPECT_NEAR(right.blue(), 220, 3);
    EXPECT_NEAR(right.alpha(), 255, 1);
    EXPECT_NEAR(top.alpha(), 128, 2);
    EXPECT_NEAR(top.red(), 220, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngRowByRowTest,
    ::testing::Values(PngCase{"sixteen_bit_6000x12000", 6000, 12000, 16, false},
                      PngCase{"sixteen_bit_interlaced_6000x12000", 6000, 12000, 16, true},
                      PngCase{"interlaced_odd_size", 1203, 805, 8, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureFitting, ACutShortPngIsRefusedWithAReason)
{
    const QByteArray whole = pngOf(2000, 1500, 8, true);
    QString error;
    EXPECT_FALSE(Image::fromDataFitting(whole.left(whole.size() / 2), 600, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cut short"))) << error.toStdString();
}

} // namespace
