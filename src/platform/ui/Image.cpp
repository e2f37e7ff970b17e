/*
 * Loads, decodes, transforms and encodes pictures as immutable objects that pair premultiplied
 * pixels with a scale. Lookup by name passes a confinement check, searches the resource folders
 * and ends in the same decoder as the plain file and data loaders, while the fitting loaders take
 * a stricter route that checks the claimed size before decoding and reports why a picture was
 * refused. The editing methods leave their source alone and hand back a new object. The folder
 * list and the name cache are shared state under one mutex that cannot be locked twice by a
 * thread, so code holding it must not call a function that locks it.
 */
#include "platform/ui/Image.h"

#include "platform/foundation/Log.h"
#include "platform/ui/PngScaledDecoder.h"
#include "platform/ui/Screen.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace ui {

namespace {

std::mutex g_mutex;
// Null until a list is set, and null means the default folders apply. Read and replaced under
// g_mutex.
QStringList* g_dirs = nullptr;
std::map<QString, ImagePtr>& cache()
{
    // Built on first use. The callers hold g_mutex for as long as they use the reference.
    static std::map<QString, ImagePtr> c;
    return c;
}

// With STW_RESOURCES set to /r the list starts /r/images, /r. The environment is read again at
// each call, so a change counts until an explicit list is set.
QStringList defaultDirectories()
{
    QStringList roots;
    QByteArray env = qgetenv("STW_RESOURCES");
    if (!env.isEmpty())
        roots << QString::fromLocal8Bit(env);
#ifdef STW_BUILD_RESOURCES_DIR
    roots << QStringLiteral(STW_BUILD_RESOURCES_DIR);
#endif
    QStringList dirs;
    for (const QString& r : roots)
        dirs << r + QStringLiteral("/images") << r;
    return dirs;
}

ImagePtr decode(QImageReader& reader, double scale)
{
    // Must be set before read(), which applies the rotation as it decodes.
    reader.setAutoTransform(true); // EXIF orientation
    QImage img = reader.read();
    if (img.isNull())
        return nullptr;
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return std::make_shared<Image>(std::move(img), scale);
}

// Whether the JPEG read by `device` ends with its end-of-image marker (trailing padding allowed): a file cut
// short still decodes, its missing part grey, so the marker is the only sign.
bool jpegIsComplete(QIODevice* device)
{
    const qint64 size = device->size();
    if (size < 4)
        return false;
    // The marker is sought in the last 4096 bytes at most, so the cost does not grow with the
    // file. Padding longer than that hides the marker and the picture counts as cut short.
    const qint64 tail = std::min<qint64>(size, 4096);
    const qint64 was = device->pos();
    if (!device->seek(size - tail))
        return false;
    const QByteArray end = device->read(tail);
    // Put the position back, since the reader goes on to decode from this same device.
    device->seek(was);
    // An empty read gives i = -1 and a tail of nothing but padding stops at 0; both fail the i >=
    // 1 test below, which also keeps end[i - 1] in range.
    int i = int(end.size()) - 1;
    while (i > 0 && (end[i] == '\0' || end[i] == '\n' || end[i] == '\r' || end[i] == ' '))
        --i;
    return i >= 1 && uchar(end[i - 1]) == 0xFF && uchar(end[i]) == 0xD9;
}

// The checks run from cheap to costly: signature, claimed size, JPEG ending, then the decode
// itself. `error` may be null and is written on failure alone, so a caller must judge by the
// returned pointer and not by the text.
ImagePtr decodeFitting(QImageReader& reader, int maxPixelSide, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return ImagePtr();
    };
    reader.setAutoTransform(true); // EXIF orientation
    // A picture decoded whole at most this large (MB); a header that claims more is refused before.
    reader.setAllocationLimit(512);
    if (!reader.canRead())
        return fail(QStringLiteral("not a picture (%1)").arg(reader.errorString()));
    const QByteArray format = reader.format();
    // The size the header claims, before any transformation (the longer side does not change with it).
    const QSize stored = reader.size();
    if (stored.isValid()) {
        // QSize::isValid() accepts a side of zero, so an empty size does get this far and would
        // lead to a division by zero below.
        if (stored.width() <= 0 || stored.height() <= 0)
            return fail(QStringLiteral("the picture claims an empty size"));
        // Multiplied as doubles because 65535 x 65535 would overflow an int. A picture of 12000 x
        // 10000 is exactly 120 megapixels and still passes.
        const double megapixels = double(stored.width()) * double(stored.height()) / 1e6;
        if (megapixels > Image::kMaxPictureMegapixels)
            return fail(QStringLiteral("the picture claims %1 x %2 pixels, more than %3 megapixels")
                            .arg(stored.width())
                            .arg(stored.height())
                            .arg(Image::kMaxPictureMegapixels));
        const int longer = std::max(stored.width(), stored.height());
        // A limit of zero or less means no limit, and a picture already within it is not enlarged.
        if (maxPixelSide > 0 && longer > maxPixelSide) {
            // 4000 x 3000 with a limit of 1000 gives f = 0.25 and 1000 x 750. For 10000 x 1 with a
            // limit of 100 the height rounds to 0, so the lower bound of 1 keeps the size usable.
            const double f = double(maxPixelSide) / longer;
            const QSize scaled(std::max(1, int(std::lround(stored.width() * f))),
                               std::max(1, int(std::lround(stored.height() * f))));
            // A PNG is read row by row into that size (Qt's reader decodes 16-bit and interlaced ones whole).
            if (format == "png" && reader.device() && reader.device()->seek(0)) {
                // The device was rewound because the reader had already consumed the header. This
                // branch returns by itself; a device that cannot seek falls through to the
                // reader's own scaling.
                QString why;
                QImage img = decodePngScaled(reader.device(), scaled, &why);
                if (img.isNull())
                    return fail(why);
                return std::make_shared<Image>(std::move(img), 1.0);
            }
            // The size is given in the stored orientation, as Qt scales first and turns the
            // picture afterwards.
            reader.setScaledSize(scaled);
        }
    }
    // Checked before the decode, since read() can succeed on a truncated file. This also covers
    // JPEGs whose header gave no size.
    if ((format == "jpeg" || format == "jpg") && reader.device() && !jpegIsComplete(reader.device()))
        return fail(QStringLiteral("the JPEG picture is cut short"));
    QImage img = reader.read();
    if (img.isNull())
        return fail(QStringLiteral("the picture could not be decoded (%1)").arg(reader.errorString()));
    // A picture without a size in its header is decoded whole and scaled after (the allocation limit held).
    if (maxPixelSide > 0 && std::max(img.width(), img.height()) > maxPixelSide)
        img = img.scaled(QSize(maxPixelSide, maxPixelSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return std::make_shared<Image>(std::move(img), 1.0);
}

} // namespace

// The scale is a divisor in size(), so zero, negative or NaN values become 1. The pixel format is
// settled here too, whichever way the object is made.
Image::Image(QImage pixels, double scale) : m_pixels(std::move(pixels)), m_scale(scale > 0 ? scale : 1.0)
{
    if (!m_pixels.isNull() && m_pixels.format() != QImage::Format_ARGB32_Premultiplied)
        m_pixels = m_pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Returns a copy, so the caller can walk the list after the lock is released.
QStringList Image::resourceDirectories()
{
    std::lock_guard lock(g_mutex);
    return g_dirs ? *g_dirs : defaultDirectories();
}

void Image::setResourceDirectories(const QStringList& dirs)
{
    {
        // The inner scope releases the mutex before clearCache() locks it again; holding it across
        // that call would deadlock. The cache has to go because its entries came from the old
        // folders.
        std::lock_guard lock(g_mutex);
        delete g_dirs;
        g_dirs = new QStringList(dirs);
    }
    clearCache();
}

void Image::clearCache()
{
    std::lock_guard lock(g_mutex);
    cache().clear();
}

bool Image::isConfinedName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':'))
        || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    // "icons/star.png" passes. "icons/" and "a//b" fail on an empty part, and "icons/../x" fails
    // on "..".
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return QDir::cleanPath(name) == name;
}

