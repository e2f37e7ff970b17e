#pragma once
// Immutable images: pixels plus a scale (points = pixels / scale), optional cap insets for 9-slice stretching
// and a rendering mode for tinting from the alpha mask. Named resources are looked up with @2x variants and
// cached; decoding honours EXIF orientation; encoding writes PNG or JPEG at a quality. An image is immutable
// and may be used on any thread; drawing it happens where its context lives.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

namespace ui {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

class Image {
public:
    explicit Image(QImage pixels, double scale = 1.0);

    // Whether `name` may name a shipped image: a relative path of plain parts ("icon", "icons/star.png"), with
    // no "." or ".." part, no empty part, no backslash, colon or NUL. Names come from pages too, so nothing may
    // reach outside the resource folders; every way of loading a shipped image by name applies this rule.
    static bool isConfinedName(const QString& name);
    // The one loader of shipped images by name ("icon", "icon.png", "icon@2x.png" are one image): the screen's
    // scale first ("@2x" on a scale-2 screen), then the other. Not cached; nullptr (and a log line for a name
    // that is not confined) when there is no such image. Safe on any thread: it only reads files.
    static ImagePtr resource(const QString& name);
    // `resource`, cached per name and screen scale. Safe on any thread (the cache has its lock).
    static ImagePtr named(const QString& name);
    // Where named images are looked up, in order: $STW_RESOURCES, the build's resources folder, each with an
    // "images" subfolder first. Tests may replace the list.
    static QStringList resourceDirectories();
    static void setResourceDirectories(const QStringList& dirs);
    static void clearCache();

    // Decodes PNG/JPEG/GIF data or a file, turning it upright per its EXIF orientation. nullptr when the data
    // is not an image (never asserts on bad input).
    static ImagePtr fromData(const QByteArray& data, double scale = 1.0);
    static ImagePtr fromFile(const QString& path, double scale = 1.0);
    // Pictures from outside (a photo library, a camera): decoded upright per EXIF with the longer side at most
    // `maxPixelSide` pixels, the ratio kept (decoded at that size, never whole first; a smaller picture keeps
    // its size). Refused with a readable `error` and nullptr: no picture, a picture whose header claims more
    // than kMaxPictureMegapixels (checked before decoding), a picture that would need more memory than the
    // decoder's limit, and a JPEG cut short. Safe on any thread.
    static constexpr double kMaxPictureMegapixels = 120;
    static ImagePtr fromFileFitting(const QString& path, int maxPixelSide, QString* error = nullptr);
    static ImagePtr fromDataFitting(const QByteArray& data, int maxPixelSide, QString* error = nullptr);
    // Whether `data` is a decodable image; its pixel size when it is.
    static bool isImageData(const QByteArray& data, QSize* pixelSize = nullptr);
    // A solid colour image, size in points.
    static ImagePtr filled(Size size, const Color& color, double scale = 1.0);

    Size size() const; // points
    double scale() const { return m_scale; }
    QSize pixelSize() const { return m_pixels.size(); }
    const QImage& qimage() const { return m_pixels; }

    // Cap insets (points) for stretching: the caps keep their size, the middle stretches.
    const EdgeInsets& capInsets() const { return m_capInsets; }
    bool isResizable() const { return m_capInsets != EdgeInsets(); }
    ImagePtr resizableWithCapInsets(const EdgeInsets& insets) const;
    ImagePtr stretchable(int leftCapWidth, int topCapHeight) const;

    // Template images draw as the current tint colour through their alpha.
    bool isTemplate() const { return m_template; }
    ImagePtr asTemplate() const;

    QByteArray pngData() const;
    // quality in 0...1 (clamped); 1 is best.
    QByteArray jpegData(double quality) const;

    ImagePtr resized(Size size) const;                 // to exactly `size` points (same scale)
    ImagePtr aspectFillCropped(Size size) const;       // fills `size`, cropping the overflow around the centre
    ImagePtr aspectFit(Size size) const;               // fits inside `size`, keeping the aspect ratio
    ImagePtr cropped(const Rect& rectInPoints) const;  // clipped to the image; nullptr when nothing remains
    ImagePtr circle() const;                           // the centred circle, transparent outside
    ImagePtr mirrored() const;                         // left-right
    ImagePtr tinted(const Color& color) const;         // `color` through this image's alpha mask
    ImagePtr withScale(double scale) const;

private:
    QImage m_pixels;
    double m_scale;
    EdgeInsets m_capInsets;
    bool m_template = false;
};

} // namespace ui
