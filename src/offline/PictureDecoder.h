#pragma once
// Pictures from outside (a site's images, an address book's photos) are decoded at the size they are shown,
// never at full size first: a 6000 x 6000 photo shown 300 points wide costs what a 600 x 600 one does.
//
// The size asked for is the largest the picture is shown at, in pixels: the picture is scaled to fit inside it
// (or to cover it), its aspect kept, never enlarged, and turned upright per its EXIF orientation. A JPEG decodes
// straight to that size (its decoder scales as it reads); other formats (PNG, GIF) are decoded whole and then
// scaled. No picture is refused for its size: Qt's default cap on one decoded image
// (128 MB, a 5,800-pixel square photo) is raised as the application starts to one a whole decode of any
// reasonable picture stays under (1 GB).
//
// Safe from any thread.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

class PictureDecoder {
public:
    enum class Fit {
        Inside, // the whole picture within the size
        Cover,  // the size filled (one side may be longer; the caller crops)
    };

    // A null image when the file or data is not a picture.
    static QImage decodeFile(const QString& path, QSize largest, Fit fit = Fit::Inside);
    static QImage decodeData(const QByteArray& data, QSize largest, Fit fit = Fit::Inside);

    // A size in points as pixels at `scale`.
    static QSize inPixels(const QSizeF& points, double scale);

    // The cap on one image decoded whole, in megabytes (set as the application starts).
    static constexpr int kAllocationLimitMegabytes = 1024;
};
