#pragma once
// Image shortcuts of the screens: shipped images by name (confined to the images folder, cached), alpha masks,
// icons filled from a mask with a one-point shadow, and cap-stretched backgrounds.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <QString>

struct MGNImage {
    // Whether `name` may name a shipped image: a plain relative name, no "..", no absolute path, no
    // backslash and no scheme. Names come from pages too, so nothing may reach outside the images folder.
    static bool isConfinedName(const QString& name);
    // The shipped image "<name>.png" (its "@2x" form on a double-density screen), or null; not cached.
    // A name that is not confined gives null and a log line.
    static ui::ImagePtr resource(const QString& name);
    // The cached image for the name; else `resource` cached under the name when it loaded.
    static ui::ImagePtr cachedResource(const QString& name);
    // Drops every cached image.
    static void clearCache();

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
