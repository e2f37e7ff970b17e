/*
 * Splits, joins and normalises slash-separated paths purely as text; the file system is never
 * consulted, so links are not resolved and nothing has to exist. The helpers cut a path into
 * segments, tidy its slashes and find the extension's dot, and the public functions build on them.
 * Most accept whatever they are given, while `confinedPath` refuses a relative path that would
 * leave its folder.
 */
#include "platform/foundation/PathString.h"

namespace {

// The path's non-empty segments.
QStringList segments(const QString& path)
{
    // "/a//b/" gives "a" and "b". The leading slash is lost, so callers that care about absolute
    // paths test for it themselves.
    return path.split(u'/', Qt::SkipEmptyParts);
}

QString stripTrailingSlashes(const QString& path)
{
    qsizetype end = path.size();
    // Stops at one character so that "///" becomes "/" and not an empty path. Repeated slashes
    // inside the path stay.
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

// Collapses repeated slashes and strips a trailing one (not the root's).
QString cleanSlashes(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        // Compares with what was already written, so a run of any length leaves one slash:
        // "/a//b/" becomes "/a/b/" here and "/a/b" after the strip.
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    return stripTrailingSlashes(out);
}

// Index of the dot that starts the last component's extension, or -1.
qsizetype extensionDot(const QString& cleaned)
{
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
    // 3. Without a slash, `slash` is -1 and the tests still hold.
    if (dot < 0 || dot <= slash + 0)
        return -1;
    if (dot == slash + 1)
        return -1; // ".profile": a leading dot names the file, it starts no extension
    return dot;
}

} // namespace

QStringList pathComponents(const QString& path)
{
    QStringList out;
    if (path.isEmpty())
        return out;
    if (path.startsWith(u'/'))
        out.append(QStringLiteral("/"));
    const QStringList parts = segments(path);
    out.append(parts);
    // A trailing slash is kept as a last "/" entry, so "/a/b/" gives "/", "a", "b", "/". The check
    // on `parts` keeps "//" from yielding the root twice.
    if (path.size() > 1 && path.endsWith(u'/') && !parts.isEmpty())
        out.append(QStringLiteral("/"));
    return out;
}

QString pathWithComponents(const QStringList& components)
{
    QString out;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& c = components[i];
        if (c.isEmpty())
            continue;
        if (c == u"/") {
            // Only a "/" in first place makes the path absolute; later ones are skipped, so "/",
            // "a", "/" gives "/a".
            if (out.isEmpty() && i == 0)
                out = QStringLiteral("/");
            continue;
        }
        if (!out.isEmpty() && !out.endsWith(u'/'))
            out.append(u'/');
        out.append(c);
    }
    // Components may contain slashes of their own, so the result is cleaned once more.
    return cleanSlashes(out);
}

QString lastPathComponent(const QString& path)
{
    const QString cleaned = stripTrailingSlashes(path);
    if (cleaned == u"/")
        return cleaned;
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    // With no slash the index is -1, so this takes the whole string.
    return cleaned.mid(slash + 1);
}

QString pathExtension(const QString& path)
{
    // Stripped first so that a folder written as "x.app/" still has the extension "app".
    const QString cleaned = stripTrailingSlashes(path);
    const qsizetype dot = extensionDot(cleaned);
    return dot < 0 ? QString(u""_qs) : cleaned.mid(dot + 1);
}

QString appendingPathComponent(const QString& path, const QString& component)
{
    // Joining would put a slash in front and turn the relative "b" into the absolute "/b".
    if (path.isEmpty())
        return cleanSlashes(component);
    if (component.isEmpty())
        return cleanSlashes(path);
    return cleanSlashes(path + u'/' + component);
}

QString deletingLastPathComponent(const QString& path)
{
    const QString cleaned = cleanSlashes(path);
    if (cleaned == u"/")
        return cleaned;
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    if (slash < 0)
        return QString(u""_qs);
    // Handled apart because `left(0)` would lose the root: the parent of "/a" is "/".
    if (slash == 0)
        return QStringLiteral("/");
    return cleaned.left(slash);
}

QString deletingPathExtension(const QString& path)
{
    // Drops trailing slashes too, so "/a/b.txt/" gives "/a/b"; a name such as ".profile" comes
    // back whole.
    const QString cleaned = stripTrailingSlashes(path);
    const qsizetype dot = extensionDot(cleaned);
    return dot < 0 ? cleaned : cleaned.left(dot);
}

QString appendingPathExtension(const QString& path, const QString& extension)
{
    const QString cleaned = stripTrailingSlashes(path);
    // Neither has a name that could carry an extension.
    if (cleaned.isEmpty() || cleaned == u"/")
        return QString(u""_qs);
    return cleaned + u'.' + extension;
}

QString standardizingPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith(u'/');
    QStringList out;
    for (const QString& part : segments(path)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            // A ".." removes the segment before it, but not another "..": "a/../../b" becomes
            // "../b". In an absolute path a ".." at the root is dropped, so "/../a" becomes "/a".
            if (!out.isEmpty() && out.last() != u"..")
                out.removeLast();
            else if (!absolute)
                out.append(part);
            continue;
        }
        out.append(part);
    }
    const QString joined = out.join(u'/');
    if (absolute)
        return u'/' + joined;
    // A relative path that cancels out, like "a/..", becomes "." to keep naming the current
    // folder.
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

std::optional<QString> confinedPath(const QString& folder, const QString& relative)
{
    // C-style file calls end a path at a null character, so they would open a different path from
    // the one checked here.
    if (relative.contains(QChar(0)) || folder.contains(QChar(0)))
        return std::nullopt;
    if (relative.startsWith(u'/'))
        return std::nullopt;
    QStringList kept;
    for (const QString& part : segments(relative)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            // Tested at each step, not on the final result: "a/../b" passes, while "a/../../b" is
            // refused at its second "..", as is a path that leaves and comes back.
            if (kept.isEmpty())
                return std::nullopt; // would climb out of the folder
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    // Only the slashes of `folder` are tidied; any ".." in it stays, as the caller's choice of
    // base.
    const QString base = cleanSlashes(folder);
    // An empty `relative`, "." or "a/.." names the folder itself.
    if (kept.isEmpty())
        return base;
    return appendingPathComponent(base, kept.join(u'/'));
}
