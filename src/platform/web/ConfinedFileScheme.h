#pragma once
// Files served to web views through the scheme "stw-file" instead of "file:" URLs: a page shown from such an
// address has no access to local files (the engine gives file access only to pages that are files themselves)
// and reaches only what the resolver of its root answers for.
//
// A root is registered with a resolver and gets a base URL "stw-file://<random token>/"; the host names the
// root, the path (percent-decoded) is handed to the resolver, which answers the file to serve and its MIME
// type, or nothing. Unknown roots, refused paths and unreadable files fail as "not found". A root stays until
// it is removed. Main thread only (the engine asks on the main thread).
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ui {

class ConfinedFileScheme {
public:
    struct File {
        QString path;        // the file to serve
        QByteArray mimeType; // e.g. "text/html; charset=windows-1252"
    };
    using Resolver = std::function<std::optional<File>(const QString& path)>;

    static QString scheme(); // "stw-file"

    // Registers a root; its base URL ends with "/".
    static QUrl addRoot(Resolver resolver);
    static void removeRoot(const QUrl& base);
    static int rootCount();

    // What a request for `url` gets: the file when the root exists and its resolver answers a readable file
    // that is not a folder.
    static std::optional<File> resolve(const QUrl& url);

    // The MIME type of a file by its name ("application/octet-stream" when unknown).
    static QByteArray mimeTypeForPath(const QString& path);
};

} // namespace ui
