#pragma once
// Names and paths of the on-disk offline store. Every part that reads or writes offline files asks an
// AssetManager for the path; none builds store paths itself.
//
// The store is divided into generations ("cache0", "cache1", ...): clearing the offline files switches the
// store to a fresh generation folder at once and the old one is deleted later. Saved pages refer to their
// assets by paths relative to the current generation folder (`PATH_CACHE`).
//
// Paths built from outside input (item ids, URLs) are normalised and confined to their folder: a "." or ".."
// component never climbs out of the store.
//
// Path reads are safe from any thread; a generation switch (`setPATH_PREFIX_NAME` + `setupPaths`) happens on
// the database queue while no download runs.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class Url;

class AssetManager {
public:
    // The platform's identifiers of the user-domain base folders.
    enum RootDirectory : int { DocumentDirectory = 9, CachesDirectory = 13, ApplicationSupportDirectory = 14 };

    // Folder names, data folder names and a new session folder name; the support folder as root (the caches
    // folder on systems before 5.1). Computes no paths.
    AssetManager();
    // A manager whose paths are computed now; with `create` its folders are made too.
    static std::shared_ptr<AssetManager> initAndCheckForOfflinePath(bool create);

    // The shared manager of the offline store, made (and its folders set up) on first use.
    static AssetManager* generalManager();
    // The shared manager of the web-app folder (<documents>/html, no generations). Every call re-applies its
    // settings and sets up its folders again.
    static AssetManager* appCacheManager();

    // Starts a new generation name ("cache<N>"), stores it in the user defaults and returns it.
    static QString incrementOfflinePrefix();
    // ".pdf", ".doc", ".xls", ".ppt" for the four document types (exact, case-sensitive); ".html" otherwise.
    static QString extensionForMimeType(const QString& mimeType);
    // Wipes the offline store: on a background thread, stops every download (the hooks below), empties the
    // download registry, waits for the database queue and queues the clearing operation.
    static void clearOfflineFiles();

    // What `clearOfflineFiles` runs before it touches the store: the offline queue, the sync and the
    // thumbnail service register their "cancel everything" here. Called on a background thread.
    static void addCancelDownloadsHook(std::function<void()> hook);

    // Computes every path and, with `create`, makes the folders. True when the generation folder had to be
    // created. Set-ups run one at a time in the process (with `incrementOfflinePrefix`), so managers set up
    // at once on a fresh store all end in the same, single generation.
    bool setupPaths(bool create);

    // Marks a folder as kept out of device backups.
    static void excludePathFromBackup(const QString& path);
    // The text without any of the twelve characters # = ? & % ; : * " < > |.
    static QString cleanPathName(const QString& text);

    // Each component of a stored address (an asset's path below its domain, a bare URL's path below the
    // temporary folder) is cut to this many characters, so that a file's name and the temporary name its
    // writer adds stay within what the file system takes.
    static constexpr int kMaximumComponentLength = 100;
    // `folder` joined with the components, each cut to kMaximumComponentLength characters. Where the store
    // already holds a file at a place that needs a folder, the folder is named "<name>=dir"; where it holds a
    // folder at the place of the last component (a file), the file is named "<name>=file<extension>". No
    // cleaned address contains "=", so these names are never another address's; every other address keeps
    // its plain path.
    static QString placedPath(const QString& folder, const QStringList& components);

    // Item folders and files; empty when the id cannot name a folder.
    QString folderPathForUniqueId(qint64 uniqueId) const;
    QString pathForText(qint64 uniqueId) const;
    QString pathForWeb(qint64 uniqueId, const QString& mime) const;
    // The file for the article view of a bare URL: below `PATH_TEMP`, the URL's slashes kept as folders.
    // "." and ".." components are dropped, so the path always stays below `PATH_TEMP`.
    QString folderPathForTempURL(const Url& url) const;

    void removeFolderForUniqueId(qint64 uniqueId);
    // `PATH_ASSETS`/<domain>, the folder of one asset domain; empty when the domain is not one folder name
    // directly below it.
    QString folderPathForAssetDomain(const QString& domain) const;
    // Deletes the folder of the asset domain; a domain that names no such folder is ignored.
    void removeAssetDomain(const QString& domain);

    bool copyResource(const QString& name, const QString& toPath, bool replace);
    bool copyFile(const QString& fromPath, const QString& toPath, bool replace);
    bool copyResourceToDocuments(const QString& name, bool replace);
    // Writes the data into this launch's session folder under the last path component of `filename`;
    // the file's path, or empty when it could not be written.
    QString pathByCreatingTemporaryFileForData(const QByteArray& data, const QString& filename);

    // Deletes and recreates `PATH_TEMP`.
    void clearTemp();
    // Deletes every folder directly inside `PATH_MGN` except the current generation and session folders.
    void clearOldCaches();

    // Fields.
    QString PATH_PREFIX_NAME() const;
    void setPATH_PREFIX_NAME(const QString& value);
    QString DEFAULT_FOLDER_NAME() const;
    void setDEFAULT_FOLDER_NAME(const QString& value);
    QString PAGES_FOLDER_NAME() const;
    void setPAGES_FOLDER_NAME(const QString& value);
    QString ASSETS_FOLDER_NAME() const;
    void setASSETS_FOLDER_NAME(const QString& value);
    QString TEMP_FOLDER_NAME() const;
    void setTEMP_FOLDER_NAME(const QString& value);
    QString SESSION_FOLDER_NAME() const;
    void setSESSION_FOLDER_NAME(const QString& value);
    QString PATH_MGN() const;
    void setPATH_MGN(const QString& value);
    QString PATH_CACHE() const;
    void setPATH_CACHE(const QString& value);
    QString PATH_PAGES() const;
    void setPATH_PAGES(const QString& value);
    QString PATH_ASSETS() const;
    void setPATH_ASSETS(const QString& value);
    QString PATH_TEMP() const;
    void setPATH_TEMP(const QString& value);
    QString PATH_TEMP_SESSION() const;
    void setPATH_TEMP_SESSION(const QString& value);
    int ROOT_DIRECTORY() const;
    void setROOT_DIRECTORY(int value);
    bool usesPrefix() const;
    void setUsesPrefix(bool value);
    int offlinePathHadToBeCreated() const;
    void setOfflinePathHadToBeCreated(int value);

    // The user-default keys of the store generation.
    static const QString kOfflinePrefixKey;
    static const QString kOfflinePrefixNumberKey;
    static const QString kHaveCheckedForCacheClearingFixKey;

private:
    static QString baseFolder(int rootDirectory);
    QString field(const QString AssetManager::*member) const;
    void setField(QString AssetManager::*member, const QString& value);

    mutable std::mutex mutex_;
    QString PATH_PREFIX_NAME_;
    QString DEFAULT_FOLDER_NAME_;
    QString PAGES_FOLDER_NAME_;
    QString ASSETS_FOLDER_NAME_;
    QString TEMP_FOLDER_NAME_;
    QString SESSION_FOLDER_NAME_;
    QString PATH_MGN_;
    QString PATH_CACHE_;
    QString PATH_PAGES_;
    QString PATH_ASSETS_;
    QString PATH_TEMP_;
    QString PATH_TEMP_SESSION_;
    int ROOT_DIRECTORY_ = ApplicationSupportDirectory;
    bool usesPrefix_ = true;
    int offlinePathHadToBeCreated_ = 0;
};
