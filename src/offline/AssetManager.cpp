/*
 * Works out where an offline store lives on disk and creates, cleans and fills its folders. A
 * manager is configured first (root, folder names, use of generations), then setupPaths turns
 * those settings into the PATH_ values that the path-building and clearing methods read.
 * Generation names such as "cache3" sit in the user defaults and are guarded process-wide by one
 * mutex, while each manager's own fields have a separate lock. Names from outside input are
 * checked for climbing before they become paths, and a refused name comes back as an empty string,
 * which the removal methods treat as nothing to do.
 */
#include "offline/AssetManager.h"

#include "data/DataOperationQueue.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/list/ClearOfflineFilesOperation.h"
#include "offline/Assets.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <vector>

#include <sys/stat.h>

// The first key holds the generation's folder name and the second the number it was built from,
// for example "cache3" and 3; incrementOfflinePrefixLocked writes them together so they stay in
// step.
const QString AssetManager::kOfflinePrefixKey = QStringLiteral("offlinePrefix");
const QString AssetManager::kOfflinePrefixNumberKey = QStringLiteral("offlinePrefixNumber");
const QString AssetManager::kHaveCheckedForCacheClearingFixKey = QStringLiteral("haveCheckedForCacheClearingFix");

namespace {

// A function-local static is built on first use, so hooks can be registered from static
// initialisers elsewhere whatever order those run in.
std::mutex& hooksMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<void()>>& cancelHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// Serialises the store generation across managers and threads: choosing (and, on a fresh store, starting) the
// generation and making its folders, and advancing the stored generation number. Without it two downloaders
// setting up at once on a fresh store could each start a generation of their own.
std::mutex& generationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The next generation name, stored in the user defaults; with generationMutex() held.
QString incrementOfflinePrefixLocked()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // With no stored number the count starts at 0, giving "cache0"; a stored 4 gives "cache5".
    const qint64 number = defaults.hasKey(AssetManager::kOfflinePrefixNumberKey)
        ? defaults.integerForKey(AssetManager::kOfflinePrefixNumberKey) + 1
        : 0;
    const QString name = QStringLiteral("cache%1").arg(number);
    defaults.setObject(number, AssetManager::kOfflinePrefixNumberKey);
    defaults.setObject(name, AssetManager::kOfflinePrefixKey);
    defaults.synchronize();
    return name;
}

// A path component taken from outside input that names a file or folder without climbing: not empty, no
// slash, not "." or "..".
bool isPlainName(const QString& name)
{
    // The null character is refused as well because file system calls take C strings, which would
    // end the name there and reach a different path.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

// `relative` inside `folder`; empty when it would leave the folder.
QString confined(const QString& folder, const QString& relative)
{
    // An empty folder means the manager has no such path yet; without this test the relative path
    // would be judged against nothing.
    if (folder.isEmpty())
        return QString();
    return confinedPath(folder, relative).value_or(QString());
}

} // namespace

// Sets defaults only and touches no disk: a caller can still change the root, folder name or
// prefix use before setupPaths, as appCacheManager does. The random session suffix gives each
// manager its own temporary session folder, even when several share one root.
AssetManager::AssetManager()
{
    usesPrefix_ = true;
    DEFAULT_FOLDER_NAME_ = QStringLiteral("offline");
    PAGES_FOLDER_NAME_ = QStringLiteral("MGN_pages");
    ASSETS_FOLDER_NAME_ = QStringLiteral("MGN_assets");
    TEMP_FOLDER_NAME_ = QStringLiteral("MGN_temp");
    SESSION_FOLDER_NAME_ = QStringLiteral("MGN_session.") + randomAsciiString(8);
    ROOT_DIRECTORY_ = systemVersionAtLeast(5.1) ? ApplicationSupportDirectory : CachesDirectory;
}

// The result of setupPaths is dropped here; a caller that needs to know whether the store is new
// reads offlinePathHadToBeCreated().
std::shared_ptr<AssetManager> AssetManager::initAndCheckForOfflinePath(bool create)
{
    auto manager = std::make_shared<AssetManager>();
    manager->setupPaths(create);
    return manager;
}

