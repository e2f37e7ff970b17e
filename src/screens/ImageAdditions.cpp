/*
 * Loads shipped images through a mutex-guarded map and builds new images from existing ones. The
 * cached lookups share one path: ask the map, load or derive on a miss, then store the result if
 * there is one. The icon and shadow builders both paint through drawWithShadow, which works in
 * pixels and returns a new image at the source's scale. Sources are left unchanged, so a cached
 * image can be passed to any builder.
 */
#include "screens/ImageAdditions.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/ImageViewAdditions.h"

#include <QPainter>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace {

// The cache of images by key: guarded, as the loader under it is safe on any thread.
std::mutex g_cacheMutex;
// Callers hold g_cacheMutex for as long as they use the returned reference or an iterator into it.
std::map<QString, ui::ImagePtr>& resourceCache()
{
    static std::map<QString, ui::ImagePtr> cache;
    return cache;
}

// A key holds the image loaded for the screen's scale, as the platform's named images do: a screen of another
// scale (a test that turns the device) loads its own.
QString scaledKey(const QString& key)
{
    // At scale 2 the key "icon" becomes "icon#2".
    return key + QLatin1Char('#') + QString::number(ui::Device::current().scale());
}

} // namespace

ui::ImagePtr MGNImage::resource(const QString& name)
{
    return ui::Image::resource(name);
}

ui::ImagePtr MGNImage::cachedImage(const QString& key)
{
    std::lock_guard lock(g_cacheMutex);
    auto it = resourceCache().find(scaledKey(key));
    // The pointer is copied out before the lock is released, so a clearCache on another thread
    // cannot invalidate the result.
    return it == resourceCache().end() ? nullptr : it->second;
}

void MGNImage::cacheImage(const QString& key, const ui::ImagePtr& image)
{
    std::lock_guard lock(g_cacheMutex);
    // A null is not stored, so a failed load is tried again on the next request.
    if (image)
        resourceCache()[scaledKey(key)] = image;
}

ui::ImagePtr MGNImage::cachedResource(const QString& name)
{
    if (ui::ImagePtr cached = cachedImage(name))
        return cached;
    // Loading runs without the lock, which cachedImage and cacheImage each take for themselves;
    // the mutex is not recursive, so holding it here would deadlock. Two threads may both load the
    // same name, and the later store replaces the earlier.
    ui::ImagePtr image = resource(name);
    cacheImage(name, image);
    return image;
}

ui::ImagePtr MGNImage::resource(const QString& name, int leftCapWidth, int topCapHeight)
{
    const ui::ImagePtr image = resource(name);
    return image ? image->stretchable(leftCapWidth, topCapHeight) : nullptr;
}

ui::ImagePtr MGNImage::cachedResource(const QString& name, int leftCapWidth, int topCapHeight)
{
    if (ui::ImagePtr cached = cachedImage(name))
        return cached;
    ui::ImagePtr image = resource(name, leftCapWidth, topCapHeight);
    cacheImage(name, image);
    return image;
}

ui::ImagePtr MGNImage::resourceCropCenter(const QString& name, ui::Size size)
{
    const ui::ImagePtr image = resource(name);
    if (!image)
        return nullptr;
    const ui::Size s = image->size();
    if (size.width <= 0 || size.height <= 0 || size.width > s.width || size.height > s.height)
        return nullptr;
    // Half of the surplus is cut from each side: a 40 by 20 centre of a 100 by 60 image starts at
    // (30, 20).
    return image->cropped(ui::Rect((s.width - size.width) / 2, (s.height - size.height) / 2, size.width, size.height));
}

ui::ImagePtr MGNImage::cachedResourceCropCenter(const QString& name, ui::Size size)
{
    // The prefix keeps the crop apart from the whole image cached under the plain name.
    const QString key = QStringLiteral("CROP-%1").arg(name);
    if (ui::ImagePtr cached = cachedImage(key))
        return cached;
    ui::ImagePtr image = resourceCropCenter(name, size);
    cacheImage(key, image);
    return image;
}

void MGNImage::drawInRect(const ui::ImagePtr& image, ui::GraphicsContext& context, const ui::Rect& rect,
                          double radius, std::optional<ui::Color> shadowColor, ui::Size shadowOffset, double shadowBlur)
{
    // The rectangle inset by a point, its corners arcs of `radius` running clockwise on screen.
    const ui::Rect r = rect.insetBy(1, 1);
    ui::Path path;
    // With a rectangle of 100 by 50 at the origin and radius 8, the inset runs from (1, 1) to (99,
    // 49), so the path starts at (9, 1) and its first arc is centred on (91, 9).
    path.moveTo(ui::Point(r.minX() + radius, r.minY()));
    path.addArc(ui::Point(r.maxX() - radius, r.minY() + radius), radius, 3 * std::numbers::pi / 2, 0, true);
    path.addArc(ui::Point(r.maxX() - radius, r.maxY() - radius), radius, 0, std::numbers::pi / 2, true);
    path.addArc(ui::Point(r.minX() + radius, r.maxY() - radius), radius, std::numbers::pi / 2, std::numbers::pi, true);
    path.addArc(ui::Point(r.minX() + radius, r.minY() + radius), radius, std::numbers::pi, 3 * std::numbers::pi / 2,
                true);
    path.close();
    context.save();
    // The outline is stroked before the clip, which would cut off the shadow outside it; the inner
    // save and restore keep the shadow from applying to the image.
    if (shadowColor) {
        context.save();
        context.setShadow(shadowOffset, shadowBlur, *shadowColor);
        context.setStrokeColor(ui::Color::white(0.73));
        context.strokePath(path);
        context.restore();
    }
    context.clipToPath(path);
    // The image fills the full rectangle, not the inset one, so the clip trims its outermost
    // point.
    context.drawImage(image, rect);
    context.restore();
}