namespace {

// The name without a known image extension and "@2x", and the extension ("png" when none was given).
std::pair<QString, QString> splitName(const QString& name)
{
    QString base = name, ext = QStringLiteral("png");
    const QString suffix = QFileInfo(name).suffix();
    if (!suffix.isEmpty() && QStringList{"png", "jpg", "jpeg", "gif"}.contains(suffix.toLower())) {
        ext = suffix;
        base = name.left(name.size() - ext.size() - 1);
    }
    if (base.endsWith(QLatin1String("@2x")))
        base.chop(3);
    return {base, ext};
}

} // namespace

ImagePtr Image::resource(const QString& name)
{
    // Checked on the full name, before it is taken apart and joined to a folder.
    if (!isConfinedName(name)) {
        qCWarning(lcUi) << "refused an image name outside the images folder:" << name;
        return nullptr;
    }
    const auto [base, ext] = splitName(name);
    struct Candidate {
        QString suffix;
        double scale;
    };
    // The scale decides the order, not what is accepted: a screen of scale 1 still gets the "@2x"
    // file when there is no other.
    const std::vector<Candidate> order = Device::current().scale() >= 2
                                             ? std::vector<Candidate>{{QStringLiteral("@2x"), 2}, {QString(), 1}}
                                             : std::vector<Candidate>{{QString(), 1}, {QStringLiteral("@2x"), 2}};
    // The folder outranks the scale: a plain file in the first folder wins over an "@2x" file in
    // the second. A file that exists but does not decode is passed over and the search goes on.
    for (const QString& dir : resourceDirectories())
        for (const Candidate& c : order) {
            const QString path = dir + QLatin1Char('/') + base + c.suffix + QLatin1Char('.') + ext;
            if (QFileInfo::exists(path))
                if (ImagePtr found = fromFile(path, c.scale))
                    return found;
        }
    return nullptr;
}

