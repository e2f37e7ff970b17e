// Pictures from outside read at a capped size: upright by their EXIF orientation, the longer side at most the
// cap, the ratio kept; and refused with a readable reason (never a crash, never a huge allocation) when they
// are no picture, claim a huge size, or are cut short.
#include "platform/ui/Image.h"

#include "support/PictureFiles.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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

} // namespace
