#pragma once
// The platform's path-string functions, with their exact semantics: paths are texts split at "/", repeated
// slashes collapse, a leading "/" is the root component and a trailing "/" is kept as a last component "/" by
// pathComponents (so "http://h/a//b/" splits into "http:", "h", "a", "b", "/").
#include <QString>
#include <QStringList>

#include <optional>

QStringList pathComponents(const QString& path);
// Components joined back with "/" (a leading "/" component gives an absolute path; a trailing "/" is dropped).
QString pathWithComponents(const QStringList& components);

// The last component without trailing slashes; "/" for the root, "" for "".
QString lastPathComponent(const QString& path);
// The text after the last "." of the last component; "" when it has none or its only dot leads it (".profile").
QString pathExtension(const QString& path);

// `path` and `component` joined with one "/"; repeated slashes collapse and a trailing "/" is stripped.
QString appendingPathComponent(const QString& path, const QString& component);
// The path without its last component (trailing slashes first stripped): "/a/b/" gives "/a", "/a" gives "/",
// "a" gives "".
QString deletingLastPathComponent(const QString& path);
// The path without the last component's extension and its dot (trailing "/" stripped first).
QString deletingPathExtension(const QString& path);
// The path (trailing "/" stripped) followed by "." and the extension. An empty path or the root gives "" as the
// platform refuses to make a name there.
QString appendingPathExtension(const QString& path, const QString& extension);
// "." components removed, ".." removing the component before it (an absolute path stays at the root), repeated
// and trailing slashes removed. A relative path keeps the leading ".." components it cannot resolve.
QString standardizingPath(const QString& path);

// The path of `relative` inside `folder`, normalised ("." and ".." resolved lexically): std::nullopt when the
// result would leave `folder`, when `relative` is absolute, or when it holds a NUL character. The result is
// `folder` itself for an empty or self-referring relative path. Percent escapes are not decoded: "%2e%2e" is
// an ordinary file name.
std::optional<QString> confinedPath(const QString& folder, const QString& relative);
