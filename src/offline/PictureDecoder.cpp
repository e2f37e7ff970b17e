#include "offline/PictureDecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <cmath>

namespace {

// Set once on the main thread as the application object is made, before any picture is decoded.
void raisePictureAllocationLimit()
{
    QImageReader::setAllocationLimit(PictureDecoder::kAllocationLimitMegabytes);
}

bool smallerThan(QSize size, QSize than)
{
    return !size.isEmpty() && size.width() <= than.width() && size.height() <= than.height() && size != than;
}

QImage readScaled(QImageReader& reader, QSize largest, PictureDecoder::Fit fit)
{
    reader.setAutoTransform(true);
    if (largest.width() <= 0 || largest.height() <= 0)
        return reader.read();
    const Qt::AspectRatioMode mode =
        fit == PictureDecoder::Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    // The decoder scales the picture as stored; a picture turned upright afterwards was stored on its side.
    QSize box = largest;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        box.transpose();
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const QSize wanted = stored.scaled(box, mode);
        if (smallerThan(wanted, stored))
            reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    // A decoder that tells no size, or a smaller one than it decodes (a GIF's frame on a larger canvas).
    const QSize shown = image.size().scaled(largest, mode);
    if (!image.isNull() && smallerThan(shown, image.size()))
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(raisePictureAllocationLimit)

QSize PictureDecoder::inPixels(const QSizeF& points, double scale)
{
    return QSize(int(std::round(points.width() * scale)), int(std::round(points.height() * scale)));
}

QImage PictureDecoder::decodeFile(const QString& path, QSize largest, Fit fit)
{
    QImageReader reader(path);
    return readScaled(reader, largest, fit);
}

QImage PictureDecoder::decodeData(const QByteArray& data, QSize largest, Fit fit)
{
    if (data.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readScaled(reader, largest, fit);
}
