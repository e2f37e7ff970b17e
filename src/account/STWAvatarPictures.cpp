/*
 * Reads camera or library pictures under one size cap and turns a finished picture into JPEG
 * bytes. Both readers pass their result and reason text through one helper, which logs a failure
 * and fills the caller's error. Nothing is kept between calls; failure travels as a null picture
 * or empty bytes.
 */
#include "account/STWAvatarPictures.h"

#include "platform/foundation/Log.h"

namespace {

// `picture`, or a log line and `error` saying why there is none.
ui::ImagePtr reportedPicture(ui::ImagePtr picture, const QString& why, const char* source, QString* error)
{
    if (!picture) {
        qCWarning(lcAccount).noquote() << source << "picture not usable:" << why;
        // Written on failure only, so callers must test the returned picture, not a string reused
        // from an earlier call.
        if (error)
            *error = why;
    }
    return picture;
}

} // namespace

ui::ImagePtr STWAvatarPictures::rotatedImageFromStillImageOutputImage(const QByteArray& jpegData, QString* error)
{
    QString why;
    ui::ImagePtr picture = ui::Image::fromDataFitting(jpegData, kMaxPictureSide, &why);
    return reportedPicture(std::move(picture), why, "camera", error);
}

ui::ImagePtr STWAvatarPictures::horizontallyMirroredImage(const ui::ImagePtr& image)
{
    return image ? image->mirrored() : nullptr;
}

ui::ImagePtr STWAvatarPictures::capturedPicture(const QByteArray& jpegData, bool frontCamera, QString* error)
{
    ui::ImagePtr upright = rotatedImageFromStillImageOutputImage(jpegData, error);
    // A failed read stays null through the mirroring, with `error` already filled.
    return frontCamera ? horizontallyMirroredImage(upright) : upright;
}

ui::ImagePtr STWAvatarPictures::libraryPicture(const QString& path, QString* error)
{
    QString why;
    ui::ImagePtr picture = ui::Image::fromFileFitting(path, kMaxPictureSide, &why);
    return reportedPicture(std::move(picture), why, "library", error);
}

QByteArray STWAvatarPictures::uploadData(const ui::ImagePtr& image)
{
    if (!image || image->qimage().isNull())
        return QByteArray();
    QImage picture = image->qimage();
    // 1280 x 640 becomes 650 x 325; 400 x 300 skips this, since scaling would enlarge it.
    if (picture.width() > kUploadSide || picture.height() > kUploadSide)
        picture = picture.scaled(QSize(kUploadSide, kUploadSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return ui::Image(picture, 1.0).jpegData(kUploadQuality);
}
