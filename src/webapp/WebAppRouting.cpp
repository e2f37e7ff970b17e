/*
 * Keeps three replaceable callbacks behind one mutex and forwards page, reader and share requests
 * to them. Each request copies its callback under the lock and calls the copy after release, so a
 * callback may itself install or request something without deadlocking. With no callback
 * installed, page names fall back to a new web-app host, while reader and share requests return
 * false.
 */
#include "webapp/WebAppRouting.h"

#include "webapp/MGNAppController.h"

#include "platform/foundation/MainQueue.h"

#include <mutex>

namespace webapp {
namespace {
std::mutex g_mutex;
PageRouter g_router;
ReaderOpener g_reader;
SharePresenter g_share;
} // namespace

// Installing an empty function brings the fallback back.
void setPageRouter(PageRouter router)
{
    std::lock_guard lock(g_mutex);
    g_router = std::move(router);
}

std::shared_ptr<ui::ViewController> viewControllerNamed(const QString& name, const QVariantMap& pageOptions,
                                                        const QVariantMap& transitionInfo)
{
    PageRouter router;
    {
        std::lock_guard lock(g_mutex);
        router = g_router;
    }
    // A null from an installed router is returned as it is; the fallback covers only a missing
    // router.
    if (router)
        return router(name, pageOptions, transitionInfo);
    return webAppPageNamed(name, pageOptions);
}

std::shared_ptr<ui::ViewController> webAppPageNamed(const QString& name, const QVariantMap& pageOptions)
{
    auto host = MGNViewController::make<MGNAppController>();
    host->setPageOptions(pageOptions);
    if (name == QLatin1String("walkthrough-updateTour.html"))
        host->setDarkStyleAllowed(false);
    // The captured `host` keeps the new screen alive until its load starts, even if the caller
    // drops it.
    performAfter(0.001, [host, name] { host->loadFileNamed(name); });
    return host;
}

void setReaderOpener(ReaderOpener opener)
{
    std::lock_guard lock(g_mutex);
    g_reader = std::move(opener);
}

bool openInReader(const QVariantMap& item, const QVariant& context)
{
    ReaderOpener opener;
    {
        std::lock_guard lock(g_mutex);
        opener = g_reader;
    }
    return opener ? opener(item, context) : false;
}

void setSharePresenter(SharePresenter presenter)
{
    std::lock_guard lock(g_mutex);
    g_share = std::move(presenter);
}

bool presentSharePicker(ui::ViewController& host, const QVariantMap& item, const QRectF& rect, ShareAnswer answer)
{
    SharePresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_share;
    }
    return presenter ? presenter(host, item, rect, std::move(answer)) : false;
}

} // namespace webapp