// The static initialiser runs once even with concurrent first callers, so the set-up and the
// one-time move below happen before anyone receives the manager. The instance is never deleted.
AssetManager* AssetManager::generalManager()
{
    static AssetManager* const shared = [] {
        auto* manager = new AssetManager();
        manager->setupPaths(true);
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        if (systemVersionAtLeast(5.1) && !defaults.boolForKey(kHaveCheckedForCacheClearingFixKey)) {
            // Only a generation folder that setupPaths has just made is replaced; a store that was
            // already there (-1) is left alone.
            if (manager->offlinePathHadToBeCreated() == 1) {
                // An earlier version kept the store in the caches folder: move its generation over once.
                AssetManager old;
                old.setROOT_DIRECTORY(CachesDirectory);
                // Passing false computes the paths without making folders. The prefix was settled
                // by the first setupPaths, so both managers name the same generation under
                // different roots.
                old.setupPaths(false);
                const QString oldCache = old.PATH_CACHE();
                const QString newCache = manager->PATH_CACHE();
                if (oldCache != newCache && Paths::directoryExists(oldCache)) {
                    // The new folder already holds the pages and temp folders made by setupPaths,
                    // so it is removed to leave the destination name free for the move.
                    Paths::removeRecursively(newCache);
                    if (!Paths::movePath(oldCache, newCache))
                        qCWarning(lcOffline) << "could not move the old offline store" << oldCache;
                    // Removing the new folder took these two with it, and the moved store need not
                    // contain them, so they are ensured again.
                    Paths::makeDirectories(manager->PATH_PAGES());
                    Paths::makeDirectories(manager->PATH_TEMP());
                    // With 0 in place of 1, the store no longer reports itself as newly created,
                    // since it now holds older content.
                    manager->setOfflinePathHadToBeCreated(0);
                }
            }
            // Set whether or not anything was moved, so later launches skip the check.
            defaults.setObject(true, kHaveCheckedForCacheClearingFixKey);
        }
        return manager;
    }();
    return shared;
}

// The settings and setupPaths run on every call, not just the first. The values are the same each
// time, so the paths don't change, but folders removed in the meantime are made again.
AssetManager* AssetManager::appCacheManager()
{
    static AssetManager* const shared = new AssetManager();
    shared->setUsesPrefix(false);
    shared->setDEFAULT_FOLDER_NAME(QStringLiteral("html"));
    shared->setROOT_DIRECTORY(DocumentDirectory);
    shared->setupPaths(true);
    return shared;
}

// Stores the next generation name but leaves existing managers on their current paths; a manager
// picks the new name up at its next setupPaths. Code already holding generationMutex() must call
// the Locked variant, as locking it twice on one thread would deadlock.
QString AssetManager::incrementOfflinePrefix()
{
    std::lock_guard lock(generationMutex());
    return incrementOfflinePrefixLocked();
}

// The match is exact, so a type with parameters, such as "application/pdf; q=1", falls through to
// ".html" like every unlisted type.
QString AssetManager::extensionForMimeType(const QString& mimeType)
{
    if (mimeType == QLatin1String("application/pdf"))
        return QStringLiteral(".pdf");
    if (mimeType == QLatin1String("application/msword"))
        return QStringLiteral(".doc");
    if (mimeType == QLatin1String("application/vnd.ms-excel"))
        return QStringLiteral(".xls");
    if (mimeType == QLatin1String("application/vnd.ms-powerpoint"))
        return QStringLiteral(".ppt");
    return QStringLiteral(".html");
}

// Hooks are never unregistered, so whatever one captures must stay valid for the life of the
// process. They run on the thread doing the clearing, which is not the main thread.
void AssetManager::addCancelDownloadsHook(std::function<void()> hook)
{
    std::lock_guard lock(hooksMutex());
    cancelHooks().push_back(std::move(hook));
}

