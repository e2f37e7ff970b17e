/*
 * Collects text fields and files by key and turns them into one multipart/form-data body. Files
 * are kept as a URL or as bytes and are not opened until `data` builds the body. `data` first
 * renders every part, then settles on a boundary that none of them contains, and lets `build` join
 * them. The boundary may change in that step, so a header that names it must be made after `data`
 * has run.
 */
#include "data/sync/STWMultipartFormData.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/MimeTypes.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray kCrLf("\r\n");

// Part-header quoting: a double quote or a line break would end the header or the quoted name.
QByteArray escapedHeaderText(const QString& text)
{
    QByteArray out;
    // Working on bytes is sound for UTF-8, since the bytes of a multi-byte character are never
    // equal to an ASCII one. For example, a"b becomes a%22b.
    for (char c : text.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

} // namespace

std::shared_ptr<STWMultipartFormFile> STWMultipartFormFile::fileWithURL(const QUrl& fileUrl)
{
    auto file = std::make_shared<STWMultipartFormFile>();
    file->url_ = fileUrl;
    return file;
}

std::shared_ptr<STWMultipartFormFile> STWMultipartFormFile::fileWithData(const QByteArray& data, const QString& filename)
{
    auto file = std::make_shared<STWMultipartFormFile>();
    file->data_ = data;
    file->filename_ = filename;
    return file;
}

QString STWMultipartFormFile::filename() const
{
    // An explicit name wins over the last part of the URL's path; a path ending in a slash has no
    // last part and gives an empty name.
    if (!filename_.isEmpty())
        return filename_;
    if (url_.isValid()) {
        const QString last = QFileInfo(url_.path()).fileName();
        if (!last.isEmpty())
            return last;
    }
    return {};
}

QString STWMultipartFormFile::MIMEType() const
{
    const QString name = filename();
    // Without a name there is no extension to judge by, so the generic binary type is used.
    if (name.isEmpty())
        return QStringLiteral("application/octet-stream");
    return mimeTypeForFileName(name);
}

QByteArray STWMultipartFormFile::data() const
{
    // A valid URL takes precedence over stored bytes. One that is not local or cannot be opened
    // gives empty contents, with no error reported, so the part is still sent but empty.
    if (url_.isValid()) {
        QFile file(url_.toLocalFile());
        if (!url_.isLocalFile() || !file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    return data_;
}

STWMultipartFormData::STWMultipartFormData()
    : boundary_(QString::fromLatin1(kDefaultBoundary))
{
}

void STWMultipartFormData::setValue(const QVariant& value, const QString& key)
{
    Field field;
    // A value that QVariant cannot turn into text, such as a map, becomes an empty field.
    field.text = value.toString();
    // Text and file fields share one map, so a later entry under the same key replaces the earlier
    // one, whichever kind it was.
    keyValues_.insert(key, field);
}

void STWMultipartFormData::addContentsOfURL(const QUrl& fileUrl, const QString& key)
{
    keyValues_.insert(key, Field{QString(), STWMultipartFormFile::fileWithURL(fileUrl)});
}

void STWMultipartFormData::addFileNamed(const QString& filename, const QByteArray& data, const QString& key)
{
    keyValues_.insert(key, Field{QString(), STWMultipartFormFile::fileWithData(data, filename)});
}

void STWMultipartFormData::setBoundary(const QString& boundary)
{
    boundary_ = boundary.isEmpty() ? QString::fromLatin1(kDefaultBoundary) : boundary;
}

QString STWMultipartFormData::valueForKey(const QString& key) const
{
    const auto it = keyValues_.constFind(key);
    // A key that holds a file answers like a missing key: a null text.
    if (it == keyValues_.constEnd() || it->file)
        return {};
    return it->text;
}

QByteArray STWMultipartFormData::data()
{
    // Each part as it goes on the wire (header and contents); file contents are read once, here.
    QList<QPair<QString, QByteArray>> contents;
    for (auto it = keyValues_.constBegin(); it != keyValues_.constEnd(); ++it) {
        QByteArray part = "Content-Disposition: form-data; name=\"" + escapedHeaderText(it.key()) + '"';
        if (it->file) {
            part += "; filename=\"" + escapedHeaderText(it->file->filename()) + '"' + kCrLf;
            part += "Content-Type: " + it->file->MIMEType().toUtf8() + kCrLf + kCrLf;
            part += it->file->data();
        } else {
            // The first line break ends the header line and the second makes the blank line that
            // separates headers from contents.
            part += kCrLf + kCrLf + it->text.toUtf8();
        }
        contents.append({it.key(), part});
    }
    // A boundary that occurs inside a part would cut it: lengthen it until no part holds it.
    auto collides = [&contents](const QByteArray& boundary) {
        for (const auto& part : contents) {
            if (part.second.contains(boundary))
                return true;
        }
        return false;
    };
    QByteArray boundary = boundary_.toUtf8();
    // Each try appends 16 new random characters to the original boundary, so failed tries do not
    // pile up.
    while (collides(boundary))
        boundary = boundary_.toUtf8() + randomAsciiString(16).toLatin1();
    // Kept so that the stored boundary matches the body just built.
    boundary_ = QString::fromUtf8(boundary);
    return build(boundary, contents);
}

QByteArray STWMultipartFormData::build(const QByteArray& boundary, const QList<QPair<QString, QByteArray>>& contents) const
{
    QByteArray body;
    // With boundary X and one text field a = 1, the lines after the leading break are --X, the
    // disposition header, a blank line, 1 and --X--. The break before each delimiter belongs to
    // the delimiter, not to the contents, so file bytes arrive unchanged.
    for (const auto& part : contents)
        body += kCrLf + "--" + boundary + kCrLf + part.second;
    // The trailing two dashes mark the end of the body; with no fields, this closing delimiter is
    // all there is.
    body += kCrLf + "--" + boundary + "--" + kCrLf;
    return body;
}
