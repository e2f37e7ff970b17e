#pragma once
// Picture bytes as cameras and photo libraries hand them over, for the tests of the code that reads them: a
// JPEG that carries an EXIF orientation, a JPEG cut short, and a PNG whose header claims a huge size.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSize>

namespace test {

// `picture` encoded as JPEG at `quality` (0...100).
inline QByteArray jpegOf(const QImage& picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    writer.write(picture);
    return bytes;
}

// A JPEG of `size` pixels as stored: the left half red, the right half blue, the top row band green (so a
// turn or a mirror shows).
inline QByteArray markedJpeg(QSize size, int quality = 85)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    QPainter p(&picture);
    p.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(255, 0, 0));
    p.fillRect(QRect(0, 0, size.width(), std::max(1, size.height() / 8)), QColor(0, 255, 0));
    p.end();
    return jpegOf(picture, quality);
}

// `jpeg` with an EXIF block after its start marker whose orientation tag is `orientation` (1...8).
inline QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    QByteArray tiff;
    tiff += QByteArray("MM\0*", 4);                          // big-endian TIFF header
    tiff += QByteArray("\0\0\0\x08", 4);                     // first directory at 8
    tiff += QByteArray("\0\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);       // orientation, SHORT, count 1
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4);                       // no next directory
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(app1.size()) + 2;
    QByteArray segment;
    segment += char(0xFF);
    segment += char(0xE1);
    segment += char((length >> 8) & 0xFF);
    segment += char(length & 0xFF);
    segment += app1;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The first `keep` share of `jpeg`'s bytes (a download or copy cut short).
inline QByteArray truncatedJpeg(const QByteArray& jpeg, double keep = 0.6)
{
    return jpeg.left(int(jpeg.size() * keep));
}

inline quint32 pngCrc(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    return be32(quint32(data.size())) + type + data + be32(pngCrc(type + data));
}

// A PNG whose header (with a valid checksum) claims `width` x `height` RGBA pixels, followed by a small, valid
// start of image data and its end: decoding it whole would need width x height x 4 bytes.
inline QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray ihdr;
    for (quint32 v : {width, height})
        for (int i = 0; i < 4; ++i)
            ihdr += char((v >> (24 - 8 * i)) & 0xFF);
    ihdr += char(8); // bit depth
    ihdr += char(6); // RGBA
    ihdr += QByteArray(3, '\0');
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const QByteArray idat = qCompress(QByteArray(4096, '\0')).mid(4); // a zlib stream of zero rows
    return signature + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", QByteArray());
}

} // namespace test
