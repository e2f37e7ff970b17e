/*
 * Reads the pixel size of a PNG, JPEG, GIF, WebP or BMP picture from its headers, without decoding
 * it. imageSizeOfData tries one parser after another, and each returns nothing unless its own
 * signature matches. The byte readers at the top check no bounds, so a parser must test the length
 * before it calls them.
 */
#include "offline/ImageInfo.h"

namespace {

quint32 be16(const QByteArray& d, qsizetype i)
{
    return (quint32(quint8(d[i])) << 8) | quint8(d[i + 1]);
}

quint32 be32(const QByteArray& d, qsizetype i)
{
    return (be16(d, i) << 16) | be16(d, i + 2);
}

quint32 le16(const QByteArray& d, qsizetype i)
{
    return quint8(d[i]) | (quint32(quint8(d[i + 1])) << 8);
}

quint32 le24(const QByteArray& d, qsizetype i)
{
    return le16(d, i) | (quint32(quint8(d[i + 2])) << 16);
}

std::optional<QSize> sized(qint64 width, qint64 height)
{
    // The upper limit also keeps the conversion to int below from overflowing.
    if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000)
        return std::nullopt;
    return QSize(int(width), int(height));
}

std::optional<QSize> pngSize(const QByteArray& d)
{
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    if (d.size() < 24 || !d.startsWith("\x89PNG\r\n\x1a\n") || d.mid(12, 4) != "IHDR")
        return std::nullopt;
    return sized(be32(d, 16), be32(d, 20));
}

std::optional<QSize> gifSize(const QByteArray& d)
{
    if (d.size() < 10 || !(d.startsWith("GIF87a") || d.startsWith("GIF89a")))
        return std::nullopt;
    return sized(le16(d, 6), le16(d, 8));
}

std::optional<QSize> bmpSize(const QByteArray& d)
{
    if (d.size() < 26 || !d.startsWith("BM"))
        return std::nullopt;
    const qint32 width = qint32(le16(d, 18) | (le16(d, 20) << 16));
    const qint32 height = qint32(le16(d, 22) | (le16(d, 24) << 16));
    // A negative height means rows stored from the top down, so -600 is read as 600. Widening
    // first lets even the smallest 32-bit value be negated.
    return sized(width, height < 0 ? -qint64(height) : height);
}

std::optional<QSize> jpegSize(const QByteArray& d)
{
    if (d.size() < 4 || quint8(d[0]) != 0xFF || quint8(d[1]) != 0xD8)
        return std::nullopt;
    qsizetype i = 2;
    while (i + 4 <= d.size()) {
        if (quint8(d[i]) != 0xFF)
            return std::nullopt;
        const quint8 marker = quint8(d[i + 1]);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        // These markers stand alone, with no length field to skip by.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, or scan data before any frame header
            return std::nullopt;
        const quint32 length = be16(d, i + 2);
        if (length < 2)
            return std::nullopt;
        // C4, C8 and CC lie in the range but are not frame headers, so their bytes hold no size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > d.size())
                return std::nullopt;
            // A frame header stores the height before the width, after a precision byte.
            return sized(be16(d, i + 7), be16(d, i + 5));
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // puts the next marker at 20.
        i += 2 + length;
    }
    return std::nullopt;
}

std::optional<QSize> webpSize(const QByteArray& d)
{
    if (d.size() < 30 || !d.startsWith("RIFF") || d.mid(8, 4) != "WEBP")
        return std::nullopt;
    const QByteArray chunk = d.mid(12, 4);
    // Both sides are stored less one, so 99 means 100.
    if (chunk == "VP8X")
        return sized(le24(d, 24) + 1, le24(d, 27) + 1);
    if (chunk == "VP8 ") {
        if (quint8(d[23]) != 0x9D || quint8(d[24]) != 0x01 || quint8(d[25]) != 0x2A)
            return std::nullopt;
        // The size takes the low 14 bits; the upper two hold a scaling hint.
        return sized(le16(d, 26) & 0x3FFF, le16(d, 28) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        if (quint8(d[20]) != 0x2F)
            return std::nullopt;
        const quint32 bits = quint8(d[21]) | (quint32(quint8(d[22])) << 8) | (quint32(quint8(d[23])) << 16)
            | (quint32(quint8(d[24])) << 24);
        // Two 14-bit fields packed back to back, width first, each stored less one.
        return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<QSize> imageSizeOfData(const QByteArray& data)
{
    if (auto size = pngSize(data))
        return size;
    if (auto size = jpegSize(data))
        return size;
    if (auto size = gifSize(data))
        return size;
    if (auto size = webpSize(data))
        return size;
    return bmpSize(data);
}
