// Pictures from outside decoded at the size they are shown: large photos come out at that size (never refused,
// never whole first where the format allows), small ones as they are, turned photos upright, from data and from
// a file alike.
#include "offline/PictureDecoder.h"

#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

namespace {

// A GIF whose canvas is 6000 x 6000 pixels holding one 1 x 1 frame: the decoder makes the whole canvas.
QByteArray largeGifCanvas()
{
    return QByteArray("GIF89a", 6) + QByteArray("\x70\x17\x70\x17\x80\x00\x00", 7) +
           QByteArray("\x00\x00\x00\xff\xff\xff", 6) + QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10) +
           QByteArray("\x02\x02\x44\x01\x00", 5) + QByteArray("\x3b", 1);
}

// A 600 x 300 JPEG stored on its side: its EXIF orientation turns it upright as 300 x 600.
QByteArray turnedPhoto()
{
    QImage picture(600, 300, QImage::Format_RGB888);
    picture.fill(test::pictureColour());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    writer.write(picture);
    return bytes;
}

struct PictureCase {
    const char* name;
    const char* kind;
    QSize largest;
    PictureDecoder::Fit fit;
    QSize expected;
};

QByteArray pictureOf(const PictureCase& c)
{
    const QByteArray kind(c.kind);
    if (kind == "photo")
        return test::largePhoto();
    if (kind == "widePng")
        return test::encodedPicture(QSize(6000, 3000), "PNG");
    if (kind == "gifCanvas")
        return largeGifCanvas();
    if (kind == "turned")
        return turnedPhoto();
    if (kind == "webp")
        return test::encodedPicture(QSize(3000, 2000), "WEBP"); // today's sites' photos (Qt's WebP plugin)
    return test::encodedPicture(QSize(40, 30), "PNG");
}

class PicturesFromOutside : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PicturesFromOutside, AreDecodedAtTheSizeShown)
{
    const PictureCase c = GetParam();
    const QByteArray data = pictureOf(c);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("picture"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    file.close();

    for (const QImage& image : {PictureDecoder::decodeData(data, c.largest, c.fit),
                                PictureDecoder::decodeFile(file.fileName(), c.largest, c.fit)}) {
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.expected);
    }
}

using Fit = PictureDecoder::Fit;

INSTANTIATE_TEST_SUITE_P(
    Table, PicturesFromOutside,
    ::testing::Values(PictureCase{"largePhotoInside", "photo", QSize(800, 600), Fit::Inside, QSize(600, 600)},
                      PictureCase{"largePhotoCovering", "photo", QSize(800, 600), Fit::Cover, QSize(800, 800)},
                      PictureCase{"widePngToAWidth", "widePng", QSize(1000, 1 << 20), Fit::Inside, QSize(1000, 500)},
                      PictureCase{"largeGifCanvas", "gifCanvas", QSize(500, 500), Fit::Inside, QSize(500, 500)},
                      PictureCase{"smallNeverEnlarged", "small", QSize(800, 600), Fit::Cover, QSize(40, 30)},
                      PictureCase{"turnedUpright", "turned", QSize(150, 300), Fit::Inside, QSize(150, 300)},
                      PictureCase{"webpPhotoInside", "webp", QSize(600, 600), Fit::Inside, QSize(600, 400)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PicturesFromOutsideRefused, DataThatIsNoPictureGivesNothing)
{
    EXPECT_TRUE(PictureDecoder::decodeData(QByteArray(), QSize(10, 10)).isNull());
    EXPECT_TRUE(PictureDecoder::decodeData("<html>not a picture</html>", QSize(10, 10)).isNull());
    EXPECT_TRUE(PictureDecoder::decodeFile("/nonexistent/picture.jpg", QSize(10, 10)).isNull());
}

} // namespace