void AssetManager::clearOfflineFiles()
{
    // The work below sleeps and waits for the queue, which would freeze the interface, so a call
    // on the main thread restarts itself on a new thread and returns before anything is cleared.
    if (isMainThread()) {
        detachThread([] { clearOfflineFiles(); });
        return;
    }
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(hooksMutex());
        // The list is copied so that hooks run without the lock held; a hook that registers
        // another would otherwise deadlock.
        hooks = cancelHooks();
    }
    for (const auto& hook : hooks)
        hook();
    Assets::clearCurrentlyDownloading();
    Assets::manager()->clearRetainDomains();
    // Let cancelled downloads unwind before the store moves.
    QThread::msleep(500);
    // The clearing operation is queued only after operations already on the queue have finished,
    // so they don't find the store changed under them.
    DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    DataOperationQueue::mainQueue()->addOperation(std::make_shared<ClearOfflineFilesOperation>());
}

QString AssetManager::baseFolder(int rootDirectory)
{
    switch (rootDirectory) {
    case CachesDirectory:
        return Paths::cachesDirectory();
    case DocumentDirectory:
        return Paths::documentsDirectory();
    case ApplicationSupportDirectory:
    default:
        return Paths::supportDirectory();
    }
}

// Computes the paths from the current settings and, with `create`, makes the folders. Returns true
// only when this call found no generation folder and made one. The assets folder gets a path here
// but is not created.
bool AssetManager::setupPaths(bool create)
{
    // One set-up at a time in the process: the first one on a fresh store starts the generation, the others
    // find it (and its folders) in place.
    std::lock_guard generationLock(generationMutex());
    if (usesPrefix()) {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        if (!defaults.hasKey(kOfflinePrefixKey))
            incrementOfflinePrefixLocked();
        setPATH_PREFIX_NAME(defaults.stringForKey(kOfflinePrefixKey));
    }
    const QString base = baseFolder(ROOT_DIRECTORY());
    if (create && !Paths::directoryExists(base))
        Paths::makeDirectories(base);

    const QString mgn = appendingPathComponent(base, DEFAULT_FOLDER_NAME());
    const QString prefix = PATH_PREFIX_NAME();
    // A generation name from the user defaults must be one folder name.
    const QString cache = (usesPrefix() && isPlainName(prefix)) ? appendingPathComponent(mgn, prefix) : mgn;
    {
        // The paths are replaced under one lock. The folder names are read as members because
        // their accessors take this same mutex. The session folder sits beside the generations,
        // not inside one, so it doesn't move or vanish with a generation.
        std::lock_guard lock(mutex_);
        PATH_MGN_ = mgn;
        PATH_CACHE_ = cache;
        PATH_PAGES_ = appendingPathComponent(cache, PAGES_FOLDER_NAME_);
        PATH_ASSETS_ = appendingPathComponent(cache, ASSETS_FOLDER_NAME_);
        PATH_TEMP_ = appendingPathComponent(cache, TEMP_FOLDER_NAME_);
        PATH_TEMP_SESSION_ = appendingPathComponent(mgn, SESSION_FOLDER_NAME_);
    }
    if (!create) {
        setOfflinePathHadToBeCreated(0);
        return false;
    }
    if (!Paths::directoryExists(mgn))
        Paths::makeDirectories(mgn);
    bool cacheCreated = false;
    if (!Paths::directoryExists(cache)) {
        Paths::makeDirectories(cache);
        cacheCreated = true;
    }
    if (!Paths::directoryExists(PATH_PAGES()))
        Paths::makeDirectories(PATH_PAGES());
    if (!Paths::directoryExists(PATH_TEMP()))
        Paths::makeDirectories(PATH_TEMP());
    Paths::makeDirectories(PATH_TEMP_SESSION());

    excludePathFromBackup(cache);
    excludePathFromBackup(PATH_PAGES());
    excludePathFromBackup(PATH_TEMP());
    excludePathFromBackup(PATH_TEMP_SESSION());

    // 1 means the generation folder was missing and has been made, -1 that it was already there; 0
    // is kept for a set-up that made no folders and for a store moved over by generalManager.
    setOfflinePathHadToBeCreated(cacheCreated ? 1 : -1);
    return cacheCreated;
}

