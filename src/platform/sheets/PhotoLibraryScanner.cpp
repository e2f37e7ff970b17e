/*
 * Walks a picture folder on a worker and reports what it finds to the main thread. `start` queues
 * `scanFolder`, which resolves the root and lets a LibraryWalk recurse through it; each entry then
 * comes back through the main queue. One stop flag per scan ties these steps together: the walk
 * polls it between entries, and queued deliveries test it again before calling out. A new start,
 * `cancel` and the destructor all raise the flag of the scan before.
 */
#include "platform/sheets/PhotoLibraryScanner.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace sheets {

namespace {

// A plain text comparison, so both paths must be canonical. The added slash keeps root "/pics"
// from accepting "/pics-old/a.jpg".
bool insideFolder(const QString& canonicalPath, const QString& canonicalRoot)
{
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

struct LibraryWalk {
    QString root; // canonical
    int thumbnailPixels = 0;
    // Borrowed, like `found`: both must outlive the walk.
    const std::atomic<bool>* stop = nullptr;
    const std::function<void(PhotoLibraryEntry)>* found = nullptr;
    QSet<QString> visitedFolders;
    int skipped = 0;

    // A skipped folder counts once, whatever it holds. Hidden entries and unusable pictures do not
    // pass through here and are not counted.
    void skip(const QString& path, const QString& reason)
    {
        ++skipped;
        qCWarning(lcPlatform).noquote() << "photo library: skipped" << QDir(root).relativeFilePath(path) << "-" << reason;
    }

    void walk(const QString& folder, int depth)
    {
        if (stop->load())
            return;
        // System makes Qt list broken links too, so they are logged instead of silently missing.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name | QDir::DirsLast);
        for (const QFileInfo& entry : entries) {
            if (stop->load())
                return;
            if (entry.fileName().startsWith(QLatin1Char('.')))
                continue; // hidden files and folders are not pictures of the library
            // exists() follows links, so a broken link ends up with the empty path tested next.
            const QString resolved = entry.exists() ? entry.canonicalFilePath() : QString();
            if (resolved.isEmpty()) {
                skip(entry.filePath(), entry.isSymLink() ? QStringLiteral("a link that leads nowhere (broken or a loop)")
                                                         : QStringLiteral("cannot be resolved"));
                continue;
            }
            if (!insideFolder(resolved, root)) {
                skip(entry.filePath(), QStringLiteral("a link that leads outside the library"));
                continue;
            }
            if (entry.isDir()) {
                if (visitedFolders.contains(resolved)) {
                    skip(entry.filePath(), QStringLiteral("a folder already searched (a link loop)"));
                    continue;
                }
                // The root is depth 0, so files up to eight folders down are found and a ninth
                // level is skipped. The test comes before the insert, so a folder refused here can
                // still be entered by a shorter route.
                if (depth >= PhotoLibraryScanner::kMaxDepth) {
                    skip(entry.filePath(), QStringLiteral("folders nested too deep"));
                    continue;
                }
                // Marked before descending, so a link inside the folder that leads back to it is
                // caught.
                visitedFolders.insert(resolved);
                walk(entry.filePath(), depth + 1);
                continue;
            }
            if (!entry.isFile()) {
                skip(entry.filePath(), QStringLiteral("not a regular file"));
                continue;
            }
            QString error;
            // Decodes the resolved path, the one checked against the root, while the entry reports
            // the path as found.
            ui::ImagePtr thumbnail = ui::Image::fromFileFitting(resolved, thumbnailPixels, &error);
            if (!thumbnail) {
                // Still listed, so the person sees it and, choosing it, learns why it cannot be used.
                qCWarning(lcPlatform).noquote() << "photo library: cannot use" << QDir(root).relativeFilePath(entry.filePath())
                                                << "-" << error;
                (*found)(PhotoLibraryEntry{entry.filePath(), nullptr, error});
                continue;
            }
            (*found)(PhotoLibraryEntry{entry.filePath(), std::move(thumbnail), QString()});
        }
    }
};

} // namespace

QString PhotoLibraryScanner::defaultFolder()
{
    const QString named = qEnvironmentVariable("STW_PHOTO_LIBRARY");
    if (!named.isEmpty())
        return QDir::cleanPath(named);
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

int PhotoLibraryScanner::scanFolder(const QString& folder, int thumbnailPixels, const std::atomic<bool>& stop,
                                    const std::function<void(PhotoLibraryEntry)>& found)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        qCWarning(lcPlatform).noquote() << "photo library: no folder at" << folder;
        return 0;
    }
    LibraryWalk walk;
    walk.root = root;
    walk.thumbnailPixels = thumbnailPixels;
    walk.stop = &stop;
    walk.found = &found;
    // A link back to the root then counts as already searched.
    walk.visitedFolders.insert(root);
    walk.walk(root, 0);
    return walk.skipped;
}

void PhotoLibraryScanner::start(const QString& folder, int thumbnailPixels, std::function<void(PhotoLibraryEntry)> found,
                                std::function<void(int skipped)> finished)
{
    cancel();
    // The lambdas share ownership of the flag, so a worker still running after the scanner is gone
    // can read it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stop = stop;
    dispatchGlobal(DispatchPriority::Default, [stop, folder, thumbnailPixels, found, finished] {
        const int skipped = scanFolder(folder, thumbnailPixels, *stop, [stop, found](PhotoLibraryEntry entry) {
            // Entries may already be queued when `cancel` runs, hence the second test on the main
            // thread.
            dispatchMain([stop, found, entry] {
                if (!stop->load() && found)
                    found(entry);
            });
        });
        dispatchMain([stop, finished, skipped] {
            if (!stop->load() && finished)
                finished(skipped);
        });
    });
}

void PhotoLibraryScanner::cancel()
{
    if (m_stop)
        m_stop->store(true);
    m_stop.reset();
}

PhotoLibraryScanner::~PhotoLibraryScanner()
{
    cancel();
}

} // namespace sheets
