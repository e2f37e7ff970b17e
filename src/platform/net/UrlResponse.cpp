/*
 * Derives length, media type and charset from a header list once, at construction, and looks
 * fields up by name afterwards. The constructor reads through valueForHeaderField, so headers_ has
 * to be filled first, as the initialiser list does.
 */
#include "platform/net/UrlResponse.h"

UrlResponse::UrlResponse(const QUrl& url, int statusCode, const HeaderList& headers)
    : url_(url)
    , statusCode_(statusCode)
    , headers_(headers)
{
    bool ok = false;
    const qint64 length = valueForHeaderField(QStringLiteral("Content-Length")).trimmed().toLongLong(&ok);
    // A repeated field arrives joined, so "5, 5" fails to convert and gives -1, as do a missing
    // field and a negative number.
    expectedContentLength_ = ok && length >= 0 ? length : -1;

    // Content-Type: type/subtype *( ";" name "=" value ), value possibly quoted.
    const QString contentType = valueForHeaderField(QStringLiteral("Content-Type"));
    const QStringList parts = contentType.split(QLatin1Char(';'));
    mimeType_ = parts.value(0).trimmed().toLower();
    for (int i = 1; i < parts.size(); ++i) {
        const QString parameter = parts[i].trimmed();
        const int equals = parameter.indexOf(QLatin1Char('='));
        // compare() is non-zero for a different name, so parameters such as boundary=x are
        // skipped, as is one without a name before the "=".
        if (equals <= 0 || parameter.left(equals).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive))
            continue;
        QString value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2).trimmed();
        textEncodingName_ = value;
        break;
    }
}

QVariantMap UrlResponse::allHeaderFields() const
{
    QVariantMap fields;
    for (const auto& header : headers_) {
        // The map's keys are case-sensitive: "Via" and "via" stay two entries here, while
        // valueForHeaderField joins them.
        auto existing = fields.find(header.first);
        if (existing == fields.end())
            fields.insert(header.first, header.second);
        else
            *existing = existing->toString() + QStringLiteral(", ") + header.second;
    }
    return fields;
}

QString UrlResponse::valueForHeaderField(const QString& field) const
{
    QString value;
    bool found = false;
    for (const auto& header : headers_) {
        if (header.first.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // The flag, not an empty value, marks the first match: "" then "x" gives ", x".
        value = found ? value + QStringLiteral(", ") + header.second : header.second;
        found = true;
    }
    if (found && value.isNull())
        value = QStringLiteral(""); // present but empty is not absent
    return value;
}

bool UrlResponse::hasHeaderField(const QString& field) const
{
    for (const auto& header : headers_) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