void AssetManager::excludePathFromBackup(const QString& path)
{
    Paths::excludeFromBackup(path);
}

// Slashes and dots are kept, so the result can still be a path with several components, and
// removing characters can even form a new "..": ".?." becomes "..". Callers must therefore check
// for climbing after cleaning, not before.
QString AssetManager::cleanPathName(const QString& text)
{
    // A character filter: the same result as replacing the class [#=?&%;:*"<>|] with nothing, in one pass.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '#': case '=': case '?': case '&': case '%': case ';': case ':': case '*': case '"': case '<':
        case '>': case '|':
            break;
        default:
            cleaned.append(c);
        }
    }
    return cleaned;
}

QString AssetManager::folderPathForUniqueId(qint64 uniqueId) const
{
    return confined(PATH_PAGES(), QString::number(uniqueId));
}

QString AssetManager::pathForText(qint64 uniqueId) const
{
    const QString folder = folderPathForUniqueId(uniqueId);
    return folder.isEmpty() ? QString() : appendingPathComponent(folder, QStringLiteral("text.html"));
}

QString AssetManager::pathForWeb(qint64 uniqueId, const QString& mime) const
{
    const QString folder = folderPathForUniqueId(uniqueId);
    return folder.isEmpty() ? QString()
                            : appendingPathComponent(folder, QStringLiteral("web") + extensionForMimeType(mime));
}

QString AssetManager::folderPathForTempURL(const Url& url) const
{
    if (!url.isValid() || PATH_TEMP().isEmpty())
        return QString();
    const QString cleaned = cleanPathName(url.absoluteString());
    QStringList kept;
    for (const QString& component : cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component != QLatin1String(".") && component != QLatin1String(".."))
            kept.append(component);
    }
    if (kept.isEmpty())
        return QString();
    const QString placed = placedPath(PATH_TEMP(), kept);
    // placedPath returns a full path, so the temp folder and its slash are cut off again to give
    // confined the relative part it expects.
    return confined(PATH_TEMP(), placed.mid(PATH_TEMP().size() + 1));
}

namespace {

// A folder stands where a file's name is: the file's name, with "=file" before its extension.
QString besideFolder(QString name)
{
    // "site.css" becomes "site=file.css", "a.b.css" becomes "a.b=file.css", and a name without a
    // dot gets the mark at its end.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    name.insert(dot < 0 ? name.size() : dot, QLatin1String("=file"));
    return name;
}

} // namespace

// Joins the components below `folder`, cutting each to the maximum length and marking a name that
// is taken by the other kind. It only looks and creates nothing, so the answer depends on what is
// on disk at the time. It doesn't filter dot components; callers must drop them first.
QString AssetManager::placedPath(const QString& folder, const QStringList& components)
{
    if (components.isEmpty())
        return folder;
    // The plain place first, in one look (every asset reference of every page comes here). When it is there,
    // every name above it is a folder; when a name on the way is missing, nothing below that name is there either
    // and the plain place is free. Only something else (a file where a folder belongs) needs a look at each name.
    QString plain = folder;
    for (const QString& component : components) {
        plain += QLatin1Char('/');
        plain += QStringView(component).left(kMaximumComponentLength);
    }
    const QByteArray encoded = QFile::encodeName(plain);
    if (encoded.contains('\0'))
        return plain; // no name on the file system holds it (the caller refuses it)
    struct stat there {};
    if (::stat(encoded.constData(), &there) == 0) {
        if (!S_ISDIR(there.st_mode))
            return plain;
        // Cut exactly as in the loop above, so that its length matches the tail of `plain` being
        // replaced.
        const QString last = components.last().left(kMaximumComponentLength);
        return plain.left(plain.size() - last.size()) + besideFolder(last);
    }
    // ENOENT means a name is missing and the place is free. A file used as a folder gives ENOTDIR
    // instead and goes on to the walk below.
    if (errno == ENOENT)
        return plain;

    QString path = folder;
    bool mayExist = true; // below a place that does not exist, nothing does
    for (qsizetype i = 0; i < components.size(); ++i) {
        QString name = components.at(i).left(kMaximumComponentLength);
        const bool last = i == components.size() - 1;
        if (mayExist) {
            const QFileInfo there(path + QLatin1Char('/') + name);
            mayExist = there.exists();
            if (mayExist && !last && !there.isDir()) {
                // With a file at "x/a", the components "a" and "b.css" give "x/a=dir/b.css". If
                // "a=dir" doesn't exist yet, the remaining names are appended without further
                // looks at the disk.
                name += QLatin1String("=dir");
                mayExist = QFileInfo::exists(path + QLatin1Char('/') + name);
            } else if (mayExist && last && there.isDir()) {
                name = besideFolder(name);
            }
        }
        path += QLatin1Char('/');
        path += name;
    }
    return path;
}