ImagePtr Image::named(const QString& name)
{
    const auto [base, ext] = splitName(name);
    // "icon", "icon.png" and "icon@2x.png" are one image.
    const QString key = base + QLatin1Char('.') + ext + QLatin1Char('#') + QString::number(Device::current().scale());
    {
        std::lock_guard lock(g_mutex);
        auto it = cache().find(key);
        if (it != cache().end())
            return it->second;
    }
    // Runs without the lock, as resource() takes the same mutex to read the folder list. Two
    // threads may therefore load one image at once, and the later one replaces the entry. Misses
    // are not stored, so a missing name is searched for again on the next call.
    ImagePtr found = resource(name);
    if (found) {
        std::lock_guard lock(g_mutex);
        cache()[key] = found;
    }
    return found;
}

ImagePtr Image::fromData(const QByteArray& data, double scale)
{
    if (data.isEmpty())
        return nullptr;
    // Declared before the reader, so it is destroyed after it; the reader keeps a plain pointer to
    // it.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, scale);
}

ImagePtr Image::fromFile(const QString& path, double scale)
{
    QImageReader reader(path);
    return decode(reader, scale);
}

ImagePtr Image::fromFileFitting(const QString& path, int maxPixelSide, QString* error)
{
    // Opened here and not by the reader, so that an unreadable file gets its own message instead
    // of "not a picture".
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
        return nullptr;
    }
    QImageReader reader(&file);
    return decodeFitting(reader, maxPixelSide, error);
}

ImagePtr Image::fromDataFitting(const QByteArray& data, int maxPixelSide, QString* error)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodeFitting(reader, maxPixelSide, error);
}

// Decodes the whole picture, so a valid header with broken data is not accepted, at the cost of a
// full decode. `pixelSize` is the size after the EXIF turn and is left untouched when the answer
// is false.
bool Image::isImageData(const QByteArray& data, QSize* pixelSize)
{
    if (data.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return false;
    QImage img = reader.read();
    if (img.isNull())
        return false;
    if (pixelSize)
        *pixelSize = img.size();
    return true;
}

ImagePtr Image::filled(Size size, const Color& color, double scale)
{
    // 10.4 x 0 points at scale 2 becomes 21 x 1 pixels: rounded, with at least one pixel per side.
    QImage img(std::max(1, int(std::lround(size.width * scale))), std::max(1, int(std::lround(size.height * scale))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(color.toQt());
    return std::make_shared<Image>(std::move(img), scale);
}

Size Image::size() const
{
    return {m_pixels.width() / m_scale, m_pixels.height() / m_scale};
}

ImagePtr Image::resizableWithCapInsets(const EdgeInsets& insets) const
{
    // Copying the object keeps scale, insets and template flag, and QImage shares the pixels until
    // one side changes them. Methods that build a new Image from pixels, such as resized() and
    // cropped(), start without insets and template flag.
    auto img = std::make_shared<Image>(*this);
    img->m_capInsets = insets;
    return img;
}

ImagePtr Image::stretchable(int leftCapWidth, int topCapHeight) const
{
    // The platform's older form: the middle is one point wide/high right after the cap.
    Size s = size();
    // A width of 21 with a left cap of 10 leaves 21 - 10 - 1 = 10 for the right cap. A cap of 0
    // gives 0 on the opposite side too, so that axis stretches as a whole.
    double right = leftCapWidth > 0 ? std::max(0.0, s.width - leftCapWidth - 1) : 0;
    double bottom = topCapHeight > 0 ? std::max(0.0, s.height - topCapHeight - 1) : 0;
    return resizableWithCapInsets(EdgeInsets(topCapHeight, leftCapWidth, bottom, right));
}

ImagePtr Image::asTemplate() const
{
    auto img = std::make_shared<Image>(*this);
    img->m_template = true;
    return img;
}

QByteArray Image::pngData() const
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(m_pixels))
        return {};
    return out;
}

QByteArray Image::jpegData(double quality) const
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // 0.8 becomes 80 on the writer's scale of 0 to 100.
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // JPEG has no alpha: composite over white as the platform does for opaque output.
    QImage flat(m_pixels.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The scope ends the painter before the writer reads `flat`.
        QPainter p(&flat);
        p.drawImage(0, 0, m_pixels);
    }
    if (!writer.write(flat))
        return {};
    return out;
}

