#pragma once
// A file manager: the file operations of the application's folders (Paths) behind one object, so code written
// against a file-manager instance keeps its shape. `safeManager` gives the main thread one shared instance and
// every other call its own, so no instance is shared between threads.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class MGNFileManager {
public:
    // The shared manager on the main thread; a new manager on any other thread.
    static std::shared_ptr<MGNFileManager> safeManager();

    // Creates the folder; with `intermediates` every missing folder above it too. True when it exists after.
    bool createDirectory(const QString& path, bool intermediates = true);
    bool fileExists(const QString& path) const;
    bool directoryExists(const QString& path) const;
    bool removeItem(const QString& path);
    bool moveItem(const QString& from, const QString& to);
    bool copyItem(const QString& from, const QString& to);
    QStringList contentsOfDirectory(const QString& path) const;
    QByteArray contentsAtPath(const QString& path) const;
    bool createFile(const QString& path, const QByteArray& contents);
    QDateTime modificationDate(const QString& path) const;
};
