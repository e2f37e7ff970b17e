/*
 * Decides whether uploaded bytes are an acceptable JPEG or PNG, running the cheap tests on size,
 * signature and end marker before the image reader is opened. The type comes from the leading
 * bytes alone, and the first failed test supplies the reason.
 */
#include "AvatarPicture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace devserver {

QString AvatarPicture::check(const QByteArray& bytes, QString* why)
{
    // `why` may be null, and it is left untouched when the picture is accepted.
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (bytes.isEmpty())
        return refuse(QStringLiteral("No image was sent."));
    if (bytes.size() > kMaxBytes)
        return refuse(QStringLiteral("The image is larger than 5 MB."));
    QString extension;
    if (bytes.startsWith("\xFF\xD8\xFF"))
        extension = QStringLiteral("jpg");
    else if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        extension = QStringLiteral("png");
    else
        return refuse(QStringLiteral("The image must be a JPEG or PNG picture."));
    // A file cut short decodes into a picture with a grey end: the end marker must be there.
    const qsizetype tail = qMax<qsizetype>(0, bytes.size() - 64);
    // The marker must start within the last 64 bytes: in a 1000-byte file at offset 936 or later,
    // which tolerates a little trailing data. A missing marker gives -1 and fails even for tiny
    // files, where tail is 0.
    const bool complete = extension == QLatin1String("jpg") ? bytes.lastIndexOf("\xFF\xD9") >= tail
                                                            : bytes.lastIndexOf("IEND") >= tail;
    if (!complete)
        return refuse(QStringLiteral("The image file is incomplete."));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, extension == QLatin1String("jpg") ? "jpeg" : "png");
    const QSize size = reader.size();
    if (!size.isValid())
        return refuse(QStringLiteral("The image cannot be read."));
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        return refuse(QStringLiteral("The image is larger than 4096 pixels on a side."));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return refuse(QStringLiteral("The image cannot be read."));
    return extension;
}

} // namespace devserver