void MGNImage::clearCache()
{
    {
        // The lock covers only this map and is released before the other caches are cleared.
        std::lock_guard lock(g_cacheMutex);
        resourceCache().clear();
    }
    ui::Image::clearCache();
    MGNImageView::clearSharedViews();
}

ui::ImagePtr MGNImage::newAlphaMask(const ui::ImagePtr& image)
{
    if (!image)
        return nullptr;
    QImage mask = image->qimage().convertToFormat(QImage::Format_Alpha8);
    return std::make_shared<ui::Image>(mask, image->scale());
}

namespace {

// Draws `paint` (a callback given the painter in points) into a new image of `size` points at `scale`, with a
// one-point shadow of `shadow` under what it draws.
ui::ImagePtr drawWithShadow(ui::Size size, double scale, const ui::Color& shadow,
                            const std::function<void(QPainter&, const QRectF&)>& paint)
{
    // At least one pixel each way, since a QImage without pixels cannot be painted on.
    const int w = qMax(1, qRound(size.width * scale)), h = qMax(1, qRound(size.height * scale));
    QImage body(w, h, QImage::Format_ARGB32_Premultiplied);
    body.fill(Qt::transparent);
    {
        QPainter p(&body);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The painter is not scaled, so the callback's rectangle is in pixels: 20 by 10 points at
        // scale 2 gives 40 by 20.
        paint(p, QRectF(0, 0, w, h));
    }
    if (shadow.isClear())
        return std::make_shared<ui::Image>(body, scale);
    QImage shadowImage = body;
    {
        QPainter p(&shadowImage);
        // SourceIn replaces the colour but multiplies by the alpha already there, so the shadow
        // takes the body's shape and soft edges.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadowImage.rect(), shadow.toQt());
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        // One point down is `scale` pixels; the body goes on top afterwards.
        p.drawImage(QPointF(0, scale), shadowImage);
        p.drawImage(QPointF(0, 0), body);
    }
    return std::make_shared<ui::Image>(out, scale);
}

} // namespace

ui::ImagePtr MGNImage::createIconWithMask(const ui::ImagePtr& mask, const ui::Color& color, const ui::Color& shadow)
{
    if (!mask)
        return nullptr;
    // The callback runs before drawWithShadow returns, so capturing by reference is sound. Only
    // the mask's alpha shows in the result: a pixel at alpha 128 takes an opaque colour at about
    // half strength.
    return drawWithShadow(mask->size(), mask->scale(), shadow, [&](QPainter& p, const QRectF& r) {
        if (color.isClear())
            return;
        // Tinting keeps the mask's antialiased edges (no hard cut at half opacity).
        QImage tinted = mask->qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter t(&tinted);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted.rect(), color.toQt());
        }
        p.drawImage(r, tinted);
    });
}

ui::ImagePtr MGNImage::addShadowToImage(const ui::ImagePtr& image, const ui::Color& shadow)
{
    if (!image)
        return nullptr;
    return drawWithShadow(image->size(), image->scale(), shadow,
                          [&](QPainter& p, const QRectF& r) { p.drawImage(r, image->qimage()); });
}

ui::ImagePtr MGNImage::resizableImageWithCapInsetsSafe(const ui::ImagePtr& image, const ui::EdgeInsets& caps,
                                                       const ui::EdgeInsets& crop)
{
    if (!image)
        return nullptr;
    ui::ImagePtr source = image;
    ui::EdgeInsets c = caps;
    if (crop != ui::EdgeInsets()) {
        const ui::Size s = image->size();
        source = image->cropped(ui::Rect(crop.left, crop.top, s.width - crop.left - crop.right,
                                         s.height - crop.top - crop.bottom));
        if (!source)
            return nullptr;
        // Caps are measured from the old edges, so each loses what was cropped there: a cap of 10
        // with a crop of 2 becomes 8, and the stretch boundary stays on the same pixels.
        c = ui::EdgeInsets(caps.top - crop.top, caps.left - crop.left, caps.bottom - crop.bottom,
                           caps.right - crop.right);
    }
    return source->resizableWithCapInsets(c);
}