void AssetManager::removeFolderForUniqueId(qint64 uniqueId)
{
    const QString folder = folderPathForUniqueId(uniqueId);
    // The comparison with the pages folder guards the recursive removal: a folder resolving to the
    // root itself would take every saved page with it.
    if (!folder.isEmpty() && folder != PATH_PAGES())
        Paths::removeRecursively(folder);
}

// Empty for a domain that isn't a single plain folder name or that resolves to the assets folder
// itself, so removeAssetDomain can't delete the assets of all domains at once.
QString AssetManager::folderPathForAssetDomain(const QString& domain) const
{
    if (!isPlainName(domain))
        return QString();
    const QString folder = confined(PATH_ASSETS(), domain);
    return folder == PATH_ASSETS() ? QString() : folder;
}

void AssetManager::removeAssetDomain(const QString& domain)
{
    const QString folder = folderPathForAssetDomain(domain);
    if (!folder.isEmpty())
        Paths::removeRecursively(folder);
}

bool AssetManager::copyResource(const QString& name, const QString& toPath, bool replace)
{
    const QString source = Paths::resourcePath(name);
    if (source.isEmpty())
        return false;
    return copyFile(source, toPath, replace);
}

// An existing target without `replace` counts as success and keeps its content, so true doesn't
// mean that the bytes were copied by this call.
bool AssetManager::copyFile(const QString& fromPath, const QString& toPath, bool replace)
{
    const bool existed = Paths::fileExists(toPath);
    if (existed && !replace)
        return true;
    if (existed)
        Paths::removeRecursively(toPath);
    createParentDirectories(toPath);
    return Paths::copyFile(fromPath, toPath, true);
}

// `name` is used twice, as the resource to look up and as the relative destination, which must
// stay inside the documents folder.
bool AssetManager::copyResourceToDocuments(const QString& name, bool replace)
{
    const QString destination = confined(Paths::documentsDirectory(), name);
    if (destination.isEmpty())
        return false;
    return copyResource(name, destination, replace);
}

// Only the last component of `filename` is used, so "a/b.pdf" is written as "b.pdf" in the session
// folder, and a second call with the same last component gets the same path. Empty on a refused
// name or a failed write.
QString AssetManager::pathByCreatingTemporaryFileForData(const QByteArray& data, const QString& filename)
{
    const QString name = lastPathComponent(filename);
    if (!isPlainName(name))
        return QString();
    const QString folder = PATH_TEMP_SESSION();
    const QString path = confined(folder, name);
    if (path.isEmpty() || path == folder)
        return QString();
    // Ensured on each call, because the session folder may have been removed since setupPaths;
    // clearOldCaches on another manager with the same root keeps only that manager's own session.
    Paths::makeDirectories(folder);
    return Paths::writeFileAtomically(path, data) ? path : QString();
}

void AssetManager::clearTemp()
{
    const QString temp = PATH_TEMP();
    if (temp.isEmpty())
        return;
    Paths::removeRecursively(temp);
    // Made again at once so that the temp folder keeps existing after setupPaths. Session files
    // are not affected, as their folder lies outside this one.
    Paths::makeDirectories(temp);
}

