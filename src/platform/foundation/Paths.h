#pragma once
// The application's folders, all under one application home: $STW_HOME when set (tests point it at a
// temporary folder), else ~/.local/share/stowly. Resources are read-only: $STW_RESOURCES when set, else the
// build's staged resources folder.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Paths {

// Each folder getter makes its folder (with the missing parents) when it is not there yet.
QString home();
QString documentsDirectory();   // <home>/Documents
QString supportDirectory();     // <home>/Library/Application Support
QString cachesDirectory();      // <home>/Library/Caches
QString preferencesDirectory(); // <home>/Library/Preferences (user defaults file)
QString temporaryDirectory();   // <home>/tmp
QString resourcesDirectory();   // read-only resources shipped with the application
QString resourcePath(const QString& relative); // empty when `relative` leads outside the resources folder

// `relative` (a name or a relative path, possibly from outside input) joined to `folder` and normalised; empty
// when the result would lie outside `folder` (absolute paths and ".." that climb out are refused).
QString confinedPath(const QString& folder, const QString& relative);

// File operations; each returns whether it succeeded and never throws.
bool makeDirectories(const QString& path);           // mkdir -p; true when the folder exists afterwards
bool fileExists(const QString& path);                // anything at the path: file or folder
bool directoryExists(const QString& path);
bool removeRecursively(const QString& path);         // true when nothing is left at the path (also when
                                                     // nothing was there); a symbolic link is removed, never
                                                     // followed
bool movePath(const QString& from, const QString& to); // replaces an existing file (or empty folder) at `to`;
                                                       // the parent of `to` must exist
bool copyFile(const QString& from, const QString& to, bool replace); // false when `to` exists and !replace;
                                                                    // a replaced file is swapped atomically
QStringList children(const QString& directory);       // names, not paths, hidden ones included, sorted
QByteArray readFile(const QString& path, bool* ok = nullptr);
// Writes into a new temporary file beside `path`, flushes it to disk and renames it over `path` (a new file is
// written unnamed in the folder and then named): readers see the old or the new content, never a part. The
// folder must exist. A replaced file keeps its permissions; a new one gets the default ones (0666 less the
// umask).
bool writeFileAtomically(const QString& path, const QByteArray& data);
// The same with the file's permission bits given (e.g. 0600 for files only the user may read).
bool writeFileAtomically(const QString& path, const QByteArray& data, int mode);
// writeFileAtomically without the flush to disk: readers and a crash of this process still see the old or the
// new content, never a part, but after a power loss the file may be empty. For files that can be fetched again
// (downloaded assets), where a flush per file would cost more than the file. An existing file is swapped
// with the new one rather than renamed over, which would make the file system flush the new data at once.
bool replaceFile(const QString& path, const QByteArray& data);
bool writeFile(const QString& path, const QByteArray& data);
QDateTime modificationDate(const QString& path);     // UTC; invalid when nothing is at the path
// Marks a path as kept out of device backups. There are no device backups here: nothing is marked; answers
// whether the path exists, as marking would.
bool excludeFromBackup(const QString& path);

} // namespace Paths
