#include "platform/foundation/Paths.h"

#include "platform/foundation/PathString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Paths {

namespace {

QString ensured(const QString& path)
{
    makeDirectories(path);
    return path;
}

// Writes the whole buffer, retrying after interruptions and short writes.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Creates a new, empty temporary file beside `target` (same folder, so the final rename stays on one file
// system) and returns its descriptor, or -1.
int openTemporaryBeside(const QByteArray& target, mode_t createMode, QByteArray* tempName)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray dir = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray base = slash >= 0 ? target.mid(slash + 1) : target;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = dir + '.' + base + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd >= 0) {
            *tempName = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// How an unnamed new file went (see writeUnnamed).
enum class Unnamed { Written, Failed, Unsupported };

// Fills a new file that has no name yet, in the folder of `target`, and then gives it that name: nothing is seen
// under the name before the file is whole, as with a rename. The folder is not locked while the file system
// finds room for the file (it is while a named file is created, and writers of one folder then wait on each
// other), and no rename follows. Unsupported where the file system makes no unnamed files, or where the name is
// taken by now (a dangling link, a file made meanwhile): the caller then writes through a named temporary file.
template <typename Fill>
Unnamed writeUnnamed(const QByteArray& target, mode_t createMode, bool exactMode, Fill& fill, bool durable)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray dir = slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (fd < 0)
        return Unnamed::Unsupported;
    bool ok = fill(fd);
    if (ok && exactMode)
        ok = ::fchmod(fd, createMode) == 0;
    if (ok && durable)
        ok = ::fsync(fd) == 0;
    // Named through the descriptor's entry under /proc (naming it by the descriptor itself needs a privilege).
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    bool named = ok && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0;
    if (::close(fd) != 0) {
        if (named)
            ::unlink(target.constData());
        return Unnamed::Failed;
    }
    if (named)
        return Unnamed::Written;
    return ok ? Unnamed::Unsupported : Unnamed::Failed;
}

// Fills a temporary file with `fill(fd)`, then renames it over `path`. mode < 0: keep the permissions of the
// file being replaced, else the defaults (0666 less the umask). `fill` may be called twice (a new file is tried
// unnamed first), and writes the whole content each time.
template <typename Fill>
bool replaceAtomically(const QString& path, int mode, Fill&& fill, bool durable = true)
{
    if (path.isEmpty())
        return false;
    const QByteArray target = QFile::encodeName(path);
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        return false;
    const mode_t createMode = mode >= 0 ? mode_t(mode) : 0666;
    if (!replacing) {
        const Unnamed made = writeUnnamed(target, createMode, mode >= 0, fill, durable);
        if (made != Unnamed::Unsupported)
            return made == Unnamed::Written;
    }

    QByteArray tempName;
    const int fd = openTemporaryBeside(target, createMode, &tempName);
    if (fd < 0)
        return false;
    bool ok = fill(fd);
    if (ok && mode >= 0)
        ok = ::fchmod(fd, mode_t(mode)) == 0; // exact bits, whatever the umask
    else if (ok && replacing)
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    if (ok && durable)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && replacing && !durable) {
        // Swapped in, then the old file dropped: readers see the old or the new file as with a rename, but
        // the file system is not asked to flush the new data first, as it does when a rename replaces a file
        // (not wanted for a file written without a flush). Where swapping is not supported, a rename.
        if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            ::unlink(tempName.constData());
            return true;
        }
    }
    if (ok)
        ok = ::rename(tempName.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(tempName.constData());
    return ok;
}

} // namespace

QString home()
{
    QString path = qEnvironmentVariable("STW_HOME");
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/.local/share/stowly");
    return ensured(QDir::cleanPath(QDir(path).absolutePath()));
}

QString documentsDirectory()
{
    return ensured(home() + QStringLiteral("/Documents"));
}

QString supportDirectory()
{
    return ensured(home() + QStringLiteral("/Library/Application Support"));
}

QString cachesDirectory()
{
    return ensured(home() + QStringLiteral("/Library/Caches"));
}

QString preferencesDirectory()
{
    return ensured(home() + QStringLiteral("/Library/Preferences"));
}

QString temporaryDirectory()
{
    return ensured(home() + QStringLiteral("/tmp"));
}

QString resourcesDirectory()
{
    QString path = qEnvironmentVariable("STW_RESOURCES");
    if (path.isEmpty() && QCoreApplication::instance()) {
        // An installed program (cmake --install): its resources are in the prefix, whatever the build had.
        static const QString installed = [] {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/stowly/resources");
            return QFileInfo(folder).isDir() ? folder : QString();
        }();
        path = installed;
    }
    if (path.isEmpty()) {
#ifdef STW_BUILD_RESOURCES_DIR
        path = QStringLiteral(STW_BUILD_RESOURCES_DIR);
#else
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
#endif
    }
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString resourcePath(const QString& relative)
{
    return Paths::confinedPath(resourcesDirectory(), relative);
}

QString confinedPath(const QString& folder, const QString& relative)
{
    return ::confinedPath(folder, relative).value_or(QString());
}

bool makeDirectories(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path);
}

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool directoryExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool removeRecursively(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(path);
    if (!info.exists())
        return true;
    return QDir(path).removeRecursively();
}

bool movePath(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EXDEV || !QFileInfo(from).isFile())
        return false;
    // Another file system: copy, then remove the original.
    return copyFile(from, to, true) && QFile::remove(from);
}

bool copyFile(const QString& from, const QString& to, bool replace)
{
    if (from.isEmpty() || to.isEmpty() || !QFileInfo(from).isFile())
        return false;
    if (QFileInfo::exists(to) && !replace)
        return false;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    return replaceAtomically(to, -1, [&source](int fd) {
        if (!source.seek(0))
            return false;
        char buffer[64 * 1024];
        for (;;) {
            const qint64 n = source.read(buffer, sizeof buffer);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!writeAll(fd, buffer, n))
                return false;
        }
    });
}

QStringList children(const QString& directory)
{
    if (directory.isEmpty())
        return {};
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

QByteArray readFile(const QString& path, bool* ok)
{
    QFile file(path);
    if (path.isEmpty() || QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    QByteArray data = file.readAll();
    const bool good = file.error() == QFileDevice::NoError;
    if (ok)
        *ok = good;
    return good ? data : QByteArray();
}

bool writeFileAtomically(const QString& path, const QByteArray& data)
{
    return replaceAtomically(path, -1, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); });
}

bool writeFileAtomically(const QString& path, const QByteArray& data, int mode)
{
    if (mode < 0 || mode > 07777)
        return false;
    return replaceAtomically(path, mode, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); });
}

bool replaceFile(const QString& path, const QByteArray& data)
{
    return replaceAtomically(
        path, -1, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); }, false);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size() && file.flush();
}

QDateTime modificationDate(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    return info.lastModified().toUTC();
}

bool excludeFromBackup(const QString& path)
{
    return fileExists(path);
}

} // namespace Paths
