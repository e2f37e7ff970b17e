/*
 * Keeps a process-wide table from random host names to resolvers and turns a request's URL into a
 * readable file with a MIME type. addRoot makes the entry and its base URL, resolve looks the host
 * up and checks the resolver's answer, and removeRoot ends it.
 */
#include "platform/web/ConfinedFileScheme.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>

#include <map>

namespace ui {

namespace {
// Never destroyed: web views and their owners may drop their roots while the process ends.
std::map<QString, ConfinedFileScheme::Resolver>& roots()
{
    static auto* table = new std::map<QString, ConfinedFileScheme::Resolver>;
    return *table;
}
} // namespace

QString ConfinedFileScheme::scheme()
{
    return QStringLiteral("stw-file");
}

QUrl ConfinedFileScheme::addRoot(Resolver resolver)
{
    QString token;
    do {
        // Base 36 gives digits and lower-case letters only, so the token stays equal to the host
        // that QUrl reports, which it puts in lower case.
        token = QString::number(QRandomGenerator::system()->generate64(), 36) +
                QString::number(QRandomGenerator::system()->generate64(), 36);
    } while (roots().count(token));
    roots()[token] = std::move(resolver);
    return QUrl(scheme() + QStringLiteral("://") + token + QLatin1Char('/'));
}

void ConfinedFileScheme::removeRoot(const QUrl& base)
{
    // Only the host counts, so any address below a root removes that root; URLs of other schemes
    // are ignored.
    if (base.scheme() == scheme())
        roots().erase(base.host());
}

int ConfinedFileScheme::rootCount()
{
    return int(roots().size());
}

std::optional<ConfinedFileScheme::File> ConfinedFileScheme::resolve(const QUrl& url)
{
    if (url.scheme() != scheme())
        return std::nullopt;
    auto it = roots().find(url.host());
    if (it == roots().end() || !it->second)
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // Decoding turns "%00" into a null character, which could end the name early in file calls.
    if (path.contains(QChar(0)))
        return std::nullopt;
    std::optional<File> file = it->second(path);
    if (!file || file->path.isEmpty())
        return std::nullopt;
    const QFileInfo info(file->path);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    // A type given by the resolver wins, which lets it name a charset; the file's name decides
    // only when it gave none.
    if (file->mimeType.isEmpty())
        file->mimeType = mimeTypeForPath(file->path);
    return file;
}

QByteArray ConfinedFileScheme::mimeTypeForPath(const QString& path)
{
    static const QMimeDatabase db;
    // Matches the name alone, without reading the content.
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name().toLatin1() : QByteArrayLiteral("application/octet-stream");
}

} // namespace ui
