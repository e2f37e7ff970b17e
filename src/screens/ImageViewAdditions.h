#pragma once
// Image views of shipped images: made fresh, stretchable, shared (one view per name, for views that screens show
// again and again) or loaded lazily (the view is returned at once, empty, and shows its image when a worker has
// read it). The shared and lazily loaded views live in the images' cache (MGNImage::clearCache drops them).
// Main thread only, except the image read of a lazy load, which runs on a worker thread.
#include "platform/ui/ImageView.h"

#include <QString>

#include <memory>

struct MGNImageView {
    // A new view showing the shipped image: the cached one, or one read for this view.
    static std::shared_ptr<ui::ImageView> resource(const QString& name, bool useCachedImage = false);
    // A new view showing the image made stretchable with those caps.
    static std::shared_ptr<ui::ImageView> resource(const QString& name, int leftCapWidth, int topCapHeight);
    // The one view for the name, made on first use and cached under "VIEW-" and the name when the image
    // exists: every caller gets the same view.
    static std::shared_ptr<ui::ImageView> cachedResource(const QString& name);
    // The view cached under the name when there is one; else a new empty view, returned at once, whose image
    // is read on a worker thread and shown by `resourceLoaded`.
    static std::shared_ptr<ui::ImageView> lazyLoadResource(const QString& name);
    // Shows the image, sizes the view to it, centres it across its superview when it has one, and, when there
    // is an image, caches the view under the name.
    static void resourceLoaded(ui::ImageView& view, const QString& name, const ui::ImagePtr& image);

    // Drops every shared and lazily loaded view (with the cached images).
    static void clearSharedViews();
};
