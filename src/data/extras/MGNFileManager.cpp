/*
 * Offers file operations as methods of one object and passes nearly all of them to Paths.
 */
#include "data/extras/MGNFileManager.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/Paths.h"

#include <QDir>

std::shared_ptr<MGNFileManager> MGNFileManager::safeManager()
{
    // Callers on the main thread share one instance that lives as long as the process; a call from
    // another thread gets a new instance, which lives as long as its holder keeps it.
    if (isMainThread()) {
        static const std::shared_ptr<MGNFileManager> shared = std::make_shared<MGNFileManager>();
        return shared;
    }
    return std::make_shared<MGNFileManager>();
}

bool MGNFileManager::createDirectory(const QString& path, bool intermediates)
{
    if (intermediates)
        return Paths::makeDirectories(path);
    // mkdir reports failure for a folder that already exists, so that case is answered first. It
    // also fails when the parent is missing.
    if (Paths::directoryExists(path))
        return true;
    return QDir().mkdir(path);
}

bool MGNFileManager::fileExists(const QString& path) const
{
    // A folder counts as existing too; use directoryExists to tell the two apart.
    return Paths::fileExists(path) || Paths::directoryExists(path);
}

bool MGNFileManager::directoryExists(const QString& path) const
{
    return Paths::directoryExists(path);
}

bool MGNFileManager::removeItem(const QString& path)
{
    return Paths::removeRecursively(path);
}

bool MGNFileManager::moveItem(const QString& from, const QString& to)
{
    return Paths::movePath(from, to);
}

bool MGNFileManager::copyItem(const QString& from, const QString& to)
{
    return Paths::copyFile(from, to, false);
}

QStringList MGNFileManager::contentsOfDirectory(const QString& path) const
{
    return Paths::children(path);
}

QByteArray MGNFileManager::contentsAtPath(const QString& path) const
{
    // No success flag is requested, so the caller has just the bytes to judge by.
    return Paths::readFile(path);
}

bool MGNFileManager::createFile(const QString& path, const QByteArray& contents)
{
    return Paths::writeFileAtomically(path, contents);
}

QDateTime MGNFileManager::modificationDate(const QString& path) const
{
    return Paths::modificationDate(path);
}
