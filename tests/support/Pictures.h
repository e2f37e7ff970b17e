#pragma once
// Pictures as sites serve them, for the tests of the code that decodes them: a large photo (larger than Qt lets
// one decoded image be by default), encoded once per process and kept.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <map>
#include <utility>

namespace test {

// The colour every picture here is filled with.
inline QColor pictureColour()
{
    return QColor(30, 120, 200);
}

// A picture of `size` pixels in `format` ("JPEG", "PNG"), one colour.
inline QByteArray encodedPicture(QSize size, const char* format)
{
    static std::map<std::pair<std::pair<int, int>, QByteArray>, QByteArray> made;
    QByteArray& bytes = made[{{size.width(), size.height()}, QByteArray(format)}];
    if (bytes.isEmpty()) {
        QImage picture(size, QImage::Format_RGB888);
        picture.fill(pictureColour());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.write(picture);
    }
    return bytes;
}

// A photo of 6000 x 6000 pixels: decoded whole it would take 144 MB, over Qt's default limit of 128 MB.
inline QByteArray largePhoto()
{
    return encodedPicture(QSize(6000, 6000), "JPEG");
}

} // namespace test
