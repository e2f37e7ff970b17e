/*
 * Builds image views around shipped images and keeps some of them in one static map, so that later
 * calls can hand out the same view. Shared views are stored as soon as they are made; a lazy view
 * goes from an empty view, through a background read, back to the main thread, where
 * resourceLoaded fills and stores it. The two kinds use different keys, so a lazy lookup of "x"
 * does not find the shared view stored under "VIEW-x".
 */
#include "screens/ImageViewAdditions.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MainQueue.h"
#include "screens/ImageAdditions.h"
#include "screens/ViewAdditions.h"

#include <map>

namespace {

// The views of the images' cache, by key ("VIEW-<name>" for shared views, the name for lazily loaded ones).
std::map<QString, std::shared_ptr<ui::ImageView>>& viewCache()
{
    static std::map<QString, std::shared_ptr<ui::ImageView>> cache; // main thread only
    return cache;
}

std::shared_ptr<ui::ImageView> cachedView(const QString& key)
{
    auto it = viewCache().find(key);
    return it == viewCache().end() ? nullptr : it->second;
}

} // namespace

std::shared_ptr<ui::ImageView> MGNImageView::resource(const QString& name, bool useCachedImage)
{
    return std::make_shared<ui::ImageView>(useCachedImage ? MGNImage::cachedResource(name) : MGNImage::resource(name));
}

std::shared_ptr<ui::ImageView> MGNImageView::resource(const QString& name, int leftCapWidth, int topCapHeight)
{
    return std::make_shared<ui::ImageView>(MGNImage::resource(name, leftCapWidth, topCapHeight));
}

std::shared_ptr<ui::ImageView> MGNImageView::cachedResource(const QString& name)
{
    const QString key = QStringLiteral("VIEW-%1").arg(name);
    if (auto view = cachedView(key))
        return view;
    auto view = resource(name);
    // A view without an image is returned but not stored, so the next call tries the resource
    // again.
    if (view->image())
        viewCache()[key] = view;
    return view;
}

std::shared_ptr<ui::ImageView> MGNImageView::lazyLoadResource(const QString& name)
{
    // The map gets its entry only once a load has ended, so two calls made before that return two
    // separate views.
    if (auto view = cachedView(name))
        return view;
    auto view = std::make_shared<ui::ImageView>();
    // The weak pointer lets a view die while its image is being read; the result is then dropped.
    std::weak_ptr<ui::ImageView> weak = view;
    dispatchGlobal(DispatchPriority::Background, [weak, name] {
        // Only the file is read here; the view and the cache are touched on the main thread.
        const ui::ImagePtr image = MGNImage::resource(name);
        dispatchMain([weak, name, image] {
            if (auto loaded = weak.lock())
                resourceLoaded(*loaded, name, image);
        });
    });
    return view;
}

void MGNImageView::resourceLoaded(ui::ImageView& view, const QString& name, const ui::ImagePtr& image)
{
    view.setImage(image);
    // The size must be set before centring, which depends on it.
    view.sizeToFit();
    if (const auto parent = view.superview())
        mgn::centerXInView(view, *parent);
    if (image)
        viewCache()[name] = view.sharedAs<ui::ImageView>();
}

void MGNImageView::clearSharedViews()
{
    viewCache().clear();
}
