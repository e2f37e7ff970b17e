/*
 * Makes an item's saved page and its assets loadable through a URL root whose resolver decides,
 * path by path, which file on disk may answer. `serve` first fetches the item's asset domains,
 * then `serveNow` registers the root and the page's URL goes to the caller's `open`. `drop`
 * unregisters the root and advances a counter that makes answers still on their way void. At most
 * one root is held at a time, and destruction drops it.
 */
#include "reader/ReaderSavedPage.h"

#include "data/DataOperationQueue.h"
#include "data/list/GetAssetDomainsOperation.h"
#include "offline/AssetManager.h"
#include "platform/foundation/Paths.h"
#include "platform/web/ConfinedFileScheme.h"

#include <QFileInfo>
#include <QHash>

struct ReaderSavedPage::Private {
    // Empty while no page is served.
    QUrl base;
    int served = 0; // counts the pages served and dropped: a late answer for an earlier one is ignored
};

ReaderSavedPage::ReaderSavedPage()
    : d(std::make_shared<Private>())
{
}

ReaderSavedPage::~ReaderSavedPage()
{
    drop();
}

QUrl ReaderSavedPage::base() const
{
    return d->base;
}

void ReaderSavedPage::drop()
{
    ++d->served;
    if (!d->base.isEmpty())
        ui::ConfinedFileScheme::removeRoot(d->base);
    d->base.clear();
}

void ReaderSavedPage::serve(const std::shared_ptr<Item>& item, std::function<void(const QUrl& page)> open)
{
    drop();
    // Taken after `drop` has advanced the counter. Two quick calls on a new object get 1 and 2;
    // the first answer then finds 2 and is ignored.
    const int served = d->served;
    auto operation = std::make_shared<GetAssetDomainsOperation>();
    operation->arguments().insert(QStringLiteral("unique_id"), item->uniqueId());
    std::weak_ptr<Private> weak = d;
    operation->setCallback([this, weak, item, served, open](const DataOperationPtr& op) {
        auto state = weak.lock();
        // Must come before any use of `this`: a dead state means the object has been destroyed.
        if (!state || state->served != served)
            return;
        open(serveNow(*item, op->response().value(QStringLiteral("domains")).toStringList()));
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
}

QUrl ReaderSavedPage::serveNow(const Item& item, const QStringList& domains)
{
    // This advances the counter again, so an answer still awaited by an earlier `serve` can no
    // longer replace this page.
    drop();
    AssetManager* store = AssetManager::generalManager();
    const QString folder = store->folderPathForUniqueId(item.uniqueId());
    QString mime = item.mimeType().isEmpty() ? QStringLiteral("text/html") : item.mimeType();
    const QString pageName = QFileInfo(store->pathForWeb(item.uniqueId(), mime)).fileName();
    QByteArray pageType = mime.toLatin1();
    // "text/html" with the encoding "utf-8" becomes "text/html; charset=utf-8"; a type that
    // already carries parameters is left as it is.
    if (!item.encoding().isEmpty() && !pageType.contains(';'))
        pageType += "; charset=" + item.encoding().toLatin1();
    // The asset folders the page may read, by domain.
    QHash<QString, QString> domainFolders;
    for (const QString& domain : domains) {
        const QString domainFolder = store->folderPathForAssetDomain(domain);
        // A domain without a folder is left out, so requests below it find no file.
        if (!domainFolder.isEmpty())
            domainFolders.insert(domain, domainFolder);
    }
    // A file inside the folder (links resolved), or nothing.
    auto inside = [](const QString& root, const QString& relative) -> QString {
        if (root.isEmpty())
            return QString();
        const QString path = Paths::confinedPath(root, relative);
        if (path.isEmpty())
            return QString();
        // The canonical path follows symbolic links and is empty for a file that does not exist,
        // so a link leading out of the folder is caught by the comparison below.
        const QString real = QFileInfo(path).canonicalFilePath();
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        // The added slash keeps a sibling out: the root "/a/b" does not match "/a/bc/x".
        if (real.isEmpty() || realRoot.isEmpty() || !real.startsWith(realRoot + QLatin1Char('/')))
            return QString();
        return real;
    };
    const QString assetsPrefix = store->ASSETS_FOLDER_NAME() + QLatin1Char('/');
    // The resolver captures copies and not `this`, so it does not depend on this object's
    // lifetime.
    d->base = ui::ConfinedFileScheme::addRoot(
        [folder, domainFolders, assetsPrefix, pageName, pageType, inside](const QString& path)
            -> std::optional<ui::ConfinedFileScheme::File> {
            const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
            // Only the page itself is given a content type; other files are returned with an empty
            // one.
            if (relative == pageName) {
                const QString file = inside(folder, relative);
                if (file.isEmpty())
                    return std::nullopt;
                return ui::ConfinedFileScheme::File{file, pageType};
            }
            QString file;
            if (relative.startsWith(assetsPrefix)) {
                // "MGN_assets/<domain>/<path>": only below a domain recorded for the item.
                const QString below = relative.mid(assetsPrefix.size());
                const qsizetype slash = below.indexOf(QLatin1Char('/'));
                // For "example/img/a.png" the slash is at 7, so the domain is "example" and
                // "img/a.png" is looked up in its folder. Without a slash, or with one at the
                // start, there is no domain and the request finds nothing.
                const auto domain = slash > 0 ? domainFolders.constFind(below.left(slash)) : domainFolders.constEnd();
                if (domain != domainFolders.constEnd())
                    file = inside(domain.value(), below.mid(slash + 1));
            } else {
                // Other paths are looked up in the item's own folder.
                file = inside(folder, relative);
            }
            if (file.isEmpty())
                return std::nullopt;
            return ui::ConfinedFileScheme::File{file, {}};
        });
    return d->base.resolved(QUrl(pageName));
}
