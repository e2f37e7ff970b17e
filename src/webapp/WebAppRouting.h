#pragma once
// What "showPage" reaches outside the list web-app host: the page router (installed by the application shell;
// until then every name is a web-app page shown by a new host) and the reader (installed by the reader; until
// then it declines every item).
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

namespace webapp {

using PageRouter = std::function<std::shared_ptr<ui::ViewController>(
    const QString& name, const QVariantMap& pageOptions, const QVariantMap& transitionInfo)>;
void setPageRouter(PageRouter router);
// The screen for a page name, or null.
std::shared_ptr<ui::ViewController> viewControllerNamed(const QString& name, const QVariantMap& pageOptions,
                                                        const QVariantMap& transitionInfo);
// A new host for the page file `name`, its page options set and its load started on the next main-queue turn
// (at least 1 ms later), so the caller can still set it up.
std::shared_ptr<ui::ViewController> webAppPageNamed(const QString& name, const QVariantMap& pageOptions);

// Opens an item in the reader; false when the reader declines it.
using ReaderOpener = std::function<bool(const QVariantMap& item, const QVariant& context)>;
void setReaderOpener(ReaderOpener opener);
bool openInReader(const QVariantMap& item, const QVariant& context);

// Shows the share choice for an item from a rect of the host (installed by the sharing screens). `answer` runs
// once with the outcome of the share of this item alone (true: sent); false when nothing was shown, and the
// caller then answers as cancelled itself.
using ShareAnswer = std::function<void(bool sent)>;
using SharePresenter =
    std::function<bool(ui::ViewController& host, const QVariantMap& item, const QRectF& rect, ShareAnswer answer)>;
void setSharePresenter(SharePresenter presenter);
bool presentSharePicker(ui::ViewController& host, const QVariantMap& item, const QRectF& rect, ShareAnswer answer);

} // namespace webapp
