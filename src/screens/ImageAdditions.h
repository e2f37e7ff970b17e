#pragma once
// Image shortcuts of the screens: shipped images by name through the platform's one loader
// (`ui::Image::resource`, whose name rule keeps them inside the images folder), cached by key and screen scale;
// their centres cropped, alpha masks, icons filled from a mask with a one-point shadow, cap-stretched backgrounds
// and images drawn in a rounded rectangle. Any thread: images are immutable and the cache is guarded (the image
// views of ImageViewAdditions.h are the main thread's).
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <optional>

namespace ui {
class GraphicsContext;
}

#include <QString>

struct MGNImage {
    // The shipped image (`ui::Image::resource`: "@2x" first on a double-density screen), or null; not cached.
    // A name outside the images folder gives null and a log line.
    static ui::ImagePtr resource(const QString& name);
    // The cached image for the name; else `resource` cached under the name when it loaded.
    static ui::ImagePtr cachedResource(const QString& name);
    // The shipped image made stretchable with those caps; the cached form caches it under the plain name
    // (the caps do not enter the key).
    static ui::ImagePtr resource(const QString& name, int leftCapWidth, int topCapHeight);
    static ui::ImagePtr cachedResource(const QString& name, int leftCapWidth, int topCapHeight);
    // The centre `size` points of the shipped image, at its scale; null when the image is missing or smaller.
    // The cached form caches it under "CROP-" and the name (the size does not enter the key).
    static ui::ImagePtr resourceCropCenter(const QString& name, ui::Size size);
    static ui::ImagePtr cachedResourceCropCenter(const QString& name, ui::Size size);
    // Drops every cached image (these and the platform's named ones) and every shared image view
    // (ImageViewAdditions.h).
    static void clearCache();
    // The cache of images by key, shared with the image-view shortcuts.
    static ui::ImagePtr cachedImage(const QString& key);
    static void cacheImage(const QString& key, const ui::ImagePtr& image);

    // Draws `image` in `rect` clipped to the rectangle inset by one point with corners of `radius`; with a
    // shadow colour, first strokes that outline in grey (white level 0.73) with the shadow under it.
    static void drawInRect(const ui::ImagePtr& image, ui::GraphicsContext& context, const ui::Rect& rect,
                           double radius, std::optional<ui::Color> shadowColor = std::nullopt,
                           ui::Size shadowOffset = ui::Size(), double shadowBlur = 0);

    // The image's alpha channel as an 8-bit mask (opaque where the image is), at the image's scale.
    static ui::ImagePtr newAlphaMask(const ui::ImagePtr& image);
    // The mask filled with `color`, with `shadow` (when not clear) one point below it. A clear colour gives
    // a blank icon (the shadow alone).
    static ui::ImagePtr createIconWithMask(const ui::ImagePtr& mask, const ui::Color& color,
                                           const ui::Color& shadow);
    // The image itself with the one-point shadow under it.
    static ui::ImagePtr addShadowToImage(const ui::ImagePtr& image, const ui::Color& shadow);
    // The image made resizable with cap insets, after cropping `crop` points off its edges (each cap is
    // reduced by the crop of its edge).
    static ui::ImagePtr resizableImageWithCapInsetsSafe(const ui::ImagePtr& image, const ui::EdgeInsets& caps,
                                                        const ui::EdgeInsets& crop = ui::EdgeInsets());
};
