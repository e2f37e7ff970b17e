#include "platform/foundation/MimeTypes.h"

#include "platform/foundation/PathString.h"

#include <QMimeDatabase>

QString extensionForMimeType(const QString& mimeType)
{
    if (mimeType == u"application/pdf")
        return QStringLiteral(".pdf");
    if (mimeType == u"application/msword")
        return QStringLiteral(".doc");
    if (mimeType == u"application/vnd.ms-excel")
        return QStringLiteral(".xls");
    if (mimeType == u"application/vnd.ms-powerpoint")
        return QStringLiteral(".ppt");
    return QStringLiteral(".html");
}

QString mimeTypeForExtension(const QString& extension)
{
    const QString key = extension.startsWith(u'.') ? extension.mid(1) : extension;
    if (key.isEmpty())
        return QStringLiteral("application/octet-stream");
    // The desktop's shared MIME database, by the name alone (no file is read); its default for a name it does
    // not know is "application/octet-stream".
    static const QMimeDatabase database;
    return database.mimeTypeForFile(QStringLiteral("file.") + key, QMimeDatabase::MatchExtension).name();
}

QString mimeTypeForFileName(const QString& fileName)
{
    return mimeTypeForExtension(pathExtension(fileName));
}