// With the current generation "cache3", folders such as "cache2" and other managers' session
// folders are removed, while plain files directly in the store root stay. It compares against this
// manager's own paths, so it must run after setupPaths; before that there is no root and nothing
// happens.
void AssetManager::clearOldCaches()
{
    const QString mgn = PATH_MGN();
    const QString cache = PATH_CACHE();
    const QString session = PATH_TEMP_SESSION();
    if (mgn.isEmpty())
        return;
    // Without generations the store root is the current generation: only old session folders go.
    const bool onlySessions = cache == mgn;
    for (const QString& name : Paths::children(mgn)) {
        const QString path = appendingPathComponent(mgn, name);
        if (path == cache || path == session || !Paths::directoryExists(path))
            continue;
        // Here the pages, assets and temp folders are direct children of the root, and without
        // this test they would be removed as if they were old generations.
        if (onlySessions && !name.startsWith(QLatin1String("MGN_session.")))
            continue;
        Paths::removeRecursively(path);
    }
}

// Returns a copy made under the lock, so the caller's string stays unchanged when another thread
// sets the field.
QString AssetManager::field(const QString AssetManager::*member) const
{
    std::lock_guard lock(mutex_);
    return this->*member;
}

void AssetManager::setField(QString AssetManager::*member, const QString& value)
{
    std::lock_guard lock(mutex_);
    this->*member = value;
}

// Each use defines a getter and a setter over the member of the same name with "_" added. Every
// call locks on its own, so two getters in a row may see values from before and after a concurrent
// setupPaths.
#define STW_ASSET_MANAGER_FIELD(Name)                                                                          \
    QString AssetManager::Name() const { return field(&AssetManager::Name##_); }                              \
    void AssetManager::set##Name(const QString& value) { setField(&AssetManager::Name##_, value); }

STW_ASSET_MANAGER_FIELD(PATH_PREFIX_NAME)
STW_ASSET_MANAGER_FIELD(DEFAULT_FOLDER_NAME)
STW_ASSET_MANAGER_FIELD(PAGES_FOLDER_NAME)
STW_ASSET_MANAGER_FIELD(ASSETS_FOLDER_NAME)
STW_ASSET_MANAGER_FIELD(TEMP_FOLDER_NAME)
STW_ASSET_MANAGER_FIELD(SESSION_FOLDER_NAME)
STW_ASSET_MANAGER_FIELD(PATH_MGN)
STW_ASSET_MANAGER_FIELD(PATH_CACHE)
STW_ASSET_MANAGER_FIELD(PATH_PAGES)
STW_ASSET_MANAGER_FIELD(PATH_ASSETS)
STW_ASSET_MANAGER_FIELD(PATH_TEMP)
STW_ASSET_MANAGER_FIELD(PATH_TEMP_SESSION)

#undef STW_ASSET_MANAGER_FIELD

int AssetManager::ROOT_DIRECTORY() const
{
    std::lock_guard lock(mutex_);
    return ROOT_DIRECTORY_;
}

// Takes effect on the paths only at the next setupPaths, as do the prefix setting and the folder
// names.
void AssetManager::setROOT_DIRECTORY(int value)
{
    std::lock_guard lock(mutex_);
    ROOT_DIRECTORY_ = value;
}

bool AssetManager::usesPrefix() const
{
    std::lock_guard lock(mutex_);
    return usesPrefix_;
}

void AssetManager::setUsesPrefix(bool value)
{
    std::lock_guard lock(mutex_);
    usesPrefix_ = value;
}

int AssetManager::offlinePathHadToBeCreated() const
{
    std::lock_guard lock(mutex_);
    return offlinePathHadToBeCreated_;
}

void AssetManager::setOfflinePathHadToBeCreated(int value)
{
    std::lock_guard lock(mutex_);
    offlinePathHadToBeCreated_ = value;
}
