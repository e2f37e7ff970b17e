#pragma once
// The avatar's pictures on their way from a camera or the photo library to the upload: read upright (EXIF)
// with the longer side at most 1280 pixels (a camera's and a library's alike), a front camera's capture
// mirrored to match what its viewfinder showed, and the cropped square fitted into 650 x 650 and encoded as
// JPEG at quality 0.8 for the upload. Safe on any thread.
#include "platform/ui/Image.h"

#include <QByteArray>
#include <QString>

class STWAvatarPictures {
public:
    static constexpr int kMaxPictureSide = 1280;
    static constexpr int kUploadSide = 650;
    static constexpr double kUploadQuality = 0.8;

    // A still capture's JPEG data redrawn upright at most 1280 pixels on its longer side.
    static ui::ImagePtr rotatedImageFromStillImageOutputImage(const QByteArray& jpegData, QString* error = nullptr);
    // The picture mirrored left to right at the same size.
    static ui::ImagePtr horizontallyMirroredImage(const ui::ImagePtr& image);
    // A capture as the crop editor gets it: upright, capped, and mirrored when it comes from the front camera.
    static ui::ImagePtr capturedPicture(const QByteArray& jpegData, bool frontCamera, QString* error = nullptr);
    // A photo library pick as the crop editor gets it: upright and capped.
    static ui::ImagePtr libraryPicture(const QString& path, QString* error = nullptr);
    // The upload's bytes: the picture fitted into 650 x 650 (never enlarged) as JPEG at quality 0.8.
    static QByteArray uploadData(const ui::ImagePtr& image);
};