ImagePtr Image::resized(Size s) const
{
    // Rounded to whole pixels, so the result can differ slightly from the request: 33.3 points at
    // scale 2 become 67 pixels, which is 33.5 points.
    int w = std::max(1, int(std::lround(s.width * m_scale))), h = std::max(1, int(std::lround(s.height * m_scale)));
    return std::make_shared<Image>(m_pixels.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), m_scale);
}

ImagePtr Image::aspectFillCropped(Size s) const
{
    // Rejecting a null picture here also keeps zero out of the divisions below.
    if (m_pixels.isNull() || s.width <= 0 || s.height <= 0)
        return nullptr;
    Size mine = size();
    // The larger ratio covers both sides. 200 x 100 into 50 x 50 gives max(0.25, 0.5) = 0.5, a 100
    // x 50 picture, and a crop that starts at x = 25.
    double factor = std::max(s.width / mine.width, s.height / mine.height);
    Size scaled(mine.width * factor, mine.height * factor);
    auto big = resized(scaled);
    return big->cropped(Rect((scaled.width - s.width) / 2, (scaled.height - s.height) / 2, s.width, s.height));
}

ImagePtr Image::aspectFit(Size s) const
{
    if (m_pixels.isNull() || s.width <= 0 || s.height <= 0)
        return nullptr;
    Size mine = size();
    // The smaller ratio keeps both sides inside: 200 x 100 into 50 x 50 gives 0.25 and 50 x 25. A
    // picture smaller than the target is enlarged.
    double factor = std::min(s.width / mine.width, s.height / mine.height);
    return resized(Size(mine.width * factor, mine.height * factor));
}

ImagePtr Image::cropped(const Rect& r) const
{
    QRect px(int(std::lround(r.minX() * m_scale)), int(std::lround(r.minY() * m_scale)),
             int(std::lround(r.width() * m_scale)), int(std::lround(r.height() * m_scale)));
    // QImage::copy() would fill the area beyond the picture with transparent pixels, so the
    // rectangle is clipped first. At scale 1, x = 90 and width 20 on a 100 pixel wide picture
    // leave 10 pixels.
    px = px.intersected(m_pixels.rect());
    if (px.isEmpty())
        return nullptr;
    return std::make_shared<Image>(m_pixels.copy(px), m_scale);
}

ImagePtr Image::circle() const
{
    int side = std::min(m_pixels.width(), m_pixels.height());
    if (side <= 0)
        return nullptr;
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(path);
    // A 100 x 60 picture gives side = 60 and is drawn at x = -20, so equal strips fall off left
    // and right.
    p.drawImage(QPoint(-(m_pixels.width() - side) / 2, -(m_pixels.height() - side) / 2), m_pixels);
    // The painter must release `out` before the image is moved away.
    p.end();
    return std::make_shared<Image>(std::move(out), m_scale);
}

ImagePtr Image::mirrored() const
{
    return std::make_shared<Image>(m_pixels.mirrored(true, false), m_scale);
}

ImagePtr Image::tinted(const Color& color) const
{
    QImage out(m_pixels.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(0, 0, m_pixels);
    // SourceIn replaces the colour and multiplies the alpha: a half transparent pixel filled with
    // opaque red becomes half transparent red.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color.toQt());
    p.end();
    auto img = std::make_shared<Image>(std::move(out), m_scale);
    // The insets still fit because the pixel size is unchanged. The template flag is not carried
    // over, so the chosen colour is not tinted again when drawn.
    img->m_capInsets = m_capInsets;
    return img;
}

ImagePtr Image::withScale(double scale) const
{
    // Same pixels, new size in points: 100 pixels are 100 points at scale 1 and 50 at scale 2. The
    // insets keep their values in points.
    auto img = std::make_shared<Image>(*this);
    img->m_scale = scale > 0 ? scale : 1.0;
    return img;
}

} // namespace ui
