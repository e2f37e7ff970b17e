// Images: decoding with EXIF orientation, rejecting non-images, named resources with @2x, encoding, and
// the resize/crop/circle/tint operations.
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

using namespace ui;
using uitest::near;

namespace {

// Builds small test pictures in memory or in a temporary folder, passes them through Image and
// reads back sizes and single pixels. The picture used most is red on the left and blue on the
// right, so a turn, crop or mirroring shows in one or two samples. Samples after JPEG coding or
// scaling get a tolerance, while the PNG round trip must match exactly. The named-image test
// changes the resource folders and device scale, which are process-wide.
QImage twoColour(int w, int h)
{
    // Left half red, right half blue.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            img.setPixelColor(x, y, x < w / 2 ? Qt::red : Qt::blue);
    return img;
}

// Lets Qt write an ordinary JPEG, then splices an EXIF segment in right behind the two-byte start
// marker, so the stored pixels stay as they were and just the orientation tag is added.
QByteArray jpegWithOrientation(const QImage& img, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 95);
    // An APP1 segment holding a big-endian TIFF header with one IFD entry: Orientation (0x0112), SHORT.
    QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);
    // The explicit length is needed: without it the QByteArray would stop at the first zero byte
    // and come out empty.
    tiff += QByteArray("\x00\x01", 2);                          // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // tag, type, count
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    // The value field of an entry is four bytes wide; the SHORT fills the first two and these pad
    // the rest.
    tiff += QByteArray("\x00\x00", 2);
    tiff += QByteArray("\x00\x00\x00\x00", 4); // no next IFD
    QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34, written high byte first as 00 22.
    int length = int(payload.size()) + 2;
    QByteArray app1 = QByteArray("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

TEST(ImageTest, DecodingTurnsExifOrientedPhotosUpright)
{
    QByteArray data = jpegWithOrientation(twoColour(40, 20), 6); // stored rotated: shown turned 90° clockwise
    QSize size;
    ASSERT_TRUE(Image::isImageData(data, &size));
    EXPECT_EQ(size, QSize(20, 40));
    ImagePtr img = Image::fromData(data);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelSize(), QSize(20, 40));
    // Turned clockwise, the stored left half (red) ends up on top.
    EXPECT_TRUE(near(img->qimage().pixelColor(10, 5), Qt::red, 40));
    EXPECT_TRUE(near(img->qimage().pixelColor(10, 35), Qt::blue, 40));
}

TEST(ImageTest, NonImagesAreRejectedWithoutFuss)
{
    EXPECT_FALSE(Image::isImageData(QByteArray()));
    EXPECT_FALSE(Image::isImageData("<html>not an image</html>"));
    EXPECT_EQ(Image::fromData("\x89PNG\r\n\x1a\n truncated"), nullptr);
    EXPECT_EQ(Image::fromFile("/nonexistent/file.png"), nullptr);
}

TEST(ImageTest, EncodesPngLosslesslyAndJpegSmallerAtLowerQuality)
{
    ImagePtr img = std::make_shared<Image>(twoColour(64, 64));
    ImagePtr back = Image::fromData(img->pngData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->qimage().pixelColor(5, 5), QColor(Qt::red));
    QByteArray high = img->jpegData(1.0), low = img->jpegData(0.1);
    ASSERT_FALSE(high.isEmpty());
    EXPECT_LT(low.size(), high.size());
    EXPECT_TRUE(Image::isImageData(low));
    EXPECT_EQ(img->jpegData(7.0), high); // quality is clamped
}

TEST(ImageTest, NamedImagesPreferTheScreensScaleAndAreCached)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage one(10, 10, QImage::Format_ARGB32_Premultiplied), two(20, 20, QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::red);
    two.fill(Qt::blue);
    ASSERT_TRUE(one.save(dir.path() + "/icon.png"));
    ASSERT_TRUE(two.save(dir.path() + "/icon@2x.png"));
    ASSERT_TRUE(one.save(dir.path() + "/only1x.png"));
    Image::setResourceDirectories({dir.path()});
    Device::configure(Device::Kind::Phone, 2);
    ImagePtr icon = Image::named("icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->scale(), 2);
    EXPECT_EQ(icon->size(), Size(10, 10)); // 20 pixels at scale 2
    // Comparing the pointers shows that the second lookup returns the cached object, and that the
    // extension may be given or left out.
    EXPECT_EQ(Image::named("icon.png"), icon);
    EXPECT_EQ(Image::named("only1x")->scale(), 1);
    EXPECT_EQ(Image::named("missing"), nullptr);
    EXPECT_EQ(Image::named("../icon"), nullptr); // names stay inside the resource folders
    // The 2x icon is already cached here, so the next lookup shows that the cache does not hand it
    // out for a different screen scale.
    Device::configure(Device::Kind::Phone, 1);
    EXPECT_EQ(Image::named("icon")->scale(), 1);
    Device::configure(Device::Kind::Phone, 2);
    Image::setResourceDirectories(Image::resourceDirectories());
}

TEST(ImageTest, ResizeCropCircleMirrorAndTint)
{
    ImagePtr img = std::make_shared<Image>(twoColour(40, 20), 2); // 20 x 10 points
    EXPECT_EQ(img->resized(Size(10, 10))->pixelSize(), QSize(20, 20));
    // From 40 x 20 pixels the middle 20 columns, 10 to 29, remain. The colour change at column 20
    // lands at 10, so x = 2 is red and x = 18 blue.
    ImagePtr fill = img->aspectFillCropped(Size(10, 10)); // the centre square
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->size(), Size(10, 10));
    EXPECT_TRUE(near(fill->qimage().pixelColor(2, 10), Qt::red, 40));
    EXPECT_TRUE(near(fill->qimage().pixelColor(18, 10), Qt::blue, 40));
    // The crop is given in points: x = 10 is pixel 20, where the blue half starts. The width of
    // 100 is cut to the 10 points left.
    ImagePtr right = img->cropped(Rect(10, 0, 100, 10)); // clipped to the image
    ASSERT_TRUE(right);
    EXPECT_EQ(right->size(), Size(10, 10));
    EXPECT_TRUE(near(right->qimage().pixelColor(5, 5), Qt::blue));
    EXPECT_EQ(img->cropped(Rect(50, 50, 10, 10)), nullptr);
    ImagePtr disc = img->circle();
    EXPECT_EQ(disc->pixelSize(), QSize(20, 20));
    EXPECT_EQ(disc->qimage().pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(disc->qimage().pixelColor(10, 10).alpha(), 255);
    EXPECT_TRUE(near(img->mirrored()->qimage().pixelColor(2, 2), Qt::blue));
    // Tinting replaces the colour but keeps the alpha, so the corner outside the circle stays
    // clear.
    ImagePtr tinted = disc->tinted(Color::green());
    EXPECT_EQ(tinted->qimage().pixelColor(0, 0).alpha(), 0);
    EXPECT_TRUE(near(tinted->qimage().pixelColor(10, 10), Qt::green));
}

} // namespace
